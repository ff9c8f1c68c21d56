#pragma once

#include "comments/CommentTextEdit.h"
#include "widgets/UiMetrics.h"

#include <QBuffer>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace tovi::test {

// Polls while the event loop runs, deferred deletions included (widgets and viewers go with
// deleteLater).
template <typename Condition>
bool waitDeleting(Condition condition, int timeoutMs = 10000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// A PNG of one colour.
inline QByteArray pngOf(const QSize& size, const QColor& colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A shown window holding a composer text edit as wide as the discussion column, with the height
// bounds a composer gives it.
struct ComposerWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    CommentTextEdit* edit = new CommentTextEdit(window.get());

    explicit ComposerWindow(int maximumTextHeight)
    {
        auto* layout = new QVBoxLayout(window.get());
        edit->setMinimumTextHeight(40);
        edit->setMaximumTextHeight(maximumTextHeight);
        layout->addWidget(edit);
        layout->addStretch();
        window->resize(UiMetrics::discussionColumnWidth, maximumTextHeight + 100);
        window->move(50, 50);
        window->show();
    }
};

} // namespace tovi::test
