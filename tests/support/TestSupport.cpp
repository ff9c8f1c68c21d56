#include "TestSupport.h"

#include "api/NetworkManagerInstance.h"
#include "core/Globals.h"
#include "core/ProcessRoles.h"
#include "widgets/UiMetrics.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStyle>
#include <QStyleFactory>

namespace tovi::test {

void prepareApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrile"));
    QCoreApplication::setApplicationName(QStringLiteral("Tovi"));
    initResources();
    for (const char* file : {":/assets/fonts/OpenSans-Bold.ttf", ":/assets/fonts/OpenSans-Medium.ttf",
                             ":/assets/fonts/OpenSans-Regular.ttf", ":/assets/fonts/OpenSans-Italic.ttf",
                             ":/assets/fonts/DaysOne-Regular.ttf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    // The icon fonts, as the program loads them at start-up.
    QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/tovi-font.ttf"));
    QFont font(QStringLiteral("Open Sans"));
    font.setPixelSize(15);
    QApplication::setFont(font);
}

void endApplication() { Globals::instance().shutdown(); }

ProgramLook::ProgramLook()
    : m_previousSheet(qApp->styleSheet())
{
    // The program runs with QT_STYLE_OVERRIDE=fusion.
    if (QApplication::style()->objectName().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    UiMetrics::basePixelSize = QFontInfo(QApplication::font()).pixelSize();
    UiMetrics::init();
    qApp->setStyleSheet(UiMetrics::appStyleSheet);
}

ProgramLook::~ProgramLook()
{
    qApp->setStyleSheet(m_previousSheet);
}

QImage savePicture(QWidget* widget, const QString& name)
{
    const QImage image = widget->grab().toImage();
    const QString path = QStringLiteral(TOVI_BINARY_DIR "/%1.png").arg(name);
    QFile::remove(path);
    if (!image.save(path))
        return QImage();
    qInfo().noquote() << "picture:" << path;
    return image;
}

QString programPath() { return QStringLiteral(TOVI_PROGRAM); }

RunResult runProgram(const QStringList& arguments, int timeoutMs)
{
    RunResult result;
    QProcess process;
    process.start(programPath(), arguments);
    if (!process.waitForStarted(timeoutMs))
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(2000);
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray pngOf(const QSize& size, const QColor& colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return pngOf(image);
}

int countPixelsNear(const QImage& image, const QRect& rect, const QColor& colour, int tolerance)
{
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            n += qAbs(qRed(c) - colour.red()) < tolerance && qAbs(qGreen(c) - colour.green()) < tolerance
                 && qAbs(qBlue(c) - colour.blue()) < tolerance;
        }
    }
    return n;
}

bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool ok = file.write(bytes) == bytes.size();
    file.close();
    if (permissions)
        file.setPermissions(permissions);
    return ok;
}

bool waitRequestsEnded(int timeoutMs)
{
    return waitFor(
        [] {
            const QSharedPointer<QNetworkAccessManager> manager = NetworkManagerInstance::instance();
            if (!manager)
                return true;
            for (const QNetworkReply* reply : manager->findChildren<QNetworkReply*>()) {
                if (!reply->isFinished())
                    return false;
            }
            return true;
        },
        timeoutMs);
}

QPair<double, double> processMemoryMb()
{
    QFile file(QStringLiteral("/proc/self/smaps_rollup"));
    double rss = 0, pss = 0;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 2 && parts[0] == "Rss:")
                rss = parts[1].toDouble() / 1024;
            if (parts.size() >= 2 && parts[0] == "Pss:")
                pss = parts[1].toDouble() / 1024;
        }
    }
    return {rss, pss};
}

} // namespace tovi::test
