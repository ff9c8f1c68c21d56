#include "comments/DiscussionLoadNotice.h"

#include "api/BaseAPI.h"
#include "api/ServiceWords.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QLabel>
#include <QNetworkReply>
#include <QPushButton>
#include <QVBoxLayout>

DiscussionLoadNotice::DiscussionLoadNotice(QWidget* parent)
    : QFrame(parent)
    , m_title(new QLabel(this))
    , m_reason(new QLabel(this))
    , m_retry(new QPushButton(tr("Try again"), this))
{
    setObjectName(QStringLiteral("discussionLoadNotice"));
    m_title->setObjectName(QStringLiteral("discussionLoadTitle"));
    m_reason->setObjectName(QStringLiteral("discussionLoadReason"));
    m_retry->setObjectName(QStringLiteral("discussionRetryButton"));
    // Words of the service's own never reach these labels as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_reason->setTextFormat(Qt::PlainText);
    m_reason->setWordWrap(true);
    m_title->setAlignment(Qt::AlignHCenter);
    m_reason->setAlignment(Qt::AlignHCenter);
    m_retry->setCursor(Qt::PointingHandCursor);
    const int s3 = UiMetrics::size(3);
    setStyleSheet(QStringLiteral("DiscussionLoadNotice { background-color: white; border: 1px solid #dedede; "
                                 "border-radius: %1px; }\n"
                                 "QLabel#discussionLoadTitle { color: #333333; font-weight: bold; }\n"
                                 "QLabel#discussionLoadReason { color: #585858; }\n"
                                 "QPushButton#discussionRetryButton { background: #386ab3; color: white; border: none; "
                                 "border-radius: %1px; padding: %2px %3px; }\n"
                                 "QPushButton#discussionRetryButton:hover { background: #2d5a9c; }\n"
                                 "QPushButton#discussionRetryButton:disabled { background: #9bb1d4; }")
                      .arg(s3)
                      .arg(UiMetrics::size(8))
                      .arg(UiMetrics::size(26)));
    auto* layout = new QVBoxLayout(this);
    const int margin = UiMetrics::size(20);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(UiMetrics::size(10));
    layout->addWidget(m_title);
    layout->addWidget(m_reason);
    layout->addWidget(m_retry, 0, Qt::AlignHCenter);
    connect(m_retry, &QPushButton::clicked, this, [this] {
        showRetrying();
        emit retryRequested();
    });
    hide();
}

QString DiscussionLoadNotice::reasonOf(const BaseAPI& api)
{
    const int status = api.statusCode();
    if (api.timedOut())
        return tr("The service did not answer in time.");
    if (status < 0)
        return api.isConnectionError() ? tr("The service cannot be reached. Check the connection.")
                                       : tr("The request could not be made.");
    if (api.networkError() == QNetworkReply::UnknownContentError && status >= 200 && status < 300)
        return tr("The service's answer could not be read.");
    const QString words = ServiceWords::of(api);
    if (!words.isEmpty())
        return tr("The service answered \u201c%1\u201d (error %2).").arg(words).arg(status);
    if (status >= 500)
        return tr("The service had a problem (error %1).").arg(status);
    return tr("The service refused it (error %1).").arg(status);
}

void DiscussionLoadNotice::showLoading()
{
    m_title->setText(tr("Loading the discussion…"));
    m_reason->clear();
    m_reason->hide();
    m_retry->hide();
    adjustSize();
    show();
    raise();
}

void DiscussionLoadNotice::showFailure(const BaseAPI& api)
{
    showFailure(reasonOf(api));
}

void DiscussionLoadNotice::showFailure(const QString& reason)
{
    m_title->setText(tr("The discussion could not be loaded."));
    m_reason->setText(reason);
    m_reason->show();
    m_retry->setEnabled(true);
    m_retry->show();
    adjustSize();
    show();
    raise();
}

void DiscussionLoadNotice::showRetrying()
{
    m_reason->setText(tr("Loading the discussion again…"));
    m_retry->setEnabled(false);
}

void DiscussionLoadNotice::fitWidth(int width)
{
    setFixedWidth(width);
    // adjustSize would measure the wrapped reason at the width of its size hint, not this one.
    resize(width, heightForWidth(width));
}

QString DiscussionLoadNotice::reason() const
{
    return m_reason->text();
}
