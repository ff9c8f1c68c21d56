#include "TestSupport.h"

#include "widgets/FontelloButton.h"
#include "widgets/UiMetrics.h"

#include <QSignalSpy>

namespace {

int styleChanges(QWidget* widget, const std::function<void()>& action)
{
    int count = 0;
    struct Counter : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::StyleChange)
                ++*count;
            return false;
        }
    } counter;
    counter.count = &count;
    widget->installEventFilter(&counter);
    action();
    widget->removeEventFilter(&counter);
    return count;
}

} // namespace

class TestFontelloButton : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        UiMetrics::basePixelSize = 15;
    }

    void shortFormBuildsTheBorderlessStyle()
    {
        FontelloButton button(0xFE850, 30, nullptr, true, QColor(0x112233), QColor(0x445566), QColor(0x778899));
        QCOMPARE(button.text(), QString(QChar(0xE850)));
        QCOMPARE(button.size(), QSize(30, 30));
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(button.styleSheet(),
                 QStringLiteral("FontelloButton {    background-color: #00000000;   color: #112233;   "
                                "border-radius: 0px;;   border: none;   font-family: fontello;   font-size: 14px;"
                                "   margin: 0px;   padding: 0px;}FontelloButton:hover {   background-color: #445566;"
                                "   color: #778899;}"));
    }

    void glyphSizes_data()
    {
        QTest::addColumn<uint>("symbol");
        QTest::addColumn<QString>("fontSize");
        QTest::newRow("plain glyph") << 0xFE801u << QStringLiteral("font-size: 16px;");
        QTest::newRow("smaller glyph") << 0xFE850u << QStringLiteral("font-size: 14px;");
        QTest::newRow("large glyph") << 0xFE82Bu << QStringLiteral("font-size: 30px;");
        QTest::newRow("medium glyph") << 0xFE838u << QStringLiteral("font-size: 26px;");
    }

    void glyphSizes()
    {
        QFETCH(uint, symbol);
        QFETCH(QString, fontSize);
        FontelloButton button(symbol, 20);
        QVERIFY2(button.styleSheet().contains(fontSize), qPrintable(button.styleSheet()));
    }

    void roundAndCornerRadii()
    {
        FontelloButton button(0xFE801, 30);
        button.setIsSquare(false);
        QVERIFY(button.styleSheet().contains(QStringLiteral("{    background-color: #00000000;   color: #000000;   "
                                                            "border-radius: 14px;;")));

        button.setIsSquare(true);
        button.setBorder(FontelloButton::TopLeft | FontelloButton::BottomRight, 5);
        const QString sheet = button.styleSheet();
        QVERIFY(sheet.contains(QStringLiteral("border-radius: 0px;border-top-left-radius: 5px;"
                                              "border-bottom-right-radius: 5px;;")));
        QVERIFY(!sheet.contains(QStringLiteral("top-right")));
        QVERIFY(!sheet.contains(QStringLiteral("bottom-left")));
    }

    void sameValueRebuildsOnce()
    {
        FontelloButton button(0xFE801, 30);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QCOMPARE(styleChanges(&button, [&] { button.setColor(Qt::red); }), 1);
        QCOMPARE(styleChanges(&button, [&] { button.setColor(Qt::red); }), 0);
        QCOMPARE(styleChanges(&button, [&] { button.setSize(30); }), 0);
        button.setSize(24);
        QCOMPARE(button.size(), QSize(24, 24));
    }

    void fullFormKeepsItsBorderUntilAChange()
    {
        FontelloButton button(0xFE801, 28, 12, 4, 2, nullptr, QColor(0x010203), QColor(0x102030),
                              QColor(0xaabbcc), QColor(0x405060), QColor(0xddeeff));
        QCOMPARE(button.size(), QSize(28, 28));
        QCOMPARE(button.styleSheet(),
                 QStringLiteral("FontelloButton {    background-color: #ff102030;   color: #aabbcc;   "
                                "border: 2px solid #ff010203;   border-radius: 4px;   font-family: fontello;   "
                                "font-size: 12px;   margin: 0px;   padding: 0px;}FontelloButton:hover {   "
                                "background-color: #ff405060;   color: #ddeeff;}"));
        QVERIFY(!button.isSquare());

        button.setColor(Qt::white);
        QVERIFY(button.styleSheet().contains(QStringLiteral("border: none;")));
        QVERIFY(button.styleSheet().contains(QStringLiteral("border-radius: 13px;")));
        QVERIFY(button.styleSheet().contains(QStringLiteral("background-color: #405060;")));
    }

    void withoutHoverClicksReachTheWidgetBelow()
    {
        QWidget window;
        window.resize(100, 100);
        FontelloButton button(0xFE801, 30, &window);
        button.move(10, 10);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.childAt(20, 20), &button);

        button.setHover(false);
        QCOMPARE(window.childAt(20, 20), nullptr);
        button.setHover(true);
        QCOMPARE(window.childAt(20, 20), &button);
    }
};

TOVI_TEST_MAIN(TestFontelloButton)
#include "tst_fontellobutton.moc"
