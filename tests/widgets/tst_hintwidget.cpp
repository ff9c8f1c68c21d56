#include "TestSupport.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "widgets/ClickableLabel.h"
#include "widgets/HintWidget.h"
#include "widgets/InnerShadowWidget.h"
#include "widgets/JoinProjectNotification.h"
#include "widgets/UiMetrics.h"

#include <QDir>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

class HintWidgetTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readsSettingOnce_data();
    void readsSettingOnce();
    void updateHintKeepsShownHint();
    void closeGlyphClosesForTheRun();
    void joinTitle_data();
    void joinTitle();
    void joinButtonAndTexts();
    void innerShadows();
    void rendersPanels();
};

void HintWidgetTest::initTestCase()
{
    // The program loads its icon font at start-up; the close and briefcase glyphs come from it.
    QVERIFY(QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/tovi-font.ttf")) >= 0);
}

void HintWidgetTest::readsSettingOnce_data()
{
    QTest::addColumn<bool>("show");
    QTest::newRow("hints on") << true;
    QTest::newRow("hints off") << false;
}

void HintWidgetTest::readsSettingOnce()
{
    QFETCH(bool, show);
    Settings* settings = Globals::instance().settings();
    settings->setShowHintAboutApp(show);

    QWidget form;
    form.show();
    auto* hint = new HintWidget(&form);
    QCOMPARE(hint->objectName(), QStringLiteral("HintWidget"));
    QVERIFY(hint->styleSheet().contains(
        QStringLiteral("border-radius: %1px;").arg(UiMetrics::cornerRadius + 1)));
    QVERIFY(hint->styleSheet().contains(
        QStringLiteral("margin-top: %1px;").arg(UiMetrics::size(15))));
    QVERIFY(hint->isActive()); // until the setting is read
    // A hidden hint is hidden before the setting is read too: wait for the reading itself.
    QVERIFY(tovi::test::waitFor([&] { return hint->isVisible() == show && hint->isActive() == show; }));
    QTest::qWait(30);
    QCOMPARE(hint->isActive(), show);
    QCOMPARE(hint->isVisible(), show);

    // Read once: a later change reaches the widget only through setActive.
    settings->setShowHintAboutApp(!show);
    QTest::qWait(30);
    QCOMPARE(hint->isActive(), show);
    hint->setActive(!show);
    QCOMPARE(hint->isActive(), !show);
    QCOMPARE(hint->isVisible(), !show);
    settings->setShowHintAboutApp(true);
}

void HintWidgetTest::updateHintKeepsShownHint()
{
    HintWidget hint;
    hint.setActive(true);
    QVERIFY(hint.hintText().isEmpty());
    hint.updateHint();
    const QString first = hint.hintText();
    QVERIFY(!first.isEmpty());

    for (int i = 0; i < 5; ++i)
        hint.updateHint();
    QCOMPARE(hint.hintText(), first);

    hint.clear();
    QVERIFY(hint.hintText().isEmpty());
    hint.updateHint();
    QVERIFY(!hint.hintText().isEmpty());
}

void HintWidgetTest::closeGlyphClosesForTheRun()
{
    QWidget form;
    form.resize(700, 100);
    form.show();
    auto* hint = new HintWidget(&form);
    QVERIFY(tovi::test::waitFor([&] { return hint->isVisible(); }));
    hint->updateHint();
    QSignalSpy updated(hint, &HintWidget::hintUpdated);

    auto* close = hint->findChild<ClickableLabel*>(QStringLiteral("closeButton"));
    QVERIFY(close);
    QCOMPARE(close->text(), QString(QChar(0xE908)));
    QCOMPARE(close->size(), QSize(UiMetrics::size(25), UiMetrics::size(25)));
    QCOMPARE(close->font().family(), QStringLiteral("Fontello"));
    QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(5, 5));

    QCOMPARE(updated.count(), 1);
    QVERIFY(!hint->isActive());
    QVERIFY(!hint->isVisible());
    QVERIFY(hint->hintText().isEmpty());
    hint->updateHint();
    QVERIFY(hint->hintText().isEmpty());

    hint->setActive(true);
    QVERIFY(hint->isVisible());
    hint->updateHint();
    QVERIFY(!hint->hintText().isEmpty());
}

void HintWidgetTest::joinTitle_data()
{
    QTest::addColumn<QStringList>("projects");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one") << QStringList{QStringLiteral("Apollo")} << QStringLiteral("Acme")
                         << QStringLiteral("<b> Apollo </b> project <br> owned by Acme company");
    QTest::newRow("two") << QStringList{QStringLiteral("Apollo"), QStringLiteral("Gemini")}
                         << QStringLiteral("Acme")
                         << QStringLiteral("<b> Apollo, Gemini </b> projects <br> owned by Acme company");
    QTest::newRow("none") << QStringList{} << QStringLiteral("Acme")
                          << QStringLiteral("<b>  </b> project <br> owned by Acme company");
    QTest::newRow("markup escaped")
        << QStringList{QStringLiteral("<img src=\"file:///etc/passwd\">"), QStringLiteral("R&D")}
        << QStringLiteral("<a href=\"http://x\">Evil</a>")
        << QStringLiteral("<b> &lt;img src=&quot;file:///etc/passwd&quot;&gt;, R&amp;D </b> projects"
                          " <br> owned by &lt;a href=&quot;http://x&quot;&gt;Evil&lt;/a&gt; company");
    QTest::newRow("place markers stay") << QStringList{QStringLiteral("%2 %3")}
                                        << QStringLiteral("100%1")
                                        << QStringLiteral("<b> %2 %3 </b> project <br> owned by 100%1 company");
}

void HintWidgetTest::joinTitle()
{
    QFETCH(QStringList, projects);
    QFETCH(QString, company);
    QFETCH(QString, expected);

    JoinProjectNotification page;
    auto* label = page.findChild<QLabel*>(QStringLiteral("label"));
    QVERIFY(label);
    QVERIFY(label->text().contains(QStringLiteral("<b>new</b> project<br>owned by tovi company")));
    page.setProjects(projects, company);
    QCOMPARE(label->text(),
             QStringLiteral("<html><head> <style> p.big {line-height: 1.2;} </style></head><body>"
                            "<p class=big >You got access to %1</p></body></html>")
                 .arg(expected));
}

void HintWidgetTest::joinButtonAndTexts()
{
    JoinProjectNotification page;
    QCOMPARE(page.objectName(), QStringLiteral("JoinProjectNotification"));
    auto* button = page.findChild<QPushButton*>(QStringLiteral("buttonOk"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Okay"));
    QCOMPARE(button->size(), QSize(UiMetrics::size(135), UiMetrics::size(42)));
    QVERIFY(button->styleSheet().contains(QStringLiteral("background: #c44512;")));
    QVERIFY(button->styleSheet().contains(QStringLiteral("QPushButton:hover { background: #d57b57; }")));
    QVERIFY(button->styleSheet().contains(
        QStringLiteral("padding-top: %1px; padding-bottom: %1px;").arg(UiMetrics::size(8))));
    QVERIFY(button->styleSheet().contains(
        QStringLiteral("padding-left: %1px; padding-right: %1px;}").arg(UiMetrics::size(26))));

    QSignalSpy clicked(&page, &JoinProjectNotification::clicked);
    page.show();
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);

    auto* access = page.findChild<QLabel*>(QStringLiteral("labelAccess"));
    QVERIFY(access);
    QVERIFY(access->text().contains(QStringLiteral("<b>You have access to:</b>")));
    const QStringList items{"All tasks in the project", "Chat", "Tasks creation",
                            "Unlimited conversations", "Push notifications", "Instant messenger",
                            "Mouse and keyboard activity tracker"};
    for (const QString& item : items)
        QVERIFY2(access->text().contains(QStringLiteral("•&nbsp;&nbsp;") + item), qPrintable(item));
    QCOMPARE(access->font().pixelSize(), UiMetrics::size(16));
    auto* title = page.findChild<QLabel*>(QStringLiteral("label"));
    QCOMPARE(title->font().pixelSize(), UiMetrics::size(20));
    auto* use = page.findChild<QLabel*>(QStringLiteral("labelUse"));
    QVERIFY(use->text().contains(QStringLiteral("&nbsp;") + QChar(0xE863) + QStringLiteral("&nbsp;")));
}

void HintWidgetTest::innerShadows()
{
    InnerShadowWidget widget;
    widget.resize(300, 200);
    widget.show();
    widget.resize(310, 210); // before the shadows exist: nothing to follow
    QVERIFY(!widget.leftShadow());

    widget.setupShadows();
    const int m2 = UiMetrics::size(2);
    const int m5 = UiMetrics::size(5);
    QCOMPARE(widget.leftShadow()->geometry(), QRect(-(m5 - 1) - m2, 0, m5, 210));
    QCOMPARE(widget.topShadow()->geometry(), QRect(0, -(m5 - 1) - m2, 310, m5));

    widget.resize(400, 150);
    QCOMPARE(widget.leftShadow()->height(), 150);
    QCOMPARE(widget.topShadow()->width(), 400);
}

void HintWidgetTest::rendersPanels()
{
    QWidget panel;
    QPalette palette = panel.palette();
    palette.setColor(QPalette::Window, QColor(0xf4f4f4));
    panel.setPalette(palette);
    panel.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&panel);
    auto* hint = new HintWidget;
    column->addWidget(hint);
    auto* row = new QHBoxLayout;
    auto* page = new JoinProjectNotification;
    page->setProjects({QStringLiteral("Apollo"), QStringLiteral("Gemini <beta>")},
                      QStringLiteral("Acme & Co"));
    row->addWidget(page);
    auto* shadow = new InnerShadowWidget;
    shadow->setFixedSize(200, 300);
    shadow->setAutoFillBackground(true);
    QPalette white = shadow->palette();
    white.setColor(QPalette::Window, Qt::white);
    shadow->setPalette(white);
    row->addWidget(shadow);
    column->addLayout(row);
    panel.resize(1000, 760);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(tovi::test::waitFor([&] { return hint->isVisible(); }));
    hint->updateHint();
    shadow->setupShadows();
    QTest::qWait(50);

    const QImage image = panel.grab().toImage();
    const QString dir = QStringLiteral(TOVI_BINARY_DIR "/test-output");
    QDir().mkpath(dir);
    QVERIFY(image.save(dir + QStringLiteral("/hintwidget.png")));
    const QRect cornerArea(shadow->mapTo(&panel, QPoint(-20, -20)), QSize(60, 60));
    QVERIFY(image.copy(cornerArea).scaled(240, 240).save(dir + QStringLiteral("/hintwidget-shadow.png")));

    // The shadow darkens the inner top-left corner, not the middle.
    const QPoint corner = shadow->mapTo(&panel, QPoint(1, 1));
    const QPoint middle = shadow->mapTo(&panel, QPoint(100, 150));
    QCOMPARE(image.pixelColor(middle), QColor(Qt::white));
    QVERIFY(image.pixelColor(corner).lightness() < 250);
    // The Okay button in its colour.
    auto* button = page->findChild<QPushButton*>(QStringLiteral("buttonOk"));
    const QPoint face = button->mapTo(&panel, QPoint(6, button->height() / 2));
    QCOMPARE(image.pixelColor(face), QColor(0xc44512));
}

TOVI_TEST_MAIN(HintWidgetTest)
#include "tst_hintwidget.moc"
