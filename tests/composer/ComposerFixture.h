#pragma once

#include "LocalService.h"
#include "SignedInService.h"
#include "TestSupport.h"

#include "api/SocketIO.h"
#include "comments/CommentEditor.h"
#include "comments/CommentTextEdit.h"
#include "core/Globals.h"
#include "core/Utils.h"
#include "entities/EntityCollection.h"
#include "recording/RecordAudioBase.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace tovi::test {

// A signed-in composer against the local service: the live socket up, the demo tickets in the
// shared collection, one CommentEditor in a window as wide as the discussion column.
struct ComposerFixture {
    LocalService service;
    SignedInService signedIn{service};
    std::unique_ptr<ProgramLook> look;
    std::unique_ptr<SocketIO> socket;
    std::unique_ptr<QWidget> window;
    CommentEditor* editor = nullptr;

    bool start()
    {
        // Uploads of media wait for the service's probing, which takes seconds on a loaded machine.
        if (!signedIn.start(20000))
            return false;
        look = std::make_unique<ProgramLook>();
        return true;
    }

    void stop()
    {
        window.reset();
        Globals::instance().setSocket(nullptr);
        socket.reset();
        look.reset();
        signedIn.stop();
    }

    // Fresh demo data, tickets loaded, socket connected, a new composer on screen.
    bool reset(bool connectSocket = true)
    {
        window.reset();
        Globals::instance().setSocket(nullptr);
        socket.reset();
        if (!signedIn.reset())
            return false;
        bool ok = false;
        const QJsonDocument tickets = service.api("GET", QStringLiteral("/issues"), {},
                                                  QUrlQuery(QStringLiteral("per-page=100")), &ok);
        QJsonArray list = tickets.object().value(QStringLiteral("issues")).toArray();
        if (list.isEmpty())
            list = tickets.array();
        Globals::instance().tickets()->setAll(list);
        setSocketUrl(service.socketUrl());
        socket = std::make_unique<SocketIO>();
        Globals::instance().setSocket(socket.get());
        if (connectSocket) {
            socket->connect();
            if (!waitFor([&] { return socket->isConnected(); }, 60000))
                return false;
        }
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        editor = new CommentEditor(window.get());
        editor->setFixedWidth(UiMetrics::discussionColumnWidth);
        layout->addWidget(editor);
        layout->addStretch();
        window->resize(UiMetrics::discussionColumnWidth, UiMetrics::size(600));
        window->move(40, 40);
        window->show();
        return QTest::qWaitForWindowExposed(window.get(), 60000);
    }

    static void closeMessageBoxes()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(widget))
                widget->close();
        }
    }

    static int messageBoxes()
    {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                ++count;
        }
        return count;
    }
};

// The voice messages the recorder left in its folder.
inline QStringList voiceFiles()
{
    return QDir(RecordAudioBase::folder()).entryList({"voice_message_*"}, QDir::Files);
}

inline void removeVoiceFiles()
{
    for (const QString& name : voiceFiles())
        QFile::remove(QDir(RecordAudioBase::folder()).filePath(name));
}

// A runtime folder as a desktop session has one (the recorder keeps its files there).
inline bool useRuntimeFolder(const QTemporaryDir& folder)
{
    if (!folder.isValid()
        || !QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
    return true;
}

} // namespace tovi::test
