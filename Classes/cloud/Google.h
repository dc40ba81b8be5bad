#pragma once

#include <optional>

#include <QString>

// The cloud-document client, one per process. This is its frame: the
// account name and the password the user may ask it to remember.
class Google
{
public:
    static Google& shared();
    static QString passwordKeychainKey(); // "google_password"

    QString login() const;
    void setLogin(const QString& login);
    // The remembered password, kept in the keychain; "" when there is none.
    QString password() const;
    // None (or "") forgets it.
    void setPassword(const std::optional<QString>& password);

private:
    Google() = default;
    QString m_login;
};
