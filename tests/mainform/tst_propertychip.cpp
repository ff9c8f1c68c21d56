#include "TestSupport.h"
#include "XTestInput.h"

#include "core/Globals.h"
#include "kits/QtAwesome.h"
#include "mainform/Calendar.h"
#include "mainform/CalendarWidget.h"
#include "mainform/DigitLabel.h"
#include "mainform/MessageWindow.h"
#include "mainform/MonthWidget.h"
#include "mainform/PropertyLabel.h"
#include "widgets/ClickableLabel.h"
#include "widgets/UiMetrics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTextDocument>

using tovi::test::waitFor;

namespace {

// The default icon-font size and the chip's inner height.
int glyphSize() { return 2 * UiMetrics::size(33) / 3; }
int chipHeight() { return glyphSize() * 64 / 40; }

QPixmap avatar()
{
    QPixmap picture(64, 64);
    picture.fill(QColor(0x3a7bd5));
    QPainter painter(&picture);
    painter.fillRect(16, 16, 32, 32, QColor(0xf2c14e));
    return picture;
}

// The columns of an image that hold any pixel darker than mid grey.
QPair<int, int> inkColumns(const QImage& image)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qGray(image.pixel(x, y)) < 128) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

QImage render(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    widget->render(&image);
    return image;
}

} // namespace

// The property chip and its number label, the date picker and the message popup: the popups as
// Qt popups under openbox, clicked with real input.
class TestPropertyChip : public QObject
{
    Q_OBJECT
private:
    XTestInput m_input;

    void clickAt(const QPoint& global) { m_input.clickAt(global); }
    void clickOn(QWidget* widget) { clickAt(widget->mapToGlobal(widget->rect().center())); }

private slots:
    void initTestCase()
    {
        UiMetrics::init();
        Globals::instance().awesome();
        QVERIFY(m_input.isOpen());
    }

    // A chip shows only the parts it has; it is as high as the icon box plus a margin.
    void chipParts()
    {
        tovi::test::ProgramLook look;
        PropertyLabel chip;
        QCOMPARE(chip.height(), chipHeight() + UiMetrics::size(8));
        QVERIFY(chip.digitLabel()->isHidden() && chip.textLabel()->isHidden() && chip.iconLabel()->isHidden());
        chip.setText("In progress");
        QVERIFY(!chip.textLabel()->isHidden());
        QCOMPARE(chip.text(), QString("In progress"));
        chip.setText(QString());
        QVERIFY(chip.textLabel()->isHidden());
        chip.setGlyph(QString(QChar(0xF073)));
        QVERIFY(!chip.digitLabel()->isHidden());
        chip.setGlyph(QString());
        QVERIFY(chip.digitLabel()->isHidden());

        // Glyph sizes: negative is the default, 0 keeps the size in the icon font.
        chip.setGlyphSize(-1);
        QCOMPARE(chip.digitLabel()->font().pixelSize(), glyphSize());
        QCOMPARE(chip.digitLabel()->font().family(), Globals::instance().awesome()->family());
        chip.setGlyphSize(21);
        QCOMPARE(chip.digitLabel()->font().pixelSize(), 21);
        chip.setGlyphSize(0);
        QCOMPARE(chip.digitLabel()->font().pixelSize(), 21);

        // A null picture hides the icon and keeps its tool tip.
        chip.setIcon(avatar(), "Mira Kovacs");
        QVERIFY(!chip.iconLabel()->isHidden());
        const QString tip = chip.iconLabel()->toolTip();
        chip.setIcon(QPixmap(), "Someone else");
        QVERIFY(chip.iconLabel()->isHidden());
        QCOMPARE(chip.iconLabel()->toolTip(), tip);
        chip.hideIcon();
        QCOMPARE(chip.iconHeight(), chipHeight() - chip.margin());
    }

    // Names are the service's text: markup in them is shown as it is, in the text and the tip.
    void namesArePlainText()
    {
        PropertyLabel chip;
        const QString name = QStringLiteral("<img src=file:///etc/passwd> <b>Mira</b>");
        chip.setText(name);
        QCOMPARE(chip.textLabel()->textFormat(), Qt::PlainText);
        chip.setIcon(avatar(), name);
        QTextDocument shown;
        shown.setHtml(chip.iconLabel()->toolTip());
        QCOMPARE(shown.toPlainText(), name);
    }

    // The background follows the pointer; the sheet names the colour with its alpha.
    void hoverColours()
    {
        PropertyLabel chip;
        chip.setBackgroundColor(QColor(0xfafafa));
        chip.setHoverColor(QColor(0xdddddd));
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&chip, &enter);
        QCOMPARE(chip.currentColor(), QColor(0xdddddd));
        QVERIFY(chip.styleSheet().contains("#ffdddddd"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&chip, &leave);
        QCOMPARE(chip.currentColor(), QColor(0xfafafa));
        QVERIFY(chip.styleSheet().contains("#fffafafa"));
    }

    // Only a press and a release both inside make a click.
    void clicks()
    {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* chip = new PropertyLabel(&window);
        chip->setText("Status");
        layout->addWidget(chip);
        layout->addStretch();
        window.resize(400, 80);
        window.move(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy clicked(chip, &PropertyLabel::clicked);
        const QPoint inside = chip->rect().center();
        const QPoint outside(chip->width() + 30, inside.y());
        QTest::mousePress(chip, Qt::LeftButton, Qt::NoModifier, inside);
        QTest::mouseRelease(chip, Qt::LeftButton, Qt::NoModifier, outside);
        QCOMPARE(clicked.count(), 0);
        QTest::mouseRelease(chip, Qt::LeftButton, Qt::NoModifier, inside);
        QCOMPARE(clicked.count(), 0);
        clickOn(chip);
        QVERIFY(waitFor([&] { return clicked.count() == 1; }, 3000));
        QCOMPARE(chip->globalTopLeft(), chip->mapToGlobal(QPoint(0, 0)));
    }

    // The number ends at its anchor; more digits grow to the left; the outline moves the anchor.
    void paintedNumber()
    {
        DigitLabel label;
        label.resize(60, 30);
        label.setDigitFont(12, 99, false);
        QCOMPARE(label.digitFont().weight(), int(QFont::Normal));
        QCOMPARE(label.digitFont().pixelSize(), 12);
        label.setDigitFont(14, 10, true);
        QCOMPARE(label.digitFont().weight(), int(QFont::Bold));
        QCOMPARE(label.insetX(), 4);

        label.setDigit(7);
        const QPair<int, int> one = inkColumns(render(&label));
        label.setDigit(777);
        const QPair<int, int> three = inkColumns(render(&label));
        QVERIFY(one.second >= 0);
        QVERIFY(qAbs(one.second - three.second) <= 1);
        QVERIFY(three.first < one.first - 10);
        QVERIFY(one.second <= label.width() - 1 - 4);
        QVERIFY(one.second >= label.width() - 1 - 4 - 3);

        label.setOutline(Qt::white, 2);
        QCOMPARE(label.insetX(), 2);
        QCOMPARE(label.insetY(), 0);
        const QPair<int, int> outlined = inkColumns(render(&label));
        QVERIFY(outlined.second > three.second);
        label.clearDigit();
        QCOMPARE(inkColumns(render(&label)).first, -1);
    }

    // A row of chips as the composer shows them.
    void chipsPicture()
    {
        tovi::test::ProgramLook look;
        QWidget row;
        row.setStyleSheet("background: white;");
        auto* layout = new QHBoxLayout(&row);
        auto* assignee = new PropertyLabel(&row);
        assignee->setText("Mira Kovacs");
        auto* status = new PropertyLabel(&row);
        status->setGlyphSize(-1);
        status->setGlyph(QString(QChar(0xF110)));
        status->setText("In progress");
        status->setTextColor(QColor(0x2d5da3));
        auto* watchers = new PropertyLabel(&row);
        watchers->setGlyphSize(-1);
        watchers->setGlyph(QString(QChar(0xF06E)));
        watchers->digitLabel()->setDigitFont(UiMetrics::size(11), QFont::Bold, true);
        watchers->digitLabel()->setOutline(Qt::white, 2);
        watchers->digitLabel()->setDigit(3);
        auto* due = new PropertyLabel(&row);
        due->setGlyphSize(-1);
        due->setGlyph(QString(QChar(0xF073)));
        due->setText("May 20");
        due->setBackgroundColor(QColor(0xf4f4f4));
        due->updateStyleSheet();
        for (PropertyLabel* chip : {assignee, status, watchers, due})
            layout->addWidget(chip);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        assignee->setIcon(avatar(), "Mira Kovacs");
        QTest::qWait(50);
        QVERIFY(!tovi::test::savePicture(&row, "property-chips").isNull());

        // Each chip shows its parts in its own place, side by side: the avatar and the name, the
        // status in its colour, the number over the watchers' eye, the date on its grey ground.
        const QImage image = render(&row);
        const auto within = [&row](QWidget* widget) { return QRect(widget->mapTo(&row, QPoint(0, 0)), widget->size()); };
        const auto holds = [&image](const QRect& rect, const QColor& colour, int tolerance) {
            const QRect area = rect.intersected(image.rect());
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor pixel(image.pixel(x, y));
                    if (qAbs(pixel.red() - colour.red()) <= tolerance && qAbs(pixel.green() - colour.green()) <= tolerance
                        && qAbs(pixel.blue() - colour.blue()) <= tolerance)
                        return true;
                }
            }
            return false;
        };
        QVector<QRect> places;
        for (PropertyLabel* chip : {assignee, status, watchers, due}) {
            QVERIFY(chip->isVisible());
            places.append(within(chip));
        }
        for (int i = 1; i < places.size(); ++i)
            QVERIFY2(places.at(i).left() > places.at(i - 1).right(), qPrintable(QString::number(i)));
        QVERIFY(assignee->iconLabel()->isVisible());
        QVERIFY(holds(within(assignee->iconLabel()), QColor(0xf2c14e), 40));
        QVERIFY(holds(within(assignee->iconLabel()), QColor(0x3a7bd5), 40));
        QCOMPARE(assignee->textLabel()->text(), QString("Mira Kovacs"));
        QVERIFY(inkColumns(image.copy(within(assignee->textLabel()))).first >= 0);
        QVERIFY(holds(within(status->textLabel()), QColor(0x2d5da3), 60));
        QCOMPARE(watchers->digitLabel()->digit(), QString("3"));
        QVERIFY(inkColumns(image.copy(within(watchers))).first >= 0);
        QVERIFY(holds(within(due), QColor(0xf4f4f4), 2));
        QVERIFY(inkColumns(image.copy(within(due->textLabel()))).first >= 0);
    }

    // Day looks by month, relative to a fixed today (Wednesday 18 March 2026).
    void dayLooks_data()
    {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<int>("past");
        QTest::addColumn<int>("today");
        QTest::newRow("this month") << QDate(2026, 3, 1) << 17 << 18;
        QTest::newRow("an earlier month") << QDate(2026, 2, 1) << 28 << 0;
        QTest::newRow("a later month") << QDate(2026, 4, 1) << 0 << 0;
    }
    void dayLooks()
    {
        QFETCH(QDate, month);
        QFETCH(int, past);
        QFETCH(int, today);
        Calendar calendar;
        calendar.setDate(month);
        calendar.setToday(QDate(2026, 3, 18));
        const int firstColumn = month.dayOfWeek() - 1;
        for (int day = 1; day <= month.daysInMonth(); ++day) {
            const int position = 7 + firstColumn + day - 1;
            ClickableLabel* cell = calendar.cellAt(position / 7, position % 7);
            QVERIFY(cell);
            QCOMPARE(cell->text(), QString::number(day));
            QCOMPARE(cell->isEnabled(), day > past);
            QCOMPARE(cell->styleSheet().contains("color: #ff0000ff"), day == today);
        }
        for (int column = 0; column < firstColumn; ++column) {
            QVERIFY(calendar.cellAt(1, column)->text().isEmpty());
            QVERIFY(!calendar.cellAt(1, column)->isEnabled());
        }
    }

    // August 2026 needs six week rows; September then leaves the sixth blank and disabled.
    void sixWeekRows()
    {
        Calendar calendar;
        calendar.setToday(QDate(2026, 3, 18));
        calendar.setDate(QDate(2026, 8, 1));
        calendar.refresh();
        QCOMPARE(calendar.cellAt(6, 0)->text(), QString("31"));
        calendar.setDate(QDate(2026, 9, 1));
        calendar.refresh();
        ClickableLabel* cell = calendar.cellAt(6, 0);
        QVERIFY(cell);
        QVERIFY(cell->text().isEmpty());
        QVERIFY(!cell->isEnabled());
        QCOMPARE(calendar.cellAt(5, 2)->text(), QString("30"));
    }

    // The picker as a popup: arrows, the month view, and clicks on days with real input.
    void picker()
    {
        tovi::test::ProgramLook look;
        auto* picker = new CalendarWidget();
        picker->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<CalendarWidget> guard(picker);
        picker->setToday(QDate(2026, 1, 31));
        QVERIFY(picker->windowFlags() & Qt::Popup);
        QCOMPARE(picker->titleLabel()->text(), QString("Jan 2026"));
        QSignalSpy chosen(picker, &CalendarWidget::clicked);
        picker->move(200, 150);
        picker->show();
        QVERIFY(QTest::qWaitForWindowExposed(picker));
        QVERIFY(!tovi::test::savePicture(picker, "calendar-day").isNull());

        clickOn(picker->previousLabel());
        QVERIFY(waitFor([&] { return picker->titleLabel()->text() == "Dec 2025"; }, 3000));
        clickOn(picker->nextLabel());
        QVERIFY(waitFor([&] { return picker->titleLabel()->text() == "Jan 2026"; }, 3000));

        // A past day and a blank cell say nothing; today and later days are chosen.
        Calendar* days = picker->calendar();
        ClickableLabel* past = days->cellAt(5, 0);
        QCOMPARE(past->text(), QString("26"));
        clickOn(past);
        ClickableLabel* today = days->cellAt(5, 5);
        QCOMPARE(today->text(), QString("31"));
        clickOn(today);
        QVERIFY(waitFor([&] { return chosen.count() == 1; }, 3000));
        QCOMPARE(chosen.last().at(0).toDate(), QDate(2026, 1, 31));
        QVERIFY(picker->isVisible());

        // The month view: the arrows change the year; a month there shows it in the day view.
        clickOn(picker->titleLabel());
        QVERIFY(waitFor([&] { return picker->isMonthView(); }, 3000));
        QCOMPARE(picker->titleLabel()->text(), QString("2026"));
        QTest::qWait(50);
        QVERIFY(!tovi::test::savePicture(picker, "calendar-month").isNull());
        clickOn(picker->nextLabel());
        QVERIFY(waitFor([&] { return picker->titleLabel()->text() == "2027"; }, 3000));
        clickOn(picker->monthWidget()->monthCell(4));
        QVERIFY(waitFor([&] { return !picker->isMonthView(); }, 3000));
        QCOMPARE(picker->titleLabel()->text(), QString("Apr 2027"));
        // Opened on the 31st, April has 30 days and shows them all.
        const int position = 7 + QDate(2027, 4, 1).dayOfWeek() - 1 + 29;
        QCOMPARE(days->cellAt(position / 7, position % 7)->text(), QString("30"));
        QVERIFY(days->cellAt(position / 7, position % 7)->isEnabled());
        clickOn(days->cellAt(position / 7, position % 7));
        QVERIFY(waitFor([&] { return chosen.count() == 2; }, 3000));
        QCOMPARE(chosen.last().at(0).toDate(), QDate(2027, 4, 30));

        // A click outside closes the popup.
        clickAt(picker->mapToGlobal(QPoint(picker->width() + 100, picker->height() + 100)));
        QVERIFY(waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !guard;
        }, 3000));
    }

    void messagePopup()
    {
        tovi::test::ProgramLook look;
        auto* message = new MessageWindow("Server error <b>500</b>");
        message->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<MessageWindow> guard(message);
        QVERIFY(message->windowFlags() & Qt::Popup);
        QCOMPARE(message->message(), QString("Server error <b>500</b>"));
        QCOMPARE(message->closeButton()->text(), QString(QChar(0xF00D)));
        message->move(200, 150);
        message->show();
        QVERIFY(QTest::qWaitForWindowExposed(message));
        QVERIFY(!tovi::test::savePicture(message, "message-popup").isNull());
        clickOn(message->closeButton());
        QVERIFY(waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !guard;
        }, 3000));
    }
};

TOVI_TEST_MAIN(TestPropertyChip)
#include "tst_propertychip.moc"
