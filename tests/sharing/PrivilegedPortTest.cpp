/*
 * Runs the serve tool as an ordinary user asking for port 80, and checks from its first output
 * line that it listens on 8080 instead.
 */
#include <gtest/gtest.h>

#include "support/TestEnvironment.h"

// Without the privilege to bind port 80 the page is served on 8080 instead.
TEST(WifiPagePort, PrivilegedPortFallsBackTo8080)
{
    // An empty reason means the test can run here; any other text is the skip message.
    const QString skip = testsupport::privilegedPortSkipReason(80, 8080);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    QByteArray errors;
    const QByteArray line = testsupport::firstLineAsOrdinaryUser(
        {QStringLiteral(FOLIVANT_SERVE_TOOL), QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
            QStringLiteral("--port"), QStringLiteral("80"), QStringLiteral("--stdin"),
            testsupport::tempFolder()},
        &errors);
    EXPECT_EQ(line, "listening on 8080") << errors.constData();
}
