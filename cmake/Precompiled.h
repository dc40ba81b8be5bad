// The standard and Qt Core headers that most files of every library
// include, precompiled once a library in the builds that precompile
// (FOLIVANT_PRECOMPILE_HEADERS). Only what every library links belongs here:
// a file still includes what it uses, as the builds without it need.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QUrl>
