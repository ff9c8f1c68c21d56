#include "shell/SettingsForm.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "core/TrayActions.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SettingsForm::SettingsForm(QWidget* parent)
    : QWidget(parent)
    , m_updateLabel(new QLabel(this))
    , m_logoutButton(new QPushButton(tr("Logout"), this))
{
    setObjectName(QStringLiteral("SettingsForm"));
    auto* layout = new QVBoxLayout(this);
    auto* version = new QLabel(tr("Tovi %1").arg(Globals::version()), this);
    layout->addWidget(version);
    layout->addWidget(m_updateLabel);
    auto* backButton = new QPushButton(tr("Back"), this);
    auto* checkButton = new QPushButton(tr("Check for updates"), this);
    layout->addWidget(checkButton);
    layout->addWidget(m_logoutButton);
    layout->addWidget(backButton);
    layout->addStretch(1);
    m_logoutButton->setObjectName(QStringLiteral("logoutPushButton"));
    for (QPushButton* button : {m_logoutButton, backButton, checkButton})
        button->setCursor(Qt::PointingHandCursor);

    connect(m_logoutButton, &QPushButton::clicked, this, &SettingsForm::onLogoutClicked);
    connect(backButton, &QPushButton::clicked, this, &SettingsForm::back);
    connect(checkButton, &QPushButton::clicked, this, &SettingsForm::checkUpdate);
    connect(this, &SettingsForm::back, this, &SettingsForm::onBack);
}

void SettingsForm::onLogoutClicked()
{
    // Nothing more is pushed for this user.
    Globals::instance().settings()->setServerSync(false);
    Globals::instance().trayActions()->logoutAction()->trigger();
}

void SettingsForm::onBack()
{
    Settings* settings = Globals::instance().settings();
    settings->save();
    settings->syncToServer();
    restoreHotkeys();
}

void SettingsForm::onShowUpdateCheckStatus(const QString& message)
{
    m_updateLabel->setText(message);
}

void SettingsForm::onUpdateNotFound()
{
    m_updateLabel->setText(tr("You have the latest version"));
}

void SettingsForm::setNewVersion(const QVersionNumber& version)
{
    m_updateLabel->setText(tr("New version %1").arg(version.toString()));
}

void SettingsForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Globals::instance().settings()->setServerSync(true);
}

void SettingsForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        emit back();
        return;
    }
    QWidget::keyPressEvent(event);
}

#include "moc_SettingsForm.cpp"
