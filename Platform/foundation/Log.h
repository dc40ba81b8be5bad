#pragma once

#include <QLoggingCategory>

// The application's logging categories, one per subsystem ("folivant.<name>").
// Enable more with QT_LOGGING_RULES, e.g. "folivant.ftp.debug=true".
// Never log a secret.
namespace platform {
Q_DECLARE_LOGGING_CATEGORY(lcFoundation)
Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcDocument)
Q_DECLARE_LOGGING_CATEGORY(lcSharing)
Q_DECLARE_LOGGING_CATEGORY(lcFtp)
Q_DECLARE_LOGGING_CATEGORY(lcWeb)
Q_DECLARE_LOGGING_CATEGORY(lcCloud)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
Q_DECLARE_LOGGING_CATEGORY(lcMedia)
Q_DECLARE_LOGGING_CATEGORY(lcSpreadsheet)
} // namespace platform

// The system's classes (global namespace) use the categories unqualified.
using platform::lcCloud;
using platform::lcCore;
using platform::lcDocument;
using platform::lcFoundation;
using platform::lcFtp;
using platform::lcMedia;
using platform::lcSharing;
using platform::lcSpreadsheet;
using platform::lcUi;
using platform::lcWeb;
