#pragma once

#include <gtest/gtest.h>

#include <QString>

#include "FtpTestSupport.h"

// serve-ftp on a temporary root, beside it a folder "outside" and a sibling
// whose name starts with the root's ("root-sibling"), each holding
// "secret.txt", which no command may ever read, change or remove.
class FtpFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    // A logged-in session.
    void openSession(ftptest::Client& client);

    ftptest::ServerProcess m_server;
    QString m_base;
    QString m_root;
    QString m_outside;
    QString m_sibling;
};
