/*
 * Defines the logging category that the crash reporter's debug messages are filed under.
 */
#include "crashreporter/logging.h"

Q_LOGGING_CATEGORY(lcCrashReporter, "fixwright.crashreporter")
