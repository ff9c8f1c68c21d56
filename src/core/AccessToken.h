#pragma once

#include <QByteArray>
#include <QString>

// A secret store of the desktop session (the Secret Service, or the KDE wallet) as the token store
// sees it. The system one goes through QtKeychain; tests put in their own.
class TokenKeychain
{
public:
    enum class Result {
        Ok,
        NotFound,    // the store runs but holds no token
        Unavailable, // no store, no answer within the wait, or access refused
    };

    virtual ~TokenKeychain() = default;
    virtual Result read(QString* token) = 0;
    virtual Result write(const QString& token) = 0;
    virtual Result remove() = 0;
};

// The token's stored form in the settings file: the bytes scrambled with the token seed, then
// Base64 (standard alphabet, "=" padding). decodeToken reverses it.
QByteArray encodeToken(const QByteArray& bytes);
QByteArray decodeToken(const QByteArray& base64);

// The service's access token, kept across runs. It lives in the desktop's keychain when one runs,
// otherwise scrambled in the settings file (group "Authentication", key "access_token"), which is
// then made readable by the user alone. Never write the token to the log.
// GUI thread only: talking to the keychain runs a local event loop, at most two seconds a call.
class AccessToken
{
public:
    AccessToken();
    ~AccessToken();
    AccessToken(const AccessToken&) = delete;
    AccessToken& operator=(const AccessToken&) = delete;

    QString value() const { return m_token; }
    void setValue(const QString& token);

    // Forgets the stored token (keychain and settings file) and empties every AccessToken of the
    // process, so nothing goes on sending it after sign-out.
    static void remove();

    // Null puts back the system keychain.
    static void setKeychain(TokenKeychain* keychain);

private:
    void load();

    QString m_token;
};
