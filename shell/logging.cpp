/*
 * Defines the shell's log category under the name fixwright.shell.
 */
#include "shell/logging.h"

Q_LOGGING_CATEGORY(lcShell, "fixwright.shell")
