#include "core/StartupWarmUp.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>

#include <dlfcn.h>

// What the start-up loads on a thread of its own is loaded once the warm-up has gone: the GUI
// thread then finds it there.
class TestStartupWarmUp : public QObject
{
    Q_OBJECT
private slots:
    void loadsOnItsOwnThread()
    {
        const char* const keychainLibrary = "libsecret-1.so.0";
        if (void* before = dlopen(keychainLibrary, RTLD_LAZY | RTLD_NOLOAD)) {
            dlclose(before);
            QSKIP("the keychain's library was loaded before the warm-up");
        }
        {
            const StartupWarmUp warmUp;
        }
        void* after = dlopen(keychainLibrary, RTLD_LAZY | RTLD_NOLOAD);
        QVERIFY2(after, "the warm-up left the keychain's library unloaded");
        dlclose(after);
        QVERIFY(QSslSocket::supportsSsl());
    }
};

QTEST_GUILESS_MAIN(TestStartupWarmUp)
#include "tst_startupwarmup.moc"
