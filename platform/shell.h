#pragma once

#include <QString>

#include <cstdint>

#include "platform/win32.h"

// The shell calls that Windows performs but Linux cannot. Nothing here runs a Windows command
// line: every call is recorded as one line in the system root's journal.log, which is how tests
// observe it. Failure switches ([faults] in machine.ini): ShellExecute, CreateProcess,
// SHOpenWithDialog.
namespace platform {

constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

// ShellExecute results of 32 and below are errors.
constexpr std::intptr_t SE_ERR_FNF = 2;           // file not found
constexpr std::intptr_t SE_ERR_PNF = 3;           // path not found
constexpr std::intptr_t SE_ERR_ACCESSDENIED = 5;
constexpr std::intptr_t SE_ERR_NOASSOC = 31;

// ShellExecuteW(hwnd, verb, file, parameters, directory, show). Records
//   ShellExecute<TAB>verb<TAB>file<TAB>parameters<TAB>directory<TAB>show
// and answers 42. The file must exist when it is given with a folder (SE_ERR_FNF, SE_ERR_PNF,
// with the last error ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND); a bare program name
// ("netsh.exe") counts as found on the system's search path, and a URL ("http://...") as opened.
// With the fault switch ShellExecute on: SE_ERR_FNF, nothing recorded.
std::intptr_t ShellExecuteW(void *hwnd, const QString &verb, const QString &file,
                            const QString &parameters, const QString &directory, int showCommand);

// Starts a Windows command line as a detached process (QProcess::startDetached with a command
// line, or CreateProcess): records
//   CreateProcess<TAB>commandLine
// and answers true when its program (first argument, CommandLineToArgvW rules) exists as above.
// With the fault switch CreateProcess on: false, nothing recorded.
bool startDetachedCommand(const QString &commandLine);

// SHChangeNotify. Records
//   SHChangeNotify<TAB>0x<event id><TAB>0x<flags><TAB>item1<TAB>item2
// with the items as text when the flags say they are paths (SHCNF_PATHW), else empty.
constexpr long SHCNE_ASSOCCHANGED = 0x08000000L;
constexpr unsigned SHCNF_IDLIST = 0x0000;
constexpr unsigned SHCNF_PATHW = 0x0005;
constexpr unsigned SHCNF_FLUSH = 0x1000;
void SHChangeNotify(long eventId, unsigned flags, const void *item1, const void *item2);

// The "open with" dialog (SHOpenWithDialog, Vista and later).
constexpr int OAIF_ALLOW_REGISTRATION = 0x01;
constexpr int OAIF_REGISTER_EXT = 0x02;
constexpr int OAIF_EXEC = 0x04;
constexpr int OAIF_FORCE_REGISTRATION = 0x08;
constexpr int OAIF_HIDE_REGISTRATION = 0x20;
constexpr int OAIF_URL_PROTOCOL = 0x40;
constexpr int OAIF_FILE_IS_URI = 0x80;

struct OPENASINFO {
    const wchar_t *pcszFile = nullptr;
    const wchar_t *pcszClass = nullptr;
    int oaifInFlags = 0;
};

// The user's answer is scripted in machine.ini:
//   [Shell]
//   OpenWithResult=ok        ; "ok" (default) or "cancel"
//   OpenWithProgId=FirefoxURL ; with OAIF_URL_PROTOCOL and a registration flag, the choice
//                              ; is stored as the protocol's per-user UserChoice "Progid"
// Records SHOpenWithDialog<TAB>file<TAB>class<TAB>0x<flags><TAB>ok|cancel and answers S_OK,
// HRESULT_FROM_WIN32(ERROR_CANCELLED), or E_FAIL with the fault switch SHOpenWithDialog on.
HRESULT SHOpenWithDialog(void *hwnd, const OPENASINFO *info);

// What GetProcAddress(LoadLibrary("shell32.dll"), "SHOpenWithDialog") gives: null on Windows
// versions before Vista (machine.ini Windows/Major below 6).
using SHOpenWithDialogFunction = HRESULT (*)(void *, const OPENASINFO *);
SHOpenWithDialogFunction resolveSHOpenWithDialog();

} // namespace platform
