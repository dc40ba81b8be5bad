#pragma once

#include <QString>

#include "support/FakeCloudServer.h"

namespace testsupport {

// The cloud documents service's stand-in over a folder, with the client's
// settings pointed at it, accepting the one account below. The client starts
// signed out (no account name, no password in the keychain), idle, with no
// message and no delegate.
class FakeGoogleService : public FakeCloudServer
{
public:
    static QString login(); // "me@example.com"
    static QString password(); // "secret"

    explicit FakeGoogleService(const QString& root);

    // Signs the client in with the account and waits for the list; false
    // when the client did not connect.
    bool signIn() const;
};

} // namespace testsupport
