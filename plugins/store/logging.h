#pragma once

// The store page's log category: QT_LOGGING_RULES="fixwright.store.debug=false" (and the like) turns its
// messages on or off apart from the others'.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStore)
