#include "CaptureTestSupport.h"
#include "MediaProbe.h"
#include "TestSupport.h"
#include "XTestInput.h"

#include "capture_frame/ButtonsHints.h"
#include "capture_frame/CaptureFrame.h"
#include "capture_frame/InputFrameSizeLocker.h"
#include "capture_frame/RecordButton.h"
#include "capture_frame/RecordIntervalButton.h"
#include "capture_frame/RecordsButtonMenu.h"
#include "capture_frame/StartRecordButton.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "recording/NativeScreenRecorder.h"
#include "widgets/LineEditWithFocusGrab.h"
#include "widgets/StyledWidget.h"
#include "widgets/UiMetrics.h"

#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>

#include <cstdio>

#include <functional>

// A recording area chosen anywhere on the screens, under openbox with the real hook and XTEST:
// the whole screen, at its edges and corners, and across two screens. The buttons of the set-up
// (the record toolbar, Cancel and the size entry) lie on the screens, clear of each other, where a
// click reaches them; REC, Enter and the record key start the recording of the area; an area
// remembered from the last time can be resized, moved and replaced. The size the entry shows for an
// area dragged out, resized or typed is the size of the file, and the controls of a running
// recording stand outside its area wherever the screens have room: its frames show the desktop.

using namespace tovi::test;

namespace {

constexpr int kButtonLeft = 1;

CaptureFrame* overlay() { return Globals::instance().captureFrame(); }
Settings* settings() { return Globals::instance().settings(); }

QRect screenGeometry(int index) { return QGuiApplication::screens().at(index)->geometry(); }

QString text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The evdev code of a digit key.
int digitKey(int digit) { return digit == 0 ? 11 : Evdev::Key1 + digit - 1; }

// The pixels of a frame of `area` for which `counted` (the pixel's colour, the pattern's colour
// there) holds. The pattern's quarter boundaries are left out: the encoder shares the colour of
// two pixels, and blue beside yellow comes out grey there.
int framePixels(const QImage& frame, const QRect& area, const std::function<bool(const QColor&, const QColor&)>& counted)
{
    int count = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QPoint global = area.topLeft() + QPoint(x, y);
            const QScreen* screen = QGuiApplication::screenAt(global);
            const QPoint centre = screen ? screen->geometry().center() : QPoint();
            if (std::abs(global.x() - centre.x()) <= 3 || std::abs(global.y() - centre.y()) <= 3)
                continue;
            if (counted(frame.pixelColor(x, y), DesktopPattern::colourAt(global)))
                ++count;
        }
    }
    return count;
}

} // namespace

class TestRecordingArea : public QObject
{
    Q_OBJECT
private:
    ProgramLook* m_look = nullptr;
    XTestInput m_input;
    DesktopPattern* m_desktop = nullptr;
    QTemporaryDir m_folder;

    bool tap(std::initializer_list<int> keys) { return tapKeys(m_input, keys); }

    // `point` in logical pixels; XTEST takes the screens' device pixels (the desktop's top-left at
    // the origin, one ratio for all screens).
    void moveTo(const QPoint& point)
    {
        m_input.moveTo(point * QGuiApplication::primaryScreen()->devicePixelRatio());
        m_input.sync();
        QVERIFY(waitFor([&] { return QCursor::pos() == point; }));
    }

    // The record key (Ctrl+Shift+` by default) with the pointer at `pointer`.
    void openVideoOverlay(const QPoint& pointer)
    {
        moveTo(pointer);
        QVERIFY(tap({Evdev::LeftCtrl, Evdev::LeftShift, Evdev::Grave}));
        QVERIFY(waitFor([] { return overlay()->isVisible() && overlay()->isVideoCapture(); }));
        QVERIFY(waitFor([] { return overlay()->startTimings().painted >= 0; }));
    }

    void drag(const QPoint& from, const QPoint& to) { QVERIFY(dragOver(m_input, overlay(), from, to)); }

    void clickAt(const QPoint& point)
    {
        moveTo(point);
        QTest::qWait(50);
        m_input.click(kButtonLeft);
        m_input.sync();
        QVERIFY(waitFor([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }));
    }

    // The set-up's buttons as they are shown: name and widget.
    QList<QPair<QString, QWidget*>> shownButtons(CaptureFrame* frame)
    {
        RecordsButtonMenu* toolbar = frame->recordToolbar();
        const QList<QPair<QString, QWidget*>> all{
            {QStringLiteral("microphone"), toolbar->micButton()},
            {QStringLiteral("countdown"), toolbar->intervalButton()},
            {QStringLiteral("gallery"), toolbar->galleryButton()},
            {QStringLiteral("REC"), toolbar->startButton()},
            {QStringLiteral("Cancel"), frame->cancelButton()},
            {QStringLiteral("size entry"), frame->sizeLocker()},
        };
        QList<QPair<QString, QWidget*>> shown;
        for (const auto& button : all) {
            if (button.second->isVisible())
                shown.append(button);
        }
        return shown;
    }

    // Every button of the set-up lies on the screens, under no other widget (a click on its middle
    // reaches it), and clear of the others.
    void checkButtons(CaptureFrame* frame)
    {
        const QList<QPair<QString, QWidget*>> buttons = shownButtons(frame);
        QStringList names;
        for (const auto& button : buttons)
            names << button.first;
        for (const char* wanted : {"REC", "Cancel", "size entry"})
            QVERIFY2(names.contains(QLatin1String(wanted)), qPrintable(QLatin1String(wanted) + QStringLiteral(" is not shown")));
        QVector<QRect> boxes;
        for (const auto& button : buttons) {
            const QRect box(button.second->mapTo(frame, QPoint(0, 0)), button.second->size());
            boxes.append(box);
            QVERIFY2(frame->fitsScreens(box), qPrintable(button.first + QStringLiteral(" at ") + text(box) + " is off the screens"));
            QWidget* hit = frame->childAt(box.center());
            QVERIFY2(hit == button.second || button.second->isAncestorOf(hit),
                     qPrintable(button.first + QStringLiteral(" is covered by ") + (hit ? hit->metaObject()->className() : "nothing")));
        }
        for (int i = 0; i < boxes.size(); ++i) {
            for (int j = i + 1; j < boxes.size(); ++j) {
                QVERIFY2(!boxes.at(i).intersects(boxes.at(j)),
                         qPrintable(QStringLiteral("%1 at %2 covers %3 at %4")
                                        .arg(buttons.at(i).first, text(boxes.at(i)), buttons.at(j).first, text(boxes.at(j)))));
            }
        }

        // The bubble that names the button under the pointer lies on the screens, off the buttons.
        StartRecordButton* rec = frame->recordToolbar()->startButton();
        moveTo(rec->mapToGlobal(rec->rect().center()));
        QWidget* bubble = frame->buttonsHints();
        QVERIFY(waitFor([&] { return bubble->isVisible(); }));
        const QRect hint = bubble->geometry();
        QVERIFY2(frame->fitsScreens(hint), qPrintable(QStringLiteral("the hint at ") + text(hint) + " is off the screens"));
        for (int i = 0; i < boxes.size(); ++i)
            QVERIFY2(!hint.intersects(boxes.at(i)), qPrintable(QStringLiteral("the hint at %1 covers %2").arg(text(hint), buttons.at(i).first)));
    }

    // The whole desktop as the user sees it.
    void saveScreens(const QString& name)
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect all = screen->virtualGeometry();
        QVERIFY(screen->grabWindow(0, all.x(), all.y(), all.width(), all.height())
                    .save(QStringLiteral(TOVI_BINARY_DIR "/%1.png").arg(name)));
    }

    QString onlyRecording() { return onlyFile(m_folder.path(), QStringLiteral("*.mp4")); }

    // The overlay in video mode with `area` dragged out, the controls at corner `controls`.
    void chooseArea(const QRect& area, int controls)
    {
        settings()->setRecordingControlsPosition(controls);
        openVideoOverlay(area.center());
        drag(area.topLeft(), area.bottomRight());
        QVERIFY(waitFor([] { return overlay()->mode() == FrameMode::AreaSelected; }));
        QCOMPARE(overlay()->selectionRect(), area);
    }

    // The current row's tag as a file name.
    static QString fileTag()
    {
        return QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
    }

    // Starts the recording of the chosen area by `start` (REC, Enter or the record key) and ends it
    // once the file holds `frames` pictures; the file.
    QString record(CaptureFrame* frame, const QString& start, int frames = 1)
    {
        if (start == QLatin1String("REC")) {
            StartRecordButton* rec = frame->recordToolbar()->startButton();
            clickAt(rec->mapToGlobal(rec->rect().center()));
        } else if (start == QLatin1String("Enter")) {
            if (!tap({Evdev::Enter}))
                return QStringLiteral("Enter was not heard");
        } else if (!tap({Evdev::LeftCtrl, Evdev::LeftShift, Evdev::Grave})) {
            return QStringLiteral("the record key was not heard");
        }
        if (!waitFor([&] { return frame->mode() == FrameMode::Recording; }))
            return QStringLiteral("no recording began");
        if (!waitFor([&] { return frame->recorder()->isRecording(); }))
            return QStringLiteral("the recorder did not start");
        // Stopped once the file holds pictures: the recorder leaves out its first grabs, and a
        // busy X server answers each one late.
        if (!waitFor([&] { return frame->recorder()->keptFrames() >= frames; }))
            return QStringLiteral("the recorder kept %1 frames").arg(frame->recorder()->keptFrames());
        if (!endCapture())
            return QStringLiteral("the recording did not end");
        return QString();
    }

    // Types a number into a field of the size entry: a click starts its edit.
    void typeInto(QWidget* field, int number)
    {
        auto* edit = static_cast<LineEditWithFocusGrab*>(field);
        clickAt(edit->mapToGlobal(edit->rect().center()));
        QVERIFY(waitFor([&] { return edit->isGrabbing() && edit->text().isEmpty(); }));
        const QString digits = QString::number(number);
        for (const QChar digit : digits)
            QVERIFY(tap({digitKey(digit.digitValue())}));
        QVERIFY2(waitFor([&] { return edit->text() == digits; }), qPrintable(edit->text()));
    }

private slots:
    void initTestCase()
    {
        m_look = new ProgramLook;
        UiMetrics::init();
        QVERIFY(m_input.isOpen());
        QVERIFY(m_folder.isValid());
        m_desktop = new DesktopPattern;
        m_desktop->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_desktop));
        QVERIFY(startInputHook());
        QSettings().remove(QStringLiteral("ScreenshotMode"));
        settings()->setRecordingDir(m_folder.path());
        settings()->setSkipVideoTimer(0);
        settings()->setShowLastSelectedArea(true);
        Globals::instance().initCaptureFrame();
    }

    void cleanupTestCase()
    {
        delete m_desktop;
        delete m_look;
    }

    void init()
    {
        for (const QString& file : QDir(m_folder.path()).entryList(QDir::Files))
            QFile::remove(QDir(m_folder.path()).filePath(file));
        Globals::instance().setLastSelectedArea(QRect(), CaptureKind::VideoCapture);
        overlay()->setLastRecordRect(QRect());
        settings()->setRecordingControlsPosition(3);
    }

    void cleanup()
    {
        // A test that failed in the middle of a drag leaves the button up for the next one.
        if (QGuiApplication::mouseButtons() != Qt::NoButton) {
            m_input.button(kButtonLeft, false);
            m_input.sync();
        }
        QVERIFY(endCapture());
    }

    void buttonsClearAndRecording_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<int>("controls"); // where Cancel is: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
        QTest::addColumn<QString>("start");
        const QRect first = screenGeometry(0);
        QTest::newRow("whole screen, Cancel bottom-right, REC") << first << 3 << "REC";
        if (QGuiApplication::screens().size() < 2) {
            QTest::newRow("whole screen, Cancel top-left, Enter") << first << 0 << "Enter";
            QTest::newRow("whole screen, Cancel top-right, record key") << first << 1 << "key";
            QTest::newRow("whole screen, Cancel bottom-left, REC") << first << 2 << "REC";
            QTest::newRow("bottom-right corner, REC") << QRect(QPoint(1400, 760), first.bottomRight()) << 3 << "REC";
            QTest::newRow("top edge, Enter") << QRect(QPoint(600, 0), QPoint(1199, 359)) << 3 << "Enter";
            QTest::newRow("left edge, Cancel bottom-left, record key") << QRect(QPoint(0, 600), QPoint(479, 1079)) << 2 << "key";
            return;
        }
        const QRect second = screenGeometry(1);
        QTest::newRow("across both screens, REC") << QRect(QPoint(first.right() - 401, 300), QPoint(second.left() + 499, 699)) << 3
                                                  << "REC";
        QTest::newRow("across both screens at the second's bottom, Enter")
            << QRect(QPoint(first.right() - 401, second.bottom() - 299), QPoint(second.left() + 499, second.bottom())) << 3
            << "Enter";
        QTest::newRow("whole second screen, record key") << second << 3 << "key";
    }

    // An area dragged out anywhere: its buttons can be clicked, and REC, Enter or the record key
    // records the area.
    void buttonsClearAndRecording()
    {
        QFETCH(QRect, area);
        QFETCH(int, controls);
        QFETCH(QString, start);
        chooseArea(area, controls);
        CaptureFrame* frame = overlay();
        QVERIFY(waitFor([&] { return frame->recordToolbar()->isVisible(); }));
        // Placed by the paint after the mode change; the pointer leaves the toolbar alone.
        moveTo(area.center());
        QTest::qWait(100);
        checkButtons(frame);
        saveScreens(QStringLiteral("recordingarea_%1").arg(fileTag()));

        const QString failure = record(frame, start);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString path = onlyRecording();
        QVERIFY2(!path.isEmpty(), qPrintable(QDir(m_folder.path()).entryList().join(',')));
        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY2(info.ok, qPrintable(info.error));
        QVERIFY(info.video());
        QCOMPARE(QSize(info.video()->width, info.video()->height), area.size());
    }

    void aRememberedAreaCanBeChanged_data()
    {
        QTest::addColumn<QRect>("remembered");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QRect>("changed");
        const QRect whole = screenGeometry(0);
        const QRect small(QPoint(100, 100), QPoint(599, 399));
        QTest::newRow("whole screen, resized by its top-left handle")
            << whole << "drag 1,1 301,201" << QRect(QPoint(300, 200), whole.bottomRight());
        QTest::newRow("whole screen, replaced by a drag inside")
            << whole << "drag 500,400 899,699" << QRect(QPoint(500, 400), QPoint(899, 699));
        QTest::newRow("whole screen, a click inside keeps it") << whole << "click 960,540" << whole;
        QTest::newRow("whole screen, the arrow keys keep it on the screen") << whole << "keys" << whole;
        QTest::newRow("smaller area, moved by the arrow keys") << small << "keys" << small.translated(1, 1);
        QTest::newRow("smaller area, resized by its bottom-right handle")
            << small << "drag 599,399 699,499" << QRect(small.topLeft(), QPoint(699, 499));
        QTest::newRow("smaller area, replaced by a drag outside")
            << small << "drag 800,600 1199,899" << QRect(QPoint(800, 600), QPoint(1199, 899));
        QTest::newRow("smaller area, replaced by a drag inside")
            << small << "drag 200,200 399,349" << QRect(QPoint(200, 200), QPoint(399, 349));
    }

    // The area of the last recording comes back chosen; it can be resized, moved or replaced, and
    // a click on it keeps it. Its buttons stay where they can be clicked.
    void aRememberedAreaCanBeChanged()
    {
        QFETCH(QRect, remembered);
        QFETCH(QString, action);
        QFETCH(QRect, changed);
        Globals::instance().setLastSelectedArea(remembered, CaptureKind::VideoCapture);
        overlay()->setLastRecordRect(remembered);
        openVideoOverlay(QPoint(960, 540));
        CaptureFrame* frame = overlay();
        QVERIFY(waitFor([&] { return frame->mode() == FrameMode::AreaSelected; }));
        QCOMPARE(frame->selectionRect(), remembered);

        const QStringList parts = action.split(QLatin1Char(' '));
        const auto point = [](const QString& pair) {
            return QPoint(pair.section(QLatin1Char(','), 0, 0).toInt(), pair.section(QLatin1Char(','), 1, 1).toInt());
        };
        if (parts.first() == QLatin1String("drag")) {
            // Over the grip first, as a user's pointer comes.
            moveTo(point(parts.at(1)) + QPoint(3, 3));
            drag(point(parts.at(1)), point(parts.at(2)));
        } else if (parts.first() == QLatin1String("click")) {
            clickAt(point(parts.at(1)));
        } else {
            QVERIFY(tap({Evdev::Right}));
            QVERIFY(tap({Evdev::Down}));
        }
        QVERIFY2(waitFor([&] { return frame->selectionRect() == changed && frame->mode() == FrameMode::AreaSelected; }),
                 qPrintable(text(frame->selectionRect()) + QStringLiteral(" in mode %1").arg(frame->mode())));
        QVERIFY(waitFor([&] { return frame->recordToolbar()->isVisible(); }));
        moveTo(QPoint(960, 540));
        QTest::qWait(100);
        checkButtons(frame);
    }

    void theShownSizeIsTheFileSize_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QRect>("chosen"); // dragged out from its top-left to its bottom-right
        QTest::addColumn<QPoint>("from");  // the drag of a handle, or the drag out ("drag")
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QSize>("typed");
        QTest::addColumn<QRect>("shown");
        // An odd size grows at the edge under the pointer (right and bottom for a typed one); at
        // the screens' edge, at the other edge.
        QTest::newRow("dragged out 333 x 221") << "drag" << QRect() << QPoint(700, 300) << QPoint(1032, 520) << QSize()
                                               << QRect(700, 300, 334, 222);
        QTest::newRow("dragged out right to left 455 x 301")
            << "drag" << QRect() << QPoint(1200, 800) << QPoint(746, 500) << QSize()
            << QRect(QPoint(745, 499), QPoint(1200, 800));
        QTest::newRow("dragged out 601 x 401 to the bottom-right corner")
            << "drag" << QRect() << QPoint(1319, 679) << QPoint(1919, 1079) << QSize()
            << QRect(QPoint(1318, 678), QPoint(1919, 1079));
        QTest::newRow("a corner handle dragged to 501 x 301")
            << "handle" << QRect(QPoint(300, 300), QPoint(699, 599)) << QPoint(699, 599) << QPoint(800, 600) << QSize()
            << QRect(300, 300, 502, 302);
        QTest::newRow("typed 333 x 221") << "type" << QRect(QPoint(200, 200), QPoint(599, 499)) << QPoint() << QPoint()
                                         << QSize(333, 221) << QRect(200, 200, 334, 222);
        // REC pressed while the height is still being typed: what the entry shows at REC is the
        // file's size, whether the height field was clicked or reached with Tab.
        QTest::newRow("typed 777 then 333, REC") << "type, REC" << QRect(QPoint(200, 200), QPoint(599, 499)) << QPoint()
                                                 << QPoint() << QSize(777, 333) << QRect(200, 200, 778, 334);
        QTest::newRow("typed 301 Tab 201, REC") << "type with Tab, REC" << QRect(QPoint(200, 200), QPoint(599, 499))
                                                << QPoint() << QPoint() << QSize(301, 201) << QRect(200, 200, 302, 202);
        // Moved left to lie on the screens, it grows at its left edge.
        const int right = QGuiApplication::primaryScreen()->virtualGeometry().right();
        QTest::newRow("typed 1001 x 301 by the screens' right edge")
            << "type" << QRect(QPoint(right - 419, 300), QPoint(right - 20, 599)) << QPoint() << QPoint() << QSize(1001, 301)
            << QRect(QPoint(right - 1001, 300), QSize(1002, 302));
    }

    // Whether the area is dragged out, resized by a handle or typed, the size entry shows the
    // size of the file the recording makes: the encoder's even size.
    void theShownSizeIsTheFileSize()
    {
        QFETCH(QString, how);
        QFETCH(QRect, chosen);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QSize, typed);
        QFETCH(QRect, shown);
        openVideoOverlay(QPoint(960, 540));
        CaptureFrame* frame = overlay();
        if (how == QLatin1String("drag")) {
            drag(from, to);
        } else {
            drag(chosen.topLeft(), chosen.bottomRight());
            QVERIFY(waitFor([&] { return frame->mode() == FrameMode::AreaSelected && frame->selectionRect() == chosen; }));
        }
        if (how == QLatin1String("handle")) {
            // Over the grip first, as a user's pointer comes: the overlay takes the handle there.
            moveTo(from + QPoint(3, 3));
            QVERIFY(waitFor([&] { return frame->cursorPosition() == from + QPoint(3, 3); }));
            drag(from, to);
        }
        InputFrameSizeLocker* entry = frame->sizeLocker();
        QVERIFY(waitFor([&] { return frame->mode() == FrameMode::AreaSelected && entry->isVisible(); }));
        QString start = QStringLiteral("Enter");
        if (how.startsWith(QLatin1String("type, REC")) || how.startsWith(QLatin1String("type with Tab"))) {
            typeInto(entry->widthField(), typed.width());
            if (how.contains(QLatin1String("Tab"))) {
                QVERIFY(tap({Evdev::Tab}));
                for (const QChar digit : QString::number(typed.height()))
                    QVERIFY(tap({digitKey(digit.digitValue())}));
                // Each digit moves the controls below the area: REC is found where the last puts it.
                QVERIFY2(waitFor([&] { return entry->heightField()->text() == QString::number(typed.height()); }),
                         qPrintable(entry->heightField()->text()));
            } else {
                typeInto(entry->heightField(), typed.height());
            }
            saveScreens(QStringLiteral("recordingarea_size_%1_typed").arg(fileTag()));
            StartRecordButton* rec = frame->recordToolbar()->startButton();
            clickAt(rec->mapToGlobal(rec->rect().center()));
            QVERIFY(waitFor([&] { return frame->mode() == FrameMode::Recording; }));
            const QString atRec = entry->widthField()->text() + QLatin1Char('x') + entry->heightField()->text();
            saveScreens(QStringLiteral("recordingarea_size_%1").arg(fileTag()));
            QVERIFY(waitFor([&] { return frame->recorder()->keptFrames() > 0; }));
            QVERIFY(endCapture());
            const QString path = onlyRecording();
            QVERIFY2(!path.isEmpty(), qPrintable(QDir(m_folder.path()).entryList().join(',')));
            const MediaProbe::Info info = MediaProbe::probe(path);
            QVERIFY2(info.ok && info.video(), qPrintable(info.error));
            const QString saved = QStringLiteral("%1x%2").arg(info.video()->width).arg(info.video()->height);
            std::printf("shown at REC %s, saved %s\n", qPrintable(atRec), qPrintable(saved));
            QCOMPARE(atRec, saved);
            QCOMPARE(saved, QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height()));
            return;
        }
        if (how == QLatin1String("type")) {
            typeInto(entry->widthField(), typed.width());
            typeInto(entry->heightField(), typed.height());
            QVERIFY(!entry->widthField()->isGrabbing());
            // The width ended its edit with the size it gave, the height is being typed.
            saveScreens(QStringLiteral("recordingarea_size_%1").arg(fileTag()));
            // Enter ends the edit and records the area.
            QVERIFY(tap({Evdev::Enter}));
            QVERIFY(waitFor([&] { return !entry->heightField()->isGrabbing(); }));
            start = QStringLiteral("under way");
        }
        const auto shownText = [&] {
            return entry->widthField()->text() + QLatin1Char('x') + entry->heightField()->text();
        };
        const QString wanted = QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height());
        QVERIFY2(waitFor([&] { return frame->selectionRect() == shown && shownText() == wanted; }),
                 qPrintable(QStringLiteral("area %1, the entry shows %2").arg(text(frame->selectionRect()), shownText())));
        if (start != QLatin1String("under way"))
            saveScreens(QStringLiteral("recordingarea_size_%1").arg(fileTag()));
        if (start == QLatin1String("under way")) {
            QVERIFY(waitFor([&] { return frame->mode() == FrameMode::Recording && frame->recorder()->keptFrames() > 0; }));
            QVERIFY(endCapture());
        } else {
            const QString failure = record(frame, start);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
        const QString path = onlyRecording();
        QVERIFY2(!path.isEmpty(), qPrintable(QDir(m_folder.path()).entryList().join(',')));
        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY2(info.ok && info.video(), qPrintable(info.error));
        QCOMPARE(QStringLiteral("%1x%2").arg(info.video()->width).arg(info.video()->height), wanted);
    }

    // At the screens' ratio (2 in a run of its own) the entry shows and takes the device pixels
    // of the file: an area offered again, a width typed.
    void aSizeTypedAtTheScreensRatioIsTheFileSize()
    {
        const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        const QRect remembered(QPoint(100, 100), QSize(200, 150));
        Globals::instance().setLastSelectedArea(remembered, CaptureKind::VideoCapture);
        overlay()->setLastRecordRect(remembered);
        openVideoOverlay(remembered.center());
        CaptureFrame* frame = overlay();
        QVERIFY(waitFor([&] { return frame->mode() == FrameMode::AreaSelected; }));
        QCOMPARE(frame->selectionRect(), remembered);
        InputFrameSizeLocker* entry = frame->sizeLocker();
        QVERIFY(waitFor([&] { return entry->isVisible(); }));
        const QString height = QString::number(qRound(150 * ratio));
        QCOMPARE(entry->heightField()->text(), height);

        typeInto(entry->widthField(), 333);
        saveScreens(QStringLiteral("recordingarea_typed_at_ratio_%1").arg(ratio));
        QVERIFY(tap({Evdev::Enter}));
        QVERIFY(waitFor([&] { return !entry->widthField()->isGrabbing(); }));
        QCOMPARE(entry->widthField()->text() + 'x' + entry->heightField()->text(), "334x" + height);
        QVERIFY(waitFor([&] { return frame->mode() == FrameMode::Recording && frame->recorder()->keptFrames() > 0; }));
        QVERIFY(endCapture());
        const QString path = onlyRecording();
        QVERIFY2(!path.isEmpty(), qPrintable(QDir(m_folder.path()).entryList().join(',')));
        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY2(info.ok && info.video(), qPrintable(info.error));
        QCOMPARE(QStringLiteral("%1x%2").arg(info.video()->width).arg(info.video()->height), "334x" + height);
    }

    void theControlsStayOutOfTheRecording_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<int>("controls"); // the chosen corner: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
        QTest::addColumn<QPoint>("pointer"); // where the pointer rests, off the area
        const QRect first = screenGeometry(0);
        QTest::newRow("600 x 400 at the bottom-right corner")
            << QRect(QPoint(first.right() - 599, first.bottom() - 399), first.bottomRight()) << 3 << QPoint(300, 300);
        if (QGuiApplication::screens().size() < 2) {
            QTest::newRow("the bottom half, controls bottom-left") << QRect(QPoint(0, 540), first.bottomRight()) << 2
                                                                   << QPoint(300, 300);
            QTest::newRow("all but the left 200 px and the top") << QRect(QPoint(200, 100), first.bottomRight()) << 3
                                                                 << QPoint(100, 540);
            return;
        }
        QTest::newRow("the first screen but its top 30 px, on the second screen")
            << first.adjusted(0, 30, 0, 0) << 3 << screenGeometry(1).center();
    }

    // While a recording runs its controls (the stop button) stand outside its area wherever the
    // screens have room: no frame of the file shows them.
    void theControlsStayOutOfTheRecording()
    {
        QFETCH(QRect, area);
        QFETCH(int, controls);
        QFETCH(QPoint, pointer);
        chooseArea(area, controls);
        CaptureFrame* frame = overlay();
        // The pointer is not recorded where it rests.
        moveTo(pointer);
        QVERIFY(tap({Evdev::Enter}));
        QVERIFY(waitFor([&] { return frame->mode() == FrameMode::Recording && frame->recorder()->isRecording(); }));
        StyledWidget* stop = frame->controlsWidget();
        QVERIFY(stop->isVisible());
        const QRect controlsAt(stop->mapToGlobal(QPoint(0, 0)), stop->size());
        QVERIFY(waitFor([&] { return frame->recorder()->keptFrames() >= 8; }));
        saveScreens(QStringLiteral("recordingarea_controls_%1").arg(fileTag()));
        QVERIFY(endCapture());

        const QString path = onlyRecording();
        QVERIFY2(!path.isEmpty(), qPrintable(QDir(m_folder.path()).entryList().join(',')));
        const QVector<QImage> frames = MediaProbe::decodeFrames(path);
        QVERIFY(frames.size() >= 8);
        // The controls show as a panel of this grey without a compositing manager (as here). Close
        // to it only: the green of the desktop dimmed by the overlay is within 40 of it.
        const QColor panel(0x4a, 0x4a, 0x4a);
        for (int i = 0; i < frames.size(); ++i) {
            const int grey = framePixels(frames.at(i), area, [&panel](const QColor& c, const QColor&) { return near(c, panel, 20); });
            if (grey != 0)
                frames.at(i).save(QStringLiteral(TOVI_BINARY_DIR "/recordingarea_controls_frame.png"));
            QVERIFY2(grey == 0, qPrintable(QStringLiteral("frame %1 of %2 shows %3 px of the controls' panel (%4)")
                                               .arg(i).arg(frames.size()).arg(grey)
                                               .arg(QStringLiteral(TOVI_BINARY_DIR "/recordingarea_controls_frame.png"))));
        }
        QVERIFY2(!controlsAt.intersects(area), qPrintable(QStringLiteral("the controls at ") + text(controlsAt)));
        // And the desktop, nothing else, once all is up.
        const int stray = framePixels(frames.last(), area, [](const QColor& c, const QColor& pattern) { return !near(c, pattern, 40); });
        QVERIFY2(stray == 0, qPrintable(QStringLiteral("the last frame shows %1 px that are not the desktop").arg(stray)));
    }
};

TOVI_TEST_MAIN(TestRecordingArea)
#include "tst_recordingarea.moc"
