// How long a key takes in a composer holding a long text in one paragraph (a pasted block), for
// the text limit: typing must stay under 16 ms a key. For each length, the median of a key press
// to the window painted again, and of a caret blink (the edit painted again), in the composer's
// text edit and, as anchor in the same run, in a plain QTextEdit holding the same text; the
// ratio is printed beside. Above the composer's limit its keys are refused (and cheap): the
// anchor then shows what the key would cost. Offscreen is enough:
//   QT_QPA_PLATFORM=offscreen build/bench/bench_composer_text [keys]

#include "ComposerBench.h"
#include "TestSupport.h"

#include "comments/AttachmentLimits.h"
#include "comments/CommentTextEdit.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace composerbench;

namespace {

double blink(QTextEdit* edit)
{
    QElapsedTimer timer;
    timer.start();
    edit->viewport()->repaint();
    return timer.nsecsElapsed() / 1e6;
}

struct Window {
    QWidget window;
    QTextEdit* edit;
    explicit Window(QTextEdit* made)
        : edit(made)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        edit->setParent(&window);
        window.resize(UiMetrics::discussionColumnWidth, 600);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    const int keys = argc > 1 ? std::max(5, atoi(argv[1])) : 30;
    std::printf("one paragraph, %d keys a length; limit %d characters\n", keys, AttachmentLimits::kMaxTextLength);
    std::printf("%10s %12s %12s %7s %12s %12s\n", "chars", "key ms", "anchor ms", "ratio", "blink ms", "anchor ms");
    for (const int length : {10000, 25000, 49000, 100000, 200000, 1000000}) {
        auto* composerEdit = new CommentTextEdit();
        composerEdit->setMinimumTextHeight(40);
        composerEdit->setMaximumTextHeight(400);
        Window composer(composerEdit);
        Window anchor(new QTextEdit());
        const QString text = paragraphText(length);
        composer.edit->setPlainText(text);
        anchor.edit->setPlainText(text);
        composer.edit->setFocus();
        composer.edit->moveCursor(QTextCursor::End);
        anchor.edit->moveCursor(QTextCursor::End);
        QCoreApplication::processEvents();
        std::vector<double> typing, anchorTyping, blinks, anchorBlinks;
        for (int i = 0; i < keys; ++i) {
            typing.push_back(keyToPaint(&composer.window, composer.edit));
            anchorTyping.push_back(keyToPaint(&anchor.window, anchor.edit));
            blinks.push_back(blink(composer.edit));
            anchorBlinks.push_back(blink(anchor.edit));
        }
        const double type = median(typing);
        const double typeAnchor = median(anchorTyping);
        std::printf("%10d %12.2f %12.2f %7.2f %12.2f %12.2f\n", length, type, typeAnchor, type / typeAnchor,
                    median(blinks), median(anchorBlinks));
        std::fflush(stdout);
    }
    return 0;
}
