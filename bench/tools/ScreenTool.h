#pragma once

#include <QCoreApplication>
#include <QStringList>

#include "core/Context.h"
#include "foundation/DispatchQueue.h"

// What the tools that drive the application's screens share.

// The arguments after the program's name, read before the application object
// is made; the screens draw offscreen unless QT_QPA_PLATFORM names a platform.
inline QStringList screenToolArguments(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// Runs the document queue and the main thread's queued work dry.
inline void settle()
{
    for (int round = 0; round < 4; ++round) {
        Context::iCloudQueue().waitUntilIdle();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}
