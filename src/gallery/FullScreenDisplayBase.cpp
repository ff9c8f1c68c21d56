#include "gallery/FullScreenDisplayBase.h"

#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "entities/Company.h"
#include "entities/User.h"
#include "entities/UsersCache.h"
#include "widgets/ClickableLabel.h"
#include "widgets/GlobalHotKey.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOption>
#include <QTimer>
#include <QWindow>

namespace {

constexpr int kCloseGlyph = 0xF00D;
constexpr int kDownloadGlyph = 0xF019;
// A freshly shown window is not viewable for the first few milliseconds; the grab is retried
// this often, up to a second.
constexpr int kGrabRetryMs = 20;
constexpr int kGrabTries = 50;

void styleCornerButton(ClickableLabel* button, int glyph)
{
    button->setIconFont(UiMetrics::size(20));
    button->setText(QString(QChar(glyph)));
    button->setAlignment(Qt::AlignCenter);
    const int side = UiMetrics::size(50);
    button->setFixedSize(side, side);
    button->setHoverBackgroundColor(QColor(100, 100, 100, 80));
    button->setHoverTextColor(Qt::white);
    button->setBackgroundColor(Qt::transparent);
    button->setTextColor(Qt::gray);
}

} // namespace

FullScreenDisplayBase::FullScreenDisplayBase(qint64 authorId, const QDateTime& date, QWidget* parent,
                                             bool downloadButton, bool toolTipWindow)
    : QWidget(parent)
    , m_downloadButton(downloadButton)
    , m_authorId(authorId)
    , m_avatarLabel(new QLabel(this))
    , m_date(date)
    , m_toolTipWindow(toolTipWindow)
{
    setWindowFlags((toolTipWindow ? Qt::ToolTip : Qt::Popup) | Qt::FramelessWindowHint
                   | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_MacAlwaysShowToolWindow);

    setStyleSheet(QStringLiteral("FullScreenDisplayBase { background-color: rgba(0, 0, 0, 220); "
                                 "border-radius: %1px }")
                      .arg(2 * UiMetrics::size(3)));

    QScreen* screen = ScreenUtils::screenAt(ScreenUtils::cursorPos());
    if (!screen)
        screen = ScreenUtils::primaryScreen();
    const QRect area = ScreenUtils::screenGeometry(screen);
    if (toolTipWindow) {
        setGeometry(area);
    } else {
        const QSize size(UiMetrics::size(920), area.height() / 2);
        QRect rect(QPoint(0, 0), size);
        rect.moveCenter(area.center());
        setGeometry(rect);
    }

    const int avatar = UiMetrics::size(36);
    m_avatarLabel->setFixedSize(avatar, avatar);
    const int d = qRound(avatar / 3.0);
    m_avatarLabel->move(d, d);
    QTimer::singleShot(0, m_avatarLabel, &QWidget::raise);

    UsersCache* cache = Globals::instance().usersCache();
    User* user = authorId != -1 && cache->contains(int(authorId)) ? cache->user(int(authorId)) : nullptr;
    if (user && user->isFilled()) {
        showAuthor(user);
    } else if (authorId != -1) {
        connect(cache, &UsersCache::cacheChanged, this, [this, cache](int id) {
            if (id != m_authorId || m_authorLabel)
                return;
            User* known = cache->user(id);
            if (known && known->isFilled())
                showAuthor(known);
        });
        cache->fetchUser(int(authorId));
    }

    m_closeButton = new ClickableLabel(this);
    styleCornerButton(m_closeButton, kCloseGlyph);
    connect(m_closeButton, &ClickableLabel::clicked, this, &QWidget::close);
    m_closeButton->move(width() - m_closeButton->width(), 0);
    QTimer::singleShot(0, m_closeButton, &QWidget::raise);

    if (downloadButton) {
        m_downloadButtonLabel = new ClickableLabel(this);
        styleCornerButton(m_downloadButtonLabel, kDownloadGlyph);
        connect(m_downloadButtonLabel, &ClickableLabel::clicked, this, &FullScreenDisplayBase::onDownloadClicked);
        m_downloadButtonLabel->move(width() - m_closeButton->width() - m_downloadButtonLabel->width(), 0);
        QTimer::singleShot(0, m_downloadButtonLabel, &QWidget::raise);
    }

    // Taken while shown (showEvent).
    m_escapeHotkey = new GlobalHotKey(qApp);
    connect(m_escapeHotkey, &GlobalHotKey::activated, this, &QWidget::close);

    // One viewer at a time: one opened before this one goes (a double click's second click that
    // reached an opener before the first viewer covered it, say), and gives Escape up with it.
    if (auto* before = qobject_cast<FullScreenDisplayBase*>(Globals::instance().fullScreenDisplay());
        before && before != this && before->isVisible()) {
        qInfo() << "FullScreenDisplayBase: the viewer open before gives way to a new one";
        before->close();
    }
    Globals::instance().setFullScreenDisplay(this);
}

FullScreenDisplayBase::~FullScreenDisplayBase()
{
    releaseKeys();
    delete m_escapeHotkey;
    if (Globals::instance().fullScreenDisplay() == this)
        Globals::instance().setFullScreenDisplay(nullptr);
}

QDateTime FullScreenDisplayBase::toLocalDisplayTime(const QDateTime& date)
{
    const QDateTime now = QDateTime::currentDateTime();
    const int local = now.offsetFromUtc();
    const Company* company = Globals::instance().userCompany();
    const qint64 shift = company ? qint64(local) - 60 * qint64(company->timezoneOffset()) : local;
    QDateTime shown = date.addSecs(shift);
    shown.setOffsetFromUtc(local);
    return shown;
}

QString FullScreenDisplayBase::safeFileName(const QString& name)
{
    QString safe = name;
    for (const QChar c : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':'), QLatin1Char('*'),
                          QLatin1Char('?'), QLatin1Char('"'), QLatin1Char('<'), QLatin1Char('>'),
                          QLatin1Char('|')})
        safe.replace(c, QLatin1Char('_'));
    return safe;
}

void FullScreenDisplayBase::showAuthor(User* user)
{
    connect(user, &User::updated, this, &FullScreenDisplayBase::setAvatarOnline, Qt::UniqueConnection);
    setAvatarOnline();

    m_authorLabel = new QLabel(this);
    QFont font = m_authorLabel->font();
    font.setPixelSize(UiMetrics::size(13));
    m_authorLabel->setFont(font);
    QString name = user->name();
    if (!name.isEmpty())
        name[0] = name.at(0).toUpper();
    m_authorLabel->setTextFormat(Qt::RichText);
    m_authorLabel->setText(
        QStringLiteral("<html><b><font color=\"white\">%1</font></b><br><font color=\"#cccccc\">%2</font></html>")
            .arg(name.toHtmlEscaped(),
                 QLocale(QLocale::English).toString(toLocalDisplayTime(m_date), QStringLiteral("dd MMM yyyy H:mm"))));
    m_authorLabel->adjustSize();
    const int avatar = UiMetrics::size(36);
    const int d = qRound(avatar / 3.0);
    m_authorLabel->move(d + avatar - 1 + UiMetrics::size(10), d);
    m_authorLabel->show();
    QTimer::singleShot(0, m_authorLabel, &QWidget::raise);
}

void FullScreenDisplayBase::setAvatarOnline()
{
    User* user = Globals::instance().usersCache()->user(int(m_authorId));
    if (!user)
        return;
    const int side = UiMetrics::size(36);
    m_avatarLabel->setPixmap(user->avatarWithStatus(QSize(side, side)));
}

void FullScreenDisplayBase::onDownloadClicked() { emit downloadSig(); }

void FullScreenDisplayBase::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void FullScreenDisplayBase::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    event->accept();
    // The second press of a double click is no click of its own: a double click on a gallery
    // item opens the viewer with its first click, and its second press closed it at once.
    if (event->flags() & Qt::MouseEventCreatedDoubleClick)
        return;
    emit clicked();
}

void FullScreenDisplayBase::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Not passed on as a press (what QWidget does with it): see mousePressEvent.
    event->accept();
}

void FullScreenDisplayBase::keyPressEvent(QKeyEvent* event)
{
    // The viewer holds the keyboard while shown: Escape reaches it here too, also where the
    // global hot key does not (no input hook runs, or another program holds the key).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FullScreenDisplayBase::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_escapeHotkey->isRegistered() && !m_escapeHotkey->setShortcut(QStringLiteral("Escape")))
        qInfo() << "FullScreenDisplayBase: Escape is held by another window";
    m_grabTries = 0;
    QTimer::singleShot(0, this, &FullScreenDisplayBase::grabKeys);
}

void FullScreenDisplayBase::hideEvent(QHideEvent* event)
{
    releaseKeys();
    // A viewer that is not shown holds no key: the next one takes Escape.
    m_escapeHotkey->setRegistered(false);
    QWidget::hideEvent(event);
}

void FullScreenDisplayBase::grabKeys()
{
    if (m_keyboardGrabbed || !isVisible())
        return;
    QWindow* window = windowHandle();
    if (window && window->setKeyboardGrabEnabled(true)) {
        // Qt hands the keys to the grabbing widget, whichever of our windows has the focus.
        grabKeyboard();
        m_keyboardGrabbed = true;
        return;
    }
    if (++m_grabTries < kGrabTries)
        QTimer::singleShot(kGrabRetryMs, this, &FullScreenDisplayBase::grabKeys);
    else
        qInfo() << "FullScreenDisplayBase: the keyboard could not be grabbed";
}

void FullScreenDisplayBase::releaseKeys()
{
    if (!m_keyboardGrabbed)
        return;
    m_keyboardGrabbed = false;
    releaseKeyboard();
    if (QWindow* window = windowHandle())
        window->setKeyboardGrabEnabled(false);
}

#include "moc_FullScreenDisplayBase.cpp"
