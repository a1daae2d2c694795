#pragma once

// The platform layer's log category: QT_LOGGING_RULES="fixwright.platform.debug=false" (and the like) turns its
// messages on or off apart from the others'.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
