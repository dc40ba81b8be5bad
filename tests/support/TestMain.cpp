// The shared test main: an offscreen application object (a widget one unless
// the tests are of engines without widgets), animations off, and a fresh
// temporary home for every test. Every temporary file of the run, the homes
// among them, lies in one folder removed when the run ends, so nothing a
// helper thread or process writes late (a browser cache, a settings file)
// is left behind.
#ifdef FOLIVANT_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace testsupport {
void installPerTestHome();
}

int main(int argc, char** argv)
{
    // Declared before the application so that it goes after it.
    QTemporaryDir runFolder(QDir::tempPath() + QStringLiteral("/Folivant-tests-XXXXXX"));
    if (runFolder.isValid()) {
        // Others may pass through, as through /tmp: tests run tools as another user.
        QFile::setPermissions(runFolder.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
        qputenv("TMPDIR", QFile::encodeName(runFolder.path()));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("FOLIVANT_ANIMATIONS", "0");
    ::testing::InitGoogleMock(&argc, argv);
    TestApplication app(argc, argv);
    TestApplication::setApplicationName(QStringLiteral("Folivant"));
    testsupport::installPerTestHome();
    return RUN_ALL_TESTS();
}
