#pragma once

#include "TestSupport.h"
#include "comments/CommentTextEdit.h"
#include "widgets/UiMetrics.h"

#include <QBuffer>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

#include <memory>

#include <sys/fsuid.h>
#include <unistd.h>

namespace tovi::test {

// Polls while the event loop runs, deferred deletions included (widgets and viewers go with
// deleteLater).
template <typename Condition>
bool waitDeleting(Condition condition, int timeoutMs = 60000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// As root every file can be read and written: while one lives, file access is checked as nobody
// (on this thread only).
class AsNobody
{
public:
    AsNobody()
    {
        if (::geteuid() == 0) {
            m_previous = ::setfsuid(65534);
            m_active = true;
        }
    }
    ~AsNobody()
    {
        if (m_active)
            ::setfsuid(m_previous);
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

private:
    int m_previous = 0;
    bool m_active = false;
};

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
