/*
 * Defines lcFirefox, the logging category of the Firefox plug-in.
 */
#include "plugins/firefox/logging.h"

Q_LOGGING_CATEGORY(lcFirefox, "fixwright.firefox")
