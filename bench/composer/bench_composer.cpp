// The discussion composer holding 10,000 characters and 20 inline pictures (uploaded to the
// local service for real):
// - typing: a key press to the composer painted again (the text edit and the composer's frame,
//   with its height rules and signals); goal <= 16 ms a key;
// - sending: `onSend` from the call to the request leaving (the HTML conversion, the snippets,
//   the request made and started); goal <= 20 ms.
// Anchors, in the same run: a plain QTextEdit holding the same text and 20 pictures (key to
// painted), and Qt's own HTML export of the composer's document; the ratios are printed beside.
// Each figure is the median of the rounds. Run it at both device pixel ratios:
//   bash scripts/run-test.sh x11 build/bench/bench_composer [keys]
//   QT_SCALE_FACTOR=2 bash scripts/run-test.sh x11 build/bench/bench_composer [keys]

#include "LocalService.h"
#include "SignedInService.h"
#include "ComposerBench.h"
#include "TestSupport.h"

#include "api/SocketIO.h"
#include "comments/CommentEditor.h"
#include "comments/CommentTextEdit.h"
#include "core/Globals.h"
#include "core/Utils.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace composerbench;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    const int keys = argc > 1 ? std::max(10, atoi(argv[1])) : 200;

    LocalService service;
    SignedInService signedIn(service);
    if (!signedIn.start() || !signedIn.reset()) {
        std::fprintf(stderr, "the local service did not start: %s\n", qPrintable(signedIn.errorString()));
        return 1;
    }
    setSocketUrl(service.socketUrl());
    SocketIO socket;
    Globals::instance().setSocket(&socket);
    socket.connect();
    if (!tovi::test::waitFor([&] { return socket.isConnected(); }, 10000)) {
        std::fprintf(stderr, "the live channel did not connect\n");
        return 1;
    }

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new CommentEditor(&window);
    editor->setFixedWidth(UiMetrics::discussionColumnWidth);
    layout->addWidget(editor);
    window.resize(UiMetrics::discussionColumnWidth, 900);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    editor->setTicketId(101);
    CommentTextEdit* edit = editor->textEdit();

    // 20 paragraphs of 500 characters, each followed by a picture.
    QImage picture(320, 180, QImage::Format_RGB32);
    for (int i = 0; i < 20; ++i) {
        edit->textCursor().insertText(paragraphText(500));
        picture.fill(QColor::fromHsv(i * 17, 200, 220));
        QMimeData data;
        data.setImageData(picture);
        edit->insertFromMimeData(&data);
    }
    if (!tovi::test::waitFor([&] { return edit->pendingUploads() == 0; }, 60000)) {
        std::fprintf(stderr, "the pictures did not upload\n");
        return 1;
    }
    QCoreApplication::processEvents();

    QWidget anchorWindow;
    auto* anchorLayout = new QVBoxLayout(&anchorWindow);
    auto* anchorEdit = new QTextEdit(&anchorWindow);
    anchorLayout->addWidget(anchorEdit);
    anchorWindow.resize(UiMetrics::discussionColumnWidth, 900);
    anchorEdit->document()->addResource(QTextDocument::ImageResource, QUrl("bench://picture"), picture);
    for (int i = 0; i < 20; ++i) {
        QTextCursor cursor = anchorEdit->textCursor();
        cursor.insertText(paragraphText(500));
        cursor.insertBlock();
        QTextImageFormat image;
        image.setName("bench://picture");
        cursor.insertImage(image);
        cursor.insertBlock();
    }
    anchorWindow.show();
    (void)QTest::qWaitForWindowExposed(&anchorWindow);

    edit->setFocus();
    edit->moveCursor(QTextCursor::End);
    anchorEdit->moveCursor(QTextCursor::End);
    std::vector<double> typing;
    std::vector<double> anchorTyping;
    for (int i = 0; i < keys; ++i) {
        typing.push_back(keyToPaint(&window, edit));
        anchorTyping.push_back(keyToPaint(&anchorWindow, anchorEdit));
    }

    std::vector<double> sending;
    std::vector<double> exporting;
    const int rounds = 15;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        (void)edit->toHtml();
        exporting.push_back(timer.nsecsElapsed() / 1e6);
    }
    // Every send is answered with an error so the content stays for the next round.
    for (int round = 0; round < rounds; ++round) {
        service.queueReply("POST", "/v2/comments/create", 500, QJsonObject{{"message", "bench"}});
        QElapsedTimer timer;
        timer.start();
        editor->onSend();
        sending.push_back(timer.nsecsElapsed() / 1e6);
        (void)tovi::test::waitFor([&] { return !editor->isSending(); }, 10000);
    }

    const double type = median(typing);
    const double typeAnchor = median(anchorTyping);
    const double send = median(sending);
    const double html = median(exporting);
    std::printf("composer: %d characters, %d inline pictures, device pixel ratio %.1f, %d keys\n",
                int(edit->toPlainText().size()), int(edit->attachWidgets().size()), window.devicePixelRatioF(), keys);
    std::printf("plain QTextEdit key to painted (anchor):  %7.2f ms\n", typeAnchor);
    std::printf("composer key to painted:                  %7.2f ms  (%.2f x anchor)  goal <= 16 ms: %s\n", type,
                type / typeAnchor, type <= 16 ? "met" : "not met");
    std::printf("Qt's HTML export of the document (anchor): %7.2f ms\n", html);
    std::printf("onSend to the request leaving:            %7.2f ms  (%.2f x anchor)  goal <= 20 ms: %s\n", send,
                send / html, send <= 20 ? "met" : "not met");
    Globals::instance().setSocket(nullptr);
    signedIn.stop();
    return 0;
}
