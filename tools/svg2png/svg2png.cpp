// Build-time helper: renders one SVG into a PNG (or ICO) of a given pixel size.
// Usage: svg2png in.svg out.png|out.ico WIDTH HEIGHT
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

namespace {
// The offscreen platform complains about an unset XDG_RUNTIME_DIR; that noise
// would drown real SVG warnings in the build log.
void messageFilter(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (msg.startsWith(QLatin1String("QStandardPaths:")))
        return;
    fprintf(stderr, "%s\n", qPrintable(msg));
    if (type == QtFatalMsg)
        abort();
}
} // namespace

int main(int argc, char *argv[])
{
    qInstallMessageHandler(messageFilter);
    // Runs on build machines without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QStringList args = QCoreApplication::arguments();
    QTextStream err(stderr);
    if (args.size() != 5) {
        err << "usage: svg2png in.svg out.png WIDTH HEIGHT\n";
        return 2;
    }
    bool okW = false, okH = false;
    const int width = args.at(3).toInt(&okW);
    const int height = args.at(4).toInt(&okH);
    if (!okW || !okH || width <= 0 || height <= 0) {
        err << "svg2png: bad size " << args.at(3) << "x" << args.at(4) << "\n";
        return 2;
    }

    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid()) {
        err << "svg2png: cannot read " << args.at(1) << "\n";
        return 1;
    }

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(0, 0, width, height));
    }

    const QString out = args.at(2);
    QByteArray format = "png";
    if (out.endsWith(QLatin1String(".ico"), Qt::CaseInsensitive)) {
        // The ico writer is a plugin; without it a PNG under the .ico name
        // still loads, because Qt's readers detect the format from content.
        if (QImageWriter::supportedImageFormats().contains("ico"))
            format = "ico";
    }
    QImageWriter writer(out, format);
    if (!writer.write(image.convertToFormat(QImage::Format_ARGB32))) {
        err << "svg2png: cannot write " << out << ": " << writer.errorString() << "\n";
        return 1;
    }
    return 0;
}
