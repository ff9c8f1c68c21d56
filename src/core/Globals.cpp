#include "core/Globals.h"

#include "capture_frame/CacheManager.h"
#include "capture_frame/CaptureFrame.h"
#include "capture_frame/ImagesProp.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "core/TrayActions.h"
#include "entities/Company.h"
#include "entities/EntityCollection.h"
#include "entities/EntityCollectionWithAll.h"
#include "entities/Project.h"
#include "entities/Ticket.h"
#include "entities/User.h"
#include "entities/UsersCache.h"
#include "kits/QtAwesome.h"
#include "recording/ContinuosRecorder.h"
#include "shell/MainWindow.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "widgets/ImageDownloader.h"
#include "widgets/EventFilter.h"

#include <QAction>
#include <QApplication>
#include <QDesktopWidget>
#include <QMutex>
#include <QPixmap>
#include <QSysInfo>
#include <QThread>

Globals& Globals::instance()
{
    static Globals globals;
    return globals;
}

Globals::Globals() = default;

Globals::~Globals()
{
    m_teardown = true;
    // A static destructor: statics that what is held here relies on, Qt's and the program's own,
    // may be gone already. An application object that still exists means exit() came while the
    // program ran (the session's end has saved what it must): windows, overlay and hotkeys are
    // left as they are, since taking them down now reads what is gone. Without the application
    // object, its children (the hotkeys among them) went with it, and the store can go too.
    if (QCoreApplication::instance())
        return;
    delete m_settings;
    m_settings = nullptr;
}

void Globals::shutdown()
{
    m_teardown = true;
    // The overlay owns a manual recording, with its microphone.
    delete m_captureFrame;
    m_captureFrame = nullptr;
    endContinuousRecorder();
    delete m_settings;
    m_settings = nullptr;
    delete m_tickets;
    m_tickets = nullptr;
    delete m_projects;
    m_projects = nullptr;
    delete m_companies;
    m_companies = nullptr;
    // After the collections, before the signed-in state.
    delete m_trayActions;
    m_trayActions = nullptr;
    delete m_options;
    m_options = nullptr;
    delete m_imageDownloader;
    m_imageDownloader = nullptr;
    delete m_lastScreenshotPixmap;
    m_lastScreenshotPixmap = nullptr;
    delete m_cacheManager;
    m_cacheManager = nullptr;
    delete m_usersCache;
    m_usersCache = nullptr;
}

Settings* Globals::settings()
{
    if (!m_settings)
        m_settings = new Settings();
    return m_settings;
}

Options* Globals::options()
{
    if (!m_options)
        m_options = new Options();
    return m_options;
}

TrayActions* Globals::trayActions()
{
    if (!m_trayActions)
        m_trayActions = new TrayActions();
    return m_trayActions;
}

void Globals::setStartStopActionEnabled(bool on)
{
    trayActions()->startStopAction()->setEnabled(on);
}

ImageDownloader* Globals::imageDownloader()
{
    if (!m_imageDownloader)
        m_imageDownloader = new ImageDownloader();
    return m_imageDownloader;
}

QPixmap* Globals::lastScreenshotPixmap()
{
    if (!m_lastScreenshotPixmap)
        m_lastScreenshotPixmap = new QPixmap();
    return m_lastScreenshotPixmap;
}

UsersCache* Globals::usersCache()
{
    if (!m_usersCache)
        m_usersCache = new UsersCache(this);
    return m_usersCache;
}

EntityCollection* Globals::companies()
{
    if (!m_companies)
        m_companies = new EntityCollection(&Company::makeNew);
    return m_companies;
}

Company* Globals::company(int id)
{
    return static_cast<Company*>(companies()->byId(id));
}

EntityCollection* Globals::tickets()
{
    if (!m_tickets)
        m_tickets = new EntityCollection(&Ticket::makeNew);
    return m_tickets;
}

Ticket* Globals::ticket(int id)
{
    return qobject_cast<Ticket*>(tickets()->byId(id));
}

EntityCollectionWithAll* Globals::projects()
{
    if (!m_projects)
        m_projects = new EntityCollectionWithAll(&Project::makeNew);
    return m_projects;
}

Project* Globals::project(int id)
{
    return qobject_cast<Project*>(projects()->byId(id));
}

Project* Globals::projectAt(int row)
{
    return qobject_cast<Project*>(projects()->at(row));
}

Company* Globals::userCompany()
{
    return company(options()->user()->idCompany());
}

CacheManager* Globals::cacheManager()
{
    if (!m_cacheManager) {
        qRegisterMetaType<ImagesProp>("ImagesProp");
        qRegisterMetaTypeStreamOperators<ImagesProp>("ImagesProp");
        m_cacheManager = new CacheManager(this);
    }
    return m_cacheManager;
}

CaptureFrame* Globals::captureFrame()
{
    if (m_captureFrame)
        return m_captureFrame;
    m_captureFrame = new CaptureFrame();
    connect(m_captureFrame, &CaptureFrame::recordingStarted, this, &Globals::recordingStarted);
    connect(m_captureFrame, &CaptureFrame::recordingStopped, this, &Globals::recordingStopped);
    connect(m_captureFrame, &QObject::destroyed, this, &Globals::onCaptureFrameDestroyed);
    connect(m_captureFrame, &CaptureFrame::framePainted, this, [this](const QRect& frame) {
        if (m_captureFrame && m_captureFrame->isVideoCapture())
            m_lastAreas[1] = frame;
        else
            m_lastAreas[0] = frame;
    });
    return m_captureFrame;
}

bool Globals::captureFrameVisible() const { return m_captureFrame && m_captureFrame->isVisible(); }

void Globals::onCaptureFrameDestroyed()
{
    m_captureFrame = nullptr;
    // An overlay always exists after start-up, also when one closes itself; not while the
    // program is closing down.
    if (!m_teardown && !QCoreApplication::closingDown())
        initCaptureFrame();
}

void Globals::initCaptureFrame()
{
    CaptureFrame* frame = captureFrame();
    Settings* store = settings();
    // A chosen colour or width persists, and the canvas reads it back with its tools.
    connect(frame, &CaptureFrame::rectangleColorChanged, store, &Settings::setRectangleColor, Qt::UniqueConnection);
    connect(frame, &CaptureFrame::rectangleLineWidthChanged, store, &Settings::setRectangleLineWidth, Qt::UniqueConnection);
    connect(frame, &CaptureFrame::arrowColorChanged, store, &Settings::setArrowColor, Qt::UniqueConnection);
    connect(frame, &CaptureFrame::arrowLineWidthChanged, store, &Settings::setArrowLineWidth, Qt::UniqueConnection);
    connect(frame, &CaptureFrame::textColorChanged, store, &Settings::setTextColor, Qt::UniqueConnection);
    connect(frame, &CaptureFrame::textSizeChanged, store, &Settings::setTextSize, Qt::UniqueConnection);
    connect(frame, &CaptureFrame::lineColorChanged, store, &Settings::setLineColor, Qt::UniqueConnection);
    connect(frame, &CaptureFrame::lineWidthChanged, store, &Settings::setLineWidth, Qt::UniqueConnection);
    connect(frame, &CaptureFrame::polylineColorChanged, store, &Settings::setPolylineColor, Qt::UniqueConnection);
    connect(frame, &CaptureFrame::polylineWidthChanged, store, &Settings::setPolylineWidth, Qt::UniqueConnection);
    frame->setSelectionRect(m_lastAreas[0]);
    frame->setLastRecordRect(m_lastAreas[1]);
}

ContinuosRecorder* Globals::continuousRecorder()
{
    QMutexLocker lock(&m_continuousRecorderMutex);
    if (m_continuousRecorder)
        return m_continuousRecorder;
    auto* recorder = new ContinuosRecorder();
    m_continuousRecorder = recorder;
    // Destroyed in its own thread: only the recorder this registry still holds is forgotten.
    connect(recorder, &QObject::destroyed, this, [this, recorder]() {
        QMutexLocker lock(&m_continuousRecorderMutex);
        if (m_continuousRecorder == recorder)
            m_continuousRecorder = nullptr;
        m_continuousRecorderGone.wakeAll();
    }, Qt::DirectConnection);
    return recorder;
}

bool Globals::hasContinuousRecorder()
{
    QMutexLocker lock(&m_continuousRecorderMutex);
    return m_continuousRecorder != nullptr;
}

void Globals::deleteContinuousRecorder()
{
    QMutexLocker lock(&m_continuousRecorderMutex);
    if (m_continuousRecorder)
        m_continuousRecorder->deleteLater();
}

void Globals::endContinuousRecorder()
{
    QMutexLocker lock(&m_continuousRecorderMutex);
    ContinuosRecorder* recorder = m_continuousRecorder;
    if (!recorder)
        return;
    if (recorder->thread() == QThread::currentThread()) {
        // Its destroyed handler takes the lock.
        lock.unlock();
        delete recorder;
        return;
    }
    // Posted while the lock keeps the recorder from finishing its destruction; a second post is
    // harmless. The destructor waits for its capture and processing threads.
    recorder->deleteLater();
    while (m_continuousRecorder)
        m_continuousRecorderGone.wait(&m_continuousRecorderMutex);
}

void Globals::hideTimerFloatingPanel()
{
    if (m_mainWindow)
        QMetaObject::invokeMethod(m_mainWindow, "hideTimerFloatingPanel");
}

void Globals::setTimerStarted(bool on)
{
    m_timerStarted = on;
    KeyMouseEventsTracker::instance()->resetActivityCounters();
}

void Globals::setEffectsOnVideo(bool click, bool cursor)
{
    m_clickEffectOnVideo = click;
    m_cursorEffectOnVideo = cursor;
}

void Globals::setDesktopWidget()
{
    static QWidget* desktop = nullptr;
    if (desktop)
        return;
    desktop = QApplication::desktop();
    auto* filter = new EventFilter(this, QEvent::WinIdChange, [this](QEvent*) {
        m_desktopWinId = desktop->winId();
        return false;
    });
    desktop->installEventFilter(filter);
    m_desktopWinId = desktop->winId();
}

QtAwesome* Globals::awesome()
{
    // Guarded: the application object owns the kit, and a later application object (tests make
    // several) gets a fresh one.
    static QPointer<QtAwesome> kit;
    if (!kit) {
        kit = new QtAwesome(QCoreApplication::instance());
        kit->initFont(QStringLiteral(":/assets/fonts/fontawesome-webfont.ttf"));
    }
    return kit;
}

QString Globals::version() { return QStringLiteral(TOVI_VERSION); }

QVersionNumber Globals::versionNumber()
{
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    static const QVersionNumber number = QVersionNumber::fromString(version());
    return number;
}

QString Globals::osPrettyName()
{
    static const QString name = QSysInfo::prettyProductName().simplified();
    return name;
}

QString Globals::versionWithOs()
{
    static const QString text = QStringLiteral("%1 %2").arg(version(), osPrettyName()).simplified();
    return text;
}

QString Globals::appNameWithVersion()
{
    static const QString text = QStringLiteral("Tovi %1").arg(version()).simplified();
    return text;
}

int Globals::platform() { return 0; }

QAudioFormat Globals::audioFormat() const
{
    static const QAudioFormat format = [] {
        QAudioFormat f;
        f.setCodec(QStringLiteral("audio/pcm"));
        f.setSampleRate(44100);
        f.setChannelCount(2);
        f.setSampleSize(16);
        f.setSampleType(QAudioFormat::SignedInt);
        f.setByteOrder(QAudioFormat::LittleEndian);
        return f;
    }();
    return format;
}

#include "moc_Globals.cpp"
