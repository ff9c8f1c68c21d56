#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "TicketNames.h"
#include "WindowHarness.h"
#include "X11Probe.h"
#include "XTestInput.h"

#include "api/AppInitAPI.h"
#include "api/CommentsAPI.h"
#include "api/ProjectsAPI.h"
#include "api/TicketsAPI.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "comments/CommentsView.h"
#include "entities/Ticket.h"
#include "mainform/CategoryDialog.h"
#include "mainform/CategoryDialogConfirm.h"
#include "mainform/CustomCompliter.h"
#include "mainform/MainForm.h"
#include "mainform/ManageCategories.h"
#include "mainform/ManageCategoriesDelegate.h"
#include "mainform/ManageCategoriesModel.h"
#include "mainform/ManageCategoriesView.h"
#include "mainform/TagLabel.h"
#include "mainform/TicketCreator.h"
#include "mainform/TicketNameEditCompleter.h"
#include "mainform/Ui_MainForm.h"
#include "mainform/Ui_ManageCategories.h"
#include "shell/MainWindow.h"
#include "widgets/CheckBoxLabel.h"
#include "widgets/ClickableLabel.h"
#include "widgets/TicketCategoryComboBoxDelegate.h"
#include "widgets/TicketCategoryTableView.h"
#include "widgets/UiMetrics.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QStackedWidget>

using tovi::test::waitFor;

// The main form's tag requests against the service: loading a project's tags for the page, the
// name field and the ticket creator, the changes the categories page asks for, and the mends:
// the newest load wins, a new tag goes to the project the page shows, blank names are not sent,
// dialogs answer for the tags the user chose. Under openbox with real input: the way into the
// categories page and back out of it, closing the window with a name field focused, and the tag
// offers under the discussion's header.
class TestTagRequests : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};

    XTestInput m_input;

    MainForm* form() { return m_harness.mainForm(); }
    const Ui_MainForm& ui() { return form()->ui(); }
    QWidget* shownPage() { return ui().ticketsStackedWidget->currentWidget(); }
    // The window is active where the server has it: real clicks land where they are aimed.
    bool settled()
    {
        return waitFor([this] {
            QWidget* top = m_harness.window();
            return top->isActiveWindow() && x11probe::inputFocus() == top->winId()
                   && x11probe::rootGeometry(top->winId()) == QRect(top->mapToGlobal(QPoint(0, 0)), top->size());
        });
    }
    void click(QWidget* widget) { m_input.clickAt(widget->mapToGlobal(widget->rect().center())); }
    void press(int evdev)
    {
        m_input.chord({evdev});
        m_input.sync();
    }
    // The ticket's discussion, scrolled to its top: the header in view.
    bool enteredTicket(int ticketId)
    {
        form()->onEnterTicketComments(ticketId);
        if (!waitFor([this, ticketId] {
                return shownPage() == ui().ticketCommentsPage && form()->currentTicketId() == ticketId
                       && !form()->commentsApi()->isBusy();
            }) || !requestsDone())
            return false;
        ui().commentsView->scrollToTop();
        return waitFor([this] { return ui().commentsControlBarWidget->y() >= 0; });
    }
    ManageCategories* page() { return form()->manageCategories(); }
    ManageCategoriesModel* pageModel() { return page()->ui().tableView->categoriesModel(); }

    // Every request object of the form has ended and gone.
    bool requestsDone()
    {
        return waitFor([this] {
            WindowHarness::flushDeletes();
            for (BaseAPI* api : form()->findChildren<BaseAPI*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (api->isBusy())
                    return false;
            }
            return !m_harness.window()->appInitApi()->isBusy();
        });
    }
    QJsonArray requests(const QString& path, const QString& method)
    {
        QJsonArray found;
        for (const QJsonValue& request : m_service.requests(path)) {
            if (request.toObject().value("method").toString() == method)
                found.append(request);
        }
        return found;
    }
    static QJsonObject bodyOf(const QJsonValue& request) { return request.toObject().value("json").toObject(); }
    void openPage()
    {
        form()->onManageCategories();
        QCOMPARE(form()->ui().ticketsStackedWidget->currentWidget(), form()->ui().manageCategoriesPage);
    }
    QModelIndex cellOf(const QString& name)
    {
        for (int r = 0; r < pageModel()->rowCount(); ++r) {
            for (int c = 0; c < 2; ++c) {
                if (pageModel()->index(r, c).data().toString() == name)
                    return pageModel()->index(r, c);
            }
        }
        return QModelIndex();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_input.isOpen());
        QVERIFY2(m_harness.start(5000), qPrintable(m_harness.errorString()));
    }

    void init()
    {
        QVERIFY(m_harness.reset(true));
        // No per-user cache from an earlier case: the session starts on the first project.
        CacheStorage::instance().init();
        QSqlQuery(CacheStorage::instance().database).exec(QStringLiteral("DELETE FROM cache"));
        CacheStorage::instance().close();
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(waitFor([this] { return form()->currentProjectId() == 11 && form()->categoryProjectId() == 11; }));
        QVERIFY(requestsDone());
    }

    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
        for (QWidget* dialog : {static_cast<QWidget*>(ManageCategories::editDialog()),
                                static_cast<QWidget*>(ManageCategories::addDialog()),
                                static_cast<QWidget*>(ManageCategories::deleteConfirm())})
            delete dialog;
        m_harness.close();
    }
    void cleanupTestCase() { m_harness.stop(); }

    // A project's own tags, most used first, go to the lists, the name field and the creator.
    void projectTags()
    {
        QCOMPARE(form()->categoryNames(), (QStringList{"Design", "Copy & text", "Backend"}));
        QCOMPARE(form()->categoryIds(), (QList<int>{1, 5, 2}));
        QCOMPARE(form()->categoryWeights(), (QList<int>{4, 3, 2}));
        QCOMPARE(form()->ui().ticketNameLabel->tags(), form()->categoryNames());
        QCOMPARE(Globals::instance().ticketCreator()->categoryNames(), form()->categoryNames());
        const QJsonObject filters =
            requests("/v2/categories", "GET").last().toObject().value("query").toObject().value("filters").toObject();
        QCOMPARE(filters.toVariantMap(), (QVariantMap{{"id_project", "11"}, {"is_auto", "0"}}));

        form()->setCurrentProjectInGui(12);
        QVERIFY(waitFor([this] { return form()->categoryProjectId() == 12; }));
        QCOMPARE(form()->categoryNames(), QStringList{"Release"});
        QCOMPARE(form()->ui().ticketNameLabel->tags(), QStringList{"Release"});
    }

    // Loads overlap; the one asked for last defines the lists, whichever answers last.
    void newestLoadWins()
    {
        QVERIFY(m_service.queueReply("GET", "/v2/categories", 200,
                                     QJsonObject{{"categories", QJsonArray{QJsonObject{
                                                     {"id", 91}, {"name", "Slow"}, {"cnt_use", 1}}}}},
                                     {}, 1200));
        // The delayed reply must go to the older load: the newer one is asked for only once the
        // service holds the older (two connections may deliver in either order).
        int asked = requests("/v2/categories", "GET").size();
        form()->onUpdateCategory(1);
        QVERIFY(waitFor([&] { return requests("/v2/categories", "GET").size() > asked; }));
        form()->setCurrentProjectInGui(12);
        QVERIFY(requestsDone());
        QTest::qWait(300);
        QVERIFY(requestsDone());
        QCOMPARE(requests("/v2/categories", "GET").size() >= 3, true);
        QCOMPARE(form()->categoryProjectId(), 12);
        QCOMPARE(form()->categoryNames(), QStringList{"Release"});

        // The suggested tags asked for after the own ones: the suggested ones stay.
        QVERIFY(m_service.queueReply("GET", "/v2/categories", 200,
                                     QJsonObject{{"categories", QJsonArray{QJsonObject{
                                                     {"id", 92}, {"name", "Own, late"}, {"cnt_use", 1}}}}},
                                     {}, 1200));
        asked = requests("/v2/categories", "GET").size();
        form()->setCurrentProjectInGui(11);
        QVERIFY(waitFor([&] { return requests("/v2/categories", "GET").size() > asked; }));
        form()->onUpdateCategory(1);
        QVERIFY(requestsDone());
        QCOMPARE(form()->categoryNames(), QStringList{"Imported"});
    }

    // The page shows the suggested tags and moves checked ones into the project.
    void suggestedTags()
    {
        openPage();
        QCOMPARE(page()->names(), form()->categoryNames());
        QVERIFY(!tovi::test::savePicture(m_harness.window(), "categories-page-form").isNull());
        QTest::mouseClick(page()->ui().suggested, Qt::LeftButton);
        QVERIFY(requestsDone());
        QCOMPARE(page()->names(), QStringList{"Imported"});
        QCOMPARE(requests("/v2/categories", "GET").last().toObject().value("query").toObject().value("filters")
                     .toObject().value("is_auto").toString(),
                 QString("1"));
        QTest::mouseClick(page()->ui().selected, Qt::LeftButton);
        QVERIFY(page()->ui().move->isEnabled());
        QVERIFY(m_service.clearRequests());
        QTest::mouseClick(page()->ui().move, Qt::LeftButton);
        QVERIFY(requestsDone());
        QCOMPARE(bodyOf(requests("/v2/categories/liven-up", "PUT").first()).value("ids").toArray(), QJsonArray{"3"});
        QVERIFY(!page()->isSuggestedShown());
        QVERIFY(!page()->ui().suggested->isChecked());
        QCOMPARE(page()->names(), (QStringList{"Design", "Copy & text", "Backend"}));
    }

    // Renaming through the edit dialog sends the tag's id, name and weight, then reloads.
    void renameAndWeights()
    {
        openPage();
        const QModelIndex backend = cellOf("Backend");
        QVERIFY(backend.isValid());
        emit page()->ui().tableView->categoriesDelegate()->selectedIndex(backend);
        CategoryDialog* dialog = ManageCategories::editDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->parentWidget(), m_harness.window());
        dialog->nameEdit()->setText("Server side");
        dialog->weightEdit()->setText("7");
        QVERIFY(m_service.clearRequests());
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QVERIFY(requestsDone());
        const QJsonArray puts = requests("/v2/categories/2", "PUT");
        QCOMPARE(puts.size(), 1);
        QCOMPARE(bodyOf(puts.first()).value("name").toString(), QString("Server side"));
        QCOMPARE(bodyOf(puts.first()).value("cnt_use").toInt(), 7);
        QCOMPARE(form()->categoryNames(), (QStringList{"Server side", "Design", "Copy & text"}));
        QCOMPARE(page()->names(), form()->categoryNames());

        // A weight that is not a number is 0.
        QVERIFY(m_service.clearRequests());
        emit page()->changeCategory(0, "Server side", "many");
        QVERIFY(requestsDone());
        QCOMPARE(bodyOf(requests("/v2/categories/2", "PUT").first()).value("cnt_use").toInt(), 0);
    }

    // A tag made on the page goes to the project the page shows, not the creator's.
    void newTagGoesToTheShownProject()
    {
        openPage();
        Globals::instance().ticketCreator()->setProject(12);
        QTest::mouseClick(page()->ui().addnew, Qt::LeftButton);
        CategoryDialog* dialog = ManageCategories::addDialog();
        QVERIFY(dialog);
        dialog->nameEdit()->setText("Research");
        QVERIFY(m_service.clearRequests());
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QVERIFY(requestsDone());
        const QJsonArray posts = requests("/v2/categories", "POST");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(bodyOf(posts.first()).value("id_project").toInt(), 11);
        QCOMPARE(bodyOf(posts.first()).value("cnt_use").toInt(), 0);
        QVERIFY(form()->categoryNames().contains("Research"));
    }

    // What the page asks for: blank names and lists of nothing are not sent; rows outside the
    // list are left out.
    void nothingPointlessIsSent()
    {
        QVERIFY(m_service.clearRequests());
        emit page()->createCategory("   ", "1");
        emit page()->changeCategory(0, "", "1");
        emit page()->changeCategory(-1, "Name", "1");
        emit page()->changeCategory(3, "Name", "1");
        emit page()->deleteCategories(QList<int>{-1, 99});
        emit page()->moveSuggested(QList<int>{});
        QVERIFY(requestsDone());
        QVERIFY(m_service.requests().isEmpty());

        emit page()->deleteCategories(QList<int>{-1, 2, 99});
        QVERIFY(requestsDone());
        QCOMPARE(bodyOf(requests("/v2/categories/delete", "PUT").first()).value("ids").toArray(), QJsonArray{"2"});
        QCOMPARE(form()->categoryNames(), (QStringList{"Design", "Copy & text"}));
    }

    // Tags reloaded under an open confirmation: YES deletes the tags the user checked that are
    // still there, by their new positions.
    void reloadUnderAnOpenConfirmation()
    {
        openPage();
        pageModel()->setData(cellOf("Design"), Qt::Checked, Qt::CheckStateRole);
        pageModel()->setData(cellOf("Backend"), Qt::Checked, Qt::CheckStateRole);
        QTest::mouseClick(page()->ui().removeselected, Qt::LeftButton);
        CategoryDialogConfirm* confirm = ManageCategories::deleteConfirm();
        QVERIFY(confirm);
        // Meanwhile "Design" goes on the web and the list is loaded again.
        QJsonDocument reply;
        QCOMPARE(m_service.apiCall("PUT", "/categories/delete", QJsonDocument(QJsonObject{{"ids", QJsonArray{"1"}}}),
                                   LocalService::demoToken(), &reply),
                 200);
        form()->onUpdateCategory(0);
        QVERIFY(requestsDone());
        QCOMPARE(page()->names(), (QStringList{"Copy & text", "Backend"}));
        QVERIFY(m_service.clearRequests());
        QTest::mouseClick(confirm->yesButton(), Qt::LeftButton);
        QVERIFY(requestsDone());
        const QJsonArray deletes = requests("/v2/categories/delete", "PUT");
        QCOMPARE(deletes.size(), 1);
        QCOMPARE(bodyOf(deletes.first()).value("ids").toArray(), QJsonArray{"2"});
        QCOMPARE(form()->categoryNames(), QStringList{"Copy & text"});
    }

    // The categories page goes back on a double Escape as soon as it shows, reached as a user
    // reaches it: from the discussion's header back to the ticket, from the ticket creator back
    // to the list, and with the keyboard nowhere. One Escape, or two far apart, stay.
    void categoriesPageWayBack()
    {
        QVERIFY(settled());
        QVERIFY(enteredTicket(101));
        click(ui().ticketNameLabel);
        QVERIFY(waitFor([this] { return ui().editTags->isVisible(); }));
        click(ui().editTags);
        QVERIFY(waitFor([this] { return shownPage() == ui().manageCategoriesPage; }));
        QVERIFY(!tovi::test::savePicture(m_harness.window(), "categories-page-arrived").isNull());
        // The window waits 750 ms for a second Escape from the first one's arrival.
        press(Evdev::Esc);
        QTest::qWait(1200);
        press(Evdev::Esc);
        QTest::qWait(300);
        QCOMPARE(shownPage(), ui().manageCategoriesPage);
        QTest::qWait(1200);
        press(Evdev::Esc);
        press(Evdev::Esc);
        QVERIFY(waitFor([this] { return shownPage() == ui().ticketCommentsPage && form()->currentTicketId() == 101; }));
        QVERIFY(requestsDone());

        // Reached while the keyboard is nowhere in the window (as the window's manageCategory
        // signal brings it): the page takes it.
        QApplication::focusWidget()->clearFocus();
        QVERIFY(!QApplication::focusWidget());
        emit m_harness.window()->manageCategory();
        QVERIFY(waitFor([this] { return shownPage() == ui().manageCategoriesPage; }));
        press(Evdev::Esc);
        press(Evdev::Esc);
        QVERIFY(waitFor([this] { return shownPage() == ui().ticketCommentsPage && form()->currentTicketId() == 101; }));
        QVERIFY(requestsDone());

        form()->onLeaveTicketComments();
        TicketCreator* creator = Globals::instance().ticketCreator();
        QVERIFY(waitFor([this, creator] { return shownPage() == ui().ticketsListPage && creator->isVisible(); }));
        QVERIFY(requestsDone());
        click(creator->nameEdit());
        QVERIFY(waitFor([creator] { return creator->manageButton()->isEnabled(); }));
        // The offers that opened on the press go first.
        press(Evdev::Esc);
        QVERIFY(waitFor([creator] { return !creator->nameEdit()->isPopupVisible(); }));
        click(creator->manageButton());
        QVERIFY(waitFor([this] { return shownPage() == ui().manageCategoriesPage; }));
        press(Evdev::Esc);
        press(Evdev::Esc);
        QVERIFY(waitFor([this] { return shownPage() == ui().ticketsListPage; }));
        QCOMPARE(form()->currentTicketId(), -1);
    }

    // After any of the page's dialogs (it takes the keyboard and deletes itself) the page goes
    // back on a double Escape as it does when it has just shown.
    void categoriesPageWayBackAfterDialogs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("ending");
        QTest::newRow("tag added") << "add" << "save";
        QTest::newRow("tag renamed") << "edit" << "save";
        QTest::newRow("tag deleted") << "delete" << "yes";
        QTest::newRow("deletion declined") << "delete" << "no";
        QTest::newRow("adding left with Escape") << "add" << "escape";
        QTest::newRow("editing left by a press beside it") << "edit" << "outside";
    }
    void categoriesPageWayBackAfterDialogs()
    {
        QFETCH(QString, kind);
        QFETCH(QString, ending);
        QVERIFY(settled());
        QVERIFY(enteredTicket(101));
        openPage();
        QVERIFY(waitFor([this] { return page()->isVisible() && page()->isAncestorOf(QApplication::focusWidget()); }));
        // The page's place once the form has laid it out where the discussion was.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const auto pointOf = [this](const QString& name, bool onCheck) {
            const QRect rect = page()->ui().tableView->visualRect(cellOf(name));
            const QPoint point = onCheck ? ManageCategoriesDelegate::checkSquare(rect).center()
                                         : QPoint(rect.right() - UiMetrics::size(60), rect.center().y());
            return page()->ui().tableView->viewport()->mapToGlobal(point);
        };
        QPointer<QWidget> dialog;
        if (kind == "add") {
            click(page()->ui().addnew);
            QVERIFY(waitFor([&] { return (dialog = ManageCategories::addDialog()) != nullptr; }));
        } else if (kind == "edit") {
            m_input.clickAt(pointOf("Backend", false));
            QVERIFY(waitFor([&] { return (dialog = ManageCategories::editDialog()) != nullptr; }));
        } else {
            m_input.clickAt(pointOf("Backend", true));
            QVERIFY(waitFor([this] { return page()->ui().removeselected->isEnabled(); }));
            click(page()->ui().removeselected);
            QVERIFY(waitFor([&] { return (dialog = ManageCategories::deleteConfirm()) != nullptr; }));
        }
        QVERIFY(waitFor([&] { return dialog->isVisible() && dialog->isAncestorOf(QApplication::focusWidget()); }));

        if (ending == "save") {
            auto* edit = static_cast<CategoryDialog*>(dialog.data());
            edit->nameEdit()->setText(kind == "add" ? "Research" : "Server side");
            click(edit->saveButton());
        } else if (ending == "yes") {
            click(static_cast<CategoryDialogConfirm*>(dialog.data())->yesButton());
        } else if (ending == "no") {
            click(static_cast<CategoryDialogConfirm*>(dialog.data())->noButton());
        } else if (ending == "escape") {
            press(Evdev::Esc);
        } else {
            const QWidget* frame = static_cast<CategoryDialog*>(dialog.data())->frame();
            m_input.clickAt(frame->mapToGlobal(QPoint(frame->width() / 2, frame->height() + UiMetrics::size(40))));
        }
        QVERIFY(waitFor([&] {
            WindowHarness::flushDeletes();
            return dialog.isNull();
        }));
        QVERIFY(requestsDone());
        if (ending == "save" || ending == "yes")
            QVERIFY(form()->categoryNames() != (QStringList{"Design", "Copy & text", "Backend"}));
        QCOMPARE(shownPage(), ui().manageCategoriesPage);

        press(Evdev::Esc);
        press(Evdev::Esc);
        QVERIFY(waitFor([this] { return shownPage() == ui().ticketCommentsPage && form()->currentTicketId() == 101; }));
        QVERIFY(requestsDone());
    }

    // Closing the window (signing out, quitting) while a ticket's name field has the keyboard:
    // the discussion's and the creator's.
    void closeWithANameFieldFocused()
    {
        QVERIFY(settled());
        QVERIFY(enteredTicket(101));
        click(ui().ticketNameLabel);
        QVERIFY(waitFor([this] { return ui().ticketNameLabel->hasFocus(); }));
        m_harness.close();
        QVERIFY(!m_harness.window());

        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(settled());
        TicketCreator* creator = Globals::instance().ticketCreator();
        QVERIFY(waitFor([creator] { return creator->isVisible(); }));
        click(creator->nameEdit());
        QVERIFY(waitFor([creator] { return creator->nameEdit()->hasFocus(); }));
        m_harness.close();
        QVERIFY(!m_harness.window());
    }

    // A name saved by another client, of any length, shows whole in the header; clicked into and
    // left it is not sent, and shows from its start again; an edit sends the edited name whole.
    // Characters only replaced say nothing of the limit; the name may grow by one character past
    // what the service took, and typing that meets that is said under the field.
    void longNameKeptWhole_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("95") << 95;
        QTest::newRow("200") << 200;
        QTest::newRow("120000") << 120000;
    }
    void longNameKeptWhole()
    {
        QFETCH(int, length);
        const QString name = tovi::test::ticketName(length);
        m_harness.close();
        bool patched = false;
        m_service.control("PATCH", "/tickets/101", QJsonDocument(QJsonObject{{"name", name}}), {}, &patched);
        QVERIFY(patched);
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(settled());
        QVERIFY(waitFor([&name] {
            const Ticket* ticket = Globals::instance().ticket(101);
            return ticket && ticket->name() == name;
        }));
        QVERIFY(requestsDone());
        QVERIFY(enteredTicket(101));
        TicketNameEditCompleter* field = ui().ticketNameLabel;
        QCOMPARE(field->text(), name);
        QVERIFY(!field->isTextChanged());
        m_service.clearRequests();
        const QString path = QStringLiteral("/v2/issues/101");

        // In, and out into the discussion (beside its rows: a picture would open its viewer).
        click(field);
        QVERIFY(waitFor([field] { return field->hasFocus(); }));
        QWidget* list = ui().commentsView->viewport();
        m_input.clickAt(list->mapToGlobal(QPoint(UiMetrics::size(4), list->height() / 2)));
        QVERIFY(waitFor([field] { return !field->hasFocus(); }));
        QVERIFY(requestsDone());
        QCOMPARE(m_service.requests(path, "PUT").size(), 0);
        QCOMPARE(field->text(), name);
        QCOMPARE(field->cursorPosition(), 0);

        // An edit at its end: the edited name goes whole. The header may have gone up with the
        // list.
        ui().commentsView->scrollToTop();
        QVERIFY(waitFor([this] { return ui().commentsControlBarWidget->y() >= 0; }));
        click(field);
        QVERIFY(waitFor([field] { return field->hasFocus(); }));
        constexpr int kEvdevEnd = 107;
        press(kEvdevEnd);
        QVERIFY(waitFor([field, length] { return field->cursorPosition() == length; }));
        for (int i = 0; i < 3; ++i)
            press(Evdev::Backspace);
        QVERIFY(m_input.type("xyz"));
        m_input.sync();
        QString edited = name.chopped(3) + QStringLiteral("xyz");
        QVERIFY(waitFor([field, &edited] { return field->text() == edited; }));
        QVERIFY(!field->limitNotice());
        QVERIFY(m_input.type("!"));
        m_input.sync();
        edited += QStringLiteral("!");
        QVERIFY(waitFor([field, &edited] { return field->text() == edited; }));
        QVERIFY(field->limitNotice());
        QCOMPARE(field->limitNotice()->text(), QStringLiteral("The name is at its limit of %1 characters.").arg(length + 1));
        QVERIFY(!tovi::test::savePicture(m_harness.window(), QStringLiteral("discussion-name-limit-%1").arg(length))
                     .isNull());
        press(Evdev::Enter);
        QVERIFY(waitFor([this, &path] { return m_service.requests(path, "PUT").size() == 1; }));
        QVERIFY(requestsDone());
        QCOMPARE(m_service.requests(path, "PUT").constFirst().value("json").toObject().value("name").toString(), edited);
        QVERIFY(waitFor([field, &edited] { return field->savedText() == edited && field->text() == edited; }));
        QCOMPARE(Globals::instance().ticket(101)->name(), edited);
        QCOMPARE(m_service.requests(path, "PUT").size(), 1);
    }

    // The discussion's tag offers hang under editTags, below the header bar, as wide as their
    // columns, whatever place the completer chose; no add-tag button while they show.
    void offersUnderTheHeader()
    {
        QVERIFY(settled());
        // "Discussion showcase" has no tag: its empty name field offers the project's one tag.
        form()->setCurrentProjectInGui(12);
        QVERIFY(waitFor([] { return Globals::instance().ticket(104) != nullptr; }));
        QVERIFY(requestsDone());
        QVERIFY(enteredTicket(104));
        TicketNameEditCompleter* name = ui().ticketNameLabel;
        click(name);
        QVERIFY(waitFor([name] { return name->hasFocus(); }));
        m_input.chord({Evdev::LeftCtrl, Evdev::A});
        press(Evdev::Backspace);
        QVERIFY(waitFor([name] { return name->text().isEmpty(); }));
        click(name);
        QVERIFY(waitFor([name] { return name->isPopupVisible(); }));
        TicketCategoryTableView* popup = name->popupView();
        QWidget* bar = ui().commentsControlBarWidget;
        const QRect tags = ui().editTags->geometry();
        const QPoint under = bar->mapToGlobal(QPoint(tags.left(), tags.top() + tags.height() + UiMetrics::size(8)));
        QVERIFY(waitFor([popup, under] { return popup->pos() == under; }, 3000));
        QCOMPARE(popup->model()->columnCount(), 1);
        QCOMPARE(popup->width(), TicketCategoryComboBoxDelegate::cellWidth());
        // No add-tag button while offers show.
        QVERIFY(!ui().addTag->isVisible());
        QTest::qWait(100);
        const QRect area = QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size()).united(popup->geometry());
        QVERIFY(bar->screen()
                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(QStringLiteral(TOVI_BINARY_DIR "/discussion-tag-offers.png")));
        press(Evdev::Esc);
        QVERIFY(waitFor([name] { return !name->isPopupVisible(); }));
    }

    // A tag picked from the offers puts its name into the field for a moment; the ticket's news
    // arriving in that moment (a quick reply to the tag's change) show the ticket's name again
    // and never take the tag's name for a name being typed, nor send it as one.
    void pickedTagIsNoTypedName()
    {
        QVERIFY(settled());
        form()->setCurrentProjectInGui(12);
        QVERIFY(waitFor([] { return Globals::instance().ticket(104) != nullptr; }));
        QVERIFY(requestsDone());
        QVERIFY(waitFor([this] { return form()->categoryProjectId() == 12; }));
        QVERIFY(enteredTicket(104));
        TicketNameEditCompleter* field = ui().ticketNameLabel;
        const QString name = field->text();
        QVERIFY(!name.isEmpty());
        QVERIFY(!field->isTagChosen());
        const QString tag = form()->categoryNames().value(0);
        QVERIFY(!tag.isEmpty());
        m_service.clearRequests();
        click(field);
        QVERIFY(waitFor([field] { return field->hasFocus(); }));
        // The completer's pick, and at once the ticket entered again, as its reply does.
        emit field->gridCompleter()->activated(tag);
        QCOMPARE(field->text(), tag);
        QVERIFY(field->isTagChosen());
        QVERIFY(!field->isTextChanged());
        form()->onEnterTicketComments(104);
        QCOMPARE(field->text(), name);
        QTest::qWait(120);
        QCOMPARE(field->text(), name);
        QVERIFY(requestsDone());
        QVERIFY(waitFor([this, &tag] { return ui().tag->isVisible() && ui().tag->text() == tag; }));
        QCOMPARE(field->text(), name);
        QVERIFY(!tovi::test::savePicture(m_harness.window(), QStringLiteral("discussion-tag-picked")).isNull());

        // A new tag's name typed and added: the same.
        click(ui().tag);
        QVERIFY(waitFor([this] { return !ui().tag->isVisible(); }));
        QVERIFY(requestsDone());
        QVERIFY(waitFor([field, &name] { return field->text() == name && !field->isTagChosen(); }));
        click(field);
        QVERIFY(waitFor([field] { return field->hasFocus(); }));
        m_input.chord({Evdev::LeftCtrl, Evdev::A});
        const QString fresh = QStringLiteral("Launch blockers");
        QVERIFY(m_input.type(fresh));
        m_input.sync();
        QVERIFY(waitFor([field, &fresh] { return field->text() == fresh; }));
        QVERIFY(waitFor([this] { return ui().addTag->isVisible(); }));
        click(ui().addTag);
        QVERIFY(waitFor([this] { return !m_service.requests("/v2/categories", "POST").isEmpty(); }));
        form()->onEnterTicketComments(104);
        QCOMPARE(field->text(), name);
        QVERIFY(waitFor([this, &fresh] { return ui().tag->isVisible() && ui().tag->text() == fresh; }));
        QVERIFY(requestsDone());
        QCOMPARE(field->text(), name);
        for (const QJsonValue& put : requests("/v2/issues/104", "PUT"))
            QVERIFY2(!bodyOf(put).contains("name"), qPrintable(QJsonDocument(bodyOf(put)).toJson()));
    }
};

TOVI_TEST_MAIN(TestTagRequests)
#include "tst_tagrequests.moc"
