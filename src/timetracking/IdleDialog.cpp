#include "timetracking/IdleDialog.h"

#include "kits/RoundProgressBar.h"
#include "widgets/UiMetrics.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The ring is read from the clock a few times a second, so it turns within a quarter second of
// each whole second and the minute ends on time even when a tick comes late.
constexpr int kPollMs = 250;

} // namespace

IdleDialog::IdleDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("IdleDialog"));
    resize(349, 183);

    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    auto* horizontalLayout2 = new QHBoxLayout();
    horizontalLayout2->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_roundBar = new RoundProgressBar(this);
    m_roundBar->setObjectName(QStringLiteral("roundBar"));
    horizontalLayout2->addWidget(m_roundBar);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    horizontalLayout2->addWidget(m_label);
    verticalLayout->addLayout(horizontalLayout2);

    auto* horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_yesButton = new QPushButton(this);
    m_yesButton->setObjectName(QStringLiteral("yesButton"));
    horizontalLayout->addWidget(m_yesButton);
    horizontalLayout->addItem(new QSpacerItem(28, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_noButton = new QPushButton(this);
    m_noButton->setObjectName(QStringLiteral("noButton"));
    horizontalLayout->addWidget(m_noButton);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);

    retranslateUi();
    QMetaObject::connectSlotsByName(this);

    m_countdownTimer = new QTimer(this);

    setWindowFlags((windowFlags() | Qt::WindowStaysOnTopHint) & ~Qt::WindowContextHelpButtonHint);
    setStyleSheet(UiMetrics::appStyleSheet);
    for (QPushButton* button : {m_yesButton, m_noButton}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumWidth(UiMetrics::size(70));
    }
    m_label->setAlignment(Qt::AlignCenter);

    m_roundBar->setMinimum(0);
    m_roundBar->setMaximum(kAnswerSeconds);
    m_roundBar->setValue(m_secondsElapsed);
    m_roundBar->setStyleSheet(QStringLiteral("background-color: white"));
    m_roundBar->setFixedSize(UiMetrics::idleProgressSize);
    QPalette palette = this->palette();
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        const auto colorGroup = QPalette::ColorGroup(group);
        palette.setBrush(colorGroup, QPalette::Window, QBrush(Qt::white));
        palette.setBrush(colorGroup, QPalette::Base, QBrush(Qt::white));
        palette.setBrush(colorGroup, QPalette::Highlight, QBrush(QColor(0x2567c0)));
        palette.setBrush(colorGroup, QPalette::Text, QBrush(Qt::black));
    }
    m_roundBar->setPalette(palette);
    m_roundBar->setFormat(QStringLiteral("%v"));
    m_roundBar->setDecimals(0);
    m_roundBar->setOutlinePenWidth(UiMetrics::size(10));
    m_roundBar->setDataPenWidth(UiMetrics::size(10));

    connect(m_countdownTimer, &QTimer::timeout, this, &IdleDialog::tick);
    m_elapsed.start();
    m_countdownTimer->start(kPollMs);
}

IdleDialog::~IdleDialog()
{
    m_countdownTimer->stop();
}

void IdleDialog::done(int result)
{
    // One answer only: a stopped work timer must not turn a No into a Yes, nor the end of the
    // minute a Yes into a No.
    if (m_answered)
        return;
    m_answered = true;
    m_countdownTimer->stop();
    QDialog::done(result);
}

void IdleDialog::tick()
{
    const int seconds = int(std::min<qint64>(m_elapsed.elapsed() / 1000, kAnswerSeconds));
    if (seconds <= m_secondsElapsed)
        return;
    m_secondsElapsed = seconds;
    m_roundBar->setValue(m_secondsElapsed);
    if (m_secondsElapsed >= kAnswerSeconds)
        reject();
}

void IdleDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

void IdleDialog::closeEvent(QCloseEvent* event)
{
    accept();
    event->accept();
}

void IdleDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape means "leave me alone, I'm here": Yes, unlike a plain dialog's Escape.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void IdleDialog::on_yesButton_clicked() { accept(); }

void IdleDialog::on_noButton_clicked() { reject(); }

void IdleDialog::retranslateUi()
{
    setWindowTitle(tr("Idle"));
    m_label->setText(tr("Are you working?"));
    m_yesButton->setText(tr("Yes"));
    m_noButton->setText(tr("No"));
}

#include "moc_IdleDialog.cpp"
