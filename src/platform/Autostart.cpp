#include "platform/Autostart.h"

#include "core/WholeFile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Quotes one argument of an Exec value: always in double quotes, with the four characters that
// stay special inside them escaped, and "%" doubled so it is not taken for a field code.
QString quoteExecArgument(const QString& argument)
{
    QString quoted;
    quoted.reserve(argument.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

// The escapes of a string value of a desktop entry, applied after the Exec quoting.
QString escapeEntryValue(const QString& value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': escaped += QLatin1String("\\\\"); break;
        case '\n': escaped += QLatin1String("\\n"); break;
        case '\r': escaped += QLatin1String("\\r"); break;
        case '\t': escaped += QLatin1String("\\t"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

} // namespace

Autostart::Autostart(QObject* parent)
    : QObject(parent)
{
}

QString Autostart::entryPath()
{
    // A relative XDG_CONFIG_HOME is to be ignored (XDG base directory rules).
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    // Fixed: removing the entry later relies on this name.
    return base + QStringLiteral("/autostart/tovi.desktop");
}

QByteArray Autostart::entryText(const QString& programPath)
{
    const QString exec = quoteExecArgument(programPath) + QStringLiteral(" --autostart");
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Tovi\n");
    text += QStringLiteral("Exec=") + escapeEntryValue(exec) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

bool Autostart::setAutostart(bool on)
{
    const QString path = entryPath();
    if (!on) {
        QFile file(path);
        if (file.exists() && !file.remove()) {
            qWarning() << "Autostart: can't remove" << path << file.errorString();
            return false;
        }
        return true;
    }

    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
    const QByteArray text = entryText(program);
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == text)
        return true;
    current.close();

    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qWarning() << "Autostart: can't create the folder of" << path;
        return false;
    }
    QString error;
    if (!WholeFile::write(path, text, &error)) {
        qWarning() << "Autostart: can't write" << path << error;
        return false;
    }
    return true;
}

#include "moc_Autostart.cpp"
