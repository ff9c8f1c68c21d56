#include "capture_frame/InputFrameSizeLocker.h"

#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "widgets/ClickableLabel.h"
#include "widgets/LineEditWithFocusGrab.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QRegExpValidator>

namespace {

const QChar kUnlockedGlyph(0xE950);
const QChar kLockedGlyph(0xE951);
const QChar kAsteriskGlyph(0xE874);

} // namespace

InputFrameSizeLocker::InputFrameSizeLocker(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("InputFrameSizeLocker"));
    setWindowTitle(QStringLiteral("Frame"));
    auto* layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(0, 0, 0, 0);

    m_scaler = new QFrame(this);
    m_scaler->setObjectName(QStringLiteral("FrameScaler"));
    m_scaler->setFrameShape(QFrame::StyledPanel);
    m_scaler->setFrameShadow(QFrame::Raised);
    m_scaler->setLineWidth(0);
    auto* scalerLayout = new QHBoxLayout(m_scaler);
    scalerLayout->setObjectName(QStringLiteral("horizontalLayout_3"));
    scalerLayout->setSpacing(6);
    scalerLayout->setContentsMargins(0, 0, 0, 0);
    m_width = new LineEditWithFocusGrab(m_scaler);
    m_width->setObjectName(QStringLiteral("width"));
    m_asterisk = new QLabel(m_scaler);
    m_asterisk->setObjectName(QStringLiteral("asterisk"));
    m_height = new LineEditWithFocusGrab(m_scaler);
    m_height->setObjectName(QStringLiteral("height"));
    for (LineEditWithFocusGrab* field : {m_width, m_height}) {
        field->setMinimumSize(10, 0);
        field->setAlignment(Qt::AlignCenter);
    }
    scalerLayout->addWidget(m_width, 1);
    scalerLayout->addWidget(m_asterisk);
    scalerLayout->addWidget(m_height, 1);
    layout->addWidget(m_scaler);

    m_lock = new ClickableLabel(this);
    m_lock->setObjectName(QStringLiteral("lock"));
    m_lock->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_lock);

    setFixedHeight(UiMetrics::size(30));

    QFont iconFont = m_lock->font();
    iconFont.setFamily(QStringLiteral("Fontello"));
    m_lock->setFont(iconFont);
    m_lock->setText(QString(kUnlockedGlyph));

    // Two to four digits without a leading zero; one digit is an edit still under way.
    auto* validator = new QRegExpValidator(QRegExp(QStringLiteral("^[1-9][0-9]{1,3}")), this);
    m_width->setValidator(validator);
    m_height->setValidator(validator);
    m_width->setText(QStringLiteral("0"));
    m_height->setText(QStringLiteral("0"));

    // Starting an edit in one field ends the other's.
    connect(m_width, &LineEditWithFocusGrab::mouseClicked, m_height, &QLineEdit::editingFinished);
    connect(m_height, &LineEditWithFocusGrab::mouseClicked, m_width, &QLineEdit::editingFinished);

    m_scaler->setStyleSheet(QStringLiteral("background-color: black; border: 0px solid transparent; "
                                           "border-radius: %1px")
                                .arg(UiMetrics::size(3)));
    m_lock->setBackgroundColor(Qt::black);
    m_lock->setHoverBackgroundColor(Qt::black);
    m_lock->setTextColor(Qt::white);
    m_lock->setHoverTextColor(UiPalette::drawOrange);
    m_lock->setCornerRadius(ClickableLabel::AllCorners, UiMetrics::size(3));
    m_lock->adjustSize();
    m_asterisk->setStyleSheet(
        QStringLiteral("background: transparent; border: 0px solid transparent; color: white;"));
    connect(m_lock, &ClickableLabel::clicked, this, &InputFrameSizeLocker::onLockClicked);

    if (Globals::instance().frameSizeLocked()) {
        m_locked = true;
        setSize(Globals::instance().lockedFrameSize());
        showLock(true);
    }

    for (LineEditWithFocusGrab* field : {m_width, m_height}) {
        connect(field, &QLineEdit::editingFinished, this, [this, field] {
            field->finishEditing();
            int& pending = field == m_width ? m_pendingWidth : m_pendingHeight;
            if (pending >= 0)
                field->setText(QString::number(pending));
            pending = -1;
            if (parentWidget())
                parentWidget()->setFocus(Qt::OtherFocusReason);
        });
    }

    adjustSize();
    m_lock->setFixedWidth(height());
    QFont asteriskFont = iconFont;
    asteriskFont.setPixelSize(height() / 4);
    m_asterisk->setFont(asteriskFont);
    m_asterisk->setText(QString(kAsteriskGlyph));

    for (LineEditWithFocusGrab* field : {m_width, m_height}) {
        connect(field, &QLineEdit::textEdited, this,
                [this, field](const QString& text) { onTyped(field, text); }, Qt::DirectConnection);
        field->installEventFilter(this);
    }
}

bool InputFrameSizeLocker::eventFilter(QObject* watched, QEvent* event)
{
    auto* field = qobject_cast<LineEditWithFocusGrab*>(watched);
    if (!field || event->type() != QEvent::KeyPress || !field->isGrabbing())
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Tab && key != Qt::Key_Backtab)
        return QWidget::eventFilter(watched, event);
    // The field only starts an edit from a press on it; the press also ends this field's edit.
    LineEditWithFocusGrab* other = field == m_width ? m_height : m_width;
    const QPointF centre = QRectF(other->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(other, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(other, &release);
    return true;
}

InputFrameSizeLocker::~InputFrameSizeLocker()
{
    Globals& globals = Globals::instance();
    if (m_lockSuspended) {
        m_lockSuspended = false;
        globals.setFrameSizeLocked(true);
    } else {
        globals.setLockedFrameSize(size());
        globals.setFrameSizeLocked(m_locked);
    }
}

void InputFrameSizeLocker::showLock(bool locked)
{
    m_lock->setText(QString(locked ? kLockedGlyph : kUnlockedGlyph));
    const QColor color = locked ? QColor(Qt::red) : QColor(Qt::black);
    m_lock->setBackgroundColor(color);
    m_lock->setHoverBackgroundColor(color);
}

void InputFrameSizeLocker::setLocked(bool locked)
{
    m_locked = locked;
    showLock(locked);
}

void InputFrameSizeLocker::onLockClicked()
{
    m_locked = !m_locked;
    if (m_locked && !m_lockSuspended)
        Globals::instance().setLockedFrameSize(size());
    showLock(m_locked);
    Globals::instance().setFrameSizeLocked(m_locked);
}

void InputFrameSizeLocker::setSize(const QSize& size)
{
    m_size = size;
    const auto show = [](LineEditWithFocusGrab* field, int value, int& pending) {
        if (field->isGrabbing()) {
            pending = value;
        } else {
            pending = -1;
            field->setText(QString::number(value));
        }
    };
    show(m_width, qRound(size.width() * m_ratio), m_pendingWidth);
    show(m_height, qRound(size.height() * m_ratio), m_pendingHeight);
}

QSize InputFrameSizeLocker::size() const
{
    return QSize(qRound(m_width->value() / m_ratio), qRound(m_height->value() / m_ratio));
}

void InputFrameSizeLocker::setShownRatio(double ratio)
{
    if (ratio <= 0 || qFuzzyCompare(ratio, m_ratio))
        return;
    m_ratio = ratio;
    setSize(m_size);
}

void InputFrameSizeLocker::setSizeAndUnlock(const QSize& size)
{
    if (m_locked) {
        m_locked = false;
        Globals::instance().setFrameSizeLocked(false);
        if (!m_lockSuspended)
            Globals::instance().setLockedFrameSize(this->size());
        m_lockSuspended = true;
        showLock(false);
    }
    setSize(size);
}

void InputFrameSizeLocker::finishEditingOutside(const QPoint& position)
{
    const QPoint local = parentWidget() ? mapFrom(parentWidget(), position) : position;
    for (LineEditWithFocusGrab* field : {m_width, m_height}) {
        if (field->geometry().translated(m_scaler->pos()).contains(local))
            return;
    }
    finishEditing();
}

void InputFrameSizeLocker::finishEditing()
{
    for (LineEditWithFocusGrab* field : {m_width, m_height}) {
        if (field->isGrabbing())
            emit field->editingFinished();
    }
}

void InputFrameSizeLocker::onTyped(LineEditWithFocusGrab* field, const QString& text)
{
    if (!field->isGrabbing() || text.isEmpty())
        return;
    const bool isWidth = field == m_width;
    LineEditWithFocusGrab* other = isWidth ? m_height : m_width;
    const int value = text.toInt();
    const QRect screens = ScreenUtils::activeScreensRect();
    const int limit = qRound((isWidth ? screens.width() : screens.height()) * m_ratio);
    const int otherValue = qRound(other->text().toInt() / m_ratio);
    int reported = value;
    if (value > limit) {
        field->setText(QString::number(limit));
        reported = limit;
    } else if (value < LineEditWithFocusGrab::minimumValue()) {
        return;
    }
    reported = qRound(reported / m_ratio);
    emit sizeEdited(isWidth ? QSize(reported, otherValue) : QSize(otherValue, reported));
}

#include "moc_InputFrameSizeLocker.cpp"
