#pragma once

// The shell's log category: QT_LOGGING_RULES="fixwright.shell*=true" (or .debug=false, ...) picks
// its messages out of the program's.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcShell)
