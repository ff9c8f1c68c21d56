// A page of 20 ticket cards in the tickets list: the time to lay the page out and render its
// cards from nothing (what a new page costs), and a scroll step of the list once every card is
// cached (what scrolling costs). Each figure is the median of several rounds; a single card's
// layout and render is printed too, since that is what a page costs 20 times.
//
// Run: bash scripts/run-test.sh x11 build/bench/bench_ticket_cards [rounds]
//  or: QT_QPA_PLATFORM=offscreen build/bench/bench_ticket_cards

#include "BenchFigures.h"
#include "TestSupport.h"
#include "api/TicketsAPI.h"
#include "core/Globals.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"
#include "mainform/TicketCard.h"
#include "mainform/TicketItemDelegate.h"
#include "mainform/TicketsModel.h"
#include "widgets/HoveringListView.h"
#include "widgets/UiMetrics.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A page like the demo's support desk: tags, names, two-line and six-line descriptions,
// assignees, tracked time, stars, bugs, unread counts and every priority.
QJsonArray pageOfTickets()
{
    QJsonArray page;
    for (int i = 1; i <= 20; ++i) {
        page.append(QJsonObject{
            {"id", 9000 + i}, {"number", 100 + i}, {"name", QString("Export to CSV drops row %1").arg(i)},
            {"tag1", i % 3 ? "billing" : ""}, {"priority_weight", 22 + i % 8}, {"is_bug", i % 5 == 0},
            {"is_starred", i % 4 == 0}, {"unread_events", i % 6 == 0 ? 3 : 0},
            {"id_assigned_user", i % 2 ? 2 : -1}, {"assignee_name", i % 2 ? "Mira Kovacs" : ""},
            {"spent_time", i % 3 == 0 ? 600 * i : 0}, {"author_name", "Demo User"},
            {"dta_create", "2024-04-10 09:00:00"},
            {"description", i % 7 == 0 ? "Steps:\nOpen the page\nWait a minute\nPress Save\nReload\nSee the old values"
                                       : "Reported by a customer: the last row of every export is missing since the "
                                         "update, whatever the filter, and the totals no longer match the screen."}});
    }
    return page;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    UiMetrics::init();
    const int rounds = argc > 1 ? std::max(3, QByteArray(argv[1]).toInt()) : 15;

    EntityCollection* tickets = Globals::instance().tickets();
    TicketsAPI api(tickets);
    TicketsModel model(tickets, &api);
    HoveringListView view;
    auto* delegate = new TicketItemDelegate(&view);
    view.setModel(&model);
    view.setItemDelegate(delegate);
    view.setFrameShape(QFrame::NoFrame);
    view.resize(TicketCard::imageWidth() + 20, 900);
    QObject::connect(&model, &QAbstractItemModel::modelReset, delegate, &TicketItemDelegate::resetCache);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::fprintf(stderr, "the list was never shown\n");
        return 1;
    }
    const QJsonArray page = pageOfTickets();

    // One card at a time, laid out from its labels and rendered: every card of the page in turn.
    tickets->setAll(page);
    TicketCard card(TicketCard::measure());
    TicketCard::Look look;
    look.rowHeight = 200;
    look.devicePixelRatio = view.devicePixelRatioF();
    std::vector<double> cards;
    for (int i = 0; i < rounds; ++i) {
        for (int row = 0; row < tickets->count(); ++row) {
            QElapsedTimer timer;
            timer.start();
            card.render(*static_cast<const Ticket*>(tickets->at(row)), look);
            cards.push_back(timer.nsecsElapsed() / 1e6);
        }
    }

    // A new page: the model resets, the view lays the rows out (heights and plain cards are made
    // there) and paints the visible ones.
    std::vector<double> pageTimes;
    for (int i = 0; i < rounds; ++i) {
        view.scrollToTop();
        QElapsedTimer timer;
        timer.start();
        tickets->setAll(page);
        view.doItemsLayout();
        view.viewport()->repaint();
        pageTimes.push_back(timer.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
    }

    // Scrolling over cached cards: one wheel step (120 px) and the repaint.
    for (int v = 0; v <= view.verticalScrollBar()->maximum(); v += 120) {
        view.verticalScrollBar()->setValue(v);
        view.viewport()->repaint();
    }
    std::vector<double> steps;
    QScrollBar* bar = view.verticalScrollBar();
    for (int i = 0; i < rounds; ++i) {
        for (int v = 0; v + 120 <= bar->maximum(); v += 120) {
            bar->setValue(v);
            QElapsedTimer timer;
            timer.start();
            bar->setValue(v + 120);
            view.viewport()->repaint();
            steps.push_back(timer.nsecsElapsed() / 1e6);
        }
    }

    std::printf("ticket cards (%s, device pixel ratio %.2g, %d rounds)\n", qPrintable(QGuiApplication::platformName()),
                view.devicePixelRatioF(), rounds);
    std::printf("  one card laid out and rendered:      %7.2f ms (median)\n", median(cards));
    std::printf("  page of 20 cards, layout and render: %7.2f ms (median; goal <= 50 ms)\n", median(pageTimes));
    std::printf("  scroll step of 120 px from cache:    %7.2f ms (median of %zu; goal <= 8 ms)\n", median(steps),
                steps.size());
    return 0;
}
