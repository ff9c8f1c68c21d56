#include "TestSupport.h"

#include "core/AppEventFilter.h"
#include "core/Globals.h"
#include "widgets/LineEditNote.h"
#include "widgets/LineEditWithFocusGrab.h"
#include "widgets/LineEditWithFocusSelection.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QClipboard>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {

const QString kIdleStyle = QStringLiteral(
    "background: transparent; border: 0px solid transparent;selection-color: #ffffff;"
    "selection-background-color: transparent; color: #ffffff; padding: 0 0px; margin: 0 0px;");
const QString kGrabbingStyle = QStringLiteral(
    "background: transparent; border: 0px solid transparent;selection-color: #fc7300;"
    "selection-background-color: transparent; color: #fc7300; padding: 0 0px; margin: 0 0px;");

// The size editor's arrangement: the field next to another control, in a shown window, with the
// application filter reporting presses and the owner ending the edit on a press elsewhere.
struct SizeEditor {
    QWidget window;
    LineEditWithFocusGrab* field = nullptr;
    QPushButton* other = nullptr;

    SizeEditor()
    {
        auto* layout = new QVBoxLayout(&window);
        field = new LineEditWithFocusGrab(&window);
        other = new QPushButton(QStringLiteral("Other"), &window);
        layout->addWidget(field);
        layout->addWidget(other);
        QObject::connect(Globals::instance().appEventFilter(), &AppEventFilter::mousePressed, field,
                         [this](QObject* watched, QEvent*) {
                             if (watched != field && field->isGrabbing())
                                 field->finishEditing();
                         });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    void click() { QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, 5)); }
};

} // namespace

class TestLineEdits : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A 20 px design base makes the minimum metric odd (13), which rounds up to 14.
        UiMetrics::basePixelSize = 20;
        UiMetrics::init();
        QCOMPARE(UiMetrics::size(10), 13);
        qApp->installEventFilter(Globals::instance().appEventFilter());
    }

    void shape()
    {
        LineEditWithFocusGrab field;
        QCOMPARE(LineEditWithFocusGrab::minimumValue(), 14);
        QCOMPARE(field.maxLength(), 4);
        QVERIFY(!field.hasFrame());
        QCOMPARE(field.focusPolicy(), Qt::ClickFocus);
        QCOMPARE(field.width(), UiMetrics::size(46));
        QCOMPARE(field.styleSheet(), kIdleStyle);
    }

    void finishing_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("restoredSignal");

        QTest::newRow("below the minimum") << "200" << "13" << "200" << true;
        QTest::newRow("the minimum") << "200" << "14" << "14" << false;
        QTest::newRow("8000") << "200" << "8000" << "200" << true;
        QTest::newRow("7999") << "200" << "7999" << "7999" << false;
        QTest::newRow("nothing typed") << "200" << "" << "200" << true;
        QTest::newRow("not a number") << "200" << "ab" << "200" << true;
        QTest::newRow("out-of-range previous becomes the minimum") << "9" << "" << "14" << true;
        QTest::newRow("no previous value at all") << "" << "" << "14" << true;
        QTest::newRow("non-numeric previous") << "xy" << "5" << "14" << true;
    }

    void finishing()
    {
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QFETCH(bool, restoredSignal);

        SizeEditor editor;
        editor.field->setText(shown);
        QSignalSpy clickedSpy(editor.field, &LineEditWithFocusGrab::mouseClicked);

        editor.click();
        QCOMPARE(clickedSpy.count(), 1);
        QVERIFY(editor.field->isGrabbing());
        QVERIFY(editor.field->text().isEmpty());
        QCOMPARE(editor.field->styleSheet(), kGrabbingStyle);

        QTest::keyClicks(editor.field, typed);
        QSignalSpy editedSpy(editor.field, &QLineEdit::textEdited);
        editor.field->finishEditing();

        QCOMPARE(editor.field->text(), result);
        QCOMPARE(editedSpy.count(), restoredSignal ? 1 : 0);
        if (restoredSignal)
            QCOMPARE(editedSpy.at(0).at(0).toString(), result);
        QVERIFY(!editor.field->isGrabbing());
        QCOMPARE(editor.field->styleSheet(), kIdleStyle);
        QVERIFY(!editor.field->hasSelectedText());
    }

    void value_data()
    {
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");

        QTest::newRow("in range") << "" << "640" << 640;
        QTest::newRow("below") << "" << "3" << 14;
        QTest::newRow("above") << "" << "9000" << 14;
        QTest::newRow("not a number") << "" << "12a" << 14;
        QTest::newRow("editing, previous in range") << "480" << "" << 480;
        QTest::newRow("editing, nothing before") << "" << "" << 14;
    }

    void value()
    {
        QFETCH(QString, previous);
        QFETCH(QString, text);
        QFETCH(int, value);

        SizeEditor editor;
        editor.field->setText(previous);
        editor.click();
        editor.field->setText(text);
        QCOMPARE(editor.field->value(), value);
    }

    // The edit holds the keyboard until the owner ends it; here a press elsewhere in the
    // program, reported by the application filter, ends it.
    void grabAndRelease()
    {
        SizeEditor editor;
        editor.field->setText(QStringLiteral("300"));
        QCOMPARE(QWidget::keyboardGrabber(), nullptr);

        editor.click();
        QCOMPARE(QWidget::keyboardGrabber(), editor.field);
        // Pressing inside the field again keeps the edit going.
        QTest::keyClicks(editor.field, QStringLiteral("64"));
        QTest::mouseClick(editor.field, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(editor.field->isGrabbing());
        QTest::keyClicks(editor.field, QStringLiteral("720"));

        QTest::mouseClick(editor.other, Qt::LeftButton);
        QVERIFY(!editor.field->isGrabbing());
        QCOMPARE(QWidget::keyboardGrabber(), nullptr);
        QCOMPARE(editor.field->text(), QStringLiteral("720"));
        QCOMPARE(editor.field->styleSheet(), kIdleStyle);
    }

    void shortcutsDoNothing()
    {
        SizeEditor editor;
        QGuiApplication::clipboard()->setText(QStringLiteral("77"));
        editor.field->setText(QStringLiteral("123"));
        editor.click();
        QTest::keyClick(editor.field, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(!editor.field->text().contains(QStringLiteral("77")));

        editor.field->setText(QStringLiteral("456"));
        QTest::keyClick(editor.field, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(editor.field->selectedText() != QStringLiteral("456"));
        editor.field->selectAll();
        QTest::keyClick(editor.field, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("77"));
    }

    void noteStyleSheet_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("textColor");

        QTest::newRow("empty") << "" << "#8ab9ff";
        QTest::newRow("with text") << "someone@example.com" << "#FFFFFF";
    }

    void noteStyleSheet()
    {
        QFETCH(QString, text);
        QFETCH(QString, textColor);

        LineEditNote field(text, nullptr);
        QCOMPARE(field.alignment(), Qt::AlignCenter);
        QVERIFY(!field.testAttribute(Qt::WA_MacShowFocusRect));
        QCOMPARE(field.styleSheet(),
                 QStringLiteral("border-color: #ff0000ff; color: %1; background-color: #174588; border-radius: %2;")
                     .arg(textColor)
                     .arg(UiMetrics::cornerRadius));

        field.setBorderColor(QColor(255, 0, 0, 128));
        QVERIFY(field.styleSheet().startsWith(QStringLiteral("border-color: #80ff0000;")));
    }

    // Typing alone leaves the sheet; the next slot call recomputes it.
    void noteStyleFollowsSlotsOnly()
    {
        LineEditNote field;
        const QString empty = field.styleSheet();
        QTest::keyClicks(&field, QStringLiteral("abc"));
        QCOMPARE(field.styleSheet(), empty);
        field.updateStyleSheet();
        QVERIFY(field.styleSheet().contains(QStringLiteral("color: #FFFFFF;")));
    }

    void notePainting()
    {
        // Drawn as the program shows it: its style sheet and fonts.
        tovi::test::ProgramLook look;
        LineEditNote field;
        field.setStyleSheet(QString());
        field.resize(300, 40);
        const QImage bare = field.grab().toImage();

        field.setNote(QString());
        QCOMPARE(field.grab().toImage(), bare);

        field.setBorderColor(QColor(0xff0000));
        field.setStyleSheet(QString());
        field.setNote(QStringLiteral("Wrong password"));
        const QImage noted = field.grab().toImage();

        // Red text drawn opaque across the top, starting at the note's left offset.
        const QRect bounds = field.fontMetrics().boundingRect(QStringLiteral(" Wrong password "));
        const int top = field.fontMetrics().height() / 2 - bounds.height() / 2;
        int red = 0;
        for (int y = qMax(0, top); y < top + bounds.height(); ++y) {
            for (int x = 0; x < UiMetrics::size(15); ++x)
                QCOMPARE(noted.pixel(x, y), bare.pixel(x, y));
            for (int x = UiMetrics::size(15); x < UiMetrics::size(15) + bounds.width(); ++x) {
                const QColor c = noted.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 90 && c.blue() < 90)
                    ++red;
            }
        }
        QVERIFY2(red > 20, qPrintable(QString::number(red)));
        field.grab().save(QStringLiteral(TOVI_BINARY_DIR "/lineeditnote.png"));
    }

    void selectionOnFocusAndClick()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* first = new QLineEdit(&window);
        auto* field = new LineEditWithFocusSelection(&window);
        layout->addWidget(first);
        layout->addWidget(field);
        field->setText(QStringLiteral("https://example.com/s/abc"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        first->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return first->hasFocus(); }));

        field->setFocus(Qt::TabFocusReason);
        QVERIFY(QTest::qWaitFor([&] { return field->hasFocus(); }));
        QCOMPARE(field->selectedText(), field->text());

        field->deselect();
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(20, 5));
        QCOMPARE(field->selectedText(), field->text());
    }
};

TOVI_TEST_MAIN(TestLineEdits)
#include "tst_lineedits.moc"
