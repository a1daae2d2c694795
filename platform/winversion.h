#pragma once

#include "platform/win32.h"

#include <cstdint>

// Windows version and 32/64-bit answers, from machine.ini (never from the Linux build):
//   Windows/Major, Minor, Build, PlatformId (2), CSDVersion, ServicePackMajor,
//   ServicePackMinor, SuiteMask, ProductType (1 workstation, 2 domain controller, 3 server),
//   ServerR2 (an R2 release; GetSystemMetrics(SM_SERVERR2) reports it for 5.2 only, as
//   Windows does for Server 2003 R2), Is64Bit;
//   Process/Wow64 (the process is 32-bit on 64-bit Windows), Process/Architecture (what
//   GetSystemInfo reports to the process: 0 x86 by default, 9 for a 64-bit process).
// Failure switches ([faults]): GetVersionEx, IsWow64Process, and GetProcAddress.<name> (the
// export is missing: GetProcAddress.IsWow64Process, GetProcAddress.SHOpenWithDialog).
namespace platform {

constexpr std::uint32_t ERROR_PROC_NOT_FOUND = 127;

constexpr std::uint32_t VER_PLATFORM_WIN32s = 0;
constexpr std::uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr std::uint32_t VER_PLATFORM_WIN32_NT = 2;
constexpr std::uint8_t VER_NT_WORKSTATION = 1;
constexpr std::uint8_t VER_NT_DOMAIN_CONTROLLER = 2;
constexpr std::uint8_t VER_NT_SERVER = 3;
constexpr std::uint16_t VER_SUITE_SMALLBUSINESS = 0x0001;
constexpr std::uint16_t VER_SUITE_ENTERPRISE = 0x0002;
constexpr std::uint16_t VER_SUITE_TERMINAL = 0x0010;
constexpr std::uint16_t VER_SUITE_DATACENTER = 0x0080;
constexpr std::uint16_t VER_SUITE_SINGLEUSERTS = 0x0100;
constexpr std::uint16_t VER_SUITE_PERSONAL = 0x0200;

// The Windows layouts (UTF-16 text, so the sizes are Windows' own: 276 and 284 bytes).
struct OSVERSIONINFOW {
    std::uint32_t dwOSVersionInfoSize;
    std::uint32_t dwMajorVersion;
    std::uint32_t dwMinorVersion;
    std::uint32_t dwBuildNumber;
    std::uint32_t dwPlatformId;
    char16_t szCSDVersion[128];
};

struct OSVERSIONINFOEXW {
    std::uint32_t dwOSVersionInfoSize;
    std::uint32_t dwMajorVersion;
    std::uint32_t dwMinorVersion;
    std::uint32_t dwBuildNumber;
    std::uint32_t dwPlatformId;
    char16_t szCSDVersion[128];
    std::uint16_t wServicePackMajor;
    std::uint16_t wServicePackMinor;
    std::uint16_t wSuiteMask;
    std::uint8_t wProductType;
    std::uint8_t wReserved;
};

static_assert(sizeof(OSVERSIONINFOW) == 276, "OSVERSIONINFOW layout");
static_assert(sizeof(OSVERSIONINFOEXW) == 284, "OSVERSIONINFOEXW layout");

// GetVersionExW: fills the structure its size field names (276: the basic part, 284: the
// extended one). FALSE (0) with ERROR_INSUFFICIENT_BUFFER for another size or a null pointer.
int GetVersionExW(OSVERSIONINFOW *info);
int GetVersionExW(OSVERSIONINFOEXW *info);

constexpr std::uint16_t PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr std::uint16_t PROCESSOR_ARCHITECTURE_IA64 = 6;
constexpr std::uint16_t PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr std::uint16_t PROCESSOR_ARCHITECTURE_UNKNOWN = 0xffff;

struct SYSTEM_INFO {
    std::uint16_t wProcessorArchitecture;
    std::uint16_t wReserved;
    std::uint32_t dwPageSize;
    void *lpMinimumApplicationAddress;
    void *lpMaximumApplicationAddress;
    std::uintptr_t dwActiveProcessorMask;
    std::uint32_t dwNumberOfProcessors;
    std::uint32_t dwProcessorType;
    std::uint32_t dwAllocationGranularity;
    std::uint16_t wProcessorLevel;
    std::uint16_t wProcessorRevision;
};

// GetSystemInfo: the architecture as the calling process sees it (x86 for a 32-bit process,
// also under WOW64). GetNativeSystemInfo: the machine's own (AMD64 on 64-bit Windows).
void GetSystemInfo(SYSTEM_INFO *info);
void GetNativeSystemInfo(SYSTEM_INFO *info);

constexpr int SM_SERVERR2 = 89;
// GetSystemMetrics: SM_SERVERR2 answers the build number on Server 2003 R2 (5.2 with
// Windows/ServerR2), else 0; other indexes answer 0.
int GetSystemMetrics(int index);

// Pseudo handle of the calling process, as GetCurrentProcess gives it.
void *GetCurrentProcess();

// IsWow64Process(process, &flag): for the current process the machine's answer. FALSE with
// ERROR_INVALID_HANDLE for any other handle.
int IsWow64Process(void *process, int *wow64);

// Module lookup for the calls that Windows programs resolve at run time. Known modules:
// "kernel32"/"kernel32.dll" (IsWow64Process, from XP SP2 on), "shell32"/"shell32.dll"
// (SHOpenWithDialog, from Vista on). Names ignore case.
void *GetModuleHandleW(const wchar_t *name);
void *LoadLibraryW(const wchar_t *name);
// The function's address (cast to its signature by the caller) or null when the module does not
// export it on this machine.
void *GetProcAddress(void *module, const char *name);

// Convenience answers over the calls above.
bool isWow64();
bool is64BitWindows();

} // namespace platform
