#pragma once

#include "platform/win32.h"

#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>

// Special folders by CSIDL, as Windows paths, in the XP layout (Windows/Major below 6:
// "C:\Documents and Settings\User\Application Data") or the Vista and later layout
// ("C:\Users\User\AppData\Roaming"). The user's folders follow the machine's environment
// (USERPROFILE, APPDATA, LOCALAPPDATA, ALLUSERSPROFILE, PUBLIC, SystemRoot, ProgramFiles...), so
// a machine.ini that moves them moves the folders too.
//
// machine.ini [KnownFolders] overrides one folder by its CSIDL name:
//   CSIDL_APPDATA=D:\Roaming      the folder is there
//   CSIDL_COOKIES=                the folder cannot be read (the calls fail)
// Virtual folders (CSIDL_INTERNET, CSIDL_DRIVES, ...) and the alternate startup folders have no
// path, as on a standard machine.
// Failure switch ([faults]): SHGetFolderPath (every lookup fails).
namespace platform {

constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_INTERNET = 0x0001;
constexpr int CSIDL_PROGRAMS = 0x0002;
constexpr int CSIDL_CONTROLS = 0x0003;
constexpr int CSIDL_PRINTERS = 0x0004;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_MYDOCUMENTS = CSIDL_PERSONAL;
constexpr int CSIDL_FAVORITES = 0x0006;
constexpr int CSIDL_STARTUP = 0x0007;
constexpr int CSIDL_RECENT = 0x0008;
constexpr int CSIDL_SENDTO = 0x0009;
constexpr int CSIDL_BITBUCKET = 0x000a;
constexpr int CSIDL_STARTMENU = 0x000b;
constexpr int CSIDL_MYMUSIC = 0x000d;
constexpr int CSIDL_MYVIDEO = 0x000e;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_DRIVES = 0x0011;
constexpr int CSIDL_NETWORK = 0x0012;
constexpr int CSIDL_NETHOOD = 0x0013;
constexpr int CSIDL_FONTS = 0x0014;
constexpr int CSIDL_TEMPLATES = 0x0015;
constexpr int CSIDL_COMMON_STARTMENU = 0x0016;
constexpr int CSIDL_COMMON_PROGRAMS = 0x0017;
constexpr int CSIDL_COMMON_STARTUP = 0x0018;
constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019;
constexpr int CSIDL_APPDATA = 0x001a;
constexpr int CSIDL_PRINTHOOD = 0x001b;
constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
constexpr int CSIDL_ALTSTARTUP = 0x001d;
constexpr int CSIDL_COMMON_ALTSTARTUP = 0x001e;
constexpr int CSIDL_COMMON_FAVORITES = 0x001f;
constexpr int CSIDL_INTERNET_CACHE = 0x0020;
constexpr int CSIDL_COOKIES = 0x0021;
constexpr int CSIDL_HISTORY = 0x0022;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_WINDOWS = 0x0024;
constexpr int CSIDL_SYSTEM = 0x0025;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
constexpr int CSIDL_MYPICTURES = 0x0027;
constexpr int CSIDL_PROFILE = 0x0028;
constexpr int CSIDL_SYSTEMX86 = 0x0029;
constexpr int CSIDL_PROGRAM_FILESX86 = 0x002a;
constexpr int CSIDL_PROGRAM_FILES_COMMON = 0x002b;
constexpr int CSIDL_PROGRAM_FILES_COMMONX86 = 0x002c;
constexpr int CSIDL_COMMON_TEMPLATES = 0x002d;
constexpr int CSIDL_COMMON_DOCUMENTS = 0x002e;
constexpr int CSIDL_COMMON_ADMINTOOLS = 0x002f;
constexpr int CSIDL_ADMINTOOLS = 0x0030;
constexpr int CSIDL_CONNECTIONS = 0x0031;
constexpr int CSIDL_COMMON_MUSIC = 0x0035;
constexpr int CSIDL_COMMON_PICTURES = 0x0036;
constexpr int CSIDL_COMMON_VIDEO = 0x0037;
constexpr int CSIDL_RESOURCES = 0x0038;
constexpr int CSIDL_CDBURN_AREA = 0x003b;

constexpr int CSIDL_FLAG_DONT_VERIFY = 0x4000;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr int CSIDL_FLAG_MASK = 0xff00;

constexpr std::uint32_t SHGFP_TYPE_CURRENT = 0;
constexpr std::uint32_t SHGFP_TYPE_DEFAULT = 1;

// The folder's Windows path (no trailing backslash), or an empty string when the folder has no
// path. With `create` the host folder is made (with its parents); without it the path is
// answered whether the folder exists or not.
QString knownFolderPath(int csidl, bool create = false);

// "CSIDL_APPDATA" for 0x1a; empty for an unknown id.
QString csidlName(int csidl);

// SHGetFolderPathW(hwnd, csidl | flags, token, type, path): `path` must hold MAX_PATH wide
// characters. S_OK; E_INVALIDARG for an unknown or virtual folder or a null path;
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when the folder does not exist and neither
// CSIDL_FLAG_CREATE nor CSIDL_FLAG_DONT_VERIFY is given (path set to the empty string);
// E_FAIL when the folder cannot be created or the path does not fit.
HRESULT SHGetFolderPathW(void *hwnd, int csidl, void *token, std::uint32_t flags, wchar_t *path);

// SHGetSpecialFolderPathW(hwnd, path, csidl, create): TRUE (1) when `path` (MAX_PATH wide
// characters) received the folder; FALSE when the folder has no path, does not exist and
// `create` is false, or cannot be created.
int SHGetSpecialFolderPathW(void *hwnd, wchar_t *path, int csidl, int create);
// The 8-bit form: the path in the system code page (UTF-8 here) into MAX_PATH bytes.
int SHGetSpecialFolderPathA(void *hwnd, char *path, int csidl, int create);

// PathAppendW(path, more): appends `more` with one backslash between; `path` holds MAX_PATH
// wide characters. FALSE when the result would not fit.
int PathAppendW(wchar_t *path, const wchar_t *more);

// The shell-folder values Windows keeps under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders for this machine's
// layout, unexpanded (REG_EXPAND_SZ), e.g. {"Cookies", "%APPDATA%\Microsoft\Windows\Cookies"}.
QList<QPair<QString, QString>> userShellFolderValues();

// Whether a repair must leave the folder `windowsPath` whole (never carry it off, rename it or
// empty it), judged at its real location (realHostPath, links on the way followed): it is, or
// holds, a folder the shell's delete protects (a drive or share root, the UNC or device folder,
// the system root, the Windows folder, the profiles folder or a profile folder in it), a known
// folder with a path (every CSIDL folder), or a folder one of the current user's shell-folder
// values names ("User Shell Folders", "Shell Folders"). The folder of `ownCsidl` and of the
// value `ownValueName`, which the caller may empty, count only when they lie inside
// `windowsPath`. True as well when the path cannot be resolved.
bool isProtectedOrKnownFolder(const QString &windowsPath, int ownCsidl = -1,
                              const QString &ownValueName = QString());

} // namespace platform
