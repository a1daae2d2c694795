/*
 * Defines the lcPlatform log category under the name "fixwright.platform", which logging.h
 * declares.
 */
#include "platform/logging.h"

Q_LOGGING_CATEGORY(lcPlatform, "fixwright.platform")
