/*
 * Defines the store's log category under the name that logging rules switch on or off.
 */
#include "plugins/store/logging.h"

Q_LOGGING_CATEGORY(lcStore, "fixwright.store")
