// The shared test main: an offscreen application object (a widget one unless
// the tests are of engines without widgets), animations off, and a fresh
// temporary home for every test.
#ifdef FOLIVANT_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace testsupport {
void installPerTestHome();
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("FOLIVANT_ANIMATIONS", "0");
    ::testing::InitGoogleMock(&argc, argv);
    TestApplication app(argc, argv);
    TestApplication::setApplicationName(QStringLiteral("Folivant"));
    testsupport::installPerTestHome();
    return RUN_ALL_TESTS();
}
