#include "ComposerFixture.h"
#include "ComposerTestSupport.h"
#include "FifoWatch.h"

#include "comments/AttachWidget.h"
#include "comments/ComposerAttachments.h"
#include "core/Globals.h"
#include "widgets/FontelloButton.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocalServer>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QHeaderView>
#include <QStandardPaths>
#include <QTreeView>

#include <functional>

#include <unistd.h>

namespace {

enum Route { Dialog, Drop, Paste };

QMimeData* urlData(const QString& path)
{
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    return data;
}

} // namespace

// What is no regular readable file, or is too big, never gets attached, whichever way it comes:
// the file dialog, a drop, a paste. Each is refused within the action, with a status naming the
// file and the reason; nothing opens a pipe for reading, nothing is uploaded. How long a refusal
// takes and how long it holds the GUI thread are figures of bench_composer_paste.
class TestComposerFiles : public QObject
{
    Q_OBJECT
    tovi::test::ComposerFixture m_fx;
    QTemporaryDir m_dir;
    CommentEditor* m_editor = nullptr;
    CommentTextEdit* m_edit = nullptr;

    // Runs the route with `path`; `atChoice` runs when the dialog hands the file back (dialog
    // only). Whether the status line spoke after the action began and before it returned.
    bool act(Route route, const QString& path, const std::function<void()>& atChoice)
    {
        bool acting = false;
        bool statusInAction = false;
        const QMetaObject::Connection shown = connect(m_editor, &BaseEditor::statusShowed, this, [&] {
            statusInAction = statusInAction || acting;
        });
        if (route == Dialog) {
            QTimer driver;
            driver.setInterval(10);
            bool typed = false;
            connect(&driver, &QTimer::timeout, this, [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
                if (!name || typed)
                    return;
                typed = true;
                connect(dialog, &QFileDialog::filesSelected, this, [&] {
                    if (atChoice)
                        atChoice();
                    acting = true;
                });
                name->setText(path);
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            });
            driver.start();
            m_editor->attachButton()->click();
            driver.stop();
        } else if (route == Drop) {
            std::unique_ptr<QMimeData> data(urlData(path));
            QWidget* target = m_edit->viewport();
            const QPoint at = target->rect().center();
            acting = true;
            QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &move);
            QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
        } else {
            QGuiApplication::clipboard()->setMimeData(urlData(path));
            m_edit->setFocus();
            acting = true;
            m_edit->paste();
        }
        acting = false;
        disconnect(shown);
        return statusInAction;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Others (nobody, for the unreadable cases) may pass through the folder.
        QVERIFY(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                        | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup
                                                        | QFile::ExeGroup));
        QVERIFY(m_fx.start());
    }

    void cleanupTestCase() { m_fx.stop(); }

    void init()
    {
        QVERIFY(m_fx.reset());
        m_editor = m_fx.editor;
        m_edit = m_editor->textEdit();
        m_editor->setTicketId(101);
        Globals::instance().setLastFolder(QUrl::fromLocalFile(m_dir.path()));
        QVERIFY(m_fx.service.clearRequests());
    }

    void cleanup()
    {
        tovi::test::ComposerFixture::closeMessageBoxes();
        m_fx.window.reset();
        QVERIFY(tovi::test::waitRequestsEnded());
    }

    void refused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("route");
        QTest::addColumn<QString>("reason");
        const struct {
            const char* kind;
            const char* name;
            const char* reason;
        } kinds[] = {
            {"fifo", "pipe.pdf", "named pipe"},
            {"fifo", "pipe.png", "named pipe"},
            {"socket", "socket.bin", "socket"},
            {"directory", "folder", "folder"},
            {"device", "/dev/zero", "device"},
            {"unreadable", "secret.pdf", "no permission"},
            {"unreadable", "secret.png", "no permission"},
            {"vanished", "gone.pdf", "no longer exists"},
            {"vanished", "gone.png", "no longer exists"},
            {"over limit", "big.bin", "over 300 MB"},
            {"over limit", "big.mp4", "over 300 MB"},
        };
        const struct {
            Route route;
            const char* name;
        } routes[] = {{Dialog, "dialog"}, {Drop, "drop"}, {Paste, "paste"}};
        for (const auto& kind : kinds) {
            for (const auto& route : routes) {
                // The dialog opens a folder rather than returning it.
                if (route.route == Dialog && QString(kind.kind) == "directory")
                    continue;
                QTest::addRow("%s %s by %s", kind.kind, kind.name, route.name)
                    << kind.kind << kind.name << int(route.route) << kind.reason;
            }
        }
    }

    void refused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(int, route);
        QFETCH(QString, reason);
        const QString path = name.startsWith('/') ? name : m_dir.filePath(name);
        std::unique_ptr<FifoWatch> fifo;
        std::unique_ptr<QLocalServer> socket;
        std::function<void()> atChoice;
        if (kind == "fifo") {
            fifo = std::make_unique<FifoWatch>(path);
            QVERIFY(fifo->isCreated());
        } else if (kind == "socket") {
            QFile::remove(path);
            socket = std::make_unique<QLocalServer>();
            QVERIFY(socket->listen(path));
        } else if (kind == "directory") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "unreadable") {
            QVERIFY(tovi::test::writeFile(path, "private"));
            QVERIFY(QFile::setPermissions(path, {}));
        } else if (kind == "vanished") {
            QVERIFY(tovi::test::writeFile(path, "was here"));
            if (route == Dialog)
                atChoice = [path] { QFile::remove(path); };
            else
                QVERIFY(QFile::remove(path));
        } else if (kind == "over limit") {
            QFile sparse(path);
            QVERIFY(sparse.open(QIODevice::WriteOnly));
            QVERIFY(sparse.resize(AttachmentLimits::kMaxFileSize + 1));
        }

        QSignalSpy shown(m_editor, &BaseEditor::statusShowed);
        bool refusedInAction = false;
        {
            std::unique_ptr<tovi::test::AsNobody> nobody;
            if (kind == "unreadable")
                nobody = std::make_unique<tovi::test::AsNobody>();
            refusedInAction = act(Route(route), path, atChoice);
        }
        // A blocking open never comes back: a FIFO's watch lets such a reader go and counts it.
        QVERIFY2(refusedInAction, "no status line within the action");
        QCOMPARE(shown.count(), 1);
        const QString status = shown.first().at(0).toString();
        QVERIFY2(status.contains(QFileInfo(path).fileName()), qPrintable(status));
        QVERIFY2(status.contains(reason), qPrintable(status));
        if (fifo)
            QCOMPARE(fifo->reads(), 0);
        QVERIFY(m_editor->attachments().isEmpty());
        QVERIFY(m_edit->attachWidgets().isEmpty());
        QVERIFY(m_edit->uploads().isEmpty());
        QCOMPARE(m_editor->uploadCount(), 0);
        QVERIFY(!m_edit->toPlainText().contains(QChar(QChar::ObjectReplacementCharacter)));
        QTest::qWait(100);
        QCOMPARE(m_fx.service.requests("/v2/comments/create-attachments").size(), 0);
        if (fifo)
            QCOMPARE(fifo->reads(), 0);
        if (kind == "unreadable" || kind == "over limit")
            QFile::remove(path);
        if (kind == "directory")
            QDir(path).removeRecursively();
    }

    // The dialog starts in the folder used last, else the user's pictures, else home, never the
    // program's folder; its size, type and date columns show their contents whole.
    void dialogStartAndColumns_data()
    {
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("pictures");
        QTest::addColumn<QString>("expected");
        QTest::newRow("last folder") << "dir" << true << "dir";
        QTest::newRow("pictures") << "" << true << "pictures";
        QTest::newRow("home") << "" << false << "home";
        QTest::newRow("last folder gone") << "gone" << false << "home";
    }
    void dialogStartAndColumns()
    {
        QFETCH(QString, last);
        QFETCH(bool, pictures);
        QFETCH(QString, expected);
        const QString picturesPath = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QVERIFY(!picturesPath.isEmpty());
        if (pictures)
            QVERIFY(QDir().mkpath(picturesPath));
        else
            QDir(picturesPath).removeRecursively();
        QVERIFY(tovi::test::writeFile(m_dir.filePath("a-rather-long-file-name-for-the-name-column.pdf"),
                                      QByteArray(18 * 1024 * 1024 + 123, 'x')));
        const QString gone = m_dir.filePath("gone-folder");
        const QString lastPath = last == "dir" ? m_dir.path() : last == "gone" ? gone : QString();
        Globals::instance().setLastFolder(lastPath.isEmpty() ? QUrl() : QUrl::fromLocalFile(lastPath));
        const QString want = expected == "dir" ? m_dir.path() : expected == "pictures" ? picturesPath : QDir::homePath();

        QString started;
        bool columnsWhole = false;
        QString columns;
        QTimer driver;
        driver.setInterval(20);
        QElapsedTimer shown;
        connect(&driver, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            if (!shown.isValid()) {
                shown.start();
                started = dialog->directory().absolutePath();
                // Looked at in the folder with the files.
                dialog->setDirectory(m_dir.path());
                return;
            }
            auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            if (!view || view->model()->rowCount(view->rootIndex()) == 0) {
                if (shown.hasExpired(60000))
                    dialog->reject();
                return;
            }
            QCoreApplication::sendPostedEvents();
            columnsWhole = true;
            columns.clear();
            for (int column = 1; column < view->model()->columnCount(); ++column) {
                const int need = static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column);
                const int has = view->header()->sectionSize(column);
                columns += QStringLiteral("%1: %2 of %3; ").arg(column).arg(has).arg(need);
                columnsWhole = columnsWhole && has >= need;
            }
            if (!columnsWhole && !shown.hasExpired(60000))
                return;
            tovi::test::savePicture(dialog, QStringLiteral("composer-file-dialog-%1").arg(expected));
            dialog->reject();
        });
        driver.start();
        m_editor->attachButton()->click();
        driver.stop();
        QCOMPARE(started, QDir(want).absolutePath());
        QVERIFY2(columnsWhole, qPrintable(columns));
        QVERIFY(m_editor->attachments().isEmpty());
    }

    // A file that is fine still goes, on each route, after a refusal.
    void acceptedAfterRefusal()
    {
        const QString fine = m_dir.filePath("fine.pdf");
        QVERIFY(tovi::test::writeFile(fine, "%PDF-1.4"));
        QVERIFY(act(Drop, m_dir.filePath("missing.pdf"), {}));
        act(Paste, fine, {});
        QCOMPARE(m_editor->attachments().size(), 1);
        QVERIFY(tovi::test::waitFor([&] { return m_editor->uploadCount() == 0; }, 60000));
        QVERIFY(m_editor->attachments().first().isUploaded());
    }
};

TOVI_TEST_MAIN(TestComposerFiles)
#include "tst_composerfiles.moc"
