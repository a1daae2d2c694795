#include "controls/commfunc.h"

#include "platform/winversion.h"

using namespace platform;

Version_For_Browser_Set CommFunc::winVersion()
{
    // Not tested on purpose: an unreadable version stays all zero and counts as family 1.
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    GetVersionExW(&info);
    if (info.dwMajorVersion == 5)
        return Version_XP;
    if (info.dwMajorVersion == 6 && info.dwMinorVersion == 2)
        return Version_Win8;
    return Version_Win7;
}
