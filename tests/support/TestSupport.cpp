#include "TestSupport.h"

#include "api/NetworkManagerInstance.h"
#include "comments/CommentItem.h"
#include "comments/CommentRowGeometry.h"
#include "comments/CommentsView.h"
#include "comments/SafeTextDocument.h"
#include "entities/Comment.h"
#include "core/Globals.h"
#include "core/ProcessRoles.h"
#include "core/Utils.h"
#include "widgets/UiMetrics.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QStyle>
#include <QStyleFactory>
#include <QTcpServer>
#include <QTextCursor>
#include <QTextOption>
#include <QtEndian>

#include <algorithm>

namespace tovi::test {

void prepareApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrile"));
    QCoreApplication::setApplicationName(QStringLiteral("Tovi"));
    setApiUrl(QString::fromLatin1(kTestApiUrl));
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

ServiceHostScope::ServiceHostScope(const QString& host) : m_previous(apiUrl())
{
    setApiUrl(QStringLiteral("https://%1:9/v2").arg(host));
}

ServiceHostScope::~ServiceHostScope()
{
    setApiUrl(m_previous);
}

int closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return -1;
    const int port = server.serverPort();
    server.close();
    return port;
}

QHostAddress networkAddress()
{
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback() && !address.isLinkLocal())
            return address;
    }
    return QHostAddress();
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

QString hostileTicketName()
{
    const QString line = QStringLiteral("A name line %1isolated%2 and %3open\n")
                             .arg(QChar(0x2067), QChar(0x2069), QChar(0x2066));
    QString name;
    while (name.size() < 130000)
        name += line;
    return name.left(130000);
}

QString hostileMemberName()
{
    QString piece;
    for (char16_t c : {u'\x01', u'\x07', u'\x08', u'\x0b', u'\x0c', u'\r', u'\n', u'\x1b', u'\x7f', u'\x85',
                       u'\x2028', u'\x2029', u'\x202e', u'\x2066', u'\x200f'})
        piece += QChar(c);
    piece += QStringLiteral("Eve");
    QString name;
    while (name.size() < 60000)
        name += piece;
    return name.left(60000);
}

QByteArray gzipOf(const QByteArray& bytes)
{
    const QByteArray zlib = qCompress(bytes, 9);
    // qCompress: 4 bytes of length, a 2-byte zlib header, the deflate stream, a 4-byte Adler-32.
    const QByteArray deflate = zlib.mid(6, zlib.size() - 10);
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    out += deflate;
    char tail[8];
    qToLittleEndian(crc, tail);
    qToLittleEndian(quint32(bytes.size()), tail + 4);
    return out + QByteArray(tail, 8);
}

QByteArray zlibOf(const QByteArray& bytes)
{
    return qCompress(bytes, 9).mid(4);
}

QByteArray zlibBomb(qint64 inflatedBytes)
{
    // One block of fixed codes: a literal zero, then copies of 258 bytes from one byte back
    // (13 bits each), then the end of the block.
    QByteArray out("\x78\x01", 2);
    quint32 bits = 0;
    int count = 0;
    const auto put = [&](quint32 value, int width) {
        bits |= value << count;
        count += width;
        while (count >= 8) {
            out.append(char(bits & 0xff));
            bits >>= 8;
            count -= 8;
        }
    };
    // Huffman codes go in most significant bit first.
    const auto code = [&](quint32 value, int width) {
        quint32 reversed = 0;
        for (int i = 0; i < width; ++i)
            reversed |= ((value >> i) & 1u) << (width - 1 - i);
        put(reversed, width);
    };
    const qint64 copies = std::max<qint64>(0, (inflatedBytes - 1) / 258);
    out.reserve(int(copies * 13 / 8 + 64));
    put(1, 1); // the last block
    put(1, 2); // fixed codes
    code(0x30, 8); // literal 0
    for (qint64 i = 0; i < copies; ++i) {
        code(0xc5, 8); // length 258
        code(0, 5);    // distance 1
    }
    code(0, 7); // end of block
    if (count > 0)
        put(0, 8 - count);
    // Adler-32 of that many zeros.
    const qint64 total = 1 + copies * 258;
    const quint32 adler = (quint32(total % 65521) << 16) | 1u;
    char tail[4];
    qToBigEndian(adler, tail);
    return out + QByteArray(tail, 4);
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

QString discussionLineAt(CommentsView* view, int y)
{
    const QModelIndex index = view->indexAt(QPoint(view->viewport()->width() / 2, y));
    if (!index.isValid())
        return QString();
    const CommentItem item = index.data(Qt::UserRole).value<CommentItem>();
    if (item.type != CommentItem::HtmlRow)
        return QStringLiteral("(a row of type %1)").arg(item.type);
    const CommentRowGeometry g(view->visualRect(index), index.row(), view->model()->rowCount(),
                               item.comment ? item.comment->depth() : 1);
    SafeTextDocument doc;
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    doc.setDefaultFont(view->font());
    doc.setDocumentMargin(0.1);
    doc.setTextWidth(g.contentRect.width());
    doc.setHtml(item.html);
    const int at = doc.documentLayout()->hitTest(QPointF(4, y - g.contentRect.top()), Qt::FuzzyHit);
    QTextCursor cursor(&doc);
    cursor.setPosition(qMax(0, at));
    cursor.movePosition(QTextCursor::StartOfLine);
    cursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
    return cursor.selectedText();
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
