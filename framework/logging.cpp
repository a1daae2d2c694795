/*
 * Defines the lcFramework category that framework/logging.h declares for other framework files.
 */
#include "framework/logging.h"

Q_LOGGING_CATEGORY(lcFramework, "fixwright.framework")
