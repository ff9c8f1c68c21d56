#include "shell/UpdateOffer.h"

#include "core/Globals.h"
#include "shell/MainWindow.h"
#include "shell/SettingsForm.h"
#include "shell/TrayController.h"
#include "shell/UpdateController.h"
#include "widgets/ClickableLabel.h"

#include <QDebug>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

namespace {
constexpr int kRecheckMs = 600000;
}

UpdateOffer::UpdateOffer(MainWindow* window, TrayController* tray, ClickableLabel* label)
    : QObject(window)
    , m_window(window)
    , m_tray(tray)
    , m_label(label)
{
    UpdateController* updater = Globals::instance().updateController();
    connect(updater, &UpdateController::updateFound, this, &UpdateOffer::onUpdateFound);
    connect(updater, &UpdateController::updateNotFound, this, &UpdateOffer::onUpdateNotFound);
    connect(m_label, &ClickableLabel::clicked, this, &UpdateOffer::askToInstall);

    m_recheck.setTimerType(Qt::VeryCoarseTimer);
    m_recheck.setInterval(kRecheckMs);
    connect(&m_recheck, &QTimer::timeout, this, &UpdateOffer::checkUpdate);
    // The system's packages bring the updates where the tool is not installed: asking every ten
    // minutes would only fail every ten minutes.
    if (UpdateController::isToolInstalled())
        m_recheck.start();
    else
        qInfo() << "UpdateOffer: no maintenance tool, no periodic update checks";
}

void UpdateOffer::onUpdateFound(const QVersionNumber& version)
{
    qDebug() << "update found" << version;
    m_label->setText(tr("New version %1").arg(version.toString()));
    m_label->show();
    if (SettingsForm* form = m_window->builtSettingsForm())
        form->setNewVersion(version);
    // Offered once per version; the user installs it from the update bar or the settings.
    if (version == m_offeredVersion)
        return;
    m_offeredVersion = version;
    QString text = tr("Tovi %1 is available. Open Tovi and click the update bar, or \"Update\" in the settings.")
                       .arg(version.toString());
    if (UpdateController::lastInstallationFailed())
        text += QLatin1Char('\n') + tr("The last attempt to update failed.");
    m_tray->showMessageWhenDocked(tr("New version of Tovi"), text);
}

QMessageBox* UpdateOffer::askBox() const
{
    return m_box;
}

void UpdateOffer::onUpdateNotFound()
{
    m_label->clear();
    m_label->hide();
}

void UpdateOffer::checkUpdate()
{
    Globals::instance().updateController()->checkUpdate();
}

void UpdateOffer::askToInstall()
{
    if (m_box) {
        m_box->show();
        m_box->raise();
        m_box->activateWindow();
        return;
    }
    const bool windowShown = m_window->isVisible();
    QVersionNumber version = m_offeredVersion;
    if (version.isNull())
        version = UpdateController::lastFoundVersion();
    const QString title = version.isNull() ? tr("A new version of Tovi")
                                           : tr("Tovi %1").arg(version.toString());
    const QString text = tr("%1 is ready to install. Installing closes Tovi, which stops a running timer; "
                            "Tovi starts again when the update is done.")
                             .arg(title);
    auto* box = new QMessageBox(QMessageBox::Question, tr("Update Tovi"), text, QMessageBox::NoButton, m_window);
    box->setObjectName(QStringLiteral("updateOfferBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* now = box->addButton(tr("Update now"), QMessageBox::AcceptRole);
    now->setObjectName(QStringLiteral("updateNowButton"));
    QPushButton* later = box->addButton(tr("Later"), QMessageBox::RejectRole);
    later->setObjectName(QStringLiteral("updateLaterButton"));
    box->setDefaultButton(later);
    box->setEscapeButton(later);
    connect(box, &QMessageBox::buttonClicked, this, [this, box, now, windowShown](QAbstractButton* button) {
        if (button != now) {
            qInfo() << "UpdateOffer: the update was put off";
            return;
        }
        box->hide();
        install(windowShown);
    });
    m_box = box;
    box->open();
}

void UpdateOffer::install(bool windowWasShown)
{
    // The program comes back as the user left it.
    if (!windowWasShown)
        QSettings().setValue(QStringLiteral("forceHiddenStart"), true);
    m_label->clear();
    m_label->hide();
    startUpdate();
}

void UpdateOffer::startUpdate()
{
    qDebug() << "should update now...";
    UpdateController::startUpdate(true);
}

#include "moc_UpdateOffer.cpp"
