#include "shell/MainWindow.h"

#include "capture_frame/CacheManager.h"
#include "capture_frame/SelectFrame.h"
#include "core/AccessToken.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "gallery/ScreenshotsVideoForm.h"
#include "kits/AVPlayer.h"
#include "core/Utils.h"
#include "recording/ContinuosRecorder.h"
#include "shell/LocalConfig.h"
#include "widgets/InfoDialog.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QLabel>
#include <QStandardPaths>
#include <QVBoxLayout>

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent)
{
    Globals::instance().setMainWindow(this);
    readLocalConfig();
    setWindowTitle(Globals::appNameWithVersion());
    m_status = new QLabel(this);
    m_status->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    resize(420, 640);

    m_player = new QtAV::AVPlayer(this);
    m_galleryWindow = new ScreenshotsVideoForm(this);
    m_galleryWindow->setWindowModality(Qt::NonModal);
    m_galleryWindow->setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint
                                    | Qt::WindowTitleHint);
    m_galleryWindow->setWindowTitle(tr("My Screenshots and Videos"));
    m_galleryWindow->hide();
    if (GlobalHotKey* hotKey = Globals::instance().settings()->screenshotsManagerHotKey())
        connect(hotKey, &GlobalHotKey::activated, this, &MainWindow::showGallery);
}

void MainWindow::showGallery()
{
    if (m_galleryWindow->isVisible())
        m_galleryWindow->hide();
    m_galleryWindow->updateFromServer();
    m_galleryWindow->show();
}

MainWindow::~MainWindow()
{
    if (Globals::instance().mainWindow() == this)
        Globals::instance().setMainWindow(nullptr);
}

void MainWindow::initAppFromApi()
{
    m_status->setText(tr("Connecting to %1").arg(apiUrl()));
}

void MainWindow::onRaiseMainWindow()
{
    if (isMaximized())
        showMaximized();
    else
        showNormal();
    raise();
    activateWindow();
}

void MainWindow::onInstanceMessage(quint32 instanceId, const QByteArray& message)
{
    Q_UNUSED(instanceId)
    qInfo().noquote() << "Received '" + QString::fromUtf8(message) + "' message from another instance";
    if (message == "uninstall") {
        Globals::instance().setUninstall(true);
        QCoreApplication::quit();
    } else if (message == "quit") {
        QCoreApplication::quit();
    } else if (message == "raise") {
        onRaiseMainWindow();
    }
}

void MainWindow::onAuthorized()
{
    Globals::instance().cacheManager()->load();
}

void MainWindow::onLogout()
{
    CacheManager* cache = Globals::instance().cacheManager();
    cache->save();
    cache->clear();
    CacheStorage::instance().syncWrites = true;
    Globals::instance().options()->token()->remove();
    m_galleryWindow->reset();
    m_status->setText(tr("Signed out"));
}

SelectFrame* MainWindow::selectFrame() const { return m_selectFrame; }
ContinuosRecorder* MainWindow::continuousRecorder() const { return m_continuousRecorder; }

QRect& MainWindow::continuousRecordingArea()
{
    static QRect area;
    return area;
}

void MainWindow::onContinuousRecord(int action)
{
    qDebug() << "MainWindow::onContinuousRecord" << action;
    if (m_continuousRecorder) {
        if (action == 2) {
            Globals::instance().deleteContinuousRecorder();
            m_selectAreaFirst = true;
        } else if (action == 0 && m_continuousRecorder->saveBuffer()) {
            m_continuousRecorder->stop();
        }
        return;
    }
    // An area overlay already up answers this start when it goes.
    if (action == 2 || m_selectFrame)
        return;
    Globals::instance().setDesktopWidget();
    if (!m_selectAreaFirst) {
        startContinuousRecording();
        return;
    }
    m_selectFrame = new SelectFrame(&continuousRecordingArea());
    connect(m_selectFrame, &QObject::destroyed, this, &MainWindow::startContinuousRecording);
    m_selectFrame->instantRecord();
}

void MainWindow::startContinuousRecording()
{
    ContinuosRecorder* recorder = Globals::instance().continuousRecorder();
    m_continuousRecorder = recorder;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    int error = 0;
    recorder->start(folder + QStringLiteral("/continuous-recording.mp4"), &error, continuousRecordingArea(),
                    devicePixelRatioF());
    m_selectAreaFirst = false;
    if (error != 0) {
        Globals::instance().deleteContinuousRecorder();
        auto* dialog = new InfoDialog(this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setText(tr("Error starting continuous record:\n ") + recorder->avErrorString(error));
        dialog->show();
    }
}
