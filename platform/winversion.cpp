/*
 * Answers Windows version, processor and module-lookup calls from machine values read through
 * SystemRoot::machineValue and from named fault switches, never from the host itself. Both
 * GetVersionExW overloads go through getVersion, which checks the size field, then the fault
 * switch, then fills the basic fields through fillBase and the extended ones only for the larger
 * layout. Module handles are the addresses of two private tags, so GetProcAddress recognises a
 * module by comparing the handle with those addresses. Failures set the last error; successful
 * version and WOW64 calls reset it to ERROR_SUCCESS.
 */
#include "platform/winversion.h"

#include "platform/shell.h"
#include "platform/systemroot.h"

#include <QString>
#include <QThread>
#include <QVariant>

#include <cstring>
#include <cwchar>

namespace platform {

namespace {

// Integer machine value under `key`, with `def` passed to machineValue as the default for an
// absent value.
int value(const char *key, int def)
{
    return SystemRoot::machineValue(QLatin1String(key), def).toInt();
}

void fillBase(std::uint32_t *major, std::uint32_t *minor, std::uint32_t *build, std::uint32_t *platformId,
              char16_t *csd)
{
    *major = std::uint32_t(value("Windows/Major", 6));
    *minor = std::uint32_t(value("Windows/Minor", 1));
    *build = std::uint32_t(value("Windows/Build", 7601));
    *platformId = std::uint32_t(value("Windows/PlatformId", int(VER_PLATFORM_WIN32_NT)));
    // Cut to 127 UTF-16 units so that, after the memset clears all 128, the last unit always stays
    // a terminating zero; longer text is truncated without notice.
    const QString text = SystemRoot::machineValue(QStringLiteral("Windows/CSDVersion")).toString().left(127);
    std::memset(csd, 0, 128 * sizeof(char16_t));
    std::memcpy(csd, text.utf16(), size_t(text.size()) * sizeof(char16_t));
}

// Fake module handles: addresses of these tags.
const char kKernel32 = 'k';
const char kShell32 = 's';

void *moduleByName(const wchar_t *name)
{
    if (!name)
        return nullptr;
    // Lowercased with one trailing ".dll" removed, so "KERNEL32.DLL", "Kernel32" and
    // "kernel32.dll" all give the same handle; a name with a folder in front matches nothing.
    QString n = QString::fromWCharArray(name, int(std::wcslen(name))).toLower();
    if (n.endsWith(QLatin1String(".dll")))
        n.chop(4);
    if (n == QLatin1String("kernel32"))
        return const_cast<char *>(&kKernel32);
    if (n == QLatin1String("shell32"))
        return const_cast<char *>(&kShell32);
    SetLastError(ERROR_FILE_NOT_FOUND);   // ERROR_MOD_NOT_FOUND on Windows
    return nullptr;
}

// Plain function with IsWow64Process's signature whose address GetProcAddress hands out, so a call
// through the resolved pointer gets the same checks and answer.
int isWow64ProcessExport(void *process, int *wow64)
{
    return IsWow64Process(process, wow64);
}

void fillSystemInfo(SYSTEM_INFO *info, std::uint16_t arch)
{
    std::memset(info, 0, sizeof(*info));
    info->wProcessorArchitecture = arch;
    info->dwPageSize = 4096;
    info->lpMinimumApplicationAddress = reinterpret_cast<void *>(std::uintptr_t(0x10000));
    info->lpMaximumApplicationAddress = reinterpret_cast<void *>(std::uintptr_t(0x7ffeffff));
    const int cpus = qMax(1, QThread::idealThreadCount());
    info->dwNumberOfProcessors = std::uint32_t(cpus);
    // One mask bit per processor: 4 processors give (1 << 4) - 1 = 0xf; from 32 processors on, the
    // low 32 bits are all set and the shift is not reached.
    info->dwActiveProcessorMask = cpus >= 32 ? 0xffffffffu : ((std::uintptr_t(1) << cpus) - 1);
    info->dwProcessorType = arch == PROCESSOR_ARCHITECTURE_AMD64 ? 8664 : 586;
    info->dwAllocationGranularity = 65536;
    info->wProcessorLevel = 6;
}

// Both forms of the call: the basic part always, the extended part when the size field asks
// for it (`ex` is then the same structure).
int getVersion(OSVERSIONINFOW *info, OSVERSIONINFOEXW *ex)
{
    // Only the two exact layout sizes (276 or 284) pass; a null pointer or any other size fails
    // before the fault switch is consulted.
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)
                  && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (SystemRoot::fault(QStringLiteral("GetVersionEx"))) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return 0;
    }
    fillBase(&info->dwMajorVersion, &info->dwMinorVersion, &info->dwBuildNumber, &info->dwPlatformId,
             info->szCSDVersion);
    // `ex` is non-null only for a 284-byte structure and then points at the same memory as `info`,
    // so the extended fields continue the basic ones.
    if (ex) {
        ex->wServicePackMajor = std::uint16_t(value("Windows/ServicePackMajor", 0));
        ex->wServicePackMinor = std::uint16_t(value("Windows/ServicePackMinor", 0));
        ex->wSuiteMask = std::uint16_t(value("Windows/SuiteMask", 0));
        ex->wProductType = std::uint8_t(value("Windows/ProductType", VER_NT_WORKSTATION));
        ex->wReserved = 0;
    }
    SetLastError(ERROR_SUCCESS);
    return 1;
}

} // namespace

int GetVersionExW(OSVERSIONINFOW *info)
{
    // A caller may pass an extended structure through the basic pointer type; its size field, not
    // the static type, decides whether the extended part is filled.
    const bool extended = info && info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW);
    return getVersion(info, extended ? reinterpret_cast<OSVERSIONINFOEXW *>(info) : nullptr);
}

int GetVersionExW(OSVERSIONINFOEXW *info)
{
    const bool extended = info && info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW);
    return getVersion(reinterpret_cast<OSVERSIONINFOW *>(info), extended ? info : nullptr);
}

void GetSystemInfo(SYSTEM_INFO *info)
{
    if (info)
        fillSystemInfo(info, std::uint16_t(value("Process/Architecture", PROCESSOR_ARCHITECTURE_INTEL)));
}

void GetNativeSystemInfo(SYSTEM_INFO *info)
{
    if (!info)
        return;
    const std::uint16_t process = std::uint16_t(value("Process/Architecture", PROCESSOR_ARCHITECTURE_INTEL));
    // Only an x86 process on 64-bit Windows is widened: it reports AMD64 here while GetSystemInfo
    // reports x86; every other combination answers the same in both calls.
    fillSystemInfo(info, SystemRoot::is64BitWindows() && process == PROCESSOR_ARCHITECTURE_INTEL
                             ? PROCESSOR_ARCHITECTURE_AMD64 : process);
}

// Example: ServerR2 set, version 5.2 and no build configured answer 3790; the same flag with
// version 6.1 answers 0.
int GetSystemMetrics(int index)
{
    // Windows answers SM_SERVERR2 only on Server 2003 R2 (5.2); 2008 R2 is told apart by its
    // version (6.1, server) alone.
    if (index == SM_SERVERR2)
        return SystemRoot::machineValue(QStringLiteral("Windows/ServerR2"), false).toBool()
                       && value("Windows/Major", 6) == 5 && value("Windows/Minor", 1) == 2
                   ? value("Windows/Build", 3790) : 0;
    return 0;
}

void *GetCurrentProcess()
{
    return reinterpret_cast<void *>(std::intptr_t(-1));
}

int IsWow64Process(void *process, int *wow64)
{
    if (process != GetCurrentProcess() || !wow64) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (SystemRoot::fault(QStringLiteral("IsWow64Process"))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    *wow64 = SystemRoot::isWow64Process() ? 1 : 0;
    SetLastError(ERROR_SUCCESS);
    return 1;
}

void *GetModuleHandleW(const wchar_t *name)
{
    return moduleByName(name);
}

void *LoadLibraryW(const wchar_t *name)
{
    return moduleByName(name);
}

void *GetProcAddress(void *module, const char *name)
{
    if (!module || !name)
        return nullptr;
    const QString fn = QLatin1String(name);
    // The per-export fault switch, such as "GetProcAddress.IsWow64Process", is checked before the
    // module, so it makes the export missing from any module handle.
    if (SystemRoot::fault(QStringLiteral("GetProcAddress.") + fn)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (module == &kKernel32 && fn == QLatin1String("IsWow64Process")) {
        // Exported from XP SP2 (5.1 SP2, 5.2 SP1) on.
        const int major = value("Windows/Major", 6);
        const int minor = value("Windows/Minor", 1);
        const int sp = value("Windows/ServicePackMajor", 0);
        // Examples: 5.1 with service pack 1 has no export, 5.1 SP2 has it; 5.2 needs SP1; any
        // major version above 5 always has it.
        const bool present = major > 5 || (major == 5 && ((minor == 1 && sp >= 2) || (minor >= 2 && sp >= 1)));
        if (present)
            return reinterpret_cast<void *>(&isWow64ProcessExport);
    }
    if (module == &kShell32 && fn == QLatin1String("SHOpenWithDialog")) {
        if (SHOpenWithDialogFunction f = resolveSHOpenWithDialog())
            return reinterpret_cast<void *>(f);
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

bool isWow64()
{
    return SystemRoot::isWow64Process();
}

bool is64BitWindows()
{
    return SystemRoot::is64BitWindows();
}

} // namespace platform
