#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"
#include "X11Probe.h"
#include "XTestInput.h"

#include "api/BaseAPI.h"
#include "api/TicketsAPI.h"
#include "api/SocketIO.h"
#include "core/CacheStorage.h"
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
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTextEdit>
#include <QUrlQuery>

using tovi::test::waitFor;

// The ticket creator in the real main window under openbox over the local service, with real
// input: it sits over its own row of the tickets list, so the first ticket card shows whole
// below it (from the first frame of a start with cached data, at every width the window takes,
// with and without a compositing manager); what it sends (priority, bug, tag, an attachment
// alone); a project switch and a tag reload; the owner's tag buttons; and the tag offers kept
// under its header row.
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

    // Signed in, the first project's tickets listed with the creator over them holding the
    // project's tags, and the window where the server has it: real clicks land where they are
    // aimed.
    bool openList()
    {
        m_harness.open();
        if (!m_harness.waitSignedIn())
            return false;
        return waitFor([this] {
            QWidget* top = m_harness.window();
            return ticketsListed() && !form()->ticketsApi()->isBusy() && creator() && creator()->isVisible()
                   && tagsLoaded() && top->isActiveWindow() && x11probe::inputFocus() == top->winId()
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

    // The tags of the project in view came and the creator offers them.
    bool tagsLoaded()
    {
        return form()->categoryProjectId() == form()->currentProjectId() && !form()->categoryNames().isEmpty()
               && creator()->categoryNames() == form()->categoryNames();
    }

    bool ticketsListed()
    {
        return form() && form()->currentProjectId() == 11 && Globals::instance().tickets()->count() > 0
               && form()->ui().ticketsStackedWidget->currentWidget() == form()->ui().ticketsListPage;
    }


    bool onDiscussion()
    {
        return form()->ui().ticketsStackedWidget->currentWidget() == form()->ui().ticketCommentsPage;
    }
    // The project clicked in the projects list, then its open tickets paged on to the last page:
    // the list shows older tickets than any new one.
    bool onLastPageOf(int projectId)
    {
        HoveringListView* view = form()->ui().projectsListView;
        const QModelIndex index = m_harness.projectRow(projectId);
        if (!index.isValid())
            return false;
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
        if (!waitFor([this, projectId] {
                return form()->currentProjectId() == projectId && creator()->projectId() == projectId
                       && !form()->ticketsApi()->isBusy() && form()->ticketsApi()->pageCount() > 1;
            }))
            return false;
        while (form()->ticketsApi()->currentPage() < form()->ticketsApi()->pageCount()) {
            const int next = form()->ticketsApi()->currentPage() + 1;
            form()->ticketsModel()->nextPage();
            if (!waitFor([this, next] { return form()->ticketsApi()->currentPage() == next && !form()->ticketsApi()->isBusy(); }))
                return false;
        }
        return true;
    }
    // The project's tickets the service holds with that subject, oldest first.
    QList<int> ticketsNamed(int projectId, const QString& name)
    {
        QUrlQuery query;
        query.addQueryItem("per-page", "1000");
        query.addQueryItem("filters[id_project]", QString::number(projectId));
        query.addQueryItem("sort", "dta_create");
        QList<int> ids;
        for (const QJsonValue& issue : m_service.api("GET", "/issues", {}, query).object().value("issues").toArray()) {
            if (issue.toObject().value("name").toString() == name)
                ids.append(issue.toObject().value("id").toInt());
        }
        return ids;
    }
    // The reads of a project's newest tickets after a lost answer, and what went before and
    // after them: "L" for each read, "P" for each create, in the order the service got them.
    QString lookupsAndCreates()
    {
        QString order;
        for (const QJsonValue& value : m_service.requests("/v2/issues")) {
            const QJsonObject request = value.toObject();
            if (request.value("method").toString() == "POST")
                order += 'P';
            else if (request.value("query").toObject().value("sort").toString() == "-dta_create")
                order += 'L';
        }
        return order;
    }
    static constexpr int kShortTimeoutMs = 1500;
    // The next create's answer is lost: a gateway's status ("504", "502", "408", "500" with the
    // service's own error), "time-out", "closed" (the connection closed without an answer), or a
    // 200 that does not hold the ticket ("200 page": a front's page, "200 no issue"); after the
    // service made the ticket when `handled`.
    bool loseCreateAnswer(const QString& loss, bool handled)
    {
        const QMap<QString, QJsonValue> bodies{
            {"200 page", QStringLiteral("<html><body><h1>200 page</h1></body></html>")},
            {"200 no issue", QJsonObject{{"success", true}}},
            {"500", QJsonObject{{"name", "Internal Server Error"}, {"message", "Thumbnail store is down"}, {"code", 14}, {"status", 500}}}};
        return m_service.queueLostAnswer("POST", QStringLiteral("/v2/issues"), loss, handled, 4 * kShortTimeoutMs,
                                         bodies.value(loss, QJsonValue(QJsonValue::Undefined)));
    }
    // Create, as the user presses it; for a time-out, only the create's own request waits
    // kShortTimeoutMs.
    void pressCreate(const QString& loss = {})
    {
        const int timeout = BaseAPI::defaultTimeoutMs();
        if (loss == "time-out")
            BaseAPI::setDefaultTimeoutMs(kShortTimeoutMs);
        QTest::mouseClick(creator()->sendButton(), Qt::LeftButton);
        BaseAPI::setDefaultTimeoutMs(timeout);
    }
    // The ticket opens as after a create that was answered: its discussion, the list behind it
    // holding it.
    bool opened(int ticketId)
    {
        return waitFor([this, ticketId] {
            return !creator()->isCreating() && onDiscussion() && form()->currentTicketId() == ticketId
                   && Globals::instance().ticket(ticketId) && !form()->ticketsApi()->isBusy();
        }, 15000);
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
        // No per-user cache from an earlier case: the service gives its ids out anew after a
        // reset, and a case that opened a ticket of another project starts there next time.
        CacheStorage::instance().init();
        QSqlQuery(CacheStorage::instance().database).exec(QStringLiteral("DELETE FROM cache"));
        CacheStorage::instance().close();
        QSettings settings;
        settings.beginGroup(LocalService::demoEmail());
        settings.setValue("agreeToScreenshot", true);
        settings.endGroup();
    }

    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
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

    // What goes with a ticket: the priority weight 29 - index and the bug flag as chosen; after
    // the create the form is back at index 4 (weight 25) and no bug, and the ticket opens.
    void priorityAndBug_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("bug");
        QTest::addColumn<int>("weight");
        QTest::newRow("highest, no bug") << 0 << false << 29;
        QTest::newRow("default") << 4 << false << 25;
        QTest::newRow("fifth from the top, a bug") << 3 << true << 26;
        QTest::newRow("lowest, a bug") << 7 << true << 22;
    }
    void priorityAndBug()
    {
        QFETCH(int, index);
        QFETCH(bool, bug);
        QFETCH(int, weight);
        QVERIFY(openList());
        TicketCreator* tc = creator();
        QCOMPARE(tc->priorityCombo()->currentIndex(), 4);
        tc->priorityCombo()->setCurrentIndex(index);
        if (bug)
            click(tc->bugButton());
        QVERIFY(waitFor([tc, bug] { return tc->isBug() == bug; }));
        tc->nameEdit()->setText("Weighed");
        tc->descriptionEdit()->setPlainText("Priority and bug as chosen.");
        const QJsonObject body = create();
        QCOMPARE(body.value("priority_weight").toInt(), weight);
        QCOMPARE(body.value("is_bug").toBool(), bug);
        QCOMPARE(body.value("id_project").toInt(), 11);
        QVERIFY(!body.contains("id_category"));
        QCOMPARE(tc->priorityCombo()->currentIndex(), 4);
        QVERIFY(!tc->isBug());
        QVERIFY(waitFor([this] { return form()->currentTicketId() > 0; }));
        Ticket* created = Globals::instance().ticket(form()->currentTicketId());
        QVERIFY(created);
        QCOMPARE(created->priorityLevel(), weight - 21);
        QCOMPARE(created->isBug(), bug);
    }

    // Alt or Ctrl with a digit from 1 to 8 sets the new ticket's priority wherever the keys go
    // in the form, as on a discussion page, and never types the digit; the ticket goes out with
    // that priority. (Alt+1 is the screenshot key, held by the program itself.)
    void priorityKeys_data()
    {
        QTest::addColumn<int>("modifier");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("inSubject");
        QTest::newRow("Alt+5 in the description") << int(Evdev::LeftAlt) << 5 << false;
        QTest::newRow("Ctrl+3 in the description") << int(Evdev::LeftCtrl) << 3 << false;
        QTest::newRow("Alt+8 in the subject") << int(Evdev::LeftAlt) << 8 << true;
        QTest::newRow("Ctrl+2 in the subject") << int(Evdev::LeftCtrl) << 2 << true;
    }
    void priorityKeys()
    {
        QFETCH(int, modifier);
        QFETCH(int, level);
        QFETCH(bool, inSubject);
        QVERIFY(openList());
        TicketCreator* tc = creator();
        QCOMPARE(tc->priorityCombo()->currentIndex(), 4);
        QWidget* field = inSubject ? static_cast<QWidget*>(tc->nameEdit()) : tc->descriptionEdit();
        const auto text = [tc, inSubject] {
            return inSubject ? tc->nameEdit()->text() : tc->descriptionEdit()->toPlainText();
        };
        QVERIFY(typeInto(field, "Keys"));
        QVERIFY(waitFor([&] { return text() == "Keys"; }));
        m_input.chord({modifier, Evdev::Key1 + level - 1});
        m_input.sync();
        QVERIFY2(waitFor([tc, level] { return tc->priorityCombo()->currentIndex() == 8 - level; }, 15000),
                 qPrintable(QStringLiteral("index %1, text \"%2\"").arg(tc->priorityCombo()->currentIndex()).arg(text())));
        // Typed on: the digit never came between.
        QVERIFY(m_input.type("!"));
        m_input.sync();
        QVERIFY2(waitFor([&] { return text() == "Keys!"; }), qPrintable(text()));
        QVERIFY(!tovi::test::savePicture(tc, QStringLiteral("ticket-creator-priority-%1").arg(level)).isNull());
        if (inSubject)
            tc->descriptionEdit()->setPlainText("Chosen by the keys.");
        QCOMPARE(create().value("priority_weight").toInt(), 21 + level);
    }

    // The same project keeps what the form holds; another one starts it afresh with its logo.
    void projectSwitch()
    {
        QVERIFY(openList());
        TicketCreator* tc = creator();
        QCOMPARE(tc->projectId(), 11);
        tc->nameEdit()->setText("Half typed");
        tc->descriptionEdit()->setPlainText("Kept for the same project.");
        tc->priorityCombo()->setCurrentIndex(1);
        QTest::mouseClick(tc->bugButton(), Qt::LeftButton);
        QVERIFY(tc->isBug());
        const QImage logo11 = tc->projectLogo()->pixmap()->toImage();

        tc->setProject(11);
        QCOMPARE(tc->nameEdit()->text(), QString("Half typed"));
        QCOMPARE(tc->descriptionEdit()->toPlainText(), QString("Kept for the same project."));
        QCOMPARE(tc->priorityCombo()->currentIndex(), 1);
        QVERIFY(tc->isBug());

        tc->setProject(12);
        QCOMPARE(tc->projectId(), 12);
        QVERIFY(tc->nameEdit()->text().isEmpty());
        QVERIFY(tc->descriptionEdit()->toPlainText().isEmpty());
        QCOMPARE(tc->priorityCombo()->currentIndex(), 4);
        QVERIFY(!tc->isBug());
        QVERIFY(tc->projectLogo()->isVisibleTo(tc));
        QVERIFY(tc->projectLogo()->pixmap()->toImage() != logo11);

        // A project nobody knows: no logo.
        tc->setProject(999);
        QVERIFY(!tc->projectLogo()->isVisibleTo(tc));
        QVERIFY(!tc->projectLogo()->isEnabled());
    }

    // Tags reloaded with the same names keep the chip and the offers; the ids are the new ones,
    // so a project whose tags are named as another's files the ticket under its own tag.
    void sameTagNamesNewIds()
    {
        QJsonDocument reply;
        QList<int> ids;
        for (const char* name : {"Design", "Copy & text", "Backend"}) {
            QCOMPARE(m_service.apiCall("POST", "/categories",
                                       QJsonDocument(QJsonObject{{"id_project", 12}, {"name", name}, {"cnt_use", 9}}),
                                       LocalService::demoToken(), &reply),
                     200);
            ids.append(reply.object().value("category").toObject().value("id").toInt());
        }
        QVERIFY(openList());
        TicketCreator* tc = creator();
        const QStringList names = tc->categoryNames();
        QCOMPARE(names, (QStringList{"Design", "Copy & text", "Backend"}));
        tc->tagLabel()->setText("Design");
        tc->tagLabel()->show();
        tc->nameEdit()->markTagChosen(true);

        // Another project, its tags named the same: the chip and the offers stay.
        tc->setProject(12);
        tc->setCategories(names, ids);
        QVERIFY(tc->tagLabel()->isVisibleTo(tc));
        QCOMPARE(tc->tagLabel()->text(), QString("Design"));
        QCOMPARE(tc->nameEdit()->tags(), names);
        QCOMPARE(tc->categoryNames(), names);
        QVERIFY(tc->projectLogo()->isVisibleTo(tc));
        QVERIFY(!tc->addTagButton()->isVisibleTo(tc));
        tc->descriptionEdit()->setPlainText("Filed under the project's own tag.");
        const QJsonObject body = create();
        QCOMPARE(body.value("id_project").toInt(), 12);
        QCOMPARE(body.value("id_category").toInt(), ids.first());
    }

    // Tags reloaded while the form is out of view (a discussion shows) keep its chip while the
    // tag is still there; a reload without the tag drops it and brings the offers back.
    void tagReloadOutOfView()
    {
        QVERIFY(openList());
        TicketCreator* tc = creator();
        tc->tagLabel()->setText("Backend");
        tc->tagLabel()->show();
        tc->nameEdit()->markTagChosen(true);
        form()->onEnterTicketComments(101);
        QVERIFY(waitFor([tc] { return !tc->isVisible(); }));
        QJsonDocument reply;
        QCOMPARE(m_service.apiCall("POST", "/categories",
                                   QJsonDocument(QJsonObject{{"id_project", 11}, {"name", "Research"}, {"cnt_use", 1}}),
                                   LocalService::demoToken(), &reply),
                 200);
        form()->onUpdateCategory(0);
        QVERIFY(waitFor([tc] { return tc->categoryNames().contains("Research"); }));
        form()->onLeaveTicketComments();
        QVERIFY(waitFor([tc] { return tc->isVisible(); }));
        QVERIFY(tc->tagLabel()->isVisible());
        QCOMPARE(tc->tagLabel()->text(), QString("Backend"));
        QVERIFY(tc->nameEdit()->isTagChosen());

        tc->setCategories({"Design"}, {1});
        QVERIFY(!tc->tagLabel()->isVisible());
        QVERIFY(!tc->nameEdit()->isTagChosen());
    }

    // Only an owner gets the tag buttons: the manage button in the focused name field, the
    // add-tag button for a typed new name, whose click files the tag and shows it in the chip.
    void ownerTagButtons()
    {
        QVERIFY(openList());
        TicketCreator* tc = creator();
        QVERIFY(!tc->manageButton()->isEnabled());
        QVERIFY(typeInto(tc->nameEdit(), "Brand new"));
        QVERIFY(waitFor([tc] { return tc->nameEdit()->text() == "Brand new"; }));
        QVERIFY(tc->manageButton()->isEnabled());
        QCOMPARE(tc->manageButton()->text(), QString(QChar(0xE828)));
        QVERIFY(waitFor([tc] { return tc->addTagButton()->isVisible(); }));
        QVERIFY(!tc->projectLogo()->isVisible());
        QVERIFY(!tovi::test::savePicture(tc, "ticket-creator-add-tag").isNull());

        m_service.clearRequests();
        click(tc->addTagButton());
        QVERIFY(waitFor([tc] { return tc->tagLabel()->isVisible(); }));
        QCOMPARE(tc->tagLabel()->text(), QString("Brand new"));
        QVERIFY(tc->projectLogo()->isVisible());
        QVERIFY(!tc->addTagButton()->isVisible());
        QCOMPARE(requestCount("/v2/categories", "POST"), 1);
        const QJsonObject posted = lastBody("/v2/categories", "POST");
        QCOMPARE(posted.value("id_project").toInt(), 11);
        QCOMPARE(posted.value("name").toString(), QString("Brand new"));
        QCOMPARE(posted.value("cnt_use").toInt(), 0);
        // The tags come again with the new one; the typed name goes.
        QVERIFY(waitFor([tc] { return tc->categoryNames().contains("Brand new"); }));
        QVERIFY(waitFor([tc] { return tc->nameEdit()->text().isEmpty(); }));
        const int newId = form()->categoryIds().at(form()->categoryNames().indexOf("Brand new"));
        tc->descriptionEdit()->setPlainText("Under the tag just made.");
        QCOMPARE(create().value("id_category").toInt(), newId);

        // Focus gone: the manage button goes with it.
        QVERIFY(waitFor([this] { return form()->currentTicketId() > 0; }));
        form()->onLeaveTicketComments();
        QVERIFY(waitFor([this] { return creator()->isVisible(); }));
        click(tc->nameEdit());
        QVERIFY(waitFor([tc] { return tc->manageButton()->isEnabled(); }));
        press(Evdev::Esc);
        click(tc->descriptionEdit());
        QVERIFY(waitFor([tc] { return !tc->manageButton()->isEnabled(); }));
        QVERIFY(tc->manageButton()->text().isEmpty());
    }

    void memberGetsNoTagButtons_data()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("letter case") << "Owner";
        QTest::newRow("member") << "coder";
    }
    void memberGetsNoTagButtons()
    {
        QFETCH(QString, role);
        QVERIFY(openList());
        setRole(role);
        QVERIFY(!Globals::instance().options()->user()->isOwner());
        TicketCreator* tc = creator();
        // The list gives a member no creator row: the field is typed into where it lies.
        tc->nameEdit()->setFocus();
        QVERIFY(waitFor([tc] { return tc->nameEdit()->hasFocus(); }));
        QTest::keyClicks(tc->nameEdit(), "Brand new");
        QCOMPARE(tc->nameEdit()->text(), QString("Brand new"));
        QVERIFY(!tc->manageButton()->isEnabled());
        QVERIFY(tc->manageButton()->text().isEmpty());
        QVERIFY(!tc->addTagButton()->isVisible());
        QVERIFY(tc->projectLogo()->isVisible());
        m_service.clearRequests();
        emit tc->addTagButton()->clicked();
        QTest::qWait(200);
        QCOMPARE(requestCount("/v2/categories", "POST"), 0);
        QVERIFY(!tc->tagLabel()->isVisible());
    }

    // A file alone, no description, makes a ticket; neither file nor text makes none.
    void attachmentAlone()
    {
        QVERIFY(openList());
        TicketCreator* tc = creator();
        tc->nameEdit()->setText("Only a file");
        m_service.clearRequests();
        QTest::mouseClick(tc->sendButton(), Qt::LeftButton);
        QTest::qWait(200);
        QCOMPARE(requestCount("/v2/issues", "POST"), 0);

        const QString path = m_files.filePath("notes.txt");
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("notes");
        out.close();
        tc->attachFiles({path}, false);
        QVERIFY(waitFor([tc] { return !tc->isUploading() && tc->uploadCount() == 0; }, 15000));
        QVERIFY(tc->descriptionEdit()->toPlainText().trimmed().isEmpty());
        const QJsonObject body = create();
        const QString text = body.value("comment").toObject().value("text").toString();
        QVERIFY2(text.contains("notes.txt"), qPrintable(text));
        QVERIFY(waitFor([this] { return form()->currentTicketId() > 0; }));
        QCOMPARE(Globals::instance().ticket(form()->currentTicketId())->name(), QString("Only a file"));
    }

    // The subject takes up to 64 characters and says so under it once they are typed; the
    // ticket goes with what was typed.
    void subjectLimitSaid()
    {
        QVERIFY(openList());
        TicketCreator* tc = creator();
        TicketNameEditCompleter* subject = tc->nameEdit();
        const QString typed = QStringLiteral("Invoices cannot be downloaded from the billing page after the renewal");
        QVERIFY(typeInto(subject, typed));
        const QString kept = typed.left(TicketNameEditCompleter::kNameLimit);
        QVERIFY(waitFor([subject, &kept] { return subject->text() == kept; }));
        QVERIFY(subject->limitNotice());
        QCOMPARE(subject->limitNotice()->text(), QString("The name is at its limit of 64 characters."));
        const QRect notice(subject->limitNotice()->mapToGlobal(QPoint(0, 0)), subject->limitNotice()->size());
        QVERIFY(notice.top() >= subject->mapToGlobal(QPoint(0, subject->height())).y());
        QVERIFY(QRect(m_harness.window()->mapToGlobal(QPoint(0, 0)), m_harness.window()->size()).contains(notice));
        QVERIFY(!tovi::test::savePicture(m_harness.window(), "ticket-creator-subject-limit").isNull());

        QVERIFY(typeInto(tc->descriptionEdit(), "Steps"));
        QVERIFY(waitFor([subject] { return !subject->limitNotice(); }));
        QVERIFY(waitFor([tc] { return tc->descriptionEdit()->toPlainText() == "Steps"; }));
        const QJsonObject body = create();
        QCOMPARE(body.value("name").toString(), kept);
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

    // A create whose answer was lost after the service made the ticket counts as created: the
    // project's newest tickets are read, the ticket is found there and opens as after a success,
    // the form is empty, and nothing is posted twice, whichever way the answer was lost.
    void lostAnswerFoundInList_data()
    {
        QTest::addColumn<QString>("loss");
        QTest::newRow("504") << "504";
        QTest::newRow("502") << "502";
        QTest::newRow("408") << "408";
        QTest::newRow("500 with the service's own error") << "500";
        QTest::newRow("time-out") << "time-out";
        QTest::newRow("connection closed") << "closed";
        QTest::newRow("200, a front's page") << "200 page";
        QTest::newRow("200, without the ticket") << "200 no issue";
    }
    void lostAnswerFoundInList()
    {
        QFETCH(QString, loss);
        QVERIFY(openList());
        QVERIFY(onLastPageOf(14));
        TicketCreator* tc = creator();
        const QString subject = QStringLiteral("Printed invoices");
        tc->nameEdit()->setText(subject);
        tc->descriptionEdit()->setPlainText("The totals are cut off on every page.");
        QVERIFY(loseCreateAnswer(loss, true));
        m_service.clearRequests();
        QSignalSpy shown(tc, &BaseEditor::statusShowed);
        pressCreate(loss);
        QVERIFY(tc->isCreating());
        QVERIFY(waitFor([this, &subject] { return ticketsNamed(14, subject).size() == 1; }));
        const int made = ticketsNamed(14, subject).first();
        QVERIFY2(opened(made), qPrintable(QStringLiteral("requests %1, ticket %2, status %3")
                                              .arg(lookupsAndCreates())
                                              .arg(form()->currentTicketId())
                                              .arg(tc->statusLabel()->text())));
        QCOMPARE(lookupsAndCreates(), QString("PL"));
        QVERIFY2(shown.isEmpty(), qPrintable(shown.isEmpty() ? QString() : shown.last().first().toString()));
        QVERIFY(tc->nameEdit()->text().isEmpty());
        QVERIFY(tc->descriptionEdit()->toPlainText().isEmpty());
        QCOMPARE(Globals::instance().ticket(made)->name(), subject);

        // Nothing is left to create again: no create, and no read, starts.
        tc->onSend();
        QVERIFY(!tc->isCreating());
        QCOMPARE(lookupsAndCreates(), QString("PL"));
        QCOMPARE(ticketsNamed(14, subject).size(), 1);
    }

    // A lost answer after which the project's tickets cannot be read says so and keeps the
    // form; every Create reads them again before anything is sent, and only a read that shows
    // the ticket is not there lets the create go. A ticket the service made opens.
    void lookupFails_data()
    {
        QTest::addColumn<bool>("made");
        QTest::addColumn<bool>("edited");
        QTest::newRow("the service made it") << true << false;
        QTest::newRow("the service did not make it") << false << false;
        QTest::newRow("the service made it, the form edited since") << true << true;
    }
    void lookupFails()
    {
        QFETCH(bool, made);
        QFETCH(bool, edited);
        const QString text = edited ? QStringLiteral("The totals are cut off on every page, and the dates too.")
                                    : QStringLiteral("The totals are cut off on every page.");
        QVERIFY(openList());
        TicketCreator* tc = creator();
        const QString subject = QStringLiteral("Printed invoices");
        tc->nameEdit()->setText(subject);
        tc->descriptionEdit()->setPlainText("The totals are cut off on every page.");
        QVERIFY(loseCreateAnswer("504", made));
        // The reads of the newest tickets alone fail, twice; the list's own requests go on.
        QVERIFY(m_service.queueReply("GET", "/v2/issues?sort=-dta_create", 500,
                                     QJsonObject{{"name", "Internal Server Error"},
                                                 {"message", "Index is rebuilding"},
                                                 {"code", 14},
                                                 {"status", 500}},
                                     {}, 0, 2));
        m_service.clearRequests();
        pressCreate();
        QVERIFY(waitFor([tc] { return !tc->isCreating(); }));
        QCOMPARE(lookupsAndCreates(), QString("PL"));
        QVERIFY(tc->statusLabel()->isVisible());
        QCOMPARE(tc->statusLabel()->text(),
                 QString("The ticket may have been created: the service's gateway answered with error 504. The project's "
                         "tickets could not be read to tell: the service answered “Index is rebuilding” (error 500). "
                         "Create looks for it there before creating it again."));
        QCOMPARE(tc->nameEdit()->text(), subject);
        QCOMPARE(tc->descriptionEdit()->toPlainText(), QString("The totals are cut off on every page."));
        QVERIFY(!tovi::test::savePicture(tc, "ticket-creator-lookup-failed").isNull());
        QVERIFY(!tovi::test::savePicture(m_harness.window(), "mainform-ticket-creator-lookup-failed").isNull());
        if (edited)
            tc->descriptionEdit()->setPlainText(text);

        // Create reads again, and when that fails too, sends nothing.
        pressCreate();
        QVERIFY(waitFor([this, tc] { return !tc->isCreating() && lookupsAndCreates() == "PLL"; }));
        QCOMPARE(tc->statusLabel()->text(),
                 QString("The ticket may have been created: the service's gateway answered with error 504. The project's "
                         "tickets still could not be read to tell: the service answered “Index is rebuilding” (error "
                         "500). Nothing was sent; Create looks for it there again."));
        QCOMPARE(tc->nameEdit()->text(), subject);
        QCOMPARE(tc->descriptionEdit()->toPlainText(), text);

        // The read answers: the ticket made opens; one not made is created, once. What was
        // written since the create stays for the user to create, or not.
        pressCreate();
        const QString order = made ? QStringLiteral("PLLL") : QStringLiteral("PLLLP");
        QVERIFY(waitFor([this, &subject] { return ticketsNamed(11, subject).size() == 1; }));
        QVERIFY2(opened(ticketsNamed(11, subject).first()), qPrintable(lookupsAndCreates()));
        QCOMPARE(lookupsAndCreates(), order);
        if (edited) {
            QCOMPARE(tc->descriptionEdit()->toPlainText(), text);
            QCOMPARE(tc->statusLabel()->text(),
                     QString("The ticket was created after all, and it opens. What the form holds now was not sent."));
            return;
        }
        QVERIFY(tc->nameEdit()->text().isEmpty());
        QVERIFY(tc->statusLabel()->isHidden());
    }

    // The create's answer was lost and the service did not make the ticket: the read says so,
    // also beside tickets alike that are not this one (another member's made just before, the
    // user's own made long ago), and Create then makes it, once. While the create may still
    // reach the service (a time-out, a connection closed under it, a gateway that gave up
    // waiting), the list says only that the ticket is not there yet, and Create reads it again
    // first.
    void lostAnswerNotThere_data()
    {
        QTest::addColumn<QString>("loss");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("alikeBy");
        QTest::addColumn<QString>("message");
        const QString notYet = QStringLiteral(
            "The ticket may have been created: %1, and the create may still reach the service. It is not among the "
            "project's tickets yet; Create looks for it there before creating it again.");
        QTest::newRow("502") << "502" << "Printed invoices" << "The totals are cut off." << 0
                             << "The ticket was not created: the service's gateway answered with error 502.";
        QTest::newRow("408") << "408" << "Printed invoices" << "The totals are cut off." << 0
                             << "The ticket was not created: the service answered with error 408.";
        QTest::newRow("504") << "504" << "Printed invoices" << "The totals are cut off." << 0
                             << notYet.arg("the service's gateway answered with error 504");
        QTest::newRow("connection closed") << "closed" << "Printed invoices" << "The totals are cut off." << 0
                                           << notYet.arg("the connection was lost before the service answered");
        QTest::newRow("time-out") << "time-out" << "Printed invoices" << "The totals are cut off." << 0
                                  << notYet.arg("the service did not answer in time");
        QTest::newRow("200 without the ticket")
            << "200 no issue" << "Printed invoices" << "The totals are cut off." << 0
            << "The ticket was not created: the service's answer does not hold the ticket.";
        QTest::newRow("another member's alike, made just before")
            << "502" << "Printed invoices" << "The totals are cut off." << 2
            << "The ticket was not created: the service's gateway answered with error 502.";
        QTest::newRow("the user's own alike, made long before")
            << "502" << "Landing page layout" << "Build the new landing page from the approved mock-up." << 1
            << "The ticket was not created: the service's gateway answered with error 502.";
        QTest::newRow("the user's own alike, made long before, 504")
            << "504" << "Landing page layout" << "Build the new landing page from the approved mock-up." << 1
            << notYet.arg("the service's gateway answered with error 504");
    }
    void lostAnswerNotThere()
    {
        QFETCH(QString, loss);
        QFETCH(QString, subject);
        QFETCH(QString, text);
        QFETCH(int, alikeBy);
        QFETCH(QString, message);
        // Mira's, as her client makes it; the user's own is the demo data's ticket 101.
        if (alikeBy == 2) {
            const QJsonObject body{{"name", subject}, {"id_project", 11}, {"comment", QJsonObject{{"text", text}}}};
            QCOMPARE(m_service.apiCall("POST", "/issues", QJsonDocument(body), m_service.tokenFor(2)), 200);
        }
        const int alike = ticketsNamed(11, subject).size();
        QCOMPARE(alike, alikeBy == 0 ? 0 : 1);
        QVERIFY(openList());
        TicketCreator* tc = creator();
        tc->nameEdit()->setText(subject);
        tc->descriptionEdit()->setPlainText(text);
        QVERIFY(loseCreateAnswer(loss, false));
        m_service.clearRequests();
        pressCreate(loss);
        QVERIFY(waitFor([tc] { return !tc->isCreating(); }));
        QCOMPARE(lookupsAndCreates(), QString("PL"));
        QCOMPARE(tc->statusLabel()->text(), message);
        QCOMPARE(tc->nameEdit()->text(), subject);
        QCOMPARE(tc->descriptionEdit()->toPlainText(), text);
        QCOMPARE(ticketsNamed(11, subject).size(), alike);
        if (QByteArray(QTest::currentDataTag()) == "502")
            QVERIFY(!tovi::test::savePicture(tc, "ticket-creator-not-created").isNull());

        pressCreate();
        QVERIFY(waitFor([this, &subject, alike] { return ticketsNamed(11, subject).size() == alike + 1; }));
        QVERIFY(opened(ticketsNamed(11, subject).last()));
        QCOMPARE(lookupsAndCreates(), QString(message.startsWith("The ticket was not created") ? "PLP" : "PLLP"));
        QVERIFY(tc->nameEdit()->text().isEmpty());
    }

    // A slow front holds the create, the program gives up on it (its own time-out, a connection
    // closed, the front's 504) and reads the project's tickets before the service has it; the
    // front passes it on after that. The form says the ticket may have been created and keeps
    // it; the next Create reads the tickets again, finds the one the service made, and opens it:
    // one ticket in the end.
    void slowFrontMakesItLater_data()
    {
        QTest::addColumn<QString>("loss");
        QTest::addColumn<QString>("lost");
        QTest::newRow("time-out") << "time-out" << "the service did not answer in time";
        QTest::newRow("connection closed") << "closed" << "the connection was lost before the service answered";
        QTest::newRow("504") << "504" << "the service's gateway answered with error 504";
    }
    void slowFrontMakesItLater()
    {
        QFETCH(QString, loss);
        QFETCH(QString, lost);
        QVERIFY(openList());
        TicketCreator* tc = creator();
        const QString subject = QStringLiteral("Printed invoices");
        const QString text = QStringLiteral("The totals are cut off on every page.");
        tc->nameEdit()->setText(subject);
        tc->descriptionEdit()->setPlainText(text);
        QVERIFY(m_service.queueHeldByFront("POST", "/v2/issues", loss));
        m_service.clearRequests();
        pressCreate(loss);
        QVERIFY(waitFor([tc] { return !tc->isCreating(); }));
        QCOMPARE(lookupsAndCreates(), QString("PL"));
        QCOMPARE(tc->statusLabel()->text(),
                 QString("The ticket may have been created: %1, and the create may still reach the service. It is not "
                         "among the project's tickets yet; Create looks for it there before creating it again.")
                     .arg(lost));
        QCOMPARE(tc->nameEdit()->text(), subject);
        QCOMPARE(tc->descriptionEdit()->toPlainText(), text);
        if (loss == "time-out") {
            QVERIFY(!tovi::test::savePicture(tc, "ticket-creator-not-there-yet").isNull());
            QVERIFY(!tovi::test::savePicture(m_harness.window(), "mainform-ticket-creator-not-there-yet").isNull());
        }

        // The front passes the create on: the service makes the ticket now.
        QCOMPARE(m_service.passOnHeld("POST", "/v2/issues"), 1);
        QVERIFY(waitFor([this, &subject] { return ticketsNamed(11, subject).size() == 1; }));
        const int made = ticketsNamed(11, subject).first();
        pressCreate();
        QVERIFY2(opened(made), qPrintable(QStringLiteral("requests %1, ticket %2, status %3")
                                              .arg(lookupsAndCreates())
                                              .arg(form()->currentTicketId())
                                              .arg(tc->statusLabel()->text())));
        QCOMPARE(lookupsAndCreates(), QString("PLL"));
        QCOMPARE(ticketsNamed(11, subject), QList<int>{made});
        QVERIFY(tc->nameEdit()->text().isEmpty());
        QVERIFY(tc->descriptionEdit()->toPlainText().isEmpty());
        QVERIFY(tc->statusLabel()->isHidden());
    }
};

TOVI_TEST_MAIN(TestTicketCreator)
#include "tst_ticketcreator.moc"
