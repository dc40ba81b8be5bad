// The shared test main: an offscreen application object, animations off, and
// a fresh temporary home for every test.
#include <QApplication>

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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Folivant"));
    testsupport::installPerTestHome();
    return RUN_ALL_TESTS();
}
