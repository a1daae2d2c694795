#pragma once

// The repair framework's log category: QT_LOGGING_RULES="fixwright.framework.debug=false" (and the like) turns its
// messages on or off apart from the others'.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFramework)
