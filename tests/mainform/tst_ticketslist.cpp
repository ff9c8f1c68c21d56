#include "TestSupport.h"
#include "RequestOutcome.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "api/TicketsAPI.h"
#include "core/Globals.h"
#include "core/Utils.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"
#include "mainform/TicketCard.h"
#include "mainform/TicketItemDelegate.h"
#include "mainform/TicketsModel.h"
#include "widgets/HintWidget.h"
#include "widgets/HoveringListView.h"
#include "widgets/SmoothScrollBar.h"
#include "widgets/UiMetrics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>

namespace {

int size(int k) { return UiMetrics::size(k); }

const QStringList kSort{"-is_unread", "-is_starred", "-priority_weight", "-dta_last_event"};
const QMap<QString, QString> kSupportDesk{{"id_project", "14"}};

// The tickets list as the main form puts it together.
struct ListFixture {
    EntityCollection* tickets = Globals::instance().tickets();
    TicketsAPI api{tickets};
    TicketsModel model{tickets, &api};
    HoveringListView view;
    TicketItemDelegate* delegate = new TicketItemDelegate(&view);

    ListFixture()
    {
        api.setPaginated(true);
        view.setModel(&model);
        view.setItemDelegate(delegate);
        view.setCursorRole(TicketsModel::CursorRole);
        view.setFrameShape(QFrame::NoFrame);
        QObject::connect(&model, &QAbstractItemModel::dataChanged, delegate,
                         [this](const QModelIndex& first) { delegate->invalidateRow(first.row()); });
        QObject::connect(&model, &QAbstractItemModel::modelReset, delegate, &TicketItemDelegate::resetCache);
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, delegate, &TicketItemDelegate::resetCache);
        QObject::connect(delegate, &TicketItemDelegate::hoverChanged, &view, &HoveringListView::onHoverChanged);
        QObject::connect(delegate, &TicketItemDelegate::hoverButtonChanged, &view,
                         &HoveringListView::onButtonHoverChanged);
        QObject::connect(&model, &TicketsModel::moveToEnd, &view, &QAbstractItemView::scrollToBottom);
        view.resize(TicketCard::imageWidth() + 40, 760);
    }

    bool load(const QMap<QString, QString>& filters = kSupportDesk)
    {
        return tovi::test::run(&api, filters, kSort);
    }

    bool show()
    {
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }

    QModelIndex row(int r) const { return model.index(r); }

    // Sends a mouse event to the list at a point of its viewport.
    void mouse(QEvent::Type type, const QPoint& pos)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, pos, view.viewport()->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }
    void click(const QPoint& pos)
    {
        mouse(QEvent::MouseMove, pos);
        mouse(QEvent::MouseButtonPress, pos);
        mouse(QEvent::MouseButtonRelease, pos);
    }

    // Points of a row's card in viewport coordinates.
    int left(const QRect& rect) const { return rect.center().x() - (TicketCard::contentWidth() - 1) / 2; }
    int right(const QRect& rect) const { return left(rect) + TicketCard::contentWidth() - 1; }
    QPoint topArea(int r)
    {
        const QRect rect = view.visualRect(row(r));
        return {rect.center().x(), rect.top() + size(8) + 10};
    }
    QPoint bottomStrip(int r)
    {
        const QRect rect = view.visualRect(row(r));
        return {rect.center().x(), rect.top() + rect.height() - size(8) - 4};
    }
    QPoint star(int r)
    {
        const QRect rect = view.visualRect(row(r));
        return {right(rect) + size(10) + size(10), rect.top() + size(8) + size(3) + size(10)};
    }
    QPoint pageButton(bool next)
    {
        const QRect rect = view.visualRect(row(model.pagingRow()));
        const int x = right(rect) - (next ? size(50) : size(150));
        return {x, rect.top() + rect.height() / 2 + size(20)};
    }
};

int pageAsked(LocalService& service)
{
    return service.lastRequest("/v2/issues").value("query").toObject().value("page").toString().toInt();
}

} // namespace

class TestTicketsList : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};

private slots:
    void initTestCase()
    {
        UiMetrics::init();
        QVERIFY2(m_signedIn.start(), qPrintable(m_signedIn.errorString()));
    }
    void cleanupTestCase() { m_signedIn.stop(); }

    void init()
    {
        QVERIFY(m_signedIn.reset());
        Globals::instance().tickets()->clear();
        Globals::instance().tickets()->setCurrentId(-1);
        Globals::instance().setTimerStarted(false);
    }

    // Placeholder rows, one row per ticket, the paging row; roles only where they belong.
    void rowsAndRoles()
    {
        ListFixture f;
        QCOMPARE(f.model.rowCount(), 4);
        QVERIFY(!f.model.canFetchMore({}));
        QVERIFY(m_service.queueReply("GET", "/v2/issues", 200, QJsonObject{{"issues", QJsonArray{}}}));
        QVERIFY(f.load());
        QCOMPARE(f.model.rowCount(), 4);

        QVERIFY(f.load(QMap<QString, QString>{{"id_project", "11"}}));
        QCOMPARE(f.model.rowCount(), 6);
        f.model.setSearchText("form");
        const QModelIndex first = f.row(3);
        auto* ticket = first.data(TicketsModel::TicketRole).value<Ticket*>();
        QVERIFY(ticket);
        QCOMPARE(first.data().toString(), QString("%1: %2").arg(ticket->number()).arg(ticket->description()));
        QCOMPARE(first.data(TicketsModel::CursorRole).toInt(), 13);
        QCOMPARE(first.data(TicketsModel::SearchTextRole).toString(), QString("form"));
        QVERIFY(!first.data(TicketsModel::PageTextRole).isValid());
        for (int r : {0, 1, 2})
            QVERIFY(!f.row(r).data(TicketsModel::TicketRole).isValid());
        const QModelIndex paging = f.row(5);
        QCOMPARE(paging.data(TicketsModel::PageTextRole).toString(), QString("Page 1 of 1"));
        QCOMPARE(paging.data(TicketsModel::PageFlagsRole).toInt(), 3);
        QVERIFY(!paging.data(TicketsModel::TicketRole).isValid());
        QVERIFY(!f.model.data(f.row(0).sibling(6, 0)).isValid());
        QVERIFY(!f.model.data(QModelIndex()).isValid());
    }

    // The page text and flags after each kind of reply.
    void pageFlags_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("flags");
        QTest::newRow("first of three") << 1 << "Page 1 of 3" << 1;
        QTest::newRow("middle") << 2 << "Page 2 of 3" << 0;
        QTest::newRow("last") << 3 << "Page 3 of 3" << 2;
    }
    void pageFlags()
    {
        QFETCH(int, page);
        QFETCH(QString, text);
        QFETCH(int, flags);
        ListFixture f;
        QVERIFY(f.load());
        f.api.setCurrentPage(page);
        QVERIFY(f.load());
        QCOMPARE(f.model.pageText(), text);
        QCOMPARE(f.model.pageFlags(), flags);
    }

    void pageFlagsWithoutPaging()
    {
        ListFixture f;
        QVERIFY(m_service.queueReply("GET", "/v2/issues", 200, QJsonObject{{"issues", QJsonArray{}}}));
        QVERIFY(f.load());
        QCOMPARE(f.model.pageText(), QString("Page 1 of 0"));
        QCOMPARE(f.model.pageFlags(), 3);
    }

    // A list emptied (no list of the combination kept yet) steps through no pages, whatever
    // paging the request holds from the list before.
    void emptiedListHasNoPaging()
    {
        ListFixture f;
        QVERIFY(f.load());
        QCOMPARE(f.model.pageFlags(), 1);
        f.tickets->clearAll();
        QCOMPARE(f.model.rowCount(), 4);
        QCOMPARE(f.model.pageFlags(), 3);
    }

    // Steps reload through the request; moving away from page 1 ends at the paging row.
    void pageSteps()
    {
        ListFixture f;
        QVERIFY(f.load());
        QSignalSpy moveToEnd(&f.model, &TicketsModel::moveToEnd);
        RequestOutcome outcome(&f.api);

        f.model.previousPage();
        QVERIFY(!f.api.isBusy());

        f.model.nextPage();
        QVERIFY(outcome.waitEnded(1));
        QCOMPARE(f.model.pageText(), QString("Page 2 of 3"));
        QCOMPARE(moveToEnd.count(), 1);

        f.model.previousPage();
        QVERIFY(outcome.waitEnded(2));
        QCOMPARE(f.model.pageText(), QString("Page 1 of 3"));
        QCOMPARE(moveToEnd.count(), 1);

        f.model.nextPage();
        QVERIFY(outcome.waitEnded(3));
        f.model.nextPage();
        QVERIFY(outcome.waitEnded(4));
        QCOMPARE(f.model.pageText(), QString("Page 3 of 3"));
        QCOMPARE(moveToEnd.count(), 3);
        const int requests = m_service.requests("/v2/issues").size();
        f.model.nextPage();
        QVERIFY(!f.api.isBusy());

        f.model.previousPage();
        QVERIFY(outcome.waitEnded(5));
        QCOMPARE(f.model.pageText(), QString("Page 2 of 3"));
        QCOMPARE(moveToEnd.count(), 4);
        QCOMPARE(m_service.requests("/v2/issues").size(), requests + 1);
    }

    // While a page is on its way, more steps are ignored, not queued.
    void stepsWhileBusy()
    {
        ListFixture f;
        QVERIFY(f.load());
        QVERIFY(m_service.queueReply("GET", "/v2/issues", 200, QJsonObject{{"issues", QJsonArray{}}},
                                     {{"X-Pagination-Current-Page", "2"}, {"X-Pagination-Page-Count", "3"}}, 400));
        RequestOutcome outcome(&f.api);
        f.model.nextPage();
        QVERIFY(f.api.isBusy());
        f.model.nextPage();
        f.model.previousPage();
        QVERIFY(outcome.waitEnded(1));
        QTest::qWait(200);
        QCOMPARE(outcome.ended(), 1);
        QCOMPARE(pageAsked(m_service), 2);
        QCOMPARE(f.api.queuedCalls(), 0);
    }

    // Heights: the paging row disappears without paging; a ticket row's height and plain
    // card are made once, ahead of painting.
    void rowHeights()
    {
        ListFixture f;
        QVERIFY(f.load(QMap<QString, QString>{{"id_project", "11"}}));
        QStyleOptionViewItem option;
        QCOMPARE(f.delegate->sizeHint(option, f.row(0)).height(), size(250));
        QCOMPARE(f.delegate->sizeHint(option, f.row(1)).height(), 0);
        QCOMPARE(f.delegate->sizeHint(option, f.row(2)).height(), 0);
        QCOMPARE(f.delegate->sizeHint(option, f.row(f.model.pagingRow())).height(), 0);
        QVERIFY(!f.delegate->hasCachedImage(3, false));
        const int height = f.delegate->sizeHint(option, f.row(3)).height();
        QCOMPARE(height, 2 * size(8) + 3 * size(15) + 2 * f.delegate->measures().timeTextHeight
                             + f.delegate->getThumbAndDescriptionRowHeight(f.row(3)));
        QVERIFY(f.delegate->hasCachedImage(3, false));
        QCOMPARE(f.delegate->sizeHint(option, f.row(3)).width(), TicketCard::contentWidth());
        f.delegate->invalidateRow(3);
        QVERIFY(!f.delegate->hasCachedImage(3, false));

        QVERIFY(f.load());
        QCOMPARE(f.delegate->sizeHint(option, f.row(f.model.pagingRow())).height(), size(100));
    }

    // A list loaded again with the same tickets, as every burst of news loads it, lays out and
    // draws no card again; a ticket changed meanwhile is drawn anew, and only it.
    void reloadDrawsOnlyChangedCards()
    {
        ListFixture f;
        QVERIFY(f.load());
        QVERIFY(f.show());
        const int tickets = f.model.pagingRow() - TicketsModel::kPlaceholderRows;
        QVERIFY(tickets >= 3);
        // A card is drawn by rendering its labels: the paints of its bottom line count them.
        struct CardCounter : QObject {
            QStringList drawn;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("date"))
                    drawn << static_cast<QLabel*>(watched)->text();
                return false;
            }
        } counter;
        const auto settle = [&f] {
            f.view.doItemsLayout();
            f.view.viewport()->repaint();
        };
        settle();
        qApp->installEventFilter(&counter);
        QVERIFY(f.load());
        settle();
        QCOMPARE(counter.drawn, QStringList());

        auto* changed = f.row(TicketsModel::kPlaceholderRows + 1).data(TicketsModel::TicketRole).value<Ticket*>();
        QVERIFY(changed);
        bool ok = false;
        m_service.control("PATCH", QStringLiteral("/users/%1").arg(changed->idUser()),
                          QJsonDocument(QJsonObject{{"name", "Renamed Author"}}), {}, &ok);
        QVERIFY(ok);
        QVERIFY(f.load());
        settle();
        qApp->removeEventFilter(&counter);
        // The member wrote some of the tickets and is assigned others.
        QStringList expected;
        for (int i = 0; i < tickets; ++i) {
            auto* ticket = f.row(TicketsModel::kPlaceholderRows + i).data(TicketsModel::TicketRole).value<Ticket*>();
            if (ticket && (ticket->authorName() == QLatin1String("Renamed Author")
                           || ticket->assigneeName() == QLatin1String("Renamed Author")))
                expected << QStringLiteral("<i>%1 by %2</i>")
                                .arg(formatShortDate(ticket->dtaCreate().toLocalTime()), ticket->authorName());
        }
        QVERIFY(!expected.isEmpty() && expected.size() < tickets);
        std::sort(expected.begin(), expected.end());
        std::sort(counter.drawn.begin(), counter.drawn.end());
        QCOMPARE(counter.drawn, expected);
    }

    // The filters bar and the hint sit over their placeholder rows, which take their heights.
    void placeholderWidgets()
    {
        ListFixture f;
        QWidget* bar = new QWidget(f.view.viewport());
        bar->setFixedSize(TicketCard::contentWidth(), 44);
        HintWidget* hint = new HintWidget(f.view.viewport());
        hint->setFixedWidth(TicketCard::contentWidth());
        Globals::instance().setControlBarWidget(bar);
        Globals::instance().setHintWidget(hint);
        hint->setActive(true);
        QVERIFY(f.load(QMap<QString, QString>{{"id_project", "11"}}));
        QVERIFY(f.show());
        QCOMPARE(f.view.visualRect(f.row(2)).height(), 44);
        QCOMPARE(f.view.visualRect(f.row(1)).height(), hint->height());
        QVERIFY(QTest::qWaitFor([&] { return bar->pos() == QPoint(f.left(f.view.visualRect(f.row(2))),
                                                                 f.view.visualRect(f.row(2)).top()); }, 2000));
        QCOMPARE(hint->pos(), QPoint(f.left(f.view.visualRect(f.row(1))), f.view.visualRect(f.row(1)).top()));

        hint->setActive(false);
        f.view.doItemsLayout();
        QCOMPARE(f.view.visualRect(f.row(1)).height(), 0);
        Globals::instance().setControlBarWidget(nullptr);
        Globals::instance().setHintWidget(nullptr);
    }

    // A press on the top of a card opens it; the bottom strip only for the running ticket.
    void openTicket()
    {
        ListFixture f;
        QVERIFY(f.load());
        QVERIFY(f.show());
        QSignalSpy enter(f.delegate, &TicketItemDelegate::enterTicket);
        const int id = f.row(3).data(TicketsModel::TicketRole).value<Ticket*>()->id();

        f.click(f.bottomStrip(3));
        QCOMPARE(enter.count(), 0);
        f.click(f.topArea(3));
        QCOMPARE(enter.count(), 1);
        QCOMPARE(enter.first().at(0).toInt(), id);

        Globals::instance().tickets()->setCurrentId(id);
        f.click(f.bottomStrip(3));
        QCOMPARE(enter.count(), 1);
        Globals::instance().setTimerStarted(true);
        f.click(f.bottomStrip(3));
        QCOMPARE(enter.count(), 2);
        Globals::instance().setTimerStarted(false);

        // A press while the list scrolls does nothing.
        emit f.view.smoothScrollBar()->scrollAnimation();
        f.click(f.topArea(4));
        QCOMPARE(enter.count(), 2);
        QTest::qWait(300);
        f.click(f.topArea(4));
        QCOMPARE(enter.count(), 3);
    }

    // Hovering a card switches it to its hovered picture.
    void hoverLook()
    {
        ListFixture f;
        QVERIFY(f.load());
        QVERIFY(f.show());
        QSignalSpy hover(f.delegate, &TicketItemDelegate::hoverChanged);
        f.mouse(QEvent::MouseMove, f.topArea(3));
        QCOMPARE(f.delegate->hoverRow(), 3);
        QVERIFY(!hover.isEmpty());
        QCOMPARE(hover.last().at(0).toBool(), true);
        QVERIFY(QTest::qWaitFor([&] { return f.delegate->hasCachedImage(3, true); }, 2000));
        QImage shot = f.view.viewport()->grab().toImage();
        const QRect rect = f.view.visualRect(f.row(3));
        QCOMPARE(shot.pixelColor(f.left(rect) + TicketCard::contentWidth() / 2, rect.top() + size(8) + 4),
                 QColor(0xec, 0xec, 0xec));
        f.mouse(QEvent::MouseMove, f.star(3));
        QCOMPARE(hover.last().at(0).toBool(), true);
        f.mouse(QEvent::MouseMove, f.star(3) + QPoint(size(30), 0));
        QCOMPARE(hover.last().at(0).toBool(), false);
    }

    // Page 1: the previous button is inert (arrow), the next one active (pointing hand).
    void pagingButtons()
    {
        ListFixture f;
        QVERIFY(f.load());
        QVERIFY(f.show());
        f.view.scrollToBottom();
        QSignalSpy buttons(f.delegate, &TicketItemDelegate::hoverButtonChanged);
        const int requests = m_service.requests("/v2/issues").size();

        f.click(f.pageButton(false));
        QCOMPARE(buttons.last().at(0).toInt(), int(TicketItemDelegate::OnPagingRow));
        QTest::qWait(100);
        QCOMPARE(m_service.requests("/v2/issues").size(), requests);

        RequestOutcome outcome(&f.api);
        f.mouse(QEvent::MouseMove, f.pageButton(true));
        QCOMPARE(buttons.last().at(0).toInt(), int(TicketItemDelegate::OnEnabledButton));
        QCOMPARE(TicketItemDelegate::buttonHoverState(), int(TicketItemDelegate::OnEnabledButton));
        f.mouse(QEvent::MouseButtonPress, f.pageButton(true));
        QVERIFY(outcome.waitEnded());
        QCOMPARE(f.model.pageText(), QString("Page 2 of 3"));

        // Back on a card, the button state is cleared.
        f.view.scrollToTop();
        f.mouse(QEvent::MouseMove, f.topArea(3));
        QCOMPARE(buttons.last().at(0).toInt(), int(TicketItemDelegate::NoButton));
    }

    // One star change at a time for the whole program; the card is drawn anew after it.
    void star()
    {
        ListFixture f;
        QVERIFY(f.load());
        QVERIFY(f.show());
        auto* ticket = f.row(3).data(TicketsModel::TicketRole).value<Ticket*>();
        const bool starred = ticket->isStarred();
        QVERIFY(m_service.queueReply("PUT", "/v2/issues/starred", 200,
                                     QJsonObject{{"issue", QJsonObject{{"id", ticket->id()}, {"number", ticket->number()},
                                                                       {"is_starred", !starred}}}},
                                     {}, 400));
        f.click(f.star(3));
        QVERIFY(TicketItemDelegate::isStarRequestPending());
        f.click(f.star(3));
        f.click(f.star(4));
        QVERIFY(QTest::qWaitFor([] { return !TicketItemDelegate::isStarRequestPending(); }, 5000));
        QCOMPARE(m_service.requests("/v2/issues/starred").size(), 1);
        QCOMPARE(m_service.lastRequest("/v2/issues/starred").value("json").toObject().value("is_starred").toBool(),
                 !starred);
        QCOMPARE(ticket->isStarred(), !starred);

        // A failed change frees the star for the next click.
        QVERIFY(m_service.queueReply("PUT", "/v2/issues/starred", 500, QJsonObject{{"message", "no"}}));
        f.click(f.star(3));
        QVERIFY(QTest::qWaitFor([] { return !TicketItemDelegate::isStarRequestPending(); }, 5000));
        f.click(f.star(3));
        QVERIFY(QTest::qWaitFor([] { return !TicketItemDelegate::isStarRequestPending(); }, 5000));
        QCOMPARE(m_service.requests("/v2/issues/starred").size(), 3);
    }

    // A page of cards as the user sees it: the top, and the bottom with the paging row.
    void pictures()
    {
        ListFixture f;
        QVERIFY(f.load());
        QVERIFY(f.show());
        // Thumbnails arrive from the service and redraw their cards.
        QVERIFY(QTest::qWaitFor([&] {
            for (int r = 3; r < f.model.pagingRow(); ++r) {
                auto* t = f.row(r).data(TicketsModel::TicketRole).value<Ticket*>();
                if (!t->thumbUrl().isEmpty() && t->thumbPixmap().isNull())
                    return false;
            }
            return true;
        }, 10000));
        f.mouse(QEvent::MouseMove, f.topArea(4));
        QTest::qWait(50);
        QVERIFY(f.view.grab().save(QStringLiteral(TOVI_BINARY_DIR "/tickets-page-top.png")));
        f.view.scrollToBottom();
        QTest::qWait(50);
        f.mouse(QEvent::MouseMove, f.pageButton(true));
        QTest::qWait(50);
        QVERIFY(f.view.grab().save(QStringLiteral(TOVI_BINARY_DIR "/tickets-page-bottom.png")));
    }
};

TOVI_TEST_MAIN(TestTicketsList)
#include "tst_ticketslist.moc"
