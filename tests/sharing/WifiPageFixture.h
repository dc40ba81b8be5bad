#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "net/HTTPServer.h"

// A Wi-Fi page server on 127.0.0.1 over a temporary root, a folder beside the
// root that must never be reached, and the peers that talk to it.
class WifiPageFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    struct Run
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    // Runs a program (curl, python3) while the server keeps serving.
    static Run run(const QString& program, const QStringList& arguments, int timeoutMs = 120000);
    Run curl(const QStringList& arguments);
    QString url(const QString& path) const;
    // The token a page of the server gives its forms, read as a browser would.
    QString pageToken();

    static void writeFile(const QString& path, const QByteArray& data);
    // Names of leftover temporary upload files anywhere below the folder
    // (the upload's work ends on a worker: wait for none to be left).
    static QStringList temporaryUploads(const QString& folder);

    platform::HTTPServer m_server;
    QString m_root;
    QString m_outside; // beside the root; holds "secret.txt"
    int m_newFileNotifications = 0;
    QObject m_observer;
};
