#include "TestSupport.h"
#include "SignedInService.h"

#include "api/LoginAPI.h"
#include "core/AccessToken.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "kits/WaitingSpinnerWidget.h"
#include "shell/LoginForm.h"
#include "shell/UnsentStop.h"
#include "shell/Ui_LoginForm.h"
#include "widgets/ButtonLabel.h"
#include "widgets/LineEditNote.h"
#include "widgets/UiMetrics.h"

#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QPainter>

#include <cmath>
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
            QCOMPARE(form.note(false), "Email is not a valid email address.");
            QCOMPARE(email(form)->borderColor(), kError);
            // The password is not looked at once the address failed.
            QCOMPARE(form.note(true), QString());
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
        QCOMPARE(form.note(true), "Password can not be blank");
        QCOMPARE(password(form)->borderColor(), kError);
        QCOMPARE(form.note(false), QString());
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
        password(form)->setBorderColor(kError);
        QVERIFY(!form.note(false).isEmpty());
        QTest::keyClick(intoPassword ? password(form) : email(form), Qt::Key_X);
        for (bool inPassword : {false, true}) {
            QCOMPARE(form.note(inPassword), QString());
            QVERIFY(form.noteLabel(inPassword)->isHidden());
        }
        for (LineEditNote* field : {email(form), password(form)})
            QCOMPARE(field->borderColor(), kRest);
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
        QCOMPARE(form.note(inPassword), note);
        QCOMPARE(noted->borderColor(), kError);
        QCOMPARE(form.note(!inPassword), QString());
        QVERIFY(form.noteLabel(inPassword)->isVisibleTo(&form));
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

    // A refused password is said below the field, not across its border, in a colour that reads
    // on the form's blue: the contrast of its painted text against the page is at least 4.5:1.
    void wrongPasswordReads()
    {
        LoginForm form;
        form.resize(UiMetrics::size(735), UiMetrics::size(520));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        fill(form, LocalService::demoEmail(), "not-the-password");
        press(form);
        QVERIFY(settled(form));
        QLabel* note = form.noteLabel(true);
        QCOMPARE(note->text(), QString("Incorrect email or password."));
        QVERIFY(note->isVisible());
        const QImage picture = form.grab().toImage();
        QVERIFY(picture.save(QStringLiteral(TOVI_BINARY_DIR "/loginform-wrong-password.png")));

        const qreal ratio = picture.devicePixelRatioF();
        const auto onPicture = [&form, ratio](QWidget* widget) {
            const QRect rect(widget->mapTo(&form, QPoint()), widget->size());
            return QRect((rect.topLeft() * ratio), (rect.size() * ratio));
        };
        const QRect field = onPicture(password(form));
        const QRect place = onPicture(note);
        QVERIFY2(place.top() > field.bottom(), "the note is not below the field");
        QVERIFY(note->fontMetrics().horizontalAdvance(note->text()) <= note->contentsRect().width());

        // Relative luminance and contrast ratio as WCAG defines them.
        const auto luminance = [](const QColor& c) {
            const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const QColor background = picture.pixelColor(place.left() + 1, place.top() + 1);
        QCOMPARE(background.name(), QString("#2d5da3"));
        double best = 1;
        int textPixels = 0;
        for (int y = place.top(); y <= place.bottom(); ++y) {
            for (int x = place.left(); x <= place.right(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                if (pixel == background)
                    continue;
                ++textPixels;
                const double a = luminance(pixel) + 0.05;
                const double b = luminance(background) + 0.05;
                best = qMax(best, qMax(a, b) / qMin(a, b));
            }
        }
        QVERIFY2(textPixels > 50, qPrintable(QString::number(textPixels)));
        QVERIFY2(best >= 4.5, qPrintable(QStringLiteral("contrast %1:1").arg(best)));
        // The field's own border row carries no text.
        int border = 0;
        for (int x = field.left() + field.width() / 4; x < field.right() - field.width() / 4; ++x)
            border += picture.pixelColor(x, field.top()) != picture.pixelColor(field.left() + field.width() / 2, field.top());
        QCOMPARE(border, 0);
    }

    // What the page says of STOPs this computer still owes the service: a time and an address
    // per account, each line within the note's width (a long address cut in its middle, whole in
    // the tooltip), whole above the fields, and the page without a scroll bar.
    void unsentStopNote_data()
    {
        QTest::addColumn<bool>("ended");
        QTest::addColumn<QStringList>("accounts");
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<QString>("time");
        QTest::newRow("signed out") << false << QStringList{"demo@tovi.test"} << 0 << "09:41";
        QTest::newRow("session ended") << true << QStringList{"demo@tovi.test"} << 0 << "09:41";
        QTest::newRow("long address, yesterday")
            << false << QStringList{"firstname.middlename.lastname.department@subsidiary.example-company.com"} << 1
            << "09:41 on %1";
        QTest::newRow("two accounts") << true << QStringList{"demo@tovi.test", "quinn@tovi.test"} << 0 << "09:41";
    }
    void unsentStopNote()
    {
        QFETCH(bool, ended);
        QFETCH(QStringList, accounts);
        QFETCH(int, daysAgo);
        QFETCH(QString, time);
        const QDateTime stopped(QDate::currentDate().addDays(-daysAgo), QTime(9, 41, 12));
        if (time.contains("%1"))
            time = time.arg(QLocale().toString(stopped.date(), "d MMM"));
        QList<UnsentStop> stops;
        for (const QString& account : accounts)
            stops << UnsentStop{account, stopped, stopped.toUTC()};

        LoginForm form;
        form.resize(UiMetrics::size(735), UiMetrics::size(520));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.setSessionEnded(ended, stops);
        QLabel* note = form.sessionNote();
        QVERIFY(note->isVisible());
        const QStringList lines = note->text().split('\n');
        QCOMPARE(lines.size(), (ended ? 1 : 0) + 2 * accounts.size());
        QCOMPARE(lines.first().startsWith("Your session has ended"), ended);
        bool cut = false;
        for (int i = 0; i < accounts.size(); ++i) {
            const int first = (ended ? 1 : 0) + 2 * i;
            const QString when = daysAgo == 0 ? QStringLiteral("%1 on this computer").arg(time) : time;
            QCOMPARE(lines.at(first), QStringLiteral("Your timer stopped at %1;").arg(when));
            const QString tell = lines.at(first + 1);
            QVERIFY2(tell.startsWith("sign in as ") && tell.endsWith(" to tell the service."), qPrintable(tell));
            cut = cut || !tell.contains(accounts.at(i));
        }
        for (const QString& line : lines)
            QVERIFY2(note->fontMetrics().horizontalAdvance(line) <= note->maximumWidth(), qPrintable(line));
        QCOMPARE(!note->toolTip().isEmpty(), cut);
        if (cut)
            QVERIFY(note->toolTip().contains(accounts.first()));
        const Ui_LoginForm& ui = form.ui();
        QVERIFY(tovi::test::waitFor([&] { return note->geometry().bottom() < ui.emailLineEdit->geometry().top(); }));
        // Nothing of it cut by the layout, and the page keeps its height.
        QVERIFY(tovi::test::waitFor([note] { return note->height() >= note->sizeHint().height(); }));
        QVERIFY(tovi::test::waitFor([&ui] { return !ui.scrollArea->verticalScrollBar()->isVisible(); }));
        QVERIFY(form.grab().save(QStringLiteral(TOVI_BINARY_DIR "/loginform-unsent-stop-%1.png")
                                     .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-"))));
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
