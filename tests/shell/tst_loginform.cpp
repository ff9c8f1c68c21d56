#include "TestSupport.h"
#include "SignedInService.h"

#include "api/LoginAPI.h"
#include "core/AccessToken.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "kits/WaitingSpinnerWidget.h"
#include "shell/LoginForm.h"
#include "shell/Ui_LoginForm.h"
#include "widgets/ButtonLabel.h"
#include "widgets/LineEditNote.h"
#include "widgets/UiMetrics.h"

#include <QSettings>
#include <QSignalSpy>

namespace {

QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_log.append(message);
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_previousHandler(type, context, message);
}

bool logContains(const QString& text)
{
    for (const QString& line : qAsConst(g_log)) {
        if (line.contains(text))
            return true;
    }
    return false;
}

const QColor kRest(0x386ab3);
const QColor kError(0xb40800);

} // namespace

// The sign-in form against the local service: the checks of the two fields, the notes in the
// field a failure concerns, and what a successful sign-in leaves behind.
class TestLoginForm : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};

    static LineEditNote* email(LoginForm& form) { return form.ui().emailLineEdit; }
    static LineEditNote* password(LoginForm& form) { return form.ui().passwordLineEdit; }
    static ButtonLabel* button(LoginForm& form) { return form.ui().loginButton; }
    static bool spinning(LoginForm& form)
    {
        return button(form)->spinner() && button(form)->spinner()->isSpinning();
    }
    int loginRequests() { return m_service.requests("/v2/auth/login").size(); }
    static void fill(LoginForm& form, const QString& address, const QString& secret)
    {
        email(form)->setText(address);
        password(form)->setText(secret);
    }
    static void press(LoginForm& form) { QTest::mouseClick(button(form), Qt::LeftButton); }
    // Waits until the form is idle again after a sign-in went out.
    static bool settled(LoginForm& form)
    {
        return tovi::test::waitFor([&] { return button(form)->isEnabled() && !spinning(form); });
    }
    void saveShot(QWidget& widget, const QString& name)
    {
        widget.resize(720, 560);
        QVERIFY(widget.grab().save(QStringLiteral(TOVI_BINARY_DIR "/%1.png").arg(name)));
    }

private slots:
    void initTestCase()
    {
        g_previousHandler = qInstallMessageHandler(captureMessage);
        // The program's metrics and style sheet, as the main window sets them.
        UiMetrics::init();
        qApp->setStyleSheet(UiMetrics::appStyleSheet);
        QVERIFY2(m_signedIn.start(3000), qPrintable(m_signedIn.errorString()));
    }

    void init()
    {
        QVERIFY(m_signedIn.reset());
        AccessToken::remove();
        QSettings().remove(QStringLiteral("Authentication/last_email"));
        g_log.clear();
    }

    void cleanupTestCase() { m_signedIn.stop(); }

    // Only well-formed addresses go out, simplified; the password goes as typed.
    void emailCheck_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("sentEmail");
        QTest::newRow("blanks around") << "  demo@tovi.test  " << "demo-password" << true << "demo@tovi.test";
        QTest::newRow("blank inside") << "de mo@tovi.test" << "demo-password" << false << "";
        QTest::newRow("no dot after the at sign") << "demo@tovi" << "demo-password" << false << "";
        QTest::newRow("nothing before the at sign") << "@tovi.test" << "demo-password" << false << "";
        QTest::newRow("no at sign") << "demo.tovi.test" << "demo-password" << false << "";
        QTest::newRow("password of blanks") << "demo@tovi.test" << "   " << true << "demo@tovi.test";
        QTest::newRow("bad address and empty password") << "demo" << "" << false << "";
    }

    void emailCheck()
    {
        QFETCH(QString, typed);
        QFETCH(QString, secret);
        QFETCH(bool, sent);
        QFETCH(QString, sentEmail);

        LoginForm form;
        fill(form, typed, secret);
        press(form);

        if (!sent) {
            QCOMPARE(email(form)->note(), "Email is not a valid email address.");
            QCOMPARE(email(form)->borderColor(), kError);
            // The password is not looked at once the address failed.
            QCOMPARE(password(form)->note(), QString());
            QCOMPARE(password(form)->borderColor(), kRest);
            QVERIFY(button(form)->isEnabled());
            QTest::qWait(50);
            QCOMPARE(loginRequests(), 0);
            return;
        }
        QVERIFY(!button(form)->isEnabled());
        QVERIFY(spinning(form));
        QVERIFY(settled(form));
        QCOMPARE(loginRequests(), 1);
        const QJsonObject body = m_service.lastRequest("/v2/auth/login").value("json").toObject();
        QCOMPARE(body.value("email").toString(), sentEmail);
        QCOMPARE(body.value("password").toString(), secret);
    }

    void emptyPasswordIsNoted()
    {
        LoginForm form;
        fill(form, "demo@tovi.test", "");
        press(form);
        QCOMPARE(password(form)->note(), "Password can not be blank");
        QCOMPARE(password(form)->borderColor(), kError);
        QCOMPARE(email(form)->note(), QString());
        QTest::qWait(50);
        QCOMPARE(loginRequests(), 0);
    }

    // Typing into either field clears the notes and red borders of both.
    void typingClearsNotes_data()
    {
        QTest::addColumn<bool>("intoPassword");
        QTest::newRow("e-mail field") << false;
        QTest::newRow("password field") << true;
    }

    void typingClearsNotes()
    {
        QFETCH(bool, intoPassword);
        LoginForm form;
        fill(form, "nope", "");
        press(form);
        password(form)->setNote("stale");
        password(form)->setBorderColor(kError);
        QVERIFY(!email(form)->note().isEmpty());
        QTest::keyClick(intoPassword ? password(form) : email(form), Qt::Key_X);
        for (LineEditNote* field : {email(form), password(form)}) {
            QCOMPARE(field->note(), QString());
            QCOMPARE(field->borderColor(), kRest);
        }
    }

    void signInSucceeds()
    {
        LoginForm form;
        QSignalSpy authorized(&form, &LoginForm::authorized);
        fill(form, LocalService::demoEmail(), LocalService::demoPassword());
        QTest::keyClick(password(form), Qt::Key_Return);
        QVERIFY(authorized.wait(5000));
        QCOMPARE(authorized.count(), 1);
        QVERIFY(authorized.at(0).at(0).toJsonObject().value("companies").isArray());
        QCOMPARE(password(form)->text(), QString());
        QVERIFY(button(form)->isEnabled());
        QVERIFY(!spinning(form));
        QCOMPARE(LoginForm::lastEmail(), LocalService::demoEmail());
        QVERIFY(!Globals::instance().options()->token()->value().isEmpty());
        QVERIFY(!logContains(LocalService::demoPassword()));
        QVERIFY(!logContains(Globals::instance().options()->token()->value()));

        LoginForm later;
        QCOMPARE(email(later)->text(), LocalService::demoEmail());
    }

    // Each failure ends with a usable button and a note in the field it concerns; nothing is
    // stored and no dialog opens.
    void failures_data()
    {
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<bool>("inPassword");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("logged");
        QTest::newRow("wrong password") << "wrong" << true << "Incorrect email or password."
                                        << "onLoginError:  password";
        QTest::newRow("401") << "401" << true << "Incorrect email or password." << "onLoginError: refused";
        QTest::newRow("500") << "500" << false << "Network error" << "Network problem";
        QTest::newRow("time-out") << "slow" << false << "Network error" << "Network problem";
        QTest::newRow("host not found") << "nohost" << false << "Network error" << "Network problem";
        QTest::newRow("reply not JSON") << "html" << false << "The service's answer could not be read." << "onLoginError";
        QTest::newRow("reply without token") << "tokenless" << false << "The service's answer did not sign you in."
                                             << "onLoginError";
    }

    void failures()
    {
        QFETCH(QString, setUp);
        QFETCH(bool, inPassword);
        QFETCH(QString, note);
        QFETCH(QString, logged);

        QString secret = LocalService::demoPassword();
        if (setUp == "wrong")
            secret = "not-the-password";
        else if (setUp == "401")
            QVERIFY(m_service.queueReply("POST", "/v2/auth/login", 401, QJsonObject{{"name", "Unauthorized"}, {"message", "Incorrect email or password."}}));
        else if (setUp == "500")
            QVERIFY(m_service.queueReply("POST", "/v2/auth/login", 500, QJsonObject{{"message", "boom"}}));
        else if (setUp == "slow")
            QVERIFY(m_service.queueReply("POST", "/v2/auth/login", 200, QJsonObject{}, {}, 5000));
        else if (setUp == "nohost")
            setApiUrl("https://no-such-host.invalid/v2");
        else if (setUp == "html")
            QVERIFY(m_service.queueReply("POST", "/v2/auth/login", 200, QStringLiteral("<html>maintenance</html>")));
        else if (setUp == "tokenless")
            QVERIFY(m_service.queueReply("POST", "/v2/auth/login", 200, QJsonObject{{"app_init", QJsonObject{}}}));

        LoginForm form;
        QSignalSpy authorized(&form, &LoginForm::authorized);
        fill(form, LocalService::demoEmail(), secret);
        press(form);
        QVERIFY(settled(form));

        LineEditNote* noted = inPassword ? password(form) : email(form);
        LineEditNote* other = inPassword ? email(form) : password(form);
        QCOMPARE(noted->note(), note);
        QCOMPARE(noted->borderColor(), kError);
        QCOMPARE(other->note(), QString());
        QCOMPARE(authorized.count(), 0);
        QVERIFY(Globals::instance().options()->token()->value().isEmpty());
        QCOMPARE(LoginForm::lastEmail(), QString());
        // The typed texts stay for another try.
        QCOMPARE(password(form)->text(), secret);
        QVERIFY(logContains(logged));
        QVERIFY(!logContains(secret));
        m_service.clearReplies();
    }

    // Return acts as the button even while a sign-in is under way: the second one waits in the
    // request's queue and goes out after the first reply.
    void returnWhileBusyQueues()
    {
        QVERIFY(m_service.queueReply("POST", "/v2/auth/login", 417,
                                     QJsonObject{{"name", "password"}, {"message", "slow refusal"}}, {}, 400));
        LoginForm form;
        QSignalSpy authorized(&form, &LoginForm::authorized);
        fill(form, LocalService::demoEmail(), LocalService::demoPassword());
        QTest::keyClick(password(form), Qt::Key_Return);
        QVERIFY(!button(form)->isEnabled());
        QTest::keyClick(password(form), Qt::Key_Return);
        QVERIFY(authorized.wait(5000));
        QCOMPARE(loginRequests(), 2);
        QVERIFY(settled(form));
    }

    void pictures()
    {
        LoginForm plain;
        saveShot(plain, "loginform");
        LoginForm noted;
        fill(noted, "demo@tovi", "");
        press(noted);
        saveShot(noted, "loginform-email-note");
        LoginForm refused;
        fill(refused, LocalService::demoEmail(), "not-the-password");
        press(refused);
        QVERIFY(settled(refused));
        saveShot(refused, "loginform-password-note");
    }
};

TOVI_TEST_MAIN(TestLoginForm)
#include "tst_loginform.moc"
