#include "comments/InteractiveViewer.h"

#include "comments/CommentEditorGraphics.h"
#include "comments/ViewerTextEdit.h"
#include "widgets/EventFilter.h"
#include "widgets/FontelloButton.h"
#include "widgets/UiMetrics.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

InteractiveViewer::InteractiveViewer(QWidget* parent)
    : QFrame(parent)
    , m_graphics(new CommentEditorGraphics(this))
    , m_captionEdit(new ViewerTextEdit(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_graphics);
    layout->addWidget(m_captionEdit);
    setStyleSheet(QStringLiteral("InteractiveViewer {background-color: #fbfbfb; border-radius:  %1px;  "
                                 "border: 1px solid darkgray; margin:  %2px;  }")
                      .arg(UiMetrics::size(3))
                      .arg(UiMetrics::size(6)));
    m_captionEdit->setStyleSheet(QStringLiteral("QTextEdit {background-color: transparent; border: none;}"));
    m_captionEdit->hide();

    connect(m_captionEdit, &ViewerTextEdit::lostFocus, this, &InteractiveViewer::lostFocus);
    connect(m_graphics, &CommentEditorGraphics::caption, this, &InteractiveViewer::toggleCaption);

    m_graphics->installEventFilter(new EventFilter(this, QEvent::Resize, [this](QEvent*) {
        if (m_captionEdit->width() != m_graphics->width()) {
            this->layout()->setSizeConstraint(QLayout::SetFixedSize);
            m_captionEdit->setMaximumWidth(m_graphics->width());
        }
        return false;
    }));
    m_captionFilters << new EventFilter(this, QEvent::FocusIn, [this](QEvent*) {
        m_editing = true;
        update();
        return false;
    });
    // The editor loses the focus also while the viewer's children are being deleted.
    const QPointer<CommentEditorGraphics> graphics(m_graphics);
    m_captionFilters << new EventFilter(this, QEvent::FocusOut, [this, graphics](QEvent*) {
        if (!graphics)
            return false;
        // A click on the caption button toggles the editor itself.
        if (graphics->captionButton()->hasFocus())
            return false;
        m_editing = false;
        if (m_captionEdit->isVisible() && m_captionEdit->document()->isEmpty())
            m_captionEdit->hide();
        update();
        return false;
    });
    for (QObject* filter : qAsConst(m_captionFilters))
        m_captionEdit->installEventFilter(filter);
}

InteractiveViewer::~InteractiveViewer()
{
    qDeleteAll(m_captionFilters);
}

QString InteractiveViewer::text() const
{
    return m_captionEdit->toPlainText();
}

void InteractiveViewer::setText(const QString& text)
{
    if (!text.isEmpty())
        m_captionEdit->setPendingText(text);
}

void InteractiveViewer::toggleCaption()
{
    if (m_captionEdit->isVisible() && !m_captionEdit->document()->isEmpty()) {
        m_captionEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_captionEdit->setVisible(!m_captionEdit->isVisible());
}

bool InteractiveViewer::event(QEvent* event)
{
    if (event->type() == QEvent::Enter) {
        m_hovered = true;
        update();
    } else if (event->type() == QEvent::Leave) {
        m_hovered = false;
        if (m_captionEdit->isVisible() && m_captionEdit->document()->isEmpty() && !m_captionEdit->hasFocus()) {
            m_editing = false;
            m_captionEdit->hide();
        }
        update();
    }
    return QFrame::event(event);
}

void InteractiveViewer::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (!m_editing && !m_hovered)
        return;
    const QRect r = rect();
    const int d = UiMetrics::size(2);
    QPainter painter(this);
    painter.setPen(QPen(QColor(m_editing ? "#4d90fe" : "#ffd25c"), d, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::transparent);
    painter.drawRect(QRect(QPoint(r.left() + d, r.top() + d), QPoint(r.right() - d, r.bottom() - d)));
}

#include "moc_InteractiveViewer.cpp"
