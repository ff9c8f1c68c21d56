#include "GalleryTestSupport.h"
#include "LocalService.h"
#include "MediaClips.h"
#include "SignedInService.h"
#include "TestHttpServer.h"
#include "ComposerTestSupport.h"
#include "TestSupport.h"

#include "api/BaseAPI.h"
#include "api/CommentCreateAttachmentAPI.h"
#include "comments/AttachDocumentObject.h"
#include "comments/AttachWidget.h"
#include "comments/CommentEditorGraphics.h"
#include "comments/CommentTextEdit.h"
#include "comments/InteractiveViewer.h"
#include "comments/ViewerTextEdit.h"
#include "core/Globals.h"
#include "widgets/FontelloButton.h"
#include "widgets/ImageDownloader.h"
#include "widgets/UiMetrics.h"

#include <QBuffer>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QVBoxLayout>

using tovi::test::DialogAnswerer;

using tovi::test::pngOf;

namespace {

// A busy machine uploads, decodes and shows in its own time: the waits follow what the composer
// and the service say for up to a minute.
constexpr int kWaitMs = 60000;

template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = kWaitMs)
{
    return tovi::test::waitDeleting(condition, timeoutMs);
}

QMimeData* urlsData(const QList<QUrl>& urls, const QString& text = {})
{
    auto* data = new QMimeData;
    data->setUrls(urls);
    if (!text.isEmpty())
        data->setText(text);
    return data;
}

} // namespace

// Pictures and videos pasted and dropped into the composer's text, uploaded to the local
// service for real; the attachment preview and its caption editor.
class TestAttachments : public QObject
{
    Q_OBJECT
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    QTemporaryDir m_dir;
    std::unique_ptr<tovi::test::ProgramLook> m_look;
    std::unique_ptr<tovi::test::ComposerWindow> m_composer;
    CommentTextEdit* m_edit = nullptr;

    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        tovi::test::writeFile(path, bytes);
        return path;
    }

    QList<AttachWidget*> widgets() const { return m_edit->findChildren<AttachWidget*>(); }

    void pasteImage(const QColor& colour = Qt::red)
    {
        QMimeData data;
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        data.setImageData(image);
        m_edit->insertFromMimeData(&data);
    }

    bool uploadsEnded() { return tovi::test::waitRequestsEnded(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_signedIn.start(), qPrintable(m_signedIn.errorString()));
        m_look = std::make_unique<tovi::test::ProgramLook>();
    }

    void cleanupTestCase()
    {
        m_composer.reset();
        m_look.reset();
        m_signedIn.stop();
    }

    void init()
    {
        QVERIFY(m_signedIn.reset());
        m_composer = std::make_unique<tovi::test::ComposerWindow>(800);
        m_edit = m_composer->edit;
        QVERIFY(QTest::qWaitForWindowExposed(m_composer->window.get(), kWaitMs));
    }

    void cleanup()
    {
        m_composer.reset();
        QVERIFY(uploadsEnded());
        QTest::qWait(20);
    }

    // What a paste or drop inserts.
    void routing()
    {
        const QString a = file("a.PNG", pngOf(QSize(32, 24), Qt::green));
        const QString b = file("b.pdf", "%PDF-1.4");
        const QString c = file("c.mp4", "not really a video");
        QSignalSpy files(m_edit, &CommentTextEdit::attachFilesRequested);
        std::unique_ptr<QMimeData> drop(urlsData({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c),
                                                  QUrl("https://example.test/web.png"), QUrl("https://example.test/page")},
                                                 "ignored text"));
        m_edit->insertFromMimeData(drop.get());
        const QList<AttachmentData> records = m_edit->uploads().values();
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.at(0).fileName, QString("a.PNG"));
        QCOMPARE(records.at(1).fileName, QString("c.mp4"));
        QCOMPARE(files.count(), 1);
        QCOMPARE(files.first().at(0).toStringList(), QStringList{b});
        QVERIFY(!m_edit->toPlainText().contains("b.pdf"));
        QVERIFY(!m_edit->toPlainText().contains("ignored"));
        QCOMPARE(m_edit->toPlainText().count(QChar(QChar::ObjectReplacementCharacter)), 2);

        // Text and picture: only the text.
        m_edit->clearAll();
        QMimeData both;
        both.setText("just text");
        both.setImageData(QImage(8, 8, QImage::Format_RGB32));
        m_edit->insertFromMimeData(&both);
        QCOMPARE(m_edit->toPlainText(), QString("just text"));
        QVERIFY(m_edit->uploads().isEmpty());
        QMimeData html;
        html.setHtml("<b>bold</b><img src=\"/etc/x.png\">");
        html.setText("bold");
        m_edit->insertFromMimeData(&html);
        QCOMPARE(m_edit->toPlainText(), QString("just textbold"));
    }

    // Pasted pictures are named by their upload id, which never repeats.
    void pastedNames()
    {
        pasteImage();
        QCOMPARE(m_edit->uploads().value(1).fileName, QString("screenshot_1"));
        pasteImage();
        m_edit->clearAll();
        pasteImage();
        QCOMPARE(m_edit->uploads().value(3).fileName, QString("screenshot_3"));
    }

    // Success: the record holds the service's description, the preview shows the picture; a
    // selected text became its caption.
    void uploadSucceeds()
    {
        m_edit->setPlainText("caption words");
        QTextCursor cursor = m_edit->textCursor();
        cursor.select(QTextCursor::Document);
        m_edit->setTextCursor(cursor);
        const QString picture = file("wide.png", pngOf(QSize(900, 300), QColor(0xd45634)));
        std::unique_ptr<QMimeData> drop(urlsData({QUrl::fromLocalFile(picture)}));
        m_edit->insertFromMimeData(drop.get());
        QCOMPARE(widgets().size(), 1);
        AttachWidget* widget = widgets().first();
        // As it looks a third of the way (a local upload of this size is over at once).
        widget->uploadProgress(35, 100);
        QVERIFY(!tovi::test::savePicture(widget, "attachwidget_uploading").isNull());
        QVERIFY(waitFor([&] { return m_edit->uploads().value(1).isUploaded(); }));
        const AttachmentData record = m_edit->uploads().value(1);
        QVERIFY(record.isImage);
        QCOMPARE(QSize(record.width, record.height), QSize(900, 300));
        QVERIFY(record.mediumUrl.startsWith(m_service.baseUrl()));
        QVERIFY(!record.api);
        QVERIFY(waitFor([&] { return widget->viewer()->isVisible(); }));
        QVERIFY(!widget->progressBar()->isVisible());
        QCOMPARE(widget->progressBar()->value(), 100);
        QVERIFY(waitFor([&] { return widget->caption() == "caption words"; }));
        QVERIFY(!m_edit->toPlainText().contains("caption words"));
        QTest::qWait(100);
        QVERIFY(!tovi::test::savePicture(widget, "attachwidget_picture_caption").isNull());
        QCOMPARE(widget->viewer()->graphics()->url(), record.url);
        QVERIFY(!widget->viewer()->graphics()->isVideo());
    }

    void uploadsVideo()
    {
        tovi::test::ClipSpec spec = tovi::test::clipOf(1.0, QSize(320, 240));
        QString error;
        QVERIFY2(tovi::test::makeClip(m_dir.filePath("clip.mp4"), spec, &error), qPrintable(error));
        std::unique_ptr<QMimeData> drop(urlsData({QUrl::fromLocalFile(m_dir.filePath("clip.mp4"))}));
        m_edit->insertFromMimeData(drop.get());
        AttachWidget* widget = widgets().first();
        QVERIFY(waitFor([&] { return widget->viewer()->isVisible(); }));
        const AttachmentData record = m_edit->uploads().value(1);
        QVERIFY(record.isVideo);
        CommentEditorGraphics* graphics = widget->viewer()->graphics();
        QVERIFY(graphics->isVideo());
        QCOMPARE(graphics->fileName(), QString("clip.mp4"));
        QVERIFY(graphics->playIcon()->isVisible());
        QTest::qWait(100);
        QVERIFY(!tovi::test::savePicture(widget, "attachwidget_video").isNull());
    }

    // A failure keeps the attachment, its record and preview saying so in plain words, and the
    // user hears of it without a box that would take the keys; "Retry" uploads it again. Only
    // the user's own cancel removes it, quietly.
    void uploadFails_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("told");  // empty: nothing said
        QTest::addColumn<QString>("reason");
        QTest::newRow("server error") << "500"
                                      << "screenshot_1 could not be uploaded: the service had a problem (error 500)."
                                      << "the service had a problem (error 500)";
        QTest::newRow("reply without file id or address")
            << "bad reply" << "screenshot_1 could not be uploaded: the service did not describe the uploaded file."
            << "did not describe";
        QTest::newRow("no answer in time")
            << "time-out" << "screenshot_1 could not be uploaded: the service did not answer in time." << "in time";
        QTest::newRow("cancelled while uploading") << "cancel during" << "" << "";
    }
    void uploadFails()
    {
        QFETCH(QString, how);
        QFETCH(QString, told);
        QFETCH(QString, reason);
        DialogAnswerer answerer;
        QSignalSpy failures(m_edit, &CommentTextEdit::uploadFailed);
        const int timeout = BaseAPI::defaultTimeoutMs();
        if (how == "500") {
            QVERIFY(m_service.queueReply("POST", "/v2/comments/create-attachments", 500,
                                         QJsonObject{{"name", "Internal"}, {"message", "Disk full"}, {"code", 14}, {"status", 500}}));
        } else if (how == "bad reply") {
            QVERIFY(m_service.queueReply("POST", "/v2/comments/create-attachments", 200,
                                         QJsonObject{{"success", true}, {"comment_files", QJsonArray{QJsonObject{{"mime_type", "image/png"}}}}}));
        } else if (how == "time-out") {
            // Four time-outs for the answer of a small upload: 1.2 s here.
            BaseAPI::setDefaultTimeoutMs(300);
            QVERIFY(m_service.queueReply("POST", "/v2/comments/create-attachments", 200, QJsonObject{}, {}, 4000));
        } else {
            QVERIFY(m_service.queueReply("POST", "/v2/comments/create-attachments", 200, QJsonObject{}, {}, 5000));
        }
        m_edit->setPlainText("before");
        m_edit->moveCursor(QTextCursor::End);
        pasteImage();
        m_edit->textCursor().insertText("typed after");
        QPointer<AttachWidget> widget = widgets().first();
        if (how == "cancel during") {
            QVERIFY(waitFor([&] { return m_service.requests("/v2/comments/create-attachments").size() == 1; }));
            widget->cancelButton()->click();
            QVERIFY(waitFor([&] { return m_edit->uploads().isEmpty(); }));
            QVERIFY(waitFor([&] { return !widget; }));
            QCOMPARE(m_edit->toPlainText(), QString("before\ntyped after"));
            QVERIFY(!m_edit->document()->isUndoAvailable());
            QTest::qWait(200);
            QVERIFY(answerer.boxTitles().isEmpty());
            QCOMPARE(failures.count(), 0);
            return;
        }
        QVERIFY(waitFor([&] { return m_edit->uploads().value(1).failed; }));
        BaseAPI::setDefaultTimeoutMs(timeout);
        QVERIFY(widget && widget->isFailed());
        QVERIFY2(m_edit->uploads().value(1).error.contains(reason), qPrintable(m_edit->uploads().value(1).error));
        QCOMPARE(m_edit->failedUploads(), 1);
        QCOMPARE(m_edit->pendingUploads(), 1);
        QVERIFY(waitFor([&] { return widget->retryButton()->isVisible(); }));
        QVERIFY(widget->progressBar()->format().contains(reason));
        QCOMPARE(m_edit->toPlainText().count(QChar(QChar::ObjectReplacementCharacter)), 1);
        QVERIFY(!m_edit->uploads().value(1).error.contains("Disk full"));
        QVERIFY(waitFor([&] { return failures.count() == 1; }));
        QCOMPARE(failures.first().first().toString(), told);
        QVERIFY(answerer.boxTitles().isEmpty());
        QVERIFY(!tovi::test::savePicture(widget, "attachwidget_failed").isNull());

        // Tried again, the service takes it.
        widget->retryButton()->click();
        QVERIFY(!widget->isFailed());
        QVERIFY(waitFor([&] { return m_edit->uploads().value(1).isUploaded(); }));
        QVERIFY(!m_edit->uploads().value(1).failed);
        QCOMPARE(m_edit->failedUploads(), 0);
        QCOMPARE(m_edit->pendingUploads(), 0);
        QVERIFY(waitFor([&] { return widget->viewer()->isVisible(); }));
        QCOMPARE(failures.count(), 1);
        QVERIFY(answerer.boxTitles().isEmpty());
    }

    // The answer to an upload may take longer than the plain time-out once the file is sent:
    // the service stores and probes it first.
    void slowAnswerWaited()
    {
        const int timeout = BaseAPI::defaultTimeoutMs();
        // The answer comes after twice the plain time-out and well within the four the upload's
        // answer may take; a busy machine still makes progress within the plain one.
        BaseAPI::setDefaultTimeoutMs(2500);
        DialogAnswerer answerer;
        QVERIFY(m_service.queueReply("POST", "/v2/comments/create-attachments", 200,
                                     QJsonObject{{"success", true},
                                                 {"comment_files", QJsonArray{QJsonObject{{"id", 70002}, {"mime_type", "image/png"}, {"is_image", true},
                                                                                          {"info", QJsonObject{{"file", QJsonObject{{"url", "https://x.test/slow.png"}}}}}}}}},
                                     {}, 5000));
        pasteImage();
        const bool uploaded = waitFor([&] { return m_edit->uploads().value(1).isUploaded() || m_edit->uploads().value(1).failed; });
        BaseAPI::setDefaultTimeoutMs(timeout);
        QVERIFY(uploaded);
        QCOMPARE(m_edit->uploads().value(1).id, 70002);
        QVERIFY(answerer.boxTitles().isEmpty());
    }

    // A pasted picture over the pixel limit is refused from its size alone, within the paste: as
    // PNG data (its header is read, nothing decoded) and as an image. What the refusal costs is a
    // figure of bench_composer_paste.
    void pictureOverPixelLimit_data()
    {
        QTest::addColumn<bool>("asPng");
        QTest::newRow("PNG data") << true;
        QTest::newRow("image") << false;
    }
    void pictureOverPixelLimit()
    {
        QFETCH(bool, asPng);
        // One bit a pixel keeps the test's own picture at 32 MB.
        QImage huge(16000, 16000, QImage::Format_Mono);
        huge.fill(1);
        QMimeData data;
        if (asPng)
            data.setData("image/png", pngOf(huge));
        else
            data.setImageData(huge);
        QSignalSpy refused(m_edit, &CommentTextEdit::refused);
        m_edit->insertFromMimeData(&data);
        QCOMPARE(refused.count(), 1);
        const QString message = refused.first().at(0).toString();
        QVERIFY2(message.contains("screenshot_1") && message.contains("16000 × 16000"), qPrintable(message));
        QVERIFY(m_edit->uploads().isEmpty());
        QVERIFY(widgets().isEmpty());
        QVERIFY(m_edit->toPlainText().isEmpty());
    }

    // A big picture within the limit is encoded off the GUI thread, its preview saying so meanwhile.
    // How long the paste and the GUI thread's longest stall take are figures of
    // bench_composer_paste.
    void bigPictureOffThread_data()
    {
        QTest::addColumn<bool>("asPng");
        QTest::newRow("image") << false;
        QTest::newRow("PNG data") << true;
    }
    void bigPictureOffThread()
    {
        QFETCH(bool, asPng);
        QImage image(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb(x % 256, y % 256, (x + y) % 256);
        }
        QMimeData data;
        if (asPng)
            data.setData("image/png", pngOf(image));
        else
            data.setImageData(image);
        image = QImage();
        m_edit->insertFromMimeData(&data);
        // The paste came back before the picture was ready, which a worker prepares.
        QVERIFY(!m_edit->uploads().value(1).isUploaded());
        QVERIFY(QThreadPool::globalInstance()->activeThreadCount() > 0);
        QCOMPARE(widgets().size(), 1);
        AttachWidget* widget = widgets().first();
        QVERIFY(widget->progressBar()->format().contains("Preparing screenshot_1"));
        if (!asPng)
            QVERIFY(!tovi::test::savePicture(widget, "attachwidget_preparing").isNull());
        QVERIFY(waitFor([&] { return m_edit->uploads().value(1).isUploaded(); }, 120000));
        QCOMPARE(QSize(m_edit->uploads().value(1).width, m_edit->uploads().value(1).height), QSize(6000, 4000));
    }

    // Cancelling an uploaded attachment removes it at once.
    void cancelAfterUpload()
    {
        DialogAnswerer answerer;
        pasteImage();
        QVERIFY(waitFor([&] { return m_edit->uploads().value(1).isUploaded(); }));
        QPointer<AttachWidget> widget = widgets().first();
        QVERIFY(waitFor([&] { return widget->viewer()->isVisible(); }));
        widget->cancelButton()->click();
        QVERIFY(waitFor([&] { return !widget; }));
        QVERIFY(m_edit->uploads().isEmpty());
        QVERIFY(!m_edit->toPlainText().contains(QChar(QChar::ObjectReplacementCharacter)));
        QVERIFY(answerer.boxTitles().isEmpty());
    }

    // An upload that finishes while the composer is hidden, or after its object was edited away,
    // still fills its record.
    void hiddenFinish_data()
    {
        QTest::addColumn<bool>("hideComposer");
        QTest::newRow("composer hidden") << true;
        QTest::newRow("object edited away") << false;
    }
    void hiddenFinish()
    {
        QFETCH(bool, hideComposer);
        pasteImage();
        if (hideComposer) {
            m_composer->window->hide();
        } else {
            QTextCursor all(m_edit->document());
            all.select(QTextCursor::Document);
            all.removeSelectedText();
            QVERIFY(widgets().first()->isHidden());
        }
        QVERIFY(waitFor([&] { return m_edit->uploads().value(1).isUploaded(); }));
        QVERIFY(m_edit->uploads().value(1).id > 0);
    }

    // Two uploads in flight: each fills its own record.
    void twoUploads()
    {
        QVERIFY(m_service.queueReply("POST", "/v2/comments/create-attachments", 200,
                                     QJsonObject{{"success", true},
                                                 {"comment_files", QJsonArray{QJsonObject{{"id", 70001}, {"mime_type", "image/png"}, {"is_image", true},
                                                                                          {"info", QJsonObject{{"file", QJsonObject{{"url", "https://x.test/first.png"}}}}}}}}},
                                     {}, 1500));
        pasteImage(Qt::red);
        pasteImage(Qt::blue);
        QVERIFY(waitFor([&] { return m_edit->uploads().value(1).isUploaded() && m_edit->uploads().value(2).isUploaded(); }));
        // The pictures are encoded side by side: either may be sent first.
        const QSet<int> ids{m_edit->uploads().value(1).id, m_edit->uploads().value(2).id};
        QCOMPARE(ids.size(), 2);
        QVERIFY(ids.contains(70001));
    }

    // The preview's close button takes the object out and puts its caption in its place.
    void closedWithCaption()
    {
        m_edit->setPlainText("start");
        m_edit->moveCursor(QTextCursor::End);
        pasteImage();
        AttachWidget* widget = widgets().first();
        QVERIFY(waitFor([&] { return widget->viewer()->isVisible(); }));
        widget->viewer()->captionEdit()->setPlainText("my caption");
        QSignalSpy hided(widget, &AttachWidget::hided);
        widget->viewer()->graphics()->closeButton()->click();
        QCOMPARE(hided.count(), 1);
        QCOMPARE(hided.first().at(0).toString(), QString("my caption"));
        QVERIFY(widget->isHidden());
        // In the place of the object's block and the break that ended it.
        QCOMPARE(m_edit->toPlainText(), QString("startmy caption"));
        QVERIFY(m_edit->uploads().contains(1));
    }

    // The preview box of pictures.
    void previewBox_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("box");
        QTest::newRow("wide picture fitted to 11/16 of the column") << 900 << QSize(4000, 1000) << QSize(618, 154);
        QTest::newRow("small landscape to the minimum square") << 900 << QSize(50, 40) << QSize(100, 100);
        QTest::newRow("small portrait to the minimum width") << 900 << QSize(40, 50) << QSize(100, 50);
        QTest::newRow("fits as it is") << 900 << QSize(300, 200) << QSize(300, 200);
        QTest::newRow("tall and wide") << 900 << QSize(1000, 2000) << QSize(618, 1236);
    }
    void previewBox()
    {
        QFETCH(int, column);
        const int saved = UiMetrics::discussionColumnWidth;
        UiMetrics::discussionColumnWidth = column;
        QFETCH(QSize, picture);
        const QSize box = AttachWidget::previewBox(picture);
        UiMetrics::discussionColumnWidth = saved;
        QTEST(box, "box");
    }

    // The simple form shows no preview; a cached thumbnail sizes the preview at once; a widget
    // destroyed while uploading aborts its upload.
    void attachWidgetForms()
    {
        AttachWidget simple(QStringLiteral("notes.pdf"), {}, nullptr, true);
        QVERIFY(!simple.viewer());
        simple.updateVideo("https://x.test/a.png", "https://x.test/a.png");
        simple.setUploadFinished("image/png");
        QCOMPARE(simple.progressBar()->format(), QString(" notes.pdf"));
        QCOMPARE(simple.progressBar()->value(), 100);
        // Byte counts past 2 GiB.
        simple.uploadProgress(qlonglong(3) << 30, qlonglong(4) << 30);
        QCOMPARE(simple.progressBar()->value() * 4, simple.progressBar()->maximum() * 3);
        QVERIFY(simple.progressBar()->value() > 0);
        QCOMPARE(simple.sizeHint().width(), UiMetrics::discussionColumnWidth - UiMetrics::size(10));
        // The remove button takes clicks on at least 16 x 16 pixels around its middle, whatever
        // its glyph's size.
        {
            QWidget host;
            auto* listed = new AttachWidget(QStringLiteral("notes.pdf"), {}, &host, true);
            host.resize(listed->sizeHint());
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host, kWaitMs));
            FontelloButton* remove = listed->cancelButton();
            QVERIFY2(remove->width() >= 16 && remove->height() >= 16,
                     qPrintable(QStringLiteral("%1 x %2").arg(remove->width()).arg(remove->height())));
            disconnect(remove, nullptr, listed, nullptr);
            QSignalSpy clicked(remove, &QAbstractButton::clicked);
            const QPoint middle = remove->rect().center();
            for (const QPoint& offset : {QPoint(-7, -7), QPoint(7, -7), QPoint(-7, 7), QPoint(7, 7), QPoint(0, 0)}) {
                clicked.clear();
                QTest::mouseClick(remove, Qt::LeftButton, {}, middle + offset);
                QVERIFY2(clicked.count() == 1, qPrintable(QStringLiteral("at %1,%2 of %3 x %4")
                                                              .arg(offset.x()).arg(offset.y()).arg(remove->width())
                                                              .arg(remove->height())));
            }
            tovi::test::savePicture(&host, "attachwidget_listed");
        }

        TestHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/thumb.png", 200, pngOf(QSize(200, 100), Qt::darkCyan), TestHttpServer::Answer, "image/png");
        QPixmap loaded;
        QVERIFY(Globals::instance().imageDownloader()->get(server.url("/thumb.png"), [&](const QPixmap& p) { loaded = p; })
                    .isNull());
        QVERIFY(waitFor([&] { return !loaded.isNull(); }));
        AttachWidget inline_(QStringLiteral("x.png"), {}, nullptr, false);
        inline_.updateVideo(server.url("/thumb.png"), server.url("/thumb.png"));
        QCOMPARE(inline_.viewer()->minimumSize(), QSize(200, 100));

        QVERIFY(m_service.queueReply("POST", "/v2/comments/create-attachments", 200, QJsonObject{}, {}, 5000));
        auto* request = new CommentCreateAttachmentAPI;
        QSignalSpy failed(request, &BaseAPI::error);
        enqueueApiRequest(request, QString(), pngOf(QSize(8, 8), Qt::red));
        tovi::test::LogCapture log;
        delete new AttachWidget(QStringLiteral("x.png"), request, nullptr, false);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(request->networkError(), int(QNetworkReply::OperationCanceledError));
        QVERIFY(log.contains("~AttachWidget: uploading aborted"));
        delete request;
    }

    // The caption editor: one line, Return ends editing, Shift+Return adds a line, text given
    // before appears after the first show, plain text only, never wider than the picture.
    void captionEditor()
    {
        InteractiveViewer viewer;
        viewer.setText(QString());
        viewer.setText(QStringLiteral("given before"));
        QPixmap picture(200, 120);
        picture.fill(Qt::darkMagenta);
        viewer.graphics()->setPicture(picture);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer, kWaitMs));
        ViewerTextEdit* caption = viewer.captionEdit();
        QVERIFY(waitFor([&] { return caption->isVisible(); }));
        QVERIFY(waitFor([&] { return caption->toPlainText() == "given before"; }));
        QCOMPARE(caption->textCursor().position(), QString("given before").size());
        QVERIFY(caption->maximumWidth() <= viewer.graphics()->width());
        QVERIFY(viewer.graphics()->width() <= 200);

        const int oneLine = caption->height();
        QSignalSpy lost(&viewer, &InteractiveViewer::lostFocus);
        QTest::keyClick(caption, Qt::Key_Return);
        QCOMPARE(lost.count(), 1);
        QCOMPARE(caption->document()->blockCount(), 1);
        QTest::keyClick(caption, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(caption->toPlainText().count(QLatin1Char('\n')), 1);
        QVERIFY(caption->height() > oneLine);
        QTest::keyClick(caption, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(caption->toPlainText().count(QLatin1Char('\n')), 2);
        QCOMPARE(lost.count(), 1);

        caption->clear();
        QMimeData rich;
        rich.setHtml("<b>bold</b>");
        rich.setText("bold");
        rich.setImageData(QImage(4, 4, QImage::Format_RGB32));
        caption->insertFromMimeData(&rich);
        QCOMPARE(caption->toPlainText(), QString("bold"));
        QVERIFY(!caption->toHtml().contains("font-weight:600"));
        QVERIFY(!caption->document()->toHtml().contains("<img"));
    }

    // The caption button: on a caption with text it only focuses it; on an empty one it hides it.
    void captionButton()
    {
        InteractiveViewer viewer;
        QPixmap picture(200, 120);
        picture.fill(Qt::darkYellow);
        viewer.graphics()->setPicture(picture);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer, kWaitMs));
        ViewerTextEdit* caption = viewer.captionEdit();
        QVERIFY(waitFor([&] { return caption->isVisible(); }));
        emit viewer.graphics()->caption();
        QVERIFY(!caption->isVisible());
        emit viewer.graphics()->caption();
        QVERIFY(caption->isVisible());
        caption->setPlainText("kept");
        emit viewer.graphics()->caption();
        QVERIFY(caption->isVisible());
    }
};

TOVI_TEST_MAIN(TestAttachments)
#include "tst_attachments.moc"
