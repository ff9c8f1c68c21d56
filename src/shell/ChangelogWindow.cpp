#include "shell/ChangelogWindow.h"

#include "core/Globals.h"
#include "platform/DesktopGrab.h"
#include "platform/PlatformHelpers.h"
#include "platform/WindowActivation.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Half of what lies behind shows through the backdrop.
constexpr qreal kBackdropOpacity = 0.5;

} // namespace

ChangelogBackdrop::ChangelogBackdrop(QWidget* parent, QScreen* screen, const QRect& area)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("changelogBackdrop"));
    setAttribute(Qt::WA_DeleteOnClose);
    setGeometry(area);
    if (hasTranslucentWindows()) {
        setStyleSheet(QStringLiteral("background-color: black;"));
        setWindowOpacity(kBackdropOpacity);
        return;
    }
    // Taken before the backdrop shows, so it holds what the user had on the screen.
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    m_screen = DesktopGrab::instance().grab(area, ratio);
    m_usable = !m_screen.isNull();
    if (m_usable) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        qDebug() << "ChangelogBackdrop: no compositing manager, the screen is dimmed in a picture";
    } else {
        qInfo() << "ChangelogBackdrop: no compositing manager and no picture of the screen: no backdrop";
    }
}

void ChangelogBackdrop::paintEvent(QPaintEvent* event)
{
    if (m_screen.isNull()) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(rect(), m_screen);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * kBackdropOpacity)));
}

void ChangelogBackdrop::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        close();
    QDialog::mouseReleaseEvent(event);
}

QString ChangelogWindow::text()
{
    QFile file(QStringLiteral(":/assets/changelog"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.readAll();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

QDialog* ChangelogWindow::open(QWidget* window, const QIcon& icon, QScreen* screen)
{
    const QString log = text();
    if (log.isEmpty())
        return nullptr;
    qDebug() << "showing changelog...";

    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 800, 600);
    QPointer<ChangelogBackdrop> backdrop = new ChangelogBackdrop(window, screen, area);
    if (!backdrop->isUsable()) {
        delete backdrop;
        backdrop = nullptr;
    }

    auto* dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("changelogDialog"));
    dialog->setWindowIcon(icon);
    dialog->setWindowTitle(QStringLiteral("%1 %2 Changelog").arg(QStringLiteral("Tovi"), Globals::version()));
    dialog->setWindowFlags((window->windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint))
                           | Qt::Dialog | Qt::WindowStaysOnTopHint);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QSize size(UiMetrics::size(700), UiMetrics::size(600));
    dialog->resize(size);
    dialog->move(area.left() + area.width() / 2 - size.width() / 2, area.top() + area.height() / 2 - size.height() / 2);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QPlainTextEdit(dialog);
    edit->setReadOnly(true);
    edit->setStyleSheet(QStringLiteral("QPlainTextEdit { color: black; background-color: white; }"));
    edit->setPlainText(log);
    layout->addWidget(edit);

    if (backdrop) {
        // Either one closing takes the other with it.
        QPointer<QDialog> dialogGuard(dialog);
        QObject::connect(backdrop, &QObject::destroyed, dialog, [dialogGuard] {
            if (dialogGuard)
                dialogGuard->close();
        });
        QObject::connect(dialog, &QObject::destroyed, backdrop, [backdrop] {
            if (backdrop)
                backdrop->close();
        });
        backdrop->show();
    }
    dialog->show();
    activateWindowFromUser(dialog);
    dialog->setFocus();
    return dialog;
}

#include "moc_ChangelogWindow.cpp"
