#include "core/Logging.h"

#include "api/LogMasking.h"
#include "platform/FilePermissions.h"

#include <QDebug>
#include <QDir>
#include <QStandardPaths>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

namespace {
constexpr std::size_t kMaxLogSize = 5 * 1024 * 1024;
constexpr std::size_t kMaxLogFiles = 3;

// Most lines name no secret at all: they skip the masking's expressions.
bool mayHoldSecrets(const QString& message)
{
    for (const QLatin1String word : {QLatin1String("token"), QLatin1String("password"), QLatin1String("hash"),
                                     QLatin1String("bearer")}) {
        if (message.contains(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
}

std::string toStdString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

QString logFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QStringLiteral("%1/logs%2.txt").arg(folder, QString());
}

void initLogs()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!makePrivateFolder(folder))
        qDebug() << folder << " isn't created;";

    const std::string fileName = toStdString(logFilePath());
    try {
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(fileName, kMaxLogSize,
                                                                           kMaxLogFiles, false);
        sink->set_level(spdlog::level::debug);
        auto logger = std::make_shared<spdlog::logger>("log", spdlog::sinks_init_list{sink});
        logger->set_level(spdlog::level::debug);
        logger->flush_on(spdlog::level::debug);
        spdlog::set_default_logger(logger);
        // Rotated files follow in the same private folder.
        makePrivateFile(logFilePath());
        qInstallMessageHandler(qtMessageHandler);
    } catch (const spdlog::spdlog_ex& e) {
        qWarning() << "Log initialization failed: " << e.what();
    }
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Q_UNUSED(context)
    spdlog::level::level_enum level = spdlog::level::debug;
    switch (type) {
    case QtDebugMsg: level = spdlog::level::debug; break;
    case QtInfoMsg: level = spdlog::level::info; break;
    case QtWarningMsg: level = spdlog::level::warn; break;
    case QtCriticalMsg: level = spdlog::level::err; break;
    case QtFatalMsg: level = spdlog::level::critical; break;
    }
    // Call sites mask what they log; this is the net under them: a token in a URL that one of
    // them passes on as it is still does not reach the file.
    const std::string text = toStdString(mayHoldSecrets(message) ? maskSecrets(message) : message);
    // The string_view overload writes the text as it is: braces in a message are not a format.
    spdlog::default_logger_raw()->log(level, spdlog::string_view_t(text.data(), text.size()));
}
