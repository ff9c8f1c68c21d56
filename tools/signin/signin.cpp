// Signs in once through the program's own sign-in request: the token lands in the program's
// token store (keychain or its settings file) and the address becomes the last signed-in one,
// exactly as after a sign-in in the window. The password is read from standard input, never
// from the command line, where other users could see it.

#include "api/LoginAPI.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/ProcessRoles.h"
#include "shell/LocalConfig.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrile"));
    QCoreApplication::setApplicationName(QStringLiteral("Tovi"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: printf '%%s' PASSWORD | tovi-signin EMAIL\n");
        return 2;
    }
    const QString email = arguments.at(1).simplified();
    QTextStream input(stdin);
    const QString password = input.readLine();

    // A lock left by a program killed while it wrote its settings would hold the token's and
    // the address's writes for most of 30 s, and the run command's start with them.
    clearUnheldSettingsLock();
    readLocalConfig();
    LoginAPI login;
    int result = 1;
    QObject::connect(&login, &LoginAPI::finished, &app, [&] {
        // Fixed: the group and key the program reads the last address from.
        QSettings settings;
        settings.beginGroup(QStringLiteral("Authentication"));
        settings.setValue(QStringLiteral("last_email"), email);
        settings.endGroup();
        result = 0;
        app.quit();
    });
    auto fail = [&] {
        std::fprintf(stderr, "sign-in failed: %s %s\n", qPrintable(login.errorName()), qPrintable(login.errorMessage()));
        app.quit();
    };
    QObject::connect(&login, &LoginAPI::error, &app, fail);
    QObject::connect(&login, &LoginAPI::authenticationError, &app, fail);
    enqueueApiRequest(&login, email, password);
    app.exec();
    Globals::instance().shutdown();
    return result;
}
