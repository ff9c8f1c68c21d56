#include "timetracking/CurrentTaskBar.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "entities/EntityCollection.h"
#include "entities/EntityCollectionWithAll.h"
#include "entities/Project.h"
#include "entities/Ticket.h"
#include "timetracking/Task.h"
#include "timetracking/TaskManager.h"
#include "timetracking/TasksModel.h"
#include "timetracking/TimeSpent.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ClickableWidget.h"
#include "widgets/DropDown.h"
#include "widgets/ElidedLabel.h"
#include "widgets/ElidedLabel2.h"
#include "widgets/EventFilter.h"
#include "widgets/MouseEventFilter.h"
#include "widgets/QuickLineEdit.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QStyleOption>
#include <QTimer>

namespace {

const QChar kBugGlyph(0xE8C2);
const QString kNoteButtonRest = QStringLiteral("...");
const QString kNoteButtonEmpty = QStringLiteral("( )");

const QColor kTrackingBackground(0x1660a1);
const QColor kStopButton(0xda0000);
const QColor kNoteBorder(0xdedede);
const QColor kBugIdle(0xc44512);
const QColor kBugIdleOff(0xc0c0c0);
const QColor kBugTrackingOff(0x639bd1);
const QColor kHoverGray(0x808080);

QString formatSeconds(int seconds)
{
    return formatHms(unsigned(qMax(0, seconds)));
}

} // namespace

int CurrentTaskBar::pageWidth()
{
    return UiMetrics::size(915) + 2 * UiMetrics::size(20) - 2 * UiMetrics::size(38);
}

CurrentTaskBar::CurrentTaskBar(TaskManager* taskManager, QWidget* parent)
    : QWidget(parent)
    , m_form(std::make_unique<CurrentTaskBarForm>())
    , m_taskManager(taskManager)
    , m_pendingBugTimer(new QTimer(this))
    , m_tasksDropDown(new DropDown(this))
    , m_tasksModel(new TasksModel(m_tasksDropDown))
{
    m_form->setupUi(this);
    Form& f = *m_form;

    // 1. The task text: the number's font, elided, never rich text from a ticket title.
    f.taskLabel->setFont(f.taskNumLabel->font());
    f.taskLabel->adjustSize();
    f.taskLabel->setElide(true);
    f.taskLabel->setTextFormat(Qt::PlainText);
    // A long title is elided inside the page instead of widening it.
    f.taskLabel->setMinimumWidth(1);

    // 2.
    f.stackedWidget->setFixedWidth(pageWidth());
    f.stackedWidget->setContentsMargins(0, 0, 0, 0);
    f.projectLogoLabel->setFixedSize(UiMetrics::size(32), UiMetrics::size(32));
    f.projectLogoLabel->setAlignment(Qt::AlignCenter);
    f.pageTaskLayout->setContentsMargins(0, 0, 0, 0);
    f.taskNumLabel->setMinimumWidth(UiMetrics::size(80));
    f.bugLabel->setMinimumWidth(UiMetrics::size(80));
    f.taskNumLabel->setContentsMargins(0, 0, 0, 0);
    f.gridLayout->setContentsMargins(0, 9, 0, 9);

    // 3. Two spaces of indent, so the times line up under the text after the logo.
    const int indent = QFontMetrics(f.taskLabel->font()).horizontalAdvance(QStringLiteral("  "));
    f.taskLabel->setContentsMargins(indent, 0, 0, 0);
    f.noPageTimeToday->setContentsMargins(indent, 0, 0, 0);
    f.taskTimeNameLabel->setContentsMargins(indent, 0, 0, 0);
    f.timesHorizontalLayout->setContentsMargins(indent + UiMetrics::size(32), 0, 0, 0);

    // 4.
    f.taskLabel->setBackgroundColor(Qt::transparent);
    f.taskLabel->setHoverBackgroundColor(Qt::transparent);
    f.taskLabel->setClickable(true);
    f.taskLabel->setHoverTextColor(kHoverGray);
    connect(f.taskLabel, &ClickableLabel::clicked, this, &CurrentTaskBar::onTaskClicked);

    // 5. The note button previews the note on hover and opens the editor on a click.
    f.editNoteButton->setFixedWidth(UiMetrics::size(40));
    auto* enterNote = new EventFilter(this, QEvent::Enter, [this](QEvent*) {
        showNotePreview();
        return false;
    });
    f.editNoteButton->installEventFilter(enterNote);
    auto* leaveNote = new EventFilter(this, QEvent::Leave, [this](QEvent*) {
        if (!m_currentTask || m_currentTask->userNote().isEmpty())
            m_form->editNoteButton->setText(kNoteButtonRest);
        return false;
    });
    f.editNoteButton->installEventFilter(leaveNote);
    auto* leaveEdit = new EventFilter(this, QEvent::Leave, [this](QEvent*) {
        if (!m_editingNote && m_currentTask && !m_currentTask->userNote().isEmpty()) {
            m_form->taskEdit->hide();
            m_form->editNoteButton->setText(kNoteButtonRest);
            m_form->editNoteButton->setVisible(
                Globals::instance().settings()->showTimeTrackingElements() && !m_timerStarted);
        }
        return false;
    });
    f.taskEdit->installEventFilter(leaveEdit);
    auto* pressEdit = new MouseEventFilter(this, QEvent::MouseButtonPress, [this](QMouseEvent* event) {
        if (event->button() == Qt::LeftButton && !m_editingNote)
            beginNoteEdit();
        return false;
    });
    f.taskEdit->installEventFilter(pressEdit);
    connect(f.editNoteButton, &QPushButton::clicked, this, &CurrentTaskBar::beginNoteEdit);
    f.gridLayout->setHorizontalSpacing(UiMetrics::size(10));
    f.gridLayout->setVerticalSpacing(UiMetrics::size(1));

    // 6.
    m_startButton = new QPushButton(f.pageTasks);
    m_startButton->setObjectName(QStringLiteral("startButton"));
    m_startButton->setCursor(Qt::PointingHandCursor);
    auto* startShown = new EventFilter(this, QEvent::Show, [this](QEvent*) {
        // Widths are measured once the widgets have real geometry.
        if (m_startButton->isEnabled() && m_form->stackedWidget->currentWidget() == m_form->pageTasks) {
            updateTitle();
            m_form->timesHorizontalLayout->invalidate();
            m_form->timesHorizontalLayout->activate();
        }
        return false;
    });
    m_startButton->installEventFilter(startShown);
    m_startButton->setStyleSheet(UiMetrics::appStyleSheet);
    connect(m_startButton, &QPushButton::clicked, this, &CurrentTaskBar::startStopClicked);
    m_startButton->setText(tr("Start working"));
    const int startWidth = m_startButton->sizeHint().width();
    m_startButton->setFixedWidth(startWidth);
    f.notActiveButton->setStyleSheet(
        UiMetrics::appStyleSheet
        + QStringLiteral("QPushButton:disabled { background: #d2e0ef; color: #f9f9f9;}"));
    f.notActiveButton->setFixedWidth(startWidth);

    // 7. The bug toggle: one glyph of the icon font.
    f.bugLabel->setClickable(true);
    QFont bugFont = f.bugLabel->font();
    bugFont.setFamily(QStringLiteral("Fontello"));
    bugFont.setPixelSize(qRound(0.9 * QFontInfo(f.bugLabel->font()).pixelSize()));
    f.bugLabel->setFont(bugFont);
    f.bugLabel->setText(QString(kBugGlyph));
    f.bugLabel->setContentsMargins(0, 0, 0, 0);
    f.bugLabel->setCursor(Qt::PointingHandCursor);
    f.bugLabel->setBackgroundColor(Qt::transparent);
    f.bugLabel->setHoverBackgroundColor(Qt::transparent);
    f.bugLabel->setToolTip(tr("Click to track time as bug time"));
    connect(f.bugLabel, &ClickableLabel::clicked, this, &CurrentTaskBar::onBugChange);

    // 8.
    f.startButtonLayout->setSpacing(UiMetrics::size(5));
    f.startButtonLayout->addWidget(m_startButton);
    updateStartButtonText();
    update();
    updateColors();

    // 9.
    const int space = QFontMetrics(f.taskNumLabel->font()).horizontalAdvance(QLatin1Char(' '));
    f.horizontalLayout->setSpacing(space);
    f.timesHorizontalLayout->setSpacing(space);

    // 10.
    QFont noteFont = f.taskEdit->font();
    noteFont.setPixelSize(UiMetrics::size(14));
    const int noteHeight = int(1.3 * QFontMetrics(noteFont).height());
    for (QWidget* widget : {static_cast<QWidget*>(f.taskEdit), static_cast<QWidget*>(f.editNoteButton)}) {
        widget->setFixedHeight(noteHeight);
        widget->setFont(noteFont);
    }
    f.editNoteButton->setCursor(Qt::PointingHandCursor);

    // 11.
    f.noTasksLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    applyOwnTexts();

    // 12.
    connect(f.taskEdit, &QuickLineEdit::editCancelled, this, &CurrentTaskBar::endNoteEdit);
    connect(f.taskEdit, &QuickLineEdit::editFinished, this, &CurrentTaskBar::finishNoteEdit);

    // 13.
    m_tasksDropDown->setModel(m_tasksModel);
    connect(m_tasksDropDown, &DropDown::currentIndexChanged, this, &CurrentTaskBar::onTaskChosen);

    // 14.
    connect(Globals::instance().projects(), &EntityCollection::entityUpdated, this,
            &CurrentTaskBar::updateTitle);
    connect(Globals::instance().tickets(), &EntityCollection::entityUpdated, this,
            &CurrentTaskBar::updateTitle);
    connect(f.taskNumLabel, &ClickableLabel::clicked, this, &CurrentTaskBar::onTicketNumberClicked);
    f.taskNumLabel->clear();
    f.taskNumLabel->setBackgroundColor(Qt::transparent);
    f.taskNumLabel->setHoverBackgroundColor(Qt::transparent);
    f.taskTimeLabel->setText(formatSeconds(0));
    f.bugTimeLabel->setText(formatSeconds(0));

    // 15.
    applyTimeFonts();
    updateColors();
    updateTitle();
    updateTicketNumberLink();

    // 16.
    if (m_taskManager)
        connect(m_taskManager, &TaskManager::taskUpdated, this, &CurrentTaskBar::onTaskUpdated);
    m_bugToggleTimer.start();
    QTimer::singleShot(0, this, &CurrentTaskBar::updateTitle);
    connect(&Globals::instance(), &Globals::updateTrackingElementsUI, this,
            &CurrentTaskBar::updateTimeTrackingElements);
    m_pendingBugTimer->setSingleShot(true);
    connect(m_pendingBugTimer, &QTimer::timeout, this, &CurrentTaskBar::applyPendingBugChange);

    // 17. A line just left of the bar whose shadow falls on the bar's left edge.
    m_shadow = new QFrame(this);
    m_shadow->setObjectName(QStringLiteral("shadowFrame"));
    m_shadow->setFixedWidth(UiMetrics::size(5));
    m_shadow->setFixedHeight(height() + UiMetrics::size(50));
    m_shadow->setFrameShape(QFrame::VLine);
    m_shadow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    m_shadow->setLineWidth(UiMetrics::size(5));
    auto* shadowEffect = new QGraphicsDropShadowEffect(m_shadow);
    shadowEffect->setOffset(0, 0);
    shadowEffect->setColor(QColor(0, 0, 0, 80));
    shadowEffect->setBlurRadius(devicePixelRatioF() >= 2 ? 3 * UiMetrics::size(7) : UiMetrics::size(7));
    m_shadow->setGraphicsEffect(shadowEffect);
    m_shadow->move(1 - UiMetrics::size(5) - UiMetrics::size(2), 0);
}

CurrentTaskBar::~CurrentTaskBar() = default;

void CurrentTaskBar::applyOwnTexts()
{
    m_form->noTasksLabel->setText(tr("Select a ticket to start the work"));
    m_form->taskTimeNameLabel->setText(tr("Task time:"));
}

QSize CurrentTaskBar::sizeHint() const
{
    return QWidget::sizeHint();
}

void CurrentTaskBar::paintEvent(QPaintEvent*)
{
    // A plain widget draws no style-sheet background by itself.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void CurrentTaskBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange || !m_startButton)
        return;
    m_form->retranslateUi(this);
    // The form's placeholders must not stay on screen: put the bar's own texts and the current
    // task back.
    applyOwnTexts();
    m_form->bugLabel->setText(QString(kBugGlyph));
    m_form->editNoteButton->setText(kNoteButtonRest);
    m_form->bugLabel->setToolTip(tr("Click to track time as bug time"));
    m_form->taskTimeLabel->setText(formatSeconds(0));
    m_form->bugTimeLabel->setText(formatSeconds(0));
    updateStartButtonText();
    if (m_currentTask && m_currentTask->ticketNum() >= 0)
        m_form->taskNumLabel->setText(QString::number(m_currentTask->ticketNum()));
    else
        m_form->taskNumLabel->clear();
    m_form->projectLogoLabel->clear();
    updateUi();
    updateSpentTimes();
}

void CurrentTaskBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
}

void CurrentTaskBar::setTimeSpent(TimeSpent* timeSpent)
{
    if (m_timeSpent) {
        disconnect(m_timeSpent, nullptr, this, nullptr);
        disconnect(this, &CurrentTaskBar::currentTaskChanged, m_timeSpent, nullptr);
    }
    m_timeSpent = timeSpent;
    if (!timeSpent)
        return;
    connect(timeSpent, &TimeSpent::updated, this, &CurrentTaskBar::updateSpentTimes);
    connect(this, &CurrentTaskBar::currentTaskChanged, timeSpent, &TimeSpent::setCurrentTask);
}

void CurrentTaskBar::setTicket(Ticket* ticket)
{
    if (m_timerStarted || !m_taskManager)
        return;
    m_viewedTicketId = -1;
    setCurrentTask(m_taskManager->taskForTicket(ticket));
}

void CurrentTaskBar::setViewedTicketId(int ticketId)
{
    m_viewedTicketId = ticketId;
    const int currentTicketId = m_currentTask ? m_currentTask->ticketId() : -1;
    applyTicketNumberStyle(!(currentTicketId == ticketId || ticketId == -1));
}

void CurrentTaskBar::applyTicketNumberStyle(bool link)
{
    ClickableLabel* label = m_form->taskNumLabel;
    QFont font = label->font();
    font.setUnderline(link);
    label->setFont(font);
    label->setEnabled(link);
}

void CurrentTaskBar::fillNoTaskTimes()
{
    if (!m_timeSpent)
        return;
    m_form->noPageTimeToday->setText(formatSeconds(m_timeSpent->spentToday()));
    const int bug = m_timeSpent->bugSpentToday();
    m_form->noPageBugToday->setText(formatSeconds(bug));
    m_form->noPageBugToday->setVisible(bug > 0);
    m_form->noPageSlash2Label->setVisible(bug > 0);
}

void CurrentTaskBar::showNoTaskPage()
{
    fillNoTaskTimes();
    m_form->stackedWidget->setCurrentWidget(m_form->pageNoTasks);
    emit pageShown();
}

bool CurrentTaskBar::showsStartableTask() const
{
    return m_currentTask && m_form->stackedWidget->currentWidget() == m_form->pageTasks && m_startButton->isEnabled();
}

void CurrentTaskBar::alignWithList(const QRect& viewport)
{
    const int w = pageWidth();
    const int x1 = viewport.left();
    const int x2 = viewport.right();
    const int right = qMax(0, width() - viewport.width() - 1 + (w % 2));
    if (right != contentsMargins().right())
        setContentsMargins(0, 0, right, 0);
    m_form->stackedWidget->move((x1 + x2) / 2 - (w - 1) / 2, 0);
}

// ---- Timer state ----

void CurrentTaskBar::onTimerStarted()
{
    m_timerStarted = true;
    m_form->taskLabel->setClickable(false);
    updateStartButtonText();
    updateColors();
    updateTitle();
    updateTicketNumberLink();
}

void CurrentTaskBar::onTimerStopped()
{
    if (m_pendingProjectChange)
        setCurrentProject(m_pendingProjectId);

    m_timerStarted = false;
    m_form->taskLabel->setClickable(true);
    updateStartButtonText();

    const bool projectChanged = m_pendingProjectChange;
    m_pendingProjectChange = false;
    updateColors();
    updateTitle();
    updateTicketNumberLink();

    if (m_viewedTicketId == -1) {
        if (projectChanged && !m_ticketSearchRequested) {
            showNoTaskPage();
            Globals::instance().hideTimerFloatingPanel();
        }
    } else {
        const int viewed = m_viewedTicketId;
        m_viewedTicketId = -1;
        setCurrentTask(m_taskManager ? m_taskManager->taskForTicketId(viewed) : nullptr);
    }
    m_ticketSearchRequested = false;

    // The toggle interval guards changes of a running timer only; a change that waited for it
    // now applies to the idle task, if that task is still current.
    m_bugToggleTask = nullptr;
    if (m_pendingBugTask)
        applyPendingBugChange();
}

void CurrentTaskBar::updateStartButtonText()
{
    m_startButton->setText(m_timerStarted ? tr("Stop working") : tr("Start working"));
}

// ---- Choosing the task ----

void CurrentTaskBar::setCurrentTask(Task* task)
{
    if (task != m_currentTask)
        dropPendingBugChange();
    m_currentTask = task;
    emit m_form->taskEdit->editCancelled();
    if (!m_timerStarted) {
        if (task)
            task->refresh();
        emit currentTaskChanged(task);
        updateColors();
        updateTitle();
        updateTicketNumberLink();
    }
    if (task)
        emit taskTextUpdated(task->numberPrefix(), task->textWithUserNote());
}

void CurrentTaskBar::setCurrentProject(int projectId)
{
    m_currentProjectId = projectId;
    qInfo() << "CurrentTaskBar::setCurrentProject m_projectId =" << projectId;
    Task* task = m_taskManager ? m_taskManager->taskForProject(projectId) : nullptr;
    if (projectId == -1 || task) {
        if (!m_timerStarted)
            setCurrentTask(task);
        return;
    }
    updateColors();
    updateTitle();
    updateTicketNumberLink();
}

void CurrentTaskBar::onCurrentProjectChanged(int projectId)
{
    if (!m_timerStarted) {
        qInfo() << "CurrentTaskBar::onCurrentProjectChanged, projectId =" << projectId;
        setCurrentProject(projectId);
        return;
    }
    qInfo() << "m_pendingProjectId, projectId =" << projectId;
    m_pendingProjectId = projectId;
    m_pendingProjectChange = true;
}

void CurrentTaskBar::updateCurrentTaskFromApi()
{
    if (m_timerStarted)
        return;
    if (m_currentTask)
        m_currentTask->refresh();
    emit currentTaskChanged(m_currentTask);
    updateColors();
    updateTitle();
    updateTicketNumberLink();
}

void CurrentTaskBar::onTaskUpdated(Task* task)
{
    if (!task || task != m_currentTask)
        return;
    emit currentTaskChanged(task);
    updateColors();
    updateTitle();
    updateTicketNumberLink();
}

void CurrentTaskBar::setDisabledTasksDropDown(bool on)
{
    m_tasksDropDownDisabled = on;
    updateColors();
}

void CurrentTaskBar::updateUi()
{
    updateColors();
    updateTitle();
    updateTicketNumberLink();
}

// ---- Task drop-down ----

void CurrentTaskBar::onTaskClicked()
{
    if (m_timerStarted || !m_taskManager)
        return;
    qInfo() << "CurrentTaskBar::onTaskClicked, calling projectTasksList with m_currentProjectId ="
            << m_currentProjectId;
    m_recentTasks = m_taskManager->projectTasksList(m_currentProjectId);
    if (m_recentTasks.isEmpty())
        return;
    m_tasksModel->setTasks(m_recentTasks);
    const QWidget* anchor = m_form->gridWidget;
    const QPoint p = anchor->mapToGlobal(QPoint(0, anchor->height() - 1));
    m_tasksDropDown->showDrop(
        QPoint(p.x(), p.y() - m_form->stackedWidget->height() / 2 + UiMetrics::size(5)),
        anchor->width());
}

void CurrentTaskBar::onTaskChosen(int index)
{
    if (index < 0 || index >= m_recentTasks.size())
        return;
    Task* task = m_recentTasks.at(index);
    setCurrentTask(task);
    if (!task)
        return;
    if (Ticket* ticket = task->ticket())
        emit enterTicket(ticket);
    else
        emit searchTicket(task->ticketNum());
}

// ---- Note ----

void CurrentTaskBar::showNotePreview()
{
    Form& f = *m_form;
    if (!m_currentTask || m_currentTask->userNote().isEmpty()) {
        f.editNoteButton->setText(kNoteButtonEmpty);
        return;
    }
    const QString note = m_currentTask->userNote();
    QString preview = QStringLiteral("( ") + note + QStringLiteral(" )");
    const QFontMetrics metrics(f.taskEdit->font());
    const int available = qMax(UiMetrics::size(40), f.taskEdit->width() - UiMetrics::size(40));
    if (metrics.horizontalAdvance(preview) > available)
        preview = QStringLiteral("( ") + ElidedLabel::elidedText(note, available, metrics) + QStringLiteral(" )");
    f.editNoteButton->hide();
    f.taskEdit->hideAcceptButton();
    f.taskEdit->setText(preview);
    f.taskEdit->show();
}

void CurrentTaskBar::beginNoteEdit()
{
    if (!m_currentTask)
        return;
    Form& f = *m_form;
    m_editingNote = true;
    f.taskEdit->showAcceptButton();
    f.taskEdit->setText(m_currentTask->userNote());
    f.taskEdit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    f.taskEdit->selectAll();
    f.taskEdit->show();
    f.taskEdit->setFocus();
    f.editNoteButton->hide();
    updateColors();
    updateTitle();
}

void CurrentTaskBar::endNoteEdit()
{
    Form& f = *m_form;
    m_editingNote = false;
    f.taskEdit->hide();
    f.editNoteButton->setText(kNoteButtonRest);
    f.editNoteButton->show();
    updateColors();
    updateTitle();
}

void CurrentTaskBar::finishNoteEdit()
{
    // Return in a preview (no edit open) finishes nothing.
    if (!m_editingNote)
        return;
    const QString text = m_form->taskEdit->text().simplified();
    Task* task = m_currentTask;
    const bool changed = task && text != task->userNote();
    if (task)
        task->setUserNote(text);
    endNoteEdit();
    if (!task)
        return;
    if (!m_timerStarted) {
        task->refresh();
        emit currentTaskChanged(task);
        updateColors();
        updateTitle();
        updateTicketNumberLink();
    } else if (changed) {
        // An edit opened before a start from the tray or a hotkey: the running timer must
        // carry the new note too.
        emit noteChanged();
    }
}

void CurrentTaskBar::setUserNote(const QString& userNote)
{
    if (!m_currentTask || userNote == m_currentTask->userNote())
        return;
    const bool wasBug = m_currentTask->isBug();
    Task* source = m_currentTask;
    source->setUserNote(userNote);
    Task* task = m_taskManager
        ? m_taskManager->taskFor(source->projectId(), source->ticketId(), source->textWithUserNote(), source)
        : source;
    setCurrentTask(task);
    if (m_timerStarted) {
        if (task)
            task->setBug(wasBug);
        updateColors();
        emit noteChanged();
    }
}

// ---- Bug toggle ----

bool CurrentTaskBar::bugToggleBlocked() const
{
    return m_timerStarted && m_bugToggleTask && m_bugToggleTask == m_currentTask
        && m_bugToggleTimer.isValid() && m_bugToggleTimer.elapsed() < BugToggleIntervalMs;
}

void CurrentTaskBar::onBugChange()
{
    if (bugToggleBlocked() || !m_currentTask)
        return;
    if (!m_timerStarted) {
        m_currentTask->toggleBug();
    } else {
        m_bugToggleTimer.restart();
        m_bugToggleTask = m_currentTask;
        emit bugChanged();
    }
    updateColors();
    updateTimeTrackingElements();
}

void CurrentTaskBar::setBug(bool on)
{
    if (!m_currentTask || m_currentTask->isBug() == on) {
        dropPendingBugChange();
        return;
    }
    if (bugToggleBlocked()) {
        // Too soon after the last change: wait for the interval rather than lose the request.
        m_pendingBugTask = m_currentTask;
        m_pendingBugOn = on;
        const qint64 remaining = BugToggleIntervalMs - m_bugToggleTimer.elapsed();
        m_pendingBugTimer->start(int(qBound<qint64>(1, remaining, BugToggleIntervalMs)));
        return;
    }
    dropPendingBugChange();
    onBugChange();
}

void CurrentTaskBar::applyPendingBugChange()
{
    Task* task = m_pendingBugTask;
    const bool on = m_pendingBugOn;
    dropPendingBugChange();
    if (!task)
        return;
    if (task != m_currentTask) {
        qInfo() << "CurrentTaskBar::applyPendingBugChange dropped: the current task changed";
        return;
    }
    setBug(on);
}

void CurrentTaskBar::dropPendingBugChange()
{
    m_pendingBugTask = nullptr;
    m_pendingBugTimer->stop();
}

// ---- Ticket number link ----

void CurrentTaskBar::updateTicketNumberLink()
{
    ClickableLabel* label = m_form->taskNumLabel;
    label->setEnabled(true);
    const QColor color = m_timerStarted ? QColor(Qt::white) : QColor(Qt::black);
    label->setTextColor(color);
    label->setHoverTextColor(color);
    label->setDisabledTextColor(color);
    if (!m_timerStarted) {
        applyTicketNumberStyle(false);
        return;
    }
    const int currentTicketId = m_currentTask ? m_currentTask->ticketId() : -1;
    applyTicketNumberStyle(!(currentTicketId == m_viewedTicketId || m_viewedTicketId == -1));
}

void CurrentTaskBar::onTicketNumberClicked()
{
    if (!m_timerStarted)
        return;
    Ticket* ticket = m_currentTask ? m_currentTask->ticket() : nullptr;
    if (ticket) {
        m_ticketSearchRequested = false;
        emit enterTicket(ticket);
        return;
    }
    m_ticketSearchRequested = true;
    emit searchTicket(m_form->taskNumLabel->text().toInt());
}

// ---- Title, times, colours, visibility ----

void CurrentTaskBar::updateTitle()
{
    Form& f = *m_form;
    Task* task = m_currentTask;
    if (!task || !task->hasProjectAndTicket()
        || (m_currentProjectId != -1 && m_currentProjectId != task->projectId())) {
        showNoTaskPage();
        f.bugLabel->setEnabled(false);
        m_startButton->setEnabled(false);
        updateTimeTrackingElements();
        return;
    }

    f.stackedWidget->setCurrentWidget(f.pageTasks);
    f.bugLabel->setEnabled(true);
    m_startButton->setEnabled(true);
    emit pageShown();

    if (const Project* project = Globals::instance().project(task->projectId())) {
        const qreal ratio = devicePixelRatioF();
        const int side = UiMetrics::size(22);
        QPixmap logo = project->logo(QSize(qRound(side * ratio), qRound(side * ratio)), true);
        logo.setDevicePixelRatio(ratio);
        f.projectLogoLabel->setPixmap(logo);
    }

    f.taskNumLabel->setVisible(task->ticketNum() >= 0);
    f.taskNumLabel->setText(QString::number(task->ticketNum()));

    // The glyph sits under the number: pad it with spaces so both end at the same place.
    const int numberWidth = QFontMetrics(f.taskNumLabel->font()).horizontalAdvance(f.taskNumLabel->text());
    const QFontMetrics bugMetrics(f.bugLabel->font());
    const int spaceWidth = qMax(1, bugMetrics.horizontalAdvance(QLatin1Char(' ')));
    const int glyphWidth = bugMetrics.horizontalAdvance(QString(kBugGlyph) + QLatin1Char('.'));
    const int n = (numberWidth - glyphWidth - 4) / spaceWidth;
    f.bugLabel->setText(n < 0 ? QString(kBugGlyph) + QString(-n, QLatin1Char(' '))
                              : QString(n, QLatin1Char(' ')) + QString(kBugGlyph));
    f.bugLabel->setFixedWidth(f.taskNumLabel->width());

    // "Task time:" starts under the task text. Settle the geometry first, so that repeated calls
    // measure the spacer's current width and do not add the same shift twice.
    if (layout())
        layout()->activate();
    f.pageTaskLayout->activate();
    f.gridLayout->activate();
    const int shift = f.taskLabel->x() - f.taskTimeNameLabel->x();
    f.bugSpacer->changeSize(qMax(0, f.bugSpacer->sizeHint().width() + shift), 0, QSizePolicy::Fixed,
                            QSizePolicy::Fixed);
    f.timesHorizontalLayout->invalidate();

    updateTaskLabel();

    if (Globals::instance().isTimerStarted())
        emit taskTextUpdated(task->numberPrefix(), task->textWithUserNote());

    updateTimeTrackingElements();
}

void CurrentTaskBar::updateTaskLabel()
{
    if (!m_currentTask)
        return;
    // A ticket that left the list (resolved meanwhile, say) shows the title it was last read with.
    const bool listed = m_currentTask->ticket();
    if (!listed && (m_timerStarted || m_currentTask->originalNote().isEmpty()))
        return;
    // A ticket's name is other people's text: one line, so the bar keeps its height.
    m_form->taskLabel->setText(oneLine(m_timerStarted ? m_currentTask->textWithUserNote()
                                       : listed       ? m_currentTask->ticketTitle()
                                                      : m_currentTask->originalNote()));
}

void CurrentTaskBar::updateSpentTimes()
{
    if (!m_timeSpent)
        return;
    Form& f = *m_form;
    if (!m_currentTask) {
        f.noPageTimeToday->setText(formatSeconds(m_timeSpent->spentToday()));
        return;
    }
    f.taskTimeLabel->setText(formatSeconds(m_timeSpent->currentTaskSpent()));
    f.bugTimeLabel->setText(formatSeconds(m_timeSpent->currentTaskBugSpent()));
    if (f.stackedWidget->currentWidget() == f.pageNoTasks)
        fillNoTaskTimes();
}

void CurrentTaskBar::applyTimeFonts()
{
    Form& f = *m_form;
    QFont f1 = font();
    f1.setPixelSize(qRound(0.9 * QFontInfo(font()).pixelSize()));
    QFont f2 = f1;
    f2.setFamily(QStringLiteral("Mono"));
    f2.setWeight(60);
    f.taskTimeNameLabel->setFont(f1);
    for (QLabel* label : {f.taskTimeLabel, f.slashLabel, f.bugTimeLabel, f.noPageTimeTodayLabel,
                          f.noPageTimeToday, f.noPageSlash2Label, f.noPageBugToday})
        label->setFont(f2);
    f.timesHorizontalLayout->setSpacing(UiMetrics::size(6));
}

namespace {

// A style sheet set again repolishes the widget and all it holds: the bar's colours are applied
// on every task change, so only what changed is set.
void setSheet(QWidget* widget, const QString& sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

} // namespace

void CurrentTaskBar::updateColors()
{
    Form& f = *m_form;
    const bool tracking = m_timerStarted;
    const bool bug = m_currentTask && m_currentTask->isBug();

    const QColor background = tracking ? kTrackingBackground : QColor(Qt::white);
    const QColor text = tracking ? QColor(Qt::white) : QColor(Qt::black);
    setSheet(this, QStringLiteral("QWidget { background: %1; color: %2; }")
                       .arg(background.name(QColor::HexArgb), text.name(QColor::HexArgb)));

    setSheet(f.editNoteButton,
        QStringLiteral("QPushButton { padding: 0px; background-color: white; color: black; "
                       "border-color: %2; border-width: %1px; border-style: solid; }"
                       "QPushButton::hover { background-color: white; color: black; "
                       "border-color: %2; border-width: %1px; }")
            .arg(UiMetrics::size(1))
            .arg(kNoteBorder.name()));
    const QString editSheet =
        UiMetrics::appStyleSheet + QStringLiteral("QuickLineEdit { color: black; background-color: white; }");
    if (f.taskEdit->styleSheet() != editSheet)
        f.taskEdit->applyStyleSheet(editSheet);

    f.gridWidget->setBackgroundColor(Qt::transparent);
    f.gridWidget->setHoverColor(Qt::transparent);
    f.gridWidget->setClickable(false);

    f.taskLabel->setTextColor(text);
    f.bugLabel->setTextColor(tracking ? (bug ? QColor(Qt::white) : kBugTrackingOff)
                                      : (bug ? kBugIdle : kBugIdleOff));
    f.bugLabel->setHoverTextColor(text);

    setSheet(f.noPageBugToday, QStringLiteral("color: #d99f8f;"));
    for (QLabel* label : {f.noPageTimeTodayLabel, f.noPageTimeToday, f.noPageSlash2Label})
        setSheet(label, QStringLiteral("color: #808080;"));
    setSheet(f.bugTimeLabel, tracking ? QStringLiteral("color: #a0d0fd") : QStringLiteral("color: #d99f8f"));
    for (QLabel* label : {f.taskTimeLabel, f.taskTimeNameLabel, f.slashLabel})
        setSheet(label, tracking ? QStringLiteral("color: #a0d0fd") : QStringLiteral("color: #808080"));
    setSheet(f.noTasksLabel, QStringLiteral("color: #565656;"));

    if (tracking)
        setSheet(m_startButton,
                 QStringLiteral("QPushButton {background-color: %1} QPushButton::hover {background-color: %2}")
                     .arg(kStopButton.name(), kStopButton.lighter(115).name()));
    else
        setSheet(m_startButton, UiMetrics::appStyleSheet);
}

void CurrentTaskBar::updateTimeTrackingElements()
{
    Form& f = *m_form;
    const bool show = Globals::instance().settings()->showTimeTrackingElements();
    for (QWidget* widget : {static_cast<QWidget*>(m_startButton), static_cast<QWidget*>(f.notActiveButton),
                            static_cast<QWidget*>(f.taskTimeNameLabel), static_cast<QWidget*>(f.taskTimeLabel),
                            static_cast<QWidget*>(f.slashLabel), static_cast<QWidget*>(f.bugTimeLabel),
                            static_cast<QWidget*>(f.bugLabel)})
        widget->setVisible(show);
    f.editNoteButton->setVisible(show && !m_timerStarted && !m_editingNote);
    f.taskEdit->setVisible(show && m_editingNote);

    const Ticket* ticket = m_currentTask ? m_currentTask->ticket() : nullptr;
    if (ticket) {
        const bool bugShown = show
            && (m_currentTask->isBug() || ticket->isBug()
                || (m_timeSpent && m_timeSpent->currentTaskBugSpent() > 0));
        f.bugTimeLabel->setVisible(bugShown);
        f.slashLabel->setVisible(bugShown);
    }
}

#include "moc_CurrentTaskBar.cpp"
