#include "shell/MainWindow.h"

#include "core/AccessToken.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "gallery/ScreenshotsVideoForm.h"
#include "kits/AVPlayer.h"
#include "core/Utils.h"
#include "shell/LocalConfig.h"

#include <QApplication>
#include <QDebug>
#include <QLabel>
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

void MainWindow::onLogout()
{
    Globals::instance().options()->token()->remove();
    m_galleryWindow->reset();
    m_status->setText(tr("Signed out"));
}
