#include "TestSupport.h"

#include "widgets/EventFilter.h"
#include "widgets/MouseEventFilter.h"
#include "widgets/PaintEventFilter.h"
#include "widgets/ResizeEventFilter.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace {

// Counts the events of each type that reach it, after every filter had its say.
class Watched : public QWidget
{
public:
    QHash<int, int> received;
    int paints = 0;

protected:
    bool event(QEvent* event) override
    {
        ++received[event->type()];
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent*) override { ++paints; }
};

void sendMouse(QWidget* target, QEvent::Type type)
{
    QMouseEvent event(type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Sends one event of the filter's kind; returns the type sent.
using Send = std::function<int(Watched*)>;
// Builds a filter of one class on `parent`; the callback counts calls and answers `consume`.
using Make = std::function<QObject*(QObject* parent, int* calls, bool consume)>;

} // namespace

Q_DECLARE_METATYPE(Send)
Q_DECLARE_METATYPE(Make)

class TestEventFilters : public QObject
{
    Q_OBJECT
private slots:
    void consumption_data()
    {
        QTest::addColumn<Make>("make");
        QTest::addColumn<Send>("send");

        const Send sendShow = [](Watched* w) {
            QEvent event(QEvent::Show);
            QCoreApplication::sendEvent(w, &event);
            return int(QEvent::Show);
        };
        const Send sendPress = [](Watched* w) {
            sendMouse(w, QEvent::MouseButtonPress);
            return int(QEvent::MouseButtonPress);
        };
        const Send sendResize = [](Watched* w) {
            QResizeEvent event(QSize(30, 20), QSize(10, 10));
            QCoreApplication::sendEvent(w, &event);
            return int(QEvent::Resize);
        };
        const Send sendPaint = [](Watched* w) {
            w->grab();
            return int(QEvent::Paint);
        };

        QTest::newRow("EventFilter") << Make([](QObject* parent, int* calls, bool consume) -> QObject* {
            return new EventFilter(parent, QEvent::Show, [=](QEvent* e) {
                ++*calls;
                return e->type() == QEvent::Show && consume;
            });
        }) << sendShow;
        QTest::newRow("MouseEventFilter") << Make([](QObject* parent, int* calls, bool consume) -> QObject* {
            return new MouseEventFilter(parent, QEvent::MouseButtonPress, [=](QMouseEvent* e) {
                ++*calls;
                return e->button() == Qt::LeftButton && e->pos() == QPoint(5, 5) && consume;
            });
        }) << sendPress;
        QTest::newRow("ResizeEventFilter") << Make([](QObject* parent, int* calls, bool consume) -> QObject* {
            return new ResizeEventFilter(parent, [=](QResizeEvent* e) {
                ++*calls;
                return e->size() == QSize(30, 20) && consume;
            });
        }) << sendResize;
        QTest::newRow("PaintEventFilter") << Make([](QObject* parent, int* calls, bool consume) -> QObject* {
            return new PaintEventFilter(parent, [=](QPaintEvent* e) {
                ++*calls;
                return !e->rect().isEmpty() && consume;
            });
        }) << sendPaint;
    }

    // A true answer keeps the event from its target; a false one lets it through untouched.
    void consumption()
    {
        QFETCH(Make, make);
        QFETCH(Send, send);

        for (const bool consume : {true, false}) {
            Watched watched;
            watched.resize(40, 30);
            QObject owner;
            int calls = 0;
            watched.installEventFilter(make(&owner, &calls, consume));
            watched.received.clear();
            watched.paints = 0;

            const int type = send(&watched);

            QCOMPARE(calls, 1);
            QCOMPARE(watched.received.value(type), consume ? 0 : 1);
            if (type == QEvent::Paint)
                QCOMPARE(watched.paints, consume ? 0 : 1);
        }
    }

    void otherTypesAreIgnored()
    {
        Watched watched;
        QObject owner;
        int calls = 0;
        watched.installEventFilter(new EventFilter(&owner, QEvent::WinIdChange, [&](QEvent*) {
            ++calls;
            return true;
        }));
        watched.received.clear();

        for (int i = 0; i < 50; ++i) {
            QEvent show(QEvent::Show);
            QCoreApplication::sendEvent(&watched, &show);
            sendMouse(&watched, QEvent::MouseButtonPress);
        }
        QEvent winId(QEvent::WinIdChange);
        QCoreApplication::sendEvent(&watched, &winId);

        QCOMPARE(calls, 1);
        QCOMPARE(watched.received.value(QEvent::Show), 50);
        QCOMPARE(watched.received.value(QEvent::MouseButtonPress), 50);
        QCOMPARE(watched.received.value(QEvent::WinIdChange), 0);
    }

    void mouseFilterSeesOnlyItsType()
    {
        Watched watched;
        QObject owner;
        QList<int> seen;
        watched.installEventFilter(new MouseEventFilter(&owner, QEvent::MouseButtonPress, [&](QMouseEvent* e) {
            seen << e->type();
            return true;
        }));
        watched.received.clear();

        sendMouse(&watched, QEvent::MouseButtonPress);
        sendMouse(&watched, QEvent::MouseButtonRelease);
        sendMouse(&watched, QEvent::MouseButtonDblClick);

        QCOMPARE(seen, QList<int>{QEvent::MouseButtonPress});
        QCOMPARE(watched.received.value(QEvent::MouseButtonPress), 0);
        QCOMPARE(watched.received.value(QEvent::MouseButtonRelease), 1);
        QCOMPARE(watched.received.value(QEvent::MouseButtonDblClick), 1);
    }

    // The filter lives with its parent; deleting the parent takes it off the watched object.
    void deletingTheParentRemovesTheFilter()
    {
        Watched watched;
        auto owner = std::make_unique<QObject>();
        int calls = 0;
        QPointer<QObject> filter = new ResizeEventFilter(owner.get(), [&](QResizeEvent*) {
            ++calls;
            return true;
        });
        watched.installEventFilter(filter);

        owner.reset();
        QVERIFY(filter.isNull());
        watched.received.clear();
        QResizeEvent event(QSize(30, 20), QSize(10, 10));
        QCoreApplication::sendEvent(&watched, &event);

        QCOMPARE(calls, 0);
        QCOMPARE(watched.received.value(QEvent::Resize), 1);
    }
};

TOVI_TEST_MAIN(TestEventFilters)
#include "tst_eventfilters.moc"
