// Load-time set-up of the plug-in library: Chrome's default user-data folder is resolved while
// the library is being loaded, before the UI shell calls ExportPages, and stays fixed after.

#include "chromeuser.h"

namespace {

struct ResolveUserDataDir
{
    ResolveUserDataDir() { defaultChromeUserDataDir(); }
};

const ResolveUserDataDir resolveUserDataDir;

} // namespace
