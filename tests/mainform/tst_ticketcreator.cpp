#include "TestSupport.h"
#include "WindowHarness.h"
#include "X11Probe.h"
#include "XTestInput.h"

#include "api/TicketsAPI.h"
#include "api/SocketIO.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/EntityCollection.h"
#include "entities/Project.h"
#include "entities/Ticket.h"
#include "entities/User.h"
#include "mainform/MainForm.h"
#include "mainform/TagLabel.h"
#include "mainform/TicketCard.h"
#include "mainform/TicketCreator.h"
#include "mainform/TicketNameEditCompleter.h"
#include "mainform/TicketsModel.h"
#include "mainform/Ui_MainForm.h"
#include "platform/CompositingManager.h"
#include "shell/MainWindow.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ComboBoxIcon.h"
#include "widgets/HoveringListView.h"
#include "widgets/TicketCategoryComboBoxDelegate.h"
#include "widgets/TicketCategoryTableView.h"
#include "widgets/UiMetrics.h"

#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QTextEdit>

using tovi::test::waitFor;

// The ticket creator in the real main window under openbox over the local service, with real
// input: it sits over its own row of the tickets list, so the first ticket card shows whole
// below it (from the first frame of a start with cached data, at every width the window takes,
// with and without a compositing manager); and the tag offers kept under its header row.
class TestTicketCreator : public QObject
{
    Q_OBJECT
    LocalService m_service;
    WindowHarness m_harness{m_service};
    QProcess m_compositor;

    XTestInput m_input;
    QTemporaryDir m_files;

    MainForm* form() { return m_harness.mainForm(); }
    TicketCreator* creator() { return Globals::instance().ticketCreator(); }

    // Signed in, the first project's tickets listed with the creator over them, and the window
    // where the server has it: real clicks land where they are aimed.
    bool openList()
    {
        m_harness.open();
        if (!m_harness.waitSignedIn())
            return false;
        return waitFor([this] {
            QWidget* top = m_harness.window();
            return ticketsListed() && !form()->ticketsApi()->isBusy() && creator() && creator()->isVisible()
                   && top->isActiveWindow() && x11probe::inputFocus() == top->winId()
                   && x11probe::rootGeometry(top->winId()) == QRect(top->mapToGlobal(QPoint(0, 0)), top->size());
        });
    }
    void click(QWidget* widget) { m_input.clickAt(widget->mapToGlobal(widget->rect().center())); }
    bool typeInto(QWidget* widget, const QString& text)
    {
        click(widget);
        if (!waitFor([widget] { return widget->hasFocus(); }, 5000))
            return false;
        const bool typed = m_input.type(text);
        m_input.sync();
        return typed;
    }
    void press(int evdev)
    {
        m_input.chord({evdev});
        m_input.sync();
    }
    // Creates the ticket with what the form holds; the body the service received.
    QJsonObject create()
    {
        m_service.clearRequests();
        QTest::mouseClick(creator()->sendButton(), Qt::LeftButton);
        if (!waitFor([this] { return !creator()->isCreating() && requestCount("/v2/issues", "POST") == 1; }, 15000))
            return {};
        return lastBody("/v2/issues", "POST");
    }
    // The JSON body of the last request of that method to the path.
    QJsonObject lastBody(const QString& path, const QString& method)
    {
        QJsonObject body;
        for (const QJsonValue& request : m_service.requests(path)) {
            if (request.toObject().value("method").toString() == method)
                body = request.toObject().value("json").toObject();
        }
        return body;
    }
    int requestCount(const QString& path, const QString& method)
    {
        int count = 0;
        for (const QJsonValue& request : m_service.requests(path))
            count += request.toObject().value("method").toString() == method;
        return count;
    }
    // The signed-in user with another role: "Owner" is not "owner".
    static void setRole(const QString& role)
    {
        User* user = Globals::instance().options()->user();
        QVariantMap map = user->toVariant().toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it.key() == "role")
                it.value() = role;
        }
        user->fromVariant(map);
    }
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
    void initTestCase()
    {
        QVERIFY(m_input.isOpen());
        QVERIFY2(m_harness.start(), qPrintable(m_harness.errorString()));
    }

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

    // The tag offers hang under the header row, as wide as their columns, whatever place the
    // completer chose; while they show, the add-tag button gives way to the logo.
    void offersUnderTheHeader()
    {
        QVERIFY(openList());
        TicketCreator* tc = creator();
        TicketNameEditCompleter* name = tc->nameEdit();
        click(name);
        QVERIFY(waitFor([name] { return name->isPopupVisible(); }));
        TicketCategoryTableView* popup = name->popupView();
        QWidget* header = tc->headerControls();
        const QPoint under = header->mapToGlobal(QPoint(0, header->height()));
        QVERIFY(waitFor([popup, under] { return popup->pos() == under; }, 3000));
        QCOMPARE(popup->model()->columnCount(), 1);
        QCOMPARE(popup->width(), TicketCategoryComboBoxDelegate::cellWidth());
        QVERIFY(tc->projectLogo()->isVisible());
        QVERIFY(!tc->addTagButton()->isVisible());
        QTest::qWait(100);
        const QRect area = QRect(tc->mapToGlobal(QPoint(0, 0)), tc->size()).united(popup->geometry());
        QVERIFY(tc->screen()
                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(QStringLiteral(TOVI_BINARY_DIR "/ticket-creator-offers.png")));

        // "De" is a new name and a prefix of "Design": offers show, no add-tag button; the
        // field keeps the keyboard, so the manage button stays.
        QVERIFY(m_input.type("De"));
        m_input.sync();
        QVERIFY(waitFor([name] { return name->text() == "De" && name->isPopupVisible(); }));
        QTest::qWait(100);
        QVERIFY(!tc->addTagButton()->isVisible());
        QVERIFY(tc->projectLogo()->isVisible());
        QVERIFY(tc->manageButton()->isEnabled());
        QCOMPARE(popup->pos(), under);
        // Typed on while they show: still none.
        QVERIFY(m_input.type("s"));
        m_input.sync();
        QVERIFY(waitFor([name] { return name->text() == "Des"; }));
        QTest::qWait(100);
        QVERIFY(name->isPopupVisible());
        QVERIFY(!tc->addTagButton()->isVisible());
        // "Desx" matches no tag: the offers go and the button comes.
        QVERIFY(m_input.type("x"));
        m_input.sync();
        QVERIFY(waitFor([name, tc] { return !name->isPopupVisible() && tc->addTagButton()->isVisible(); }));
        QVERIFY(!tc->projectLogo()->isVisible());
        press(Evdev::Backspace);
        QVERIFY(waitFor([name, tc] { return name->isPopupVisible() && !tc->addTagButton()->isVisible(); }));
        // Offers dismissed: the typed new name can be made a tag again.
        press(Evdev::Esc);
        QVERIFY(waitFor([name, tc] { return !name->isPopupVisible() && tc->addTagButton()->isVisible(); }));
        QVERIFY(tc->manageButton()->isEnabled());

        // A pick: the chip shows it, and neither button is offered.
        press(Evdev::Backspace);
        QVERIFY(waitFor([name] { return name->text() == "De" && name->isPopupVisible(); }));
        const QModelIndex design = popup->model()->index(0, 0);
        QCOMPARE(design.data().toString(), QString("Design"));
        m_input.clickAt(popup->viewport()->mapToGlobal(popup->visualRect(design).center()));
        QVERIFY(waitFor([tc] { return tc->tagLabel()->isVisible(); }));
        QCOMPARE(tc->tagLabel()->text(), QString("Design"));
        QVERIFY(waitFor([name] { return name->text().isEmpty(); }));
        QVERIFY(!tc->addTagButton()->isVisible());
        QVERIFY(tc->projectLogo()->isVisible());
    }
};

TOVI_TEST_MAIN(TestTicketCreator)
#include "tst_ticketcreator.moc"
