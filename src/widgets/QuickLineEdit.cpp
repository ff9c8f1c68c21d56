#include "widgets/QuickLineEdit.h"

#include "core/AppEventFilter.h"
#include "core/Globals.h"
#include "widgets/ClickableLabel.h"
#include "widgets/UiMetrics.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QtGlobal>

QuickLineEdit::QuickLineEdit(QWidget* parent)
    : QLineEdit(parent)
    , m_acceptButton(new ClickableLabel(this))
{
    m_finishObjects.insert(m_acceptButton);
    m_ignoredObjects.insert(this);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(this, &QLineEdit::returnPressed, this, &QuickLineEdit::editFinished);
    connect(Globals::instance().appEventFilter(), &AppEventFilter::mousePressed, this,
            &QuickLineEdit::onAppMousePressed);
    setContentsMargins(0, 0, 0, 0);
}

void QuickLineEdit::addFinishObject(QObject* object)
{
    m_finishObjects.insert(object);
}

void QuickLineEdit::addIgnoredObject(QObject* object)
{
    m_ignoredObjects.insert(object);
}

void QuickLineEdit::applyStyleSheet(const QString& styleSheet)
{
    setStyleSheet(styleSheet);
    ensurePolished();
    updateAcceptButton();
}

void QuickLineEdit::setAcceptButtonColors(const QColor& background, const QColor& hoverBackground)
{
    m_acceptButton->setBackgroundColor(background);
    m_acceptButton->setHoverBackgroundColor(hoverBackground);
}

void QuickLineEdit::showAcceptButton()
{
    m_acceptButton->show();
}

void QuickLineEdit::hideAcceptButton()
{
    m_acceptButton->hide();
}

void QuickLineEdit::onAppMousePressed(QObject* watched, const QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<const QMouseEvent*>(event);
        const PressId id{press->timestamp(), press->screenPos(), int(press->button())};
        if (id == m_lastPress)
            return;
        m_lastPress = id;
    }
    if (!hasFocus())
        return;
    if (m_finishObjects.contains(watched))
        emit editFinished();
    else if (!m_ignoredObjects.contains(watched))
        emit editCancelled();
}

void QuickLineEdit::keyPressEvent(QKeyEvent* event)
{
    QLineEdit::keyPressEvent(event);
    if (event->key() == Qt::Key_Escape)
        emit editCancelled();
}

void QuickLineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Switching to another application keeps the edit open.
    if (event->reason() != Qt::ActiveWindowFocusReason)
        emit editCancelled();
}

void QuickLineEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    updateAcceptButton();
    const int side = markSide();
    m_acceptButton->move(width() - side - gap(), (height() - 1) / 2 - (side - 1) / 2);
}

int QuickLineEdit::gap()
{
    return qMax(1, UiMetrics::size(1));
}

int QuickLineEdit::markSide() const
{
    return qMax(0, height() - 2 * gap());
}

void QuickLineEdit::updateAcceptButton()
{
    const int side = markSide();
    const int markHeight = qMin(contentsRect().height() / 2, QFontMetrics(font()).height());
    m_acceptButton->setPixmapsScaledToHeight(QPixmap(QStringLiteral(":/assets/images/checked.svg")),
                                             markHeight);
    m_acceptButton->setCursor(Qt::PointingHandCursor);
    if (side > 0)
        m_acceptButton->setFixedSize(side, side);
    QMargins margins = textMargins();
    margins.setRight(side);
    setTextMargins(margins);
}

#include "moc_QuickLineEdit.cpp"
