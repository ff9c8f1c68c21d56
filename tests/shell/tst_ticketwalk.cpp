#include "FileDialogHand.h"
#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"
#include "X11Probe.h"
#include "XTestInput.h"

#include "api/BaseAPI.h"
#include "api/CommentsAPI.h"
#include "api/TicketsAPI.h"
#include "comments/AttachWidget.h"
#include "comments/CommentEditor.h"
#include "comments/CommentTextEdit.h"
#include "comments/CommentsView.h"
#include "comments/InteractiveViewer.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "entities/Comment.h"
#include "entities/EntityCollection.h"
#include "entities/Project.h"
#include "entities/Ticket.h"
#include "mainform/MainForm.h"
#include "mainform/ProjectsModel.h"
#include "mainform/TagLabel.h"
#include "mainform/TicketCreator.h"
#include "mainform/TicketNameEditCompleter.h"
#include "mainform/TicketsModel.h"
#include "mainform/Ui_MainForm.h"
#include "shell/MainWindow.h"
#include "shell/Ui_MainWindow.h"
#include "widgets/ClickableLabel.h"
#include "widgets/FontelloButton.h"
#include "widgets/ComboBox.h"
#include "widgets/CustomQListView.h"
#include "widgets/DropProperty.h"
#include "widgets/EventFilter.h"
#include "widgets/HoveringListView.h"
#include "widgets/LineEditNote.h"
#include "widgets/UiMetrics.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QPainter>
#include <QTemporaryDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextEdit>
#include <QUrlQuery>

using tovi::test::waitFor;

namespace {

// Demo data: ticket 101 (number 1) of project 11 "Website relaunch", no tag; the project's tags
// "Design", "Backend", "Copy & text" (and a suggested one); the demo user owns the company and
// Mira (user 2) is a member.
constexpr int kTicket = 101;
constexpr int kProject = 11;
constexpr int kMira = 2;
constexpr int kSeeded = 24;
// "Mobile app": ticket 103 closed, 104 open.
constexpr int kCreateProject = 12;
constexpr int kClosedTicket = 103;
constexpr int kOpenTicket = 104;

// Evdev codes beyond the shared ones.
constexpr int kKey3 = 4;
constexpr int kKey5 = 6;

} // namespace

// A ticket's day, on a real display under openbox against the local service, with input only
// from the synthetic devices: sign in, open a ticket's discussion, write in it, change every
// property of its header, read another member's comment as it arrives, and create a ticket with
// a picture while the list shows closed ones. Each change is checked where it lands: in the service.
class TestTicketWalk : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};
    XTestInput m_input;

    MainWindow* window() { return m_harness.window(); }
    MainForm* form() { return m_harness.mainForm(); }
    const Ui_MainForm& ui() { return form()->ui(); }
    bool onDiscussion(int ticketId)
    {
        return ui().ticketsStackedWidget->currentWidget() == ui().ticketCommentsPage
               && form()->currentTicketId() == ticketId;
    }

    // The window manager has placed the window where Qt believes it is: clicks land where they
    // are aimed.
    bool settled(QString* why = nullptr)
    {
        const bool done = waitFor([this] {
            QWidget* top = window();
            return top && top->isActiveWindow() && x11probe::isViewable(top->winId())
                   && x11probe::inputFocus() == top->winId()
                   && x11probe::rootGeometry(top->winId()) == QRect(top->mapToGlobal(QPoint(0, 0)), top->size());
        });
        if (!done && why) {
            QWidget* top = window();
            const QRect server = x11probe::rootGeometry(top->winId());
            *why = QStringLiteral("active %1, server %2,%3 %4x%5, Qt %6,%7 %8x%9")
                       .arg(top->isActiveWindow())
                       .arg(server.x()).arg(server.y()).arg(server.width()).arg(server.height())
                       .arg(top->mapToGlobal(QPoint(0, 0)).x()).arg(top->mapToGlobal(QPoint(0, 0)).y())
                       .arg(top->width()).arg(top->height());
            *why += QStringLiteral("; X active window %1, input focus %2, main %3 (viewable %4); shown:")
                        .arg(x11probe::activeWindow()).arg(x11probe::inputFocus()).arg(top->winId())
                        .arg(x11probe::isViewable(top->winId()));
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible())
                    *why += QStringLiteral(" %1/%2 (%3)").arg(widget->metaObject()->className(), widget->objectName())
                                .arg(widget->winId());
            }
        }
        return done;
    }
    void click(QWidget* widget, const QPoint& point) { m_input.clickAt(widget->mapToGlobal(point)); }
    void click(QWidget* widget) { click(widget, widget->rect().center()); }
    void press(std::initializer_list<int> keys)
    {
        m_input.chord(keys);
        m_input.sync();
    }
    // Empties the field and types the text; on failure *why says what went wrong.
    bool typeInto(QLineEdit* field, const QString& text, QString* why = nullptr)
    {
        const QPoint aimed = field->mapToGlobal(field->rect().center());
        const QRect server = x11probe::rootGeometry(field->window()->winId());
        // The keys go out only once the field has had the click's press. A field that has the
        // focus already says nothing by it, and the window manager holds a press on a window
        // until it has seen it while keys go straight to the focus: sent sooner, Ctrl+A and
        // Backspace would come before the press, which then drops the selection. (The release
        // may go to the tag offers the press opens.)
        int pressed = 0;
        EventFilter presses(nullptr, QEvent::MouseButtonPress, [&pressed](QEvent*) {
            ++pressed;
            return false;
        });
        field->installEventFilter(&presses);
        click(field);
        const bool clicked = waitFor([field, &pressed] { return pressed > 0 && field->hasFocus(); });
        field->removeEventFilter(&presses);
        if (!clicked) {
            if (why) {
                *why += QStringLiteral("the click %1 the field; ").arg(pressed > 0 ? "reached" : "never reached");
                QWidget* under = QApplication::widgetAt(aimed);
                *why += QStringLiteral("under the pointer %1 (%2); ").arg(under ? under->objectName() : "none")
                            .arg(under ? under->metaObject()->className() : "");
                const QRect now = x11probe::rootGeometry(field->window()->winId());
                *why += QStringLiteral("no focus; %1; aimed at %2,%3 in a window at %4,%5 %6x%7, now %8,%9 at %10,%11 %12x%13")
                           .arg(focusInfo())
                           .arg(aimed.x()).arg(aimed.y())
                           .arg(server.x()).arg(server.y()).arg(server.width()).arg(server.height())
                           .arg(field->mapToGlobal(field->rect().center()).x()).arg(field->mapToGlobal(field->rect().center()).y())
                           .arg(now.x()).arg(now.y()).arg(now.width()).arg(now.height());
            }
            return false;
        }
        press({Evdev::LeftCtrl, Evdev::A});
        press({Evdev::Backspace});
        if (!m_input.type(text)) {
            if (why)
                *why = QStringLiteral("no key for a character");
            return false;
        }
        m_input.sync();
        const bool typed = waitFor([field, text] { return field->text() == text; }, 5000);
        if (!typed && why)
            *why = QStringLiteral("the field holds \"%1\"").arg(field->text());
        return typed;
    }

    // Every request of the form has ended and gone, and the page has its comments.
    bool idle()
    {
        return waitFor([this] {
            WindowHarness::flushDeletes();
            for (BaseAPI* api : form()->findChildren<BaseAPI*>()) {
                if (api->isBusy() || api->queuedCalls() > 0)
                    return false;
            }
            return !form()->isRefreshPending();
        }, 20000);
    }

    // Requests the service logged, by path and method.
    QList<QJsonObject> requests(const QString& path, const QString& method) { return m_service.requests(path, method); }
    bool waitRequests(const QString& path, const QString& method, int count)
    {
        return waitFor([&] { return requests(path, method).size() >= count; }, 20000);
    }
    // The body the client sent last on this path and method.
    QJsonObject lastBody(const QString& path, const QString& method)
    {
        const QList<QJsonObject> found = requests(path, method);
        return found.isEmpty() ? QJsonObject() : found.last().value("json").toObject();
    }

    // The ticket as the service holds it now.
    QJsonObject serviceTicket(int number)
    {
        QUrlQuery query;
        query.addQueryItem("number", QString::number(number));
        return m_service.api("GET", "/issues/view", {}, query).object().value("issue").toObject();
    }
    QJsonArray serviceComments(int number)
    {
        QUrlQuery query;
        query.addQueryItem("per-page", "1000");
        query.addQueryItem("page", "1");
        query.addQueryItem("number", QString::number(number));
        return m_service.api("GET", "/comments/index", {}, query).object().value("comments").toArray();
    }
    int serviceProjectUnread(int projectId)
    {
        const QJsonDocument reply = m_service.api("GET", "/events/counts-by-project-unread");
        for (const QJsonValue& entry : reply.object().value("counts_by_project").toArray()) {
            if (entry.toObject().value("id_project").toVariant().toInt() == projectId)
                return entry.toObject().value("count").toVariant().toInt();
        }
        return 0;
    }

    QList<int> commentIds()
    {
        QList<int> ids;
        for (int i = 0; i < form()->comments()->count(); ++i)
            ids.append(form()->comments()->idAt(i));
        return ids;
    }
    Ticket* ticket() { return Globals::instance().ticket(kTicket); }

    QModelIndex projectRow(int projectId)
    {
        QAbstractItemModel* model = ui().projectsListView->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            auto* project = index.data(ProjectsModel::ProjectRole).value<Project*>();
            if (project && project->id() == projectId)
                return index;
        }
        return QModelIndex();
    }
    QModelIndex ticketRow(int ticketId)
    {
        TicketsModel* model = form()->ticketsModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row);
            auto* entry = index.data(Qt::UserRole).value<Ticket*>();
            if (entry && entry->id() == ticketId)
                return index;
        }
        return QModelIndex();
    }

    // The visible top-level widget of this class, other than the main window.
    template <class T>
    T* shownPopup()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget != window() && widget->isVisible()) {
                if (auto* found = qobject_cast<T*>(widget))
                    return found;
            }
        }
        return nullptr;
    }

    // Where the keys go now, for failure messages.
    static QString focusInfo()
    {
        QWidget* focus = QApplication::focusWidget();
        QWidget* active = QApplication::activeWindow();
        return QStringLiteral("focus %1 (%2), active window %3, popup %4")
            .arg(focus ? focus->objectName() : QStringLiteral("none"))
            .arg(focus ? QString::fromLatin1(focus->metaObject()->className()) : QString())
            .arg(active ? QString::fromLatin1(active->metaObject()->className()) : QStringLiteral("none"))
            .arg(QApplication::activePopupWidget() ? QString::fromLatin1(QApplication::activePopupWidget()->metaObject()->className())
                                                   : QStringLiteral("none"));
    }

    // The header rides on the discussion's first row: the wheel brings it into view, as a user
    // would scroll up to it.
    bool scrollDiscussionToTop()
    {
        QAbstractItemView* view = ui().commentsView;
        QScrollBar* bar = view->verticalScrollBar();
        for (int step = 0; step < 200 && bar->value() > 0; ++step) {
            const int before = bar->value();
            m_input.moveTo(view->viewport()->mapToGlobal(view->viewport()->rect().center()));
            m_input.click(4);
            m_input.sync();
            waitFor([bar, before] { return bar->value() != before; }, 3000);
        }
        QWidget* header = ui().commentsControlBarWidget;
        return waitFor([bar, header, view] {
            return bar->value() == 0 && header->isVisible()
                   && view->viewport()->rect().contains(view->viewport()->mapFrom(header->parentWidget(), header->geometry().center()));
        });
    }

    bool shot(QWidget* widget, const QString& name) { return WindowHarness::shot(widget, "ticketwalk-" + name); }
    // What the screen shows of a widget (a popup as it is composed on the desktop, without a
    // compositing manager).
    bool screenShot(QWidget* widget, const QString& name)
    {
        if (!QTest::qWaitForWindowExposed(widget->window()))
            return false;
        // The exposure's paint first.
        QCoreApplication::processEvents();
        widget->window()->repaint();
        const QRect area(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        return widget->screen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(QStringLiteral(TOVI_BINARY_DIR "/ticketwalk-%1.png").arg(name));
    }
    bool headerShot(const QString& name) { return shot(ui().commentsControlBarWidget, "header-" + name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_input.isOpen());
        QVERIFY2(m_harness.start(5000), qPrintable(m_harness.errorString()));
        QVERIFY(m_harness.reset(true));
        bool ok = false;
        m_service.control("POST", "/seed-comments",
                          QJsonDocument(QJsonObject{{"id_issue", kTicket}, {"count", kSeeded}}), {}, &ok);
        QVERIFY(ok);
    }

    void cleanup() { tovi::test::printLogTailIfFailed(); }
    void cleanupTestCase() { m_harness.stop(); }

    // Signed in with the stored token: the window shown again after the sign-in keeps the
    // keyboard under openbox (its hints change in place). The typed sign-in is the main road's.
    void signIn()
    {
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QString why;
        QVERIFY2(settled(&why), qPrintable(why));
        QVERIFY(waitFor([this] { return form()->currentProjectId() == kProject; }));
        QVERIFY(waitFor([this] { return ticketRow(kTicket).isValid(); }));
        QVERIFY(idle());
    }

    // A click on the ticket's card opens its discussion: the seeded comments, in order.
    void clickTicketShowsDiscussion()
    {
        HoveringListView* view = ui().ticketsListView;
        const QModelIndex row = ticketRow(kTicket);
        view->scrollTo(row);
        QVERIFY(waitFor([view] { return !view->isScrolling(); }));
        const QRect card = view->visualRect(row);
        QVERIFY(view->viewport()->rect().contains(card.center()));
        click(view->viewport(), QPoint(card.center().x(), card.top() + UiMetrics::size(30)));
        QVERIFY(waitFor([this] { return onDiscussion(kTicket); }));
        QVERIFY(waitFor([this] { return !form()->commentsApi()->isBusy() && form()->comments()->count() == kSeeded; }));
        QVERIFY(idle());
        QList<int> seeded;
        for (const QJsonValue& comment : serviceComments(1))
            seeded.append(comment.toObject().value("id").toInt());
        QCOMPARE(seeded.size(), kSeeded);
        QCOMPARE(commentIds(), seeded);
        QCOMPARE(ui().number->text(), QString("1"));
        QCOMPARE(ui().ticketNameLabel->text(), ticket()->name());
        QCOMPARE(ui().commentEditor->ticketId(), kTicket);
        QVERIFY(shot(window(), "discussion"));
        QVERIFY(headerShot("entered"));
    }

    // Typed into the composer and sent with the send key: the service has it, the page shows it
    // once, at the end.
    void commentWithTheSendKey()
    {
        CommentTextEdit* edit = ui().commentEditor->textEdit();
        click(edit);
        QVERIFY(waitFor([edit] { return edit->hasFocus(); }));
        const QString text = QStringLiteral("Walked through the layout, looks right.");
        QVERIFY(m_input.type(text));
        m_input.sync();
        QVERIFY(waitFor([edit, text] { return edit->toPlainText() == text; }));
        m_service.clearRequests();
        const QKeySequence sendKey = Globals::instance().settings()->sendCommentKeySequence();
        if (sendKey == QKeySequence(QStringLiteral("Ctrl+Return")) || sendKey == QKeySequence(QStringLiteral("Ctrl+Enter")))
            press({Evdev::LeftCtrl, Evdev::Enter});
        else
            press({Evdev::Enter});
        QVERIFY2(waitRequests("/v2/comments/create", "POST", 1), qPrintable(sendKey.toString()));
        const QJsonObject posted = requests("/v2/comments/create", "POST").first();
        QCOMPARE(posted.value("query").toObject().value("id_issue").toString(), QString::number(kTicket));
        QVERIFY(posted.value("json").toObject().value("text").toString().contains(text));
        const QJsonArray stored = serviceComments(1);
        QCOMPARE(stored.size(), kSeeded + 1);
        const int id = stored.last().toObject().value("id").toInt();
        QVERIFY(stored.last().toObject().value("text").toString().contains(text));
        QVERIFY(waitFor([this, id] { return commentIds().contains(id); }));
        QVERIFY(idle());
        QCOMPARE(commentIds().count(id), 1);
        QCOMPARE(commentIds().last(), id);
        QCOMPARE(requests("/v2/comments/create", "POST").size(), 1);
        QVERIFY(waitFor([edit] { return edit->toPlainText().isEmpty(); }));
        QVERIFY(shot(window(), "commented"));
    }

    // Alt+3 on the page sets level 3; the priority list opens on a click, takes Alt+5 and, opened
    // again, a click on a row.
    void priority()
    {
        // The composer has the focus after entering, as it had when the comment went: Alt+3 is
        // the page's key all the same, and types nothing.
        QVERIFY(scrollDiscussionToTop());
        CommentTextEdit* composer = ui().commentEditor->textEdit();
        QVERIFY(composer->hasFocus());
        m_service.clearRequests();
        press({Evdev::LeftAlt, kKey3});
        QVERIFY2(waitRequests("/v2/issues/priority", "PUT", 1),
                 qPrintable(focusInfo() + ", composer holds: " + composer->toPlainText()));
        QCOMPARE(lastBody("/v2/issues/priority", "PUT").value("priority_weight").toInt(), 24);
        QVERIFY(waitFor([this] { return form()->priorityRow() == 5 && ticket()->priorityLevel() == 3; }));
        QVERIFY(idle());
        QCOMPARE(serviceTicket(1).value("priority_weight").toInt(), 24);
        QVERIFY(onDiscussion(kTicket));
        QCOMPARE(composer->toPlainText(), QString());
        QVERIFY(scrollDiscussionToTop());
        QVERIFY(headerShot("priority-3"));

        click(ui().priorityLabel);
        DropProperty* list = nullptr;
        QVERIFY(waitFor([this, &list] { return (list = shownPopup<DropProperty>()) != nullptr; }));
        QVERIFY(list->windowFlags() & Qt::Popup);
        QCOMPARE(list->currentIndex(), 5);
        QVERIFY(waitFor([list] { return list->isActiveWindow() || QApplication::activePopupWidget() == list; }));
        QVERIFY(screenShot(list, "priority-list"));
        press({Evdev::LeftAlt, kKey5});
        QVERIFY(waitRequests("/v2/issues/priority", "PUT", 2));
        QCOMPARE(lastBody("/v2/issues/priority", "PUT").value("priority_weight").toInt(), 26);
        QVERIFY(waitFor([this] { return !shownPopup<DropProperty>(); }));
        QVERIFY(waitFor([this] { return form()->priorityRow() == 3 && ticket()->priorityLevel() == 5; }));
        QVERIFY(idle());
        QVERIFY(waitFor([this] { return onDiscussion(kTicket); }));
        QCOMPARE(serviceTicket(1).value("priority_weight").toInt(), 26);
        QVERIFY(scrollDiscussionToTop());
        QVERIFY(headerShot("priority-5"));

        // Level 7 is the list's second row.
        click(ui().priorityLabel);
        QVERIFY(waitFor([this, &list] { return (list = shownPopup<DropProperty>()) != nullptr; }));
        QCOMPARE(list->currentIndex(), 3);
        QAbstractItemView* rows = list->view();
        const QModelIndex seven = rows->model()->index(1, 0);
        click(rows->viewport(), rows->visualRect(seven).center());
        QVERIFY(waitRequests("/v2/issues/priority", "PUT", 3));
        QCOMPARE(lastBody("/v2/issues/priority", "PUT").value("priority_weight").toInt(), 28);
        QVERIFY(waitFor([this] { return !shownPopup<DropProperty>(); }));
        QVERIFY(waitFor([this] { return form()->priorityRow() == 1 && ticket()->priorityLevel() == 7; }));
        QVERIFY(idle());
        QVERIFY(waitFor([this] { return onDiscussion(kTicket); }));
        QCOMPARE(serviceTicket(1).value("priority_weight").toInt(), 28);
        QVERIFY(scrollDiscussionToTop());
        QVERIFY(headerShot("priority-7"));
    }

    void starAndBug()
    {
        QVERIFY(scrollDiscussionToTop());
        const bool starred = serviceTicket(1).value("is_starred").toBool();
        m_service.clearRequests();
        click(ui().star);
        QVERIFY(waitRequests("/v2/issues/starred", "PUT", 1));
        QCOMPARE(lastBody("/v2/issues/starred", "PUT").value("is_starred").toBool(), !starred);
        QVERIFY(idle());
        QVERIFY(waitFor([this] { return onDiscussion(kTicket); }));
        QCOMPARE(serviceTicket(1).value("is_starred").toBool(), !starred);
        QVERIFY(waitFor([this, starred] { return ui().star->text() == QString(QChar(!starred ? 0xE811 : 0xE814)); }));
        QVERIFY(scrollDiscussionToTop());
        QVERIFY(headerShot("star"));

        const bool bug = serviceTicket(1).value("is_bug").toBool();
        const QImage before = ui().bug->pixmap(Qt::ReturnByValue).toImage();
        const QString path = QStringLiteral("/v2/issues/%1").arg(kTicket);
        click(ui().bug);
        QVERIFY(waitRequests(path, "PUT", 1));
        QVERIFY(idle());
        QVERIFY(waitFor([this] { return onDiscussion(kTicket); }));
        QCOMPARE(serviceTicket(1).value("is_bug").toBool(), !bug);
        QVERIFY(waitFor([this, before] { return ui().bug->pixmap(Qt::ReturnByValue).toImage() != before; }));
        QCOMPARE(ticket()->isBug(), !bug);
        QVERIFY(scrollDiscussionToTop());
        QVERIFY(headerShot("bug"));
    }

    // The chip clicked away, a tag from the name field's completer, and a new tag made from the
    // typed text with the add button. The ticket starts with the tag "Design".
    void tags()
    {
        const QString path = QStringLiteral("/v2/issues/%1").arg(kTicket);
        const QString name = ticket()->name();
        TicketNameEditCompleter* field = ui().ticketNameLabel;
        TagLabel* chip = ui().tag;
        m_service.clearRequests();
        int puts = 0;
        // Every change ends with the page showing the ticket again, its name in the field, and
        // the service's name unchanged: a tag never renames the ticket.
        QString state;
        const auto settledOn = [&](const QString& tag) {
            const bool done = waitFor([&] {
                return chip->isVisible() == !tag.isEmpty() && (tag.isEmpty() || chip->text() == tag);
            }) && idle() && waitFor([&] { return onDiscussion(kTicket) && field->text() == name; })
                   && serviceTicket(1).value("name").toString() == name && scrollDiscussionToTop();
            state = QStringLiteral("chip shown %1 \"%2\", ticket %3, field \"%4\", service name \"%5\", %6")
                        .arg(chip->isVisible()).arg(chip->text()).arg(form()->currentTicketId()).arg(field->text())
                        .arg(serviceTicket(1).value("name").toString()).arg(focusInfo());
            return done;
        };

        // The chip's click takes the tag away.
        QVERIFY(scrollDiscussionToTop());
        QVERIFY(chip->isVisible());
        QCOMPARE(chip->text(), QString("Design"));
        click(chip);
        QVERIFY(waitRequests(path, "PUT", ++puts));
        QCOMPARE(lastBody(path, "PUT").value("id_category").toVariant().toInt(), 0);
        QVERIFY2(settledOn(QString()), qPrintable(state));
        QVERIFY(serviceTicket(1).value("id_category").isNull());
        QVERIFY(headerShot("tag-removed"));

        // Typed letters offer the tags that start with them; the arrow and Enter pick one.
        QString why;
        QVERIFY2(typeInto(field, "Ba", &why), qPrintable(why));
        QVERIFY(waitFor([field] { return field->isPopupVisible(); }));
        QAbstractItemView* popup = field->completer()->popup();
        QVERIFY(popup->windowFlags() & Qt::Popup);
        QVERIFY(waitFor([popup] {
            return popup->model()->rowCount() == 1 && popup->model()->index(0, 0).data().toString() == "Backend";
        }));
        QVERIFY2(ui().editTags->isVisible(), qPrintable(focusInfo()));
        QTest::qWait(0);
        QVERIFY(screenShot(popup, "completer"));
        QVERIFY(shot(window(), "completer-window"));
        press({Evdev::Down});
        QVERIFY(waitFor([popup] { return popup->currentIndex().isValid(); }, 3000));
        press({Evdev::Enter});
        QVERIFY(waitRequests(path, "PUT", ++puts));
        QCOMPARE(lastBody(path, "PUT").value("id_category").toVariant().toInt(), 2);
        QVERIFY2(settledOn("Backend"), qPrintable(state));
        QCOMPARE(serviceTicket(1).value("id_category").toInt(), 2);
        QVERIFY(headerShot("tag-backend"));

        // Away again, and a name no tag has: the add button makes it and files the ticket under it.
        click(chip);
        QVERIFY(waitRequests(path, "PUT", ++puts));
        QVERIFY2(settledOn(QString()), qPrintable(state));
        const QString fresh = QStringLiteral("Launch blockers");
        QVERIFY2(typeInto(field, fresh, &why), qPrintable(why));
        QVERIFY(waitFor([this] { return ui().addTag->isVisible(); }));
        QVERIFY(headerShot("tag-typed"));
        click(ui().addTag);
        QVERIFY(waitRequests("/v2/categories", "POST", 1));
        const QJsonObject created = lastBody("/v2/categories", "POST");
        QCOMPARE(created.value("name").toString(), fresh);
        QCOMPARE(created.value("id_project").toVariant().toInt(), kProject);
        QVERIFY(waitRequests(path, "PUT", ++puts));
        const int freshId = lastBody(path, "PUT").value("id_category").toVariant().toInt();
        QVERIFY(freshId > 0);
        QVERIFY2(settledOn(fresh), qPrintable(state));
        QCOMPARE(serviceTicket(1).value("id_category").toInt(), freshId);
        QVERIFY(form()->categoryNames().contains(fresh));
        for (const QJsonObject& request : requests(path, "PUT"))
            QVERIFY2(!request.value("json").toObject().contains("name"), qPrintable(request.value("body").toString()));
        QCOMPARE(requests(path, "PUT").size(), puts);
        QVERIFY(headerShot("tag-new"));
        QVERIFY(shot(window(), "header-changed"));
    }

    // Mira comments: the comment shows once at the end, and the ticket's and project's unread
    // counts come to what the service counts.
    void anotherMembersComment()
    {
        const int before = form()->comments()->count();
        m_service.clearRequests();
        const int id = m_service.postCommentAs(kMira, kTicket, QStringLiteral("<div>Mira was here.</div>"));
        QVERIFY(id > 0);
        QVERIFY(waitFor([this, id] { return commentIds().contains(id); }, 20000));
        QVERIFY(waitRequests("/v2/issues/with-unread-events", "GET", 1));
        QVERIFY(idle());
        QCOMPARE(commentIds().count(id), 1);
        QCOMPARE(commentIds().last(), id);
        QCOMPARE(form()->comments()->count(), before + 1);
        QVERIFY(waitFor([this] {
            if (!idle())
                return false;
            const int ticketUnread = serviceTicket(1).value("unread_events").toInt();
            const int projectUnread = serviceProjectUnread(kProject);
            return ticket() && ticket()->unreadEvents() == ticketUnread
                   && projectRow(kProject).data(ProjectsModel::UnreadCountRole).toInt() == projectUnread;
        }, 20000));
        QVERIFY(ticket()->unreadEvents() >= 0);
        QVERIFY(onDiscussion(kTicket));
        QVERIFY(shot(window(), "live-comment"));
    }

    // With closed tickets listed, a new ticket with a picture attached: the service has the
    // upload and the ticket with its first comment holding it, and its discussion opens.
    void createWhileClosedListed()
    {
        // Back to the list, where the filters are: Escape twice.
        press({Evdev::Esc});
        press({Evdev::Esc});
        auto* status = form()->findChild<QLabel*>("commentEditorStatusFrame");
        QVERIFY2(waitFor([this] { return ui().ticketsStackedWidget->currentWidget() == ui().ticketsListPage; }),
                 qPrintable(focusInfo() + QStringLiteral(", status line shown %1: %2").arg(status->isVisible())
                     .arg(status->findChild<QLabel*>() ? status->findChild<QLabel*>()->text() : QString())));
        QVERIFY(idle());

        // In "Mobile app", whose next number no other ticket of the company has (the service
        // finds a discussion by the ticket's number).
        const QModelIndex mobile = projectRow(kCreateProject);
        QVERIFY(mobile.isValid());
        HoveringListView* projects = ui().projectsListView;
        click(projects->viewport(), projects->visualRect(mobile).center());
        QVERIFY(waitFor([this] { return form()->currentProjectId() == kCreateProject; }));
        QVERIFY(idle());

        ComboBox* filter = ui().ticketFilter;
        click(filter);
        QListView* rows = filter->drop()->view();
        QVERIFY(waitFor([filter] { return filter->drop()->isVisible(); }));
        QVERIFY(waitFor([rows] { return rows->model()->rowCount() == 3; }));
        QCOMPARE(rows->model()->index(2, 0).data().toString(), QString("Closed"));
        QVERIFY(screenShot(filter->drop(), "filter-list"));
        click(rows->viewport(), rows->visualRect(rows->model()->index(2, 0)).center());
        QVERIFY(waitFor([filter] { return filter->currentIndex() == 2; }));
        QVERIFY(idle());
        // Only the closed ticket of the project is listed.
        QVERIFY(waitFor([this] {
            return !form()->ticketsApi()->isBusy() && ticketRow(kClosedTicket).isValid() && !ticketRow(kOpenTicket).isValid();
        }));
        QVERIFY(shot(window(), "closed-listed"));

        TicketCreator* creator = Globals::instance().ticketCreator();
        QVERIFY(creator);
        // The form is not offered above the list yet: shown apart, filled in with the keys.
        if (!creator->isVisible())
            creator->showStandalone();
        creator->raise();
        QVERIFY(waitFor([creator] { return creator->isVisible(); }));
        QCOMPARE(creator->projectId(), kCreateProject);
        const QString subject = QStringLiteral("Footer links broken");
        const QString text = QStringLiteral("The footer links lead nowhere.");
        QString why;
        QVERIFY2(typeInto(creator->nameEdit(), subject, &why), qPrintable(why));
        if (creator->nameEdit()->isPopupVisible())
            press({Evdev::Esc});
        QTextEdit* description = creator->descriptionEdit();
        click(description);
        QVERIFY(waitFor([description] { return description->hasFocus(); }));
        QVERIFY(m_input.type(text));
        m_input.sync();
        QVERIFY(waitFor([description, text] { return description->toPlainText().contains(text); }));

        // A picture through the attach button and Qt's own file dialog, from a folder of its own.
        QTemporaryDir pictureDir(QDir::tempPath() + QStringLiteral("/walk-XXXXXX"));
        QVERIFY(pictureDir.isValid());
        const QString picture = pictureDir.filePath(QStringLiteral("attachment.png"));
        {
            QImage image(320, 180, QImage::Format_RGB32);
            image.fill(QColor(0x34, 0x76, 0xd4));
            QPainter painter(&image);
            painter.fillRect(40, 40, 240, 100, QColor(0xc4, 0x45, 0x12));
            painter.end();
            QVERIFY(image.save(picture));
        }
        m_service.clearRequests();
        QString dialogLog;
        QVERIFY2(FileDialogHand::choose(m_input, creator->attachButton(), picture, &dialogLog,
                                        [this](QFileDialog* dialog) { QVERIFY(screenShot(dialog, "file-dialog")); }),
                 qPrintable(dialogLog));
        QVERIFY(waitRequests("/v2/comments/create-attachments", "POST", 1));
        QVERIFY(waitFor([creator] { return !creator->isUploading(); }, 20000));
        QCOMPARE(requests("/v2/comments/create-attachments", "POST").size(), 1);
        QVERIFY(waitFor([creator] { return creator->sendButton()->isEnabled(); }));
        // The picture's preview comes after the upload, downloaded from the service, and makes
        // the form taller, moving Create down: it is aimed at once the preview stands whole in
        // the text.
        CommentTextEdit* edit = creator->textEdit();
        QVERIFY(waitFor([edit] {
            const QList<AttachWidget*> attached = edit->attachWidgets();
            const QRect shown(edit->viewport()->mapToGlobal(QPoint()), edit->viewport()->size());
            return attached.size() == 1 && attached.first()->viewer() && attached.first()->viewer()->isVisible()
                   && attached.first()->height() >= attached.first()->minimumHeight()
                   && shown.contains(QRect(attached.first()->mapToGlobal(QPoint()), attached.first()->size()));
        }));
        QVERIFY(shot(creator, "creator-filled"));
        m_service.clearRequests();
        QPushButton* send = creator->sendButton();
        const QPoint aimed = send->mapToGlobal(send->rect().center());
        const QRect serverBefore = x11probe::rootGeometry(creator->window()->winId());
        const QRect qtBefore(creator->window()->mapToGlobal(QPoint()), creator->window()->size());
        int sendPresses = 0;
        EventFilter sendPress(nullptr, QEvent::MouseButtonPress, [&sendPresses](QEvent*) {
            ++sendPresses;
            return false;
        });
        send->installEventFilter(&sendPress);
        click(send);
        const bool posted = waitRequests("/v2/issues", "POST", 1);
        send->removeEventFilter(&sendPress);
        QWidget* under = QApplication::widgetAt(aimed);
        QVERIFY2(posted, qPrintable(QStringLiteral("presses on Create %1, aimed at %2,%3 (now %4,%5), under it %6/%7; "
                                                  "window on the server %8,%9 %10x%11, Qt %12,%13 %14x%15; status \"%16\"; %17")
                                        .arg(sendPresses).arg(aimed.x()).arg(aimed.y())
                                        .arg(send->mapToGlobal(send->rect().center()).x())
                                        .arg(send->mapToGlobal(send->rect().center()).y())
                                        .arg(under ? under->metaObject()->className() : "none", under ? under->objectName() : QString())
                                        .arg(serverBefore.x()).arg(serverBefore.y()).arg(serverBefore.width()).arg(serverBefore.height())
                                        .arg(qtBefore.x()).arg(qtBefore.y()).arg(qtBefore.width()).arg(qtBefore.height())
                                        .arg(creator->findChild<QLabel*>(QStringLiteral("ticketCreatorStatusLabel"))->text())
                                        .arg(focusInfo())));
        const QJsonObject body = lastBody("/v2/issues", "POST");
        QCOMPARE(body.value("name").toString(), subject);
        QCOMPARE(body.value("id_project").toVariant().toInt(), kCreateProject);
        QVERIFY(body.value("comment").toObject().value("text").toString().contains(text));
        // The picture goes inside the first comment, by its upload's id.
        QVERIFY2(body.value("comment").toObject().value("text").toString().contains("data-id"),
                 qPrintable(body.value("comment").toObject().value("text").toString()));

        // The service numbers it next in its project.
        int number = -1;
        int createdId = -1;
        QString storedDescription;
        QVERIFY(waitFor([this, &number, &createdId, &storedDescription, subject] {
            QUrlQuery query;
            query.addQueryItem("per-page", "100");
            query.addQueryItem("filters[id_project]", QString::number(kCreateProject));
            const QJsonArray issues = m_service.api("GET", "/issues", {}, query).object().value("issues").toArray();
            for (const QJsonValue& issue : issues) {
                if (issue.toObject().value("name").toString() == subject) {
                    number = issue.toObject().value("number").toInt();
                    createdId = issue.toObject().value("id").toInt();
                    storedDescription = issue.toObject().value("description").toString();
                }
            }
            return number > 0;
        }));
        QVERIFY2(waitFor([this, createdId] { return onDiscussion(createdId); }, 20000),
                 qPrintable(QStringLiteral("ticket %1 shown, page %2, filter %3, known %4")
                                .arg(form()->currentTicketId())
                                .arg(ui().ticketsStackedWidget->currentIndex())
                                .arg(ui().ticketFilter->currentIndex())
                                .arg(Globals::instance().ticket(createdId) != nullptr)));
        QVERIFY(idle());
        QCOMPARE(ui().number->text(), QString::number(number));
        QCOMPARE(ui().ticketNameLabel->text(), subject);
        // Opened whatever the filter: it was switched to the open tickets, where the new one is.
        QCOMPARE(ui().ticketFilter->currentIndex(), 1);
        QVERIFY(storedDescription.contains(text));
        QCOMPARE(form()->comments()->count(), 1);
        auto* first = static_cast<Comment*>(form()->comments()->at(0));
        QVERIFY(first->text().contains(text));
        // The discussion shows the picture: the comment holds the uploaded image.
        QCOMPARE(first->files().count(), 1);
        QVERIFY(waitFor([this] { return !form()->commentsApi()->isBusy(); }));
        QCOMPARE(requests("/v2/issues", "POST").size(), 1);
        QVERIFY(shot(window(), "created"));
    }
};

TOVI_TEST_MAIN(TestTicketWalk)
#include "tst_ticketwalk.moc"
