#include "TestSupport.h"

#include "capture_frame/LinkPreview.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "widgets/UiMetrics.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QPushButton>
#include <QSignalSpy>

// Stands in for the desktop's browser: every URL the popup asks to open lands here.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

class TestLinkPreview : public QObject
{
    Q_OBJECT

private:
    UrlCatcher m_catcher;

    // Built as both callers build it.
    static LinkPreview* shown(const QString& link)
    {
        auto* preview = new LinkPreview;
        preview->setAttribute(Qt::WA_DeleteOnClose);
        preview->setVisible(false);
        preview->setLink(link);
        preview->showWindow();
        return preview;
    }

    static void globalKey(const QString& text) { emit KeyMouseEventsTracker::instance()->keyPressed(text); }

private slots:
    void initTestCase()
    {
        UiMetrics::init();
        for (const char* scheme : {"http", "https", "file", "ftp", "tovi"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_catcher, "open");
    }

    void init()
    {
        m_catcher.opened.clear();
        QApplication::clipboard()->clear();
    }

    void sizeFollowsTheLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("empty") << QString();
        QTest::newRow("short") << QStringLiteral("https://s.example/a");
        QTest::newRow("very long") << QStringLiteral("https://share.example/") + QString(400, QLatin1Char('x'));
    }
    void sizeFollowsTheLink()
    {
        QFETCH(QString, link);
        LinkPreview preview;
        preview.setLink(link);
        const int text = QFontMetrics(preview.lineEdit()->font()).horizontalAdvance(link);
        QCOMPARE(preview.minimumSize(), QSize(text + UiMetrics::size(50), UiMetrics::size(110)));
        QCOMPARE(preview.maximumSize(), preview.minimumSize());
        QCOMPARE(preview.lineEdit()->text(), link);
    }

    void showsWithCopyFocusedAndTheLinkSelected()
    {
        LinkPreview* preview = shown(QStringLiteral("https://s.example/abc"));
        QVERIFY(preview->isVisible());
        QCOMPARE(preview->focusWidget(), static_cast<QWidget*>(preview->copyButton()));
        QCOMPARE(preview->lineEdit()->selectedText(), QStringLiteral("https://s.example/abc"));
        QCOMPARE(preview->windowTitle(), QStringLiteral("Your screenshot URL"));
        QVERIFY(preview->windowFlags() & Qt::WindowStaysOnTopHint);
        preview->grab().save(QStringLiteral(TOVI_BINARY_DIR "/linkpreview.png"));
        preview->close();
    }

    void copyPutsExactlyTheLinkOnTheClipboard()
    {
        QPointer<LinkPreview> preview = shown(QStringLiteral("https://s.example/copy"));
        QSignalSpy closed(preview.data(), &LinkPreview::closed);
        QTest::mouseClick(preview->copyButton(), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("https://s.example/copy"));
        QVERIFY(!preview->isVisible());
        QCOMPARE(closed.count(), 1);
        QVERIFY(preview); // hidden, not deleted
        delete preview;
    }

    void openOpensOnlyWebLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << QStringLiteral("https://s.example/x?a=1") << true;
        QTest::newRow("http") << QStringLiteral("http://s.example/x") << true;
        QTest::newRow("upper-case scheme") << QStringLiteral("HTTPS://s.example/x") << true;
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("other scheme") << QStringLiteral("tovi://run") << false;
        QTest::newRow("ftp") << QStringLiteral("ftp://s.example/x") << false;
        QTest::newRow("no scheme") << QStringLiteral("/tmp/x.png") << false;
    }
    void openOpensOnlyWebLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        LinkPreview* preview = shown(link);
        QSignalSpy closed(preview, &LinkPreview::closed);
        QTest::mouseClick(preview->openButton(), Qt::LeftButton);
        QCOMPARE(m_catcher.opened.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(m_catcher.opened.first(), QUrl(link, QUrl::TolerantMode));
        QVERIFY(!preview->isVisible());
        QCOMPARE(closed.count(), 1);
        delete preview;
    }

    void globalKeysWhileShown_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("copies");
        QTest::addColumn<bool>("opens");
        QTest::newRow("CTRL+C") << QStringLiteral("CTRL+C") << true << false;
        QTest::newRow("CTRL+V") << QStringLiteral("CTRL+V") << false << true;
        QTest::newRow("lower case") << QStringLiteral("ctrl+c") << false << false;
        QTest::newRow("further modifier") << QStringLiteral("SHIFT+CTRL+C") << false << false;
        QTest::newRow("other key") << QStringLiteral("C") << false << false;
    }
    void globalKeysWhileShown()
    {
        QFETCH(QString, keys);
        QFETCH(bool, copies);
        QFETCH(bool, opens);
        LinkPreview* preview = shown(QStringLiteral("https://s.example/keys"));
        QSignalSpy closed(preview, &LinkPreview::closed);
        globalKey(keys);
        QCOMPARE(QApplication::clipboard()->text(), copies ? QStringLiteral("https://s.example/keys") : QString());
        QCOMPARE(m_catcher.opened.size(), opens ? 1 : 0);
        QCOMPARE(closed.count(), copies || opens ? 1 : 0);
        QCOMPARE(preview->isVisible(), !(copies || opens));
        delete preview;
    }

    void aHiddenPopupIgnoresKeys()
    {
        LinkPreview* preview = shown(QStringLiteral("https://s.example/hidden"));
        preview->hide();
        QSignalSpy closed(preview, &LinkPreview::closed);
        globalKey(QStringLiteral("CTRL+C"));
        globalKey(QStringLiteral("CTRL+V"));
        QCOMPARE(QApplication::clipboard()->text(), QString());
        QVERIFY(m_catcher.opened.isEmpty());
        QCOMPARE(closed.count(), 0);
        delete preview;
    }

    void closingTheWindowDeletesIt()
    {
        QPointer<LinkPreview> preview = shown(QStringLiteral("https://s.example/close"));
        QSignalSpy closed(preview.data(), &LinkPreview::closed);
        preview->close();
        QCOMPARE(closed.count(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(preview.isNull());
        // The key connection went with it.
        globalKey(QStringLiteral("CTRL+C"));
        QCOMPARE(QApplication::clipboard()->text(), QString());
    }
};

TOVI_TEST_MAIN(TestLinkPreview)
#include "tst_linkpreview.moc"
