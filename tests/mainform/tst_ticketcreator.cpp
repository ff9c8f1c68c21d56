#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/TicketsAPI.h"
#include "core/Globals.h"
#include "entities/EntityCollection.h"
#include "mainform/MainForm.h"
#include "mainform/TicketCard.h"
#include "mainform/TicketCreator.h"
#include "mainform/TicketsModel.h"
#include "mainform/Ui_MainForm.h"
#include "platform/CompositingManager.h"
#include "shell/MainWindow.h"
#include "widgets/HoveringListView.h"
#include "widgets/UiMetrics.h"

#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QTextEdit>

using tovi::test::waitFor;

// The ticket creator in the real main window over the local service: it sits over its own row
// of the tickets list, so the first ticket card shows whole below it, from the first frame of a
// start with cached data and at every width the window takes, with and without a compositing
// manager.
class TestTicketCreator : public QObject
{
    Q_OBJECT
    LocalService m_service;
    WindowHarness m_harness{m_service};
    QProcess m_compositor;

    MainForm* form() { return m_harness.mainForm(); }
    HoveringListView* list() { return form()->ui().ticketsListView; }
    static int size(int k) { return UiMetrics::size(k); }

    // Where the list puts the creator: its row, at the content's left edge.
    QRect creatorRow()
    {
        const QRect row = list()->visualRect(form()->ticketsModel()->index(0));
        const int left = row.center().x() - (TicketCard::contentWidth() - 1) / 2;
        return {left, row.top(), TicketCard::contentWidth(), row.height()};
    }
    // The first ticket's card, margins left out, in the list's viewport.
    QRect firstCard()
    {
        const QRect row = list()->visualRect(form()->ticketsModel()->index(TicketsModel::kPlaceholderRows));
        const int left = row.center().x() - (TicketCard::contentWidth() - 1) / 2;
        return {left, row.top() + size(8), TicketCard::contentWidth(), row.height() - 2 * size(8)};
    }

    // The window as it is drawn now, then where the creator and the first card are; empty when
    // they are apart and the creator is on its row.
    QString overlap(const QString& picture)
    {
        // Layouts the view has pending for other reasons (a reply that just came) first, so that
        // the picture and the places read after it agree; then the frame as it is drawn now.
        creatorRow();
        const QPixmap shot = m_harness.window()->grab();
        if (!picture.isEmpty() && !shot.save(QStringLiteral(TOVI_BINARY_DIR "/%1.png").arg(picture)))
            return QStringLiteral("the picture was not written");
        TicketCreator* creator = Globals::instance().ticketCreator();
        const QRect placed = creator->geometry();
        const QRect card = firstCard();
        if (placed != creatorRow() || placed.intersects(card)) {
            return QStringLiteral("window %1 wide: creator at %2,%3 %4x%5, its row %6,%7 %8x%9, first card %10,%11 %12x%13")
                .arg(m_harness.window()->width())
                .arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())
                .arg(creatorRow().x()).arg(creatorRow().y()).arg(creatorRow().width()).arg(creatorRow().height())
                .arg(card.x()).arg(card.y()).arg(card.width()).arg(card.height());
        }
        return {};
    }

    bool ticketsListed()
    {
        return form() && form()->currentProjectId() == 11 && Globals::instance().tickets()->count() > 0
               && form()->ui().ticketsStackedWidget->currentWidget() == form()->ui().ticketsListPage;
    }

private slots:
    void initTestCase() { QVERIFY2(m_harness.start(), qPrintable(m_harness.errorString())); }

    void init()
    {
        QVERIFY(m_harness.reset(true));
        QSettings settings;
        settings.beginGroup(LocalService::demoEmail());
        settings.setValue("agreeToScreenshot", true);
        settings.endGroup();
    }

    void cleanup()
    {
        m_harness.close();
        if (m_compositor.state() != QProcess::NotRunning) {
            m_compositor.terminate();
            QVERIFY(m_compositor.waitForFinished(3000));
            QVERIFY(waitFor([] { return !compositingManagerRunning(); }, 5000));
        }
    }

    void cleanupTestCase() { m_harness.stop(); }

    void firstCardShowsWhole_data()
    {
        QTest::addColumn<bool>("compositor");
        QTest::newRow("no compositing manager") << false;
        QTest::newRow("compositing manager") << true;
    }

    void firstCardShowsWhole()
    {
        QFETCH(bool, compositor);
        if (compositor) {
            m_compositor.start(QStringLiteral("xcompmgr"), QStringList());
            if (!m_compositor.waitForStarted(3000))
                QSKIP("xcompmgr is missing (scripts/deps.sh)");
            QVERIFY(waitFor([] { return compositingManagerRunning(); }, 5000));
        }
        const QString tag = compositor ? QStringLiteral("composited") : QStringLiteral("plain");

        // A first start fills the cache; the next start shows the cached lists with the creator
        // at once, while the window is still settling.
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(waitFor([this] { return ticketsListed() && !form()->ticketsApi()->isBusy(); }));
        m_harness.close();
        m_harness.open();
        TicketCreator* creator = nullptr;
        QVERIFY(waitFor([this, &creator] {
            creator = Globals::instance().ticketCreator();
            return ticketsListed() && creator && creator->isVisible();
        }));
        QString why = overlap(QStringLiteral("ticketcreator-first-frame-%1").arg(tag));
        QVERIFY2(why.isEmpty(), qPrintable(why));

        // Every width from the narrowest the window allows to the screen's.
        MainWindow* window = m_harness.window();
        const int narrowest = window->minimumWidth();
        const int widest = window->screen()->availableGeometry().width();
        QVERIFY(narrowest < widest);
        for (int step = 0; step <= 4; ++step) {
            const int width = narrowest + (widest - narrowest) * step / 4;
            window->resize(width, window->height());
            QVERIFY(waitFor([window, width] { return window->width() == width; }));
            const QString picture = step == 0 || step == 4
                ? QStringLiteral("ticketcreator-%1-%2").arg(step == 0 ? "narrowest" : "widest", tag) : QString();
            why = overlap(picture);
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }

        // A taller creator (four more lines) pushes the cards down before they are drawn again.
        const int before = creator->height();
        creator->descriptionEdit()->setFocus();
        creator->descriptionEdit()->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9"));
        QVERIFY(waitFor([creator, before] { return creator->height() > before; }));
        why = overlap(QStringLiteral("ticketcreator-grown-%1").arg(tag));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
};

TOVI_TEST_MAIN(TestTicketCreator)
#include "tst_ticketcreator.moc"
