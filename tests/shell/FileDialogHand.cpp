#include "FileDialogHand.h"

#include "TestSupport.h"
#include "XTestInput.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

namespace {

QString focusInfo()
{
    QWidget* focus = QApplication::focusWidget();
    QWidget* active = QApplication::activeWindow();
    return QStringLiteral("focus %1 (%2), active window %3")
        .arg(focus ? focus->objectName() : QStringLiteral("none"))
        .arg(focus ? QString::fromLatin1(focus->metaObject()->className()) : QString())
        .arg(active ? QString::fromLatin1(active->metaObject()->className()) : QStringLiteral("none"));
}

void press(XTestInput& input, std::initializer_list<int> keys)
{
    input.chord(keys);
    input.sync();
}

} // namespace

bool FileDialogHand::choose(XTestInput& input, QWidget* opener, const QString& path, QString* why,
                            const std::function<void(QFileDialog*)>& shown)
{
    bool typedPath = false;
    int tries = 0;
    QString gaveUp;
    QStringList log;
    QTimer driver;
    driver.setInterval(50);
    QElapsedTimer dialogShown;
    QElapsedTimer lastTry;
    QElapsedTimer started;
    started.start();
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (!dialog || !name)
            return;
        if (!dialogShown.isValid())
            dialogShown.start();
        // The dialog's loop runs inside the wait below, which cannot time out while it runs:
        // after 60 s the dialog is closed and the wait fails instead of hanging.
        if (started.hasExpired(60000)) {
            gaveUp = QStringLiteral("the dialog stayed open 60 s; name field \"%1\", %2, %3 tries")
                         .arg(name->text(), focusInfo()).arg(tries);
            dialog->reject();
            return;
        }
        // On a loaded machine openbox may map the dialog without focusing it, or without Qt
        // hearing of its activation (as with the login page): every 3 s, click into the name
        // field as a user would.
        if (!dialog->isActiveWindow() || !name->hasFocus()) {
            if (dialogShown.elapsed() > 3000) {
                dialogShown.restart();
                dialog->activateWindow();
                input.clickAt(name->mapToGlobal(name->rect().center()));
                input.sync();
            }
            return;
        }
        if (lastTry.isValid() && !lastTry.hasExpired(3000))
            return;
        if (!typedPath && shown)
            shown(dialog);
        typedPath = true;
        ++tries;
        lastTry.start();
        // Still open 3 s after Enter: the path did not arrive whole, or the completer's list
        // took the Enter. Type it again over whatever is there, close the list, Enter.
        // The keys reach the dialog only when its loop runs again: the list and the field are
        // looked at once they have, or an Escape meant for the list cancels the dialog and
        // an Enter meant for the field picks from a list that opened after the look.
        if (name->text() != path) {
            press(input, {Evdev::LeftCtrl, Evdev::A});
            if (!input.type(path))
                log << QStringLiteral("try %1: no key for a character of the path").arg(tries);
            input.sync();
            (void)QTest::qWaitFor([&] { return name->text() == path; }, 5000);
        }
        const bool popup = QApplication::activePopupWidget();
        if (popup) {
            press(input, {Evdev::Esc});
            (void)QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 5000);
        }
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        log << QStringLiteral("try %1: \"%2\"%3, Open %4").arg(tries).arg(name->text(), popup ? ", list closed" : "",
                                                                   open && open->isEnabled() ? "enabled" : "disabled");
        press(input, {Evdev::Enter});
    });
    driver.start();
    input.clickAt(opener->mapToGlobal(opener->rect().center()));
    const bool closed =
        tovi::test::waitFor([&typedPath] { return typedPath && !QApplication::activeModalWidget(); }, 60000);
    driver.stop();
    if (closed && gaveUp.isEmpty())
        return true;
    if (why)
        *why = (gaveUp.isEmpty() ? focusInfo() : gaveUp) + QStringLiteral("; ") + log.join(QStringLiteral("; "));
    return false;
}
