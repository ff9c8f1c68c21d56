#include "shell/LogViewer.h"

#include "platform/WindowActivation.h"
#include "shell/LogArchive.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
constexpr int kWidth = 900;
constexpr int kHeight = 500;
}

LogViewer::LogViewer(const QString& title, const QString& text)
    : QWidget(nullptr)
    , m_view(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("LogViewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon(QStringLiteral(":/assets/images/logo/new_logo_outlined_128x128.png")));
    setWindowTitle(title);
    resize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view->setReadOnly(true);
    m_view->setStyleSheet(QStringLiteral("QPlainTextEdit { color: black; background-color: white; }"));
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->setPlainText(text);
    layout->addWidget(m_view);
}

LogViewer* LogViewer::open(const QString& path, const QString& title, const QWidget* near)
{
    bool ok = false;
    QByteArray bytes = LogArchive::readLog(path, &ok);
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    if (!ok || bytes.isEmpty())
        return nullptr;
    auto* viewer = new LogViewer(title, QString::fromUtf8(bytes));

    const QWidget* top = near ? near->window() : nullptr;
    QScreen* screen = nullptr;
    if (top) {
        screen = QGuiApplication::screenAt(top->geometry().center());
        if (!screen)
            screen = QGuiApplication::screenAt(top->geometry().topLeft());
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->geometry();
        viewer->setGeometry(area.left() + area.width() / 2 - kWidth / 2, area.top() + area.height() / 2 - kHeight / 2,
                            kWidth, kHeight);
    }
    viewer->show();
    viewer->setWindowState(viewer->windowState() | Qt::WindowActive);
    activateWindowFromUser(viewer);
    QScrollBar* bar = viewer->m_view->verticalScrollBar();
    bar->setValue(bar->maximum());
    return viewer;
}

#include "moc_LogViewer.cpp"
