// The troubleshooting rows of the settings page: viewing and sending the logs.

#include "shell/SettingsForm.h"

#include "api/LogSendAPI.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/User.h"
#include "shell/LogArchive.h"
#include "shell/LogViewer.h"
#include "shell/SendLogDialog.h"
#include "shell/Ui_SettingsForm.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QLabel>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent>

#include <spdlog/spdlog.h>

namespace {

QString logFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace

void SettingsForm::setUpLogs()
{
    Ui_SettingsForm& ui = *m_ui;
    connect(ui.showLogsPushButton, &QPushButton::clicked, this,
            [this] { showLogs(QStringLiteral("logs.txt"), tr("Tovi Logs")); });
    connect(ui.showUpdateLogs, &QPushButton::clicked, this,
            [this] { showLogs(QStringLiteral("logs-updater.txt"), tr("Tovi Update Logs")); });
    connect(ui.sendLogsButton, &QPushButton::clicked, this, &SettingsForm::sendLogDialog);
    connect(m_sendLogDialog, &SendLogDialog::sendLogs, this, &SettingsForm::sendLogs);
}

void SettingsForm::showLogs(const QString& fileName, const QString& title)
{
    if (LogViewer::open(QStringLiteral("%1/%2").arg(logFolder(), fileName), title, this))
        return;
    // Nothing to show is said, not left to look like a button that does nothing.
    qInfo().noquote() << "SettingsForm: no log to show in" << fileName;
    showStatus(m_ui->sendLogsStatus, m_logsStatusClear,
               fileName == QLatin1String("logs-updater.txt") ? tr("There is no update log yet.")
                                                             : tr("The log is empty."),
               m_logsStatusMs);
}

LogSendAPI* SettingsForm::logSendRequest() const
{
    return m_logSend;
}

void SettingsForm::sendLogDialog()
{
    m_sendLogDialog->reset();
    m_sendLogDialog->open();
}

void SettingsForm::sendLogs()
{
    m_ui->sendLogsButton->setEnabled(false);
    if (std::shared_ptr<spdlog::logger> logger = spdlog::default_logger())
        logger->flush();
    qInfo() << "Logs sending";
    showStatus(m_ui->sendLogsStatus, m_logsStatusClear, tr("Sending logs..."), 0);
    const bool withDescription = m_sendLogDialog->takeHasDescription();
    const QString description = m_sendLogDialog->description();
    // Packing megabytes of logs takes longer than a frame: a worker does it.
    auto* watcher = new QFutureWatcher<QByteArray>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const QByteArray archive = watcher->result();
        watcher->deleteLater();
        onArchiveReady(archive);
    });
    watcher->setFuture(QtConcurrent::run(&LogArchive::build, logFolder(), description, withDescription));
}

void SettingsForm::onArchiveReady(const QByteArray& archive)
{
    m_lastArchive = archive;
    auto* request = new LogSendAPI();
    m_logSend = request;
    // The request outlives a page that goes mid-upload (a sign-out) and ends itself: whatever
    // its outcome, it is deleted once it has one.
    for (auto signal : {&BaseAPI::finished, &BaseAPI::authenticationError})
        connect(request, signal, request, &QObject::deleteLater);
    connect(request, &BaseAPI::error, request, &QObject::deleteLater);
    connect(request, &BaseAPI::finished, this, &SettingsForm::onLogsSent);
    connect(request, &BaseAPI::error, this, &SettingsForm::onLogsFailed);
    enqueueApiRequest(request, archive, Globals::instance().options()->user()->email());
}

void SettingsForm::onLogsSent()
{
    qInfo() << "Logs successfully sent";
    showStatus(m_ui->sendLogsStatus, m_logsStatusClear, tr("Logs sent!"), m_logsStatusMs);
    QTimer::singleShot(m_logsStatusMs, this, [this] { m_ui->sendLogsButton->setEnabled(true); });
}

void SettingsForm::onLogsFailed()
{
    LogSendAPI* request = m_logSend;
    if (!request)
        return;
    const char* errorName =
        QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(request->networkError());
    qInfo() << "Logs sending failed error code:" << (errorName ? errorName : "") << "status code:"
            << request->statusCode() << request->errorMessage();
    showStatus(m_ui->sendLogsStatus, m_logsStatusClear, tr("Network error: %1").arg(request->errorMessage()),
               m_logsStatusMs);
    m_ui->sendLogsButton->setEnabled(true);
}
