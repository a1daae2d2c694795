/*
 * Builds the Windows edition name from the version numbers, product type and architecture, and
 * returns the fixed product name and version string.
 */
#include "controls/versioninfo.h"

#include "platform/winversion.h"

using namespace platform;

QString VersionInfo::systemVersion()
{
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    // The architecture as this process sees it: a 32-bit process on 64-bit Windows gets no "64".
    const bool is64 = system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64
                      || system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;

    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    // The size field has to be set first so the call knows the extended structure is passed; on
    // failure the name is empty.
    if (!GetVersionExW(&info))
        return QString();

    const bool workstation = info.wProductType == VER_NT_WORKSTATION;
    const std::uint32_t major = info.dwMajorVersion;
    const std::uint32_t minor = info.dwMinorVersion;
    QString name;
    // Only the versions listed below get a name; 4.0 needs the platform id to tell its two names
    // apart.
    if (major == 4 && minor == 0) {
        if (info.dwPlatformId == VER_PLATFORM_WIN32_NT)
            name = QStringLiteral("WINNT");
        else if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS)
            name = QStringLiteral("WIN95");
    } else if (major == 4 && minor == 10) {
        name = QStringLiteral("WIN98");
    } else if (major == 4 && minor == 90) {
        name = QStringLiteral("WINME");
    } else if (major == 5 && minor == 0) {
        name = QStringLiteral("WIN2000");
    } else if (major == 5 && minor == 1) {
        name = QStringLiteral("WINXP");
    } else if (major == 5 && minor == 2) {
        // 5.2 as a workstation is named like 5.1; a server is told apart by the SM_SERVERR2
        // metric, where zero means not R2.
        if (workstation)
            name = QStringLiteral("WINXP");
        else if (GetSystemMetrics(SM_SERVERR2) == 0)
            name = QStringLiteral("WIN2003");
        else
            name = QStringLiteral("WIN2003R2");
    } else if (major == 6 && minor == 0) {
        name = workstation ? QStringLiteral("VISTA") : QStringLiteral("WIN2008");
    } else if (major == 6 && minor == 1) {
        name = workstation ? QStringLiteral("WIN7") : QStringLiteral("WIN2008R2");
    } else if (major == 6 && minor == 2) {
        name = QStringLiteral("WIN8");
    }

    // An unknown version stays empty and gets no suffix: 6.1 as a workstation in a 64-bit process
    // gives "WIN764".
    if (!name.isEmpty() && is64)
        name += QStringLiteral("64");
    return name;
}

QString VersionInfo::productName()
{
    return QStringLiteral("fixwrightTool");
}

QString VersionInfo::versionString()
{
    return QStringLiteral("2.0.0");
}
