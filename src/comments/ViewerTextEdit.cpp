#include "comments/ViewerTextEdit.h"

#include "widgets/UiMetrics.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTimer>

#include <algorithm>

ViewerTextEdit::ViewerTextEdit(QWidget* parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
    document()->setDocumentMargin(UiMetrics::size(8));
    document()->setPageSize(QSizeF(-1, -1));
    document()->setPlainText(QStringLiteral("abs"));
    m_lineHeight = qRound(document()->size().height()) + UiMetrics::size(3);
    setMinimumHeight(m_lineHeight);
    clear();
    setFixedHeight(m_lineHeight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QTextEdit::textChanged, this, [this] {
        const int height = std::max(m_lineHeight, int(document()->size().height()));
        if (height != this->height())
            setFixedHeight(height);
    });
}

void ViewerTextEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return && !(event->modifiers() & Qt::ShiftModifier)) {
        event->accept();
        emit lostFocus();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void ViewerTextEdit::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    emit heightChanged();
}

void ViewerTextEdit::showEvent(QShowEvent* event)
{
    QTextEdit::showEvent(event);
    emit heightChanged();
    if (!m_firstShow)
        return;
    m_firstShow = false;
    setFocus(Qt::OtherFocusReason);
    if (!m_pendingText.isEmpty()) {
        const QString text = m_pendingText;
        QTimer::singleShot(100, this, [this, text] {
            setPlainText(text);
            moveCursor(QTextCursor::End);
        });
        m_pendingText.clear();
    }
}

void ViewerTextEdit::hideEvent(QHideEvent* event)
{
    QTextEdit::hideEvent(event);
    emit heightChanged();
}

bool ViewerTextEdit::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasText();
}

void ViewerTextEdit::insertFromMimeData(const QMimeData* source)
{
    if (source->hasText())
        textCursor().insertText(source->text());
}

#include "moc_ViewerTextEdit.cpp"
