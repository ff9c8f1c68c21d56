#pragma once

#include "LocalService.h"
#include "MemoryKeychain.h"

#include <QModelIndex>
#include <QPointer>
#include <QString>

class MainForm;
class MainWindow;
class QWidget;

// The program's main window inside a test process, set up as start-up sets it up (fonts, UI
// metrics, the application style sheet, logging into logs.txt) against a LocalService, with
// the waits the window suites share: start() from initTestCase, reset() before each window,
// open() / close() around it, stop() from cleanupTestCase. The keychain is a memory one.
class WindowHarness
{
public:
    explicit WindowHarness(LocalService& service) : m_service(service) {}
    WindowHarness(const WindowHarness&) = delete;
    WindowHarness& operator=(const WindowHarness&) = delete;

    // Starts the service, trusts it, shortens every request's time-out, prepares the program's
    // look and its log file. On failure errorString() says why.
    bool start(int requestTimeoutMs = 5000);
    QString errorString() const { return m_error; }
    // Demo data back, endpoints pointed at the service, and either the demo user's token with
    // the demo address as the last sign-in (`signedIn`), or no token at all.
    bool reset(bool signedIn);
    void stop();

    // Builds the main window as start-up does, shows it (unless `show` is false) and starts it.
    MainWindow* open(bool show = true);
    // Deletes the window and whatever it left for later deletion.
    void close();
    MainWindow* window() const;
    MainForm* mainForm() const;

    // The main form is the page shown, the live channel is up and the projects are listed.
    bool waitSignedIn(int timeoutMs = 60000);
    bool waitLoginPage(int timeoutMs = 60000);
    // No request of the main form runs or waits, no reload waits for a burst of live events to
    // end, and the start-up data is not on its way.
    bool waitIdle(int timeoutMs = 60000);
    // The row of the project in the projects column, of the ticket in the tickets list; invalid
    // while it is not listed.
    QModelIndex projectRow(int projectId) const;
    QModelIndex ticketRow(int ticketId) const;

    MemoryKeychain& keychain() { return m_keychain; }
    // The widget as the user sees it, into the build folder as NAME.png.
    static bool shot(QWidget* widget, const QString& name);
    // Deferred deletions run now.
    static void flushDeletes();

private:
    LocalService& m_service;
    MemoryKeychain m_keychain;
    QPointer<MainWindow> m_window;
    QString m_error;
};
