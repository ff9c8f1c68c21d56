#include "core/Globals.h"

#include "core/Settings.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QSysInfo>

Globals& Globals::instance()
{
    static Globals globals;
    return globals;
}

Globals::Globals() = default;

Globals::~Globals()
{
    m_teardown = true;
    delete m_settings;
    m_settings = nullptr;
}

Settings* Globals::settings()
{
    if (!m_settings)
        m_settings = new Settings();
    return m_settings;
}

void Globals::initCaptureFrame() {}

void Globals::awesome() {}

QString Globals::version() { return QStringLiteral(TOVI_VERSION); }

QVersionNumber Globals::versionNumber()
{
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    static const QVersionNumber number = QVersionNumber::fromString(version());
    return number;
}

QString Globals::appNameWithVersion()
{
    return QStringLiteral("Tovi %1").arg(version()).simplified();
}

int Globals::platform() { return 0; }
