#pragma once

#include "shell/UnsentStop.h"

#include <QDateTime>
#include <QJsonObject>
#include <QWidget>

#include <memory>

class LoginAPI;
class QLabel;
struct Ui_LoginForm;

// The sign-in page: e-mail and password, checked for their form before they are posted, the
// sign-up link, and every failure shown as a note below the field it concerns (never a dialog).
// A successful sign-in stores the address as the last one and emits `authorized` with the
// reply's start-up data; the token itself is stored by the request while it reads the reply.
// The main window keeps one form for the whole run. GUI thread only.
class LoginForm : public QWidget
{
    Q_OBJECT
public:
    explicit LoginForm(QWidget* parent = nullptr);
    ~LoginForm() override;

    // The address of the last successful sign-in ("Authentication"/last_email), or empty.
    static QString lastEmail();

    const Ui_LoginForm& ui() const { return *m_ui; }
    LoginAPI* loginApi() const { return m_loginApi; }
    // What is wrong with the password field's or the e-mail field's entry; empty when nothing.
    QString note(bool passwordField) const;
    QLabel* noteLabel(bool passwordField) const;
    // The note above the fields: that the service ended the last session, so the user knows why
    // the sign-in page is back, and for each account whose STOP this computer still owes the
    // service, when its timer stopped and who must sign in for the service to hear of it. It
    // stays until the next sign-in.
    void setSessionEnded(bool ended, const QList<UnsentStop>& unsent = {});
    QLabel* sessionNote() const;
    // The sign-in waits (a sign-out still sends its session's last actions): the button is busy.
    void setWaiting(bool waiting);

signals:
    void authorized(const QJsonObject& appInit);

public slots:
    void onLoginButtonClicked();
    void onLoginSuccess();
    void onLoginError();
    void clearPopoverError();
    static void onSignupLabelClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLiveTexts();
    bool checkEmail();
    bool checkPassword();
    void onLoginRefused();
    void showNote(bool passwordField, const QString& note);
    void fitNotes();
    void setIdle();

    std::unique_ptr<Ui_LoginForm> m_ui;
    LoginAPI* m_loginApi;
    bool m_waiting = false;
};
