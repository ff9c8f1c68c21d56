// Another program that puts a picture on the clipboard, for the composer's paste tests.
//   slow: offers a picture as PNG, BMP and JPEG, and takes longer to hand any of them over than a
//         clipboard reader waits (5 s), as a program holding a picture too large to encode in
//         time does;
//   huge: hands over a PNG of 16000 × 16000 pixels at once.
// Prints "ready" once it owns the clipboard and "asked <format>" for each format asked of it;
// ends when it loses the clipboard or after a minute.

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

class Picture : public QMimeData
{
public:
    Picture(bool slow, QByteArray png) : m_slow(slow), m_png(std::move(png)) {}

    QStringList formats() const override
    {
        return m_slow ? QStringList{"image/png", "image/bmp", "image/jpeg"} : QStringList{"image/png"};
    }
    bool hasFormat(const QString& format) const override { return formats().contains(format); }

protected:
    QVariant retrieveData(const QString& format, QVariant::Type) const override
    {
        std::printf("asked %s\n", qPrintable(format));
        std::fflush(stdout);
        if (m_slow)
            QThread::msleep(6500);
        return m_png;
    }

private:
    bool m_slow;
    QByteArray m_png;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool slow = argc > 1 && QByteArray(argv[1]) == "slow";
    QImage picture(16000, 16000, QImage::Format_Mono);
    picture.fill(1);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setMimeData(new Picture(slow, png));
    QObject::connect(clipboard, &QClipboard::dataChanged, &app, [clipboard] {
        if (!clipboard->ownsClipboard())
            QCoreApplication::quit();
    });
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
