/*
 * Defines the application's logging categories, each named after its subsystem and shown from info
 * level up by default, so debug messages appear only when a logging rule enables them.
 */
#include "Log.h"

namespace platform {
Q_LOGGING_CATEGORY(lcFoundation, "folivant.foundation", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCore, "folivant.core", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDocument, "folivant.document", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSharing, "folivant.sharing", QtInfoMsg)
Q_LOGGING_CATEGORY(lcFtp, "folivant.ftp", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWeb, "folivant.web", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCloud, "folivant.cloud", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "folivant.ui", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMedia, "folivant.media", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSpreadsheet, "folivant.spreadsheet", QtInfoMsg)
} // namespace platform
