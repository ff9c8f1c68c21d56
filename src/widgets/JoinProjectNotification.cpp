#include "widgets/JoinProjectNotification.h"

#include "widgets/UiMetrics.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

QFont formFont(int pointSize, bool bold = false)
{
    QFont font;
    font.setPointSize(pointSize);
    font.setKerning(false);
    if (bold)
        font.setBold(true);
    return font;
}

QFrame* plainFrame(QWidget* parent, const QString& name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

} // namespace

JoinProjectNotification::JoinProjectNotification(QWidget* parent)
    : QWidget(parent)
{
    setupUi();

    QFont font = m_labelUse->font();
    font.setStyleStrategy(QFont::PreferQuality);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setPixelSize(UiMetrics::size(16));
    m_labelAccess->setFont(font);
    font.setPixelSize(UiMetrics::size(20));
    m_label->setFont(font);

    m_firstSpacer->changeSize(20, UiMetrics::size(30), QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_secondSpacer->changeSize(20, UiMetrics::size(45), QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout()->invalidate();

    m_buttonOk->setFixedSize(UiMetrics::size(135), UiMetrics::size(42));
    m_buttonOk->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border-radius: %2px; "
                       "border-width: 0px;\n"
                       "    border-color: transparent; padding-top: %3px; padding-bottom: %3px;\n"
                       "    padding-left: %4px; padding-right: %4px;}\n"
                       "    QPushButton:hover { background: %5; }\n"
                       "    QPushButton:disabled { background: darkgrey; }")
            .arg(QStringLiteral("#c44512"))
            .arg(UiMetrics::cornerRadius)
            .arg(UiMetrics::size(8))
            .arg(UiMetrics::size(26))
            .arg(QStringLiteral("#d57b57")));

    m_labelUse->setText(
        QStringLiteral("<html><head><style> p.big {line-height: 1.5;} </style></head><body>"
                       "<p class=big>Use left menu icons to switch between projects<br>"
                       "Use briefcase <span style=\"font-family:Fontello; color:#595959; \">"
                       "&nbsp;%1&nbsp;</span> icon at the bottom of leftside menu to switch "
                       "between companies</p></body></html>")
            .arg(QChar(0xE863)));

    connect(m_buttonOk, &QPushButton::clicked, this, &JoinProjectNotification::clicked);
}

void JoinProjectNotification::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("JoinProjectNotification"));
    resize(743, 622);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    QFrame* frame5 = plainFrame(this, QStringLiteral("frame_5"));
    auto* horizontalLayout4 = new QHBoxLayout(frame5);
    horizontalLayout4->setObjectName(QStringLiteral("horizontalLayout_4"));
    horizontalLayout4->setSpacing(0);
    horizontalLayout4->setContentsMargins(0, 0, 0, 10);
    m_label = new QLabel(frame5);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setFont(formFont(13));
    m_label->setStyleSheet(QStringLiteral("color:  #C44512;"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setMargin(0);
    horizontalLayout4->addWidget(m_label);
    verticalLayout->addWidget(frame5);

    QFrame* frame = plainFrame(this, QStringLiteral("frame"));
    auto* horizontalLayout = new QHBoxLayout(frame);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(40, 0, 0, 0);
    m_labelUse = new QLabel(frame);
    m_labelUse->setObjectName(QStringLiteral("labelUse"));
    m_labelUse->setFont(formFont(11));
    m_labelUse->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    m_labelUse->setMargin(0);
    m_labelUse->setIndent(0);
    horizontalLayout->addWidget(m_labelUse);
    verticalLayout->addWidget(frame);

    m_firstSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout->addItem(m_firstSpacer);

    QFrame* frame2 = plainFrame(this, QStringLiteral("frame_2"));
    auto* verticalLayout2 = new QVBoxLayout(frame2);
    verticalLayout2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout2->setSpacing(0);
    verticalLayout2->setContentsMargins(40, 0, 0, 0);
    m_buttonOk = new QPushButton(frame2);
    m_buttonOk->setObjectName(QStringLiteral("buttonOk"));
    m_buttonOk->setCursor(Qt::PointingHandCursor);
    verticalLayout2->addWidget(m_buttonOk);
    verticalLayout->addWidget(frame2);

    m_secondSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout->addItem(m_secondSpacer);

    QFrame* frame3 = plainFrame(this, QStringLiteral("frame_3"));
    frame3->setFont(formFont(12, true));
    auto* horizontalLayout2 = new QHBoxLayout(frame3);
    horizontalLayout2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout2->setSpacing(0);
    horizontalLayout2->setContentsMargins(40, 0, 0, 0);
    m_labelAccess = new QLabel(frame3);
    m_labelAccess->setObjectName(QStringLiteral("labelAccess"));
    QFont accessFont;
    accessFont.setPointSize(11);
    accessFont.setBold(false);
    m_labelAccess->setFont(accessFont);
    horizontalLayout2->addWidget(m_labelAccess);
    verticalLayout->addWidget(frame3);

    retranslateUi();
}

void JoinProjectNotification::retranslateUi()
{
    setWindowTitle(QCoreApplication::translate("JoinProjectNotification", "Form"));
    m_label->setText(QCoreApplication::translate(
        "JoinProjectNotification",
        "<html><head> <style> p.big {line-height: 1.2;} </style></head><body><p class=big >You "
        "got access to <b>new</b> project<br>owned by tovi company</p></body></html>"));
    m_buttonOk->setText(QCoreApplication::translate("JoinProjectNotification", "Okay"));
    m_labelAccess->setText(QCoreApplication::translate(
        "JoinProjectNotification",
        "<html><head><style> p {line-height: 0.8;} </style></head><body>"
        "<p><b>You have access to:</b></p>"
        "<p>&nbsp;&nbsp;•&nbsp;&nbsp;All tasks in the project</p>"
        "<p>&nbsp;&nbsp;•&nbsp;&nbsp;Chat</p>"
        "<p>&nbsp;&nbsp;•&nbsp;&nbsp;Tasks creation</p>"
        "<p>&nbsp;&nbsp;•&nbsp;&nbsp;Unlimited conversations</p>"
        "<p>&nbsp;&nbsp;•&nbsp;&nbsp;Push notifications</p>"
        "<p>&nbsp;&nbsp;•&nbsp;&nbsp;Instant messenger</p>"
        "<p>&nbsp;&nbsp;•&nbsp;&nbsp;Mouse and keyboard activity tracker</p>"
        "</body></html>"));
}

void JoinProjectNotification::setProjects(const QStringList& projects, const QString& company)
{
    // Names come from the service: escaped, so a name cannot inject markup, links or images.
    QStringList escaped;
    escaped.reserve(projects.size());
    for (const QString& name : projects)
        escaped << name.toHtmlEscaped();
    // One pass: a "%1" inside a name stays as it is.
    m_label->setText(QStringLiteral("<html><head> <style> p.big {line-height: 1.2;} </style>"
                                    "</head><body><p class=big >You got access to <b> %1 </b> "
                                    "project%2 <br> owned by %3 company</p></body></html>")
                         .arg(escaped.join(QStringLiteral(", ")),
                              projects.size() >= 2 ? QStringLiteral("s") : QString(),
                              company.toHtmlEscaped()));
}

#include "moc_JoinProjectNotification.cpp"
