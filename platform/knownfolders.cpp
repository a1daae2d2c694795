/*
 * Answers shell special-folder lookups by CSIDL from a table of environment expressions, picking
 * the XP, Vista or 64-bit form from the machine's recorded Windows version and bitness, or a
 * per-folder KnownFolders override. resolve is the one lookup behind knownFolderPath, the
 * SHGetFolderPathW family and userShellFolderValues, and it reads the machine values again on
 * every call with nothing cached. protectedFolders gathers system, profile and known folders at
 * their real host locations. isProtectedOrKnownFolder drops the caller's own entries from that
 * set, then asks protectedFolderErrorAt whether a path touches what remains.
 * SHGetSpecialFolderPathA runs through the wide form and converts the answer to 8-bit text.
 */
#include "platform/knownfolders.h"

#include "platform/environment.h"
#include "platform/environment_p.h"
#include "platform/fileops_p.h"
#include "platform/knownfolders_p.h"
#include "platform/machinefiles.h"
#include "platform/registry.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"

#include <QDir>
#include <QHash>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QVariant>

#include <cstring>
#include <cwchar>

namespace platform {

namespace {

struct Folder {
    // Both the lookup key for findFolder and the id stored with each known-folder guard in
    // protectedFolders.
    int csidl;
    // Doubles as the machine.ini override key ("KnownFolders/CSIDL_APPDATA") and as the answer of
    // csidlName.
    const char *name;
    const char *vista;      // nullptr: no path (virtual folder)
    const char *xp;
    // When set and the machine is 64-bit, it wins over both the XP and the Vista expression.
    const char *vista64;    // what a process on 64-bit Windows gets, when it differs
};

// Paths as environment expressions over the machine's environment.
const Folder kFolders[] = {
    {CSIDL_DESKTOP, "CSIDL_DESKTOP", "%USERPROFILE%\\Desktop", "%USERPROFILE%\\Desktop", nullptr},
    {CSIDL_INTERNET, "CSIDL_INTERNET", nullptr, nullptr, nullptr},
    {CSIDL_PROGRAMS, "CSIDL_PROGRAMS", "%APPDATA%\\Microsoft\\Windows\\Start Menu\\Programs",
     "%USERPROFILE%\\Start Menu\\Programs", nullptr},
    {CSIDL_CONTROLS, "CSIDL_CONTROLS", nullptr, nullptr, nullptr},
    {CSIDL_PRINTERS, "CSIDL_PRINTERS", nullptr, nullptr, nullptr},
    {CSIDL_PERSONAL, "CSIDL_PERSONAL", "%USERPROFILE%\\Documents", "%USERPROFILE%\\My Documents", nullptr},
    {CSIDL_FAVORITES, "CSIDL_FAVORITES", "%USERPROFILE%\\Favorites", "%USERPROFILE%\\Favorites", nullptr},
    {CSIDL_STARTUP, "CSIDL_STARTUP", "%APPDATA%\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
     "%USERPROFILE%\\Start Menu\\Programs\\Startup", nullptr},
    {CSIDL_RECENT, "CSIDL_RECENT", "%APPDATA%\\Microsoft\\Windows\\Recent", "%USERPROFILE%\\Recent", nullptr},
    {CSIDL_SENDTO, "CSIDL_SENDTO", "%APPDATA%\\Microsoft\\Windows\\SendTo", "%USERPROFILE%\\SendTo", nullptr},
    {CSIDL_BITBUCKET, "CSIDL_BITBUCKET", nullptr, nullptr, nullptr},
    {CSIDL_STARTMENU, "CSIDL_STARTMENU", "%APPDATA%\\Microsoft\\Windows\\Start Menu",
     "%USERPROFILE%\\Start Menu", nullptr},
    {CSIDL_MYMUSIC, "CSIDL_MYMUSIC", "%USERPROFILE%\\Music", "%USERPROFILE%\\My Documents\\My Music", nullptr},
    {CSIDL_MYVIDEO, "CSIDL_MYVIDEO", "%USERPROFILE%\\Videos", "%USERPROFILE%\\My Documents\\My Videos", nullptr},
    {CSIDL_DESKTOPDIRECTORY, "CSIDL_DESKTOPDIRECTORY", "%USERPROFILE%\\Desktop", "%USERPROFILE%\\Desktop", nullptr},
    {CSIDL_DRIVES, "CSIDL_DRIVES", nullptr, nullptr, nullptr},
    {CSIDL_NETWORK, "CSIDL_NETWORK", nullptr, nullptr, nullptr},
    {CSIDL_NETHOOD, "CSIDL_NETHOOD", "%APPDATA%\\Microsoft\\Windows\\Network Shortcuts",
     "%USERPROFILE%\\NetHood", nullptr},
    {CSIDL_FONTS, "CSIDL_FONTS", "%SystemRoot%\\Fonts", "%SystemRoot%\\Fonts", nullptr},
    {CSIDL_TEMPLATES, "CSIDL_TEMPLATES", "%APPDATA%\\Microsoft\\Windows\\Templates",
     "%USERPROFILE%\\Templates", nullptr},
    {CSIDL_COMMON_STARTMENU, "CSIDL_COMMON_STARTMENU", "%ProgramData%\\Microsoft\\Windows\\Start Menu",
     "%ALLUSERSPROFILE%\\Start Menu", nullptr},
    {CSIDL_COMMON_PROGRAMS, "CSIDL_COMMON_PROGRAMS",
     "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs", "%ALLUSERSPROFILE%\\Start Menu\\Programs", nullptr},
    {CSIDL_COMMON_STARTUP, "CSIDL_COMMON_STARTUP",
     "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
     "%ALLUSERSPROFILE%\\Start Menu\\Programs\\Startup", nullptr},
    {CSIDL_COMMON_DESKTOPDIRECTORY, "CSIDL_COMMON_DESKTOPDIRECTORY", "%PUBLIC%\\Desktop",
     "%ALLUSERSPROFILE%\\Desktop", nullptr},
    {CSIDL_APPDATA, "CSIDL_APPDATA", "%APPDATA%", "%APPDATA%", nullptr},
    {CSIDL_PRINTHOOD, "CSIDL_PRINTHOOD", "%APPDATA%\\Microsoft\\Windows\\Printer Shortcuts",
     "%USERPROFILE%\\PrintHood", nullptr},
    {CSIDL_LOCAL_APPDATA, "CSIDL_LOCAL_APPDATA", "%LOCALAPPDATA%",
     "%USERPROFILE%\\Local Settings\\Application Data", nullptr},
    // Not defined on a standard machine: the shell answers no path.
    {CSIDL_ALTSTARTUP, "CSIDL_ALTSTARTUP", nullptr, nullptr, nullptr},
    {CSIDL_COMMON_ALTSTARTUP, "CSIDL_COMMON_ALTSTARTUP", nullptr, nullptr, nullptr},
    {CSIDL_COMMON_FAVORITES, "CSIDL_COMMON_FAVORITES", "%USERPROFILE%\\Favorites",
     "%ALLUSERSPROFILE%\\Favorites", nullptr},
    {CSIDL_INTERNET_CACHE, "CSIDL_INTERNET_CACHE",
     "%LOCALAPPDATA%\\Microsoft\\Windows\\Temporary Internet Files",
     "%USERPROFILE%\\Local Settings\\Temporary Internet Files", nullptr},
    {CSIDL_COOKIES, "CSIDL_COOKIES", "%APPDATA%\\Microsoft\\Windows\\Cookies", "%USERPROFILE%\\Cookies", nullptr},
    {CSIDL_HISTORY, "CSIDL_HISTORY", "%LOCALAPPDATA%\\Microsoft\\Windows\\History",
     "%USERPROFILE%\\Local Settings\\History", nullptr},
    {CSIDL_COMMON_APPDATA, "CSIDL_COMMON_APPDATA", "%ProgramData%", "%ALLUSERSPROFILE%\\Application Data", nullptr},
    {CSIDL_WINDOWS, "CSIDL_WINDOWS", "%SystemRoot%", "%SystemRoot%", nullptr},
    {CSIDL_SYSTEM, "CSIDL_SYSTEM", "%SystemRoot%\\system32", "%SystemRoot%\\system32", nullptr},
    {CSIDL_PROGRAM_FILES, "CSIDL_PROGRAM_FILES", "%ProgramFiles%", "%ProgramFiles%", nullptr},
    {CSIDL_MYPICTURES, "CSIDL_MYPICTURES", "%USERPROFILE%\\Pictures",
     "%USERPROFILE%\\My Documents\\My Pictures", nullptr},
    {CSIDL_PROFILE, "CSIDL_PROFILE", "%USERPROFILE%", "%USERPROFILE%", nullptr},
    {CSIDL_SYSTEMX86, "CSIDL_SYSTEMX86", "%SystemRoot%\\system32", "%SystemRoot%\\system32",
     "%SystemRoot%\\SysWOW64"},
    {CSIDL_PROGRAM_FILESX86, "CSIDL_PROGRAM_FILESX86", "%ProgramFiles%", "%ProgramFiles%",
     "%ProgramFiles(x86)%"},
    {CSIDL_PROGRAM_FILES_COMMON, "CSIDL_PROGRAM_FILES_COMMON", "%CommonProgramFiles%",
     "%CommonProgramFiles%", nullptr},
    {CSIDL_PROGRAM_FILES_COMMONX86, "CSIDL_PROGRAM_FILES_COMMONX86", "%CommonProgramFiles%",
     "%CommonProgramFiles%", "%CommonProgramFiles(x86)%"},
    {CSIDL_COMMON_TEMPLATES, "CSIDL_COMMON_TEMPLATES", "%ProgramData%\\Microsoft\\Windows\\Templates",
     "%ALLUSERSPROFILE%\\Templates", nullptr},
    {CSIDL_COMMON_DOCUMENTS, "CSIDL_COMMON_DOCUMENTS", "%PUBLIC%\\Documents", "%ALLUSERSPROFILE%\\Documents", nullptr},
    {CSIDL_COMMON_ADMINTOOLS, "CSIDL_COMMON_ADMINTOOLS",
     "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools",
     "%ALLUSERSPROFILE%\\Start Menu\\Programs\\Administrative Tools", nullptr},
    {CSIDL_ADMINTOOLS, "CSIDL_ADMINTOOLS",
     "%APPDATA%\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools",
     "%USERPROFILE%\\Start Menu\\Programs\\Administrative Tools", nullptr},
    {CSIDL_CONNECTIONS, "CSIDL_CONNECTIONS", nullptr, nullptr, nullptr},
    {CSIDL_COMMON_MUSIC, "CSIDL_COMMON_MUSIC", "%PUBLIC%\\Music", "%ALLUSERSPROFILE%\\Documents\\My Music", nullptr},
    {CSIDL_COMMON_PICTURES, "CSIDL_COMMON_PICTURES", "%PUBLIC%\\Pictures",
     "%ALLUSERSPROFILE%\\Documents\\My Pictures", nullptr},
    {CSIDL_COMMON_VIDEO, "CSIDL_COMMON_VIDEO", "%PUBLIC%\\Videos", "%ALLUSERSPROFILE%\\Documents\\My Videos", nullptr},
    {CSIDL_RESOURCES, "CSIDL_RESOURCES", "%SystemRoot%\\resources", "%SystemRoot%\\Resources", nullptr},
    {CSIDL_CDBURN_AREA, "CSIDL_CDBURN_AREA", "%LOCALAPPDATA%\\Microsoft\\Windows\\Burn\\Burn",
     "%USERPROFILE%\\Local Settings\\Application Data\\Microsoft\\CD Burning", nullptr},
};

// Value names under User Shell Folders and the folder each one names.
const QPair<const char *, int> kUserShellFolders[] = {
    {"AppData", CSIDL_APPDATA},         {"Cache", CSIDL_INTERNET_CACHE},
    {"Cookies", CSIDL_COOKIES},         {"Desktop", CSIDL_DESKTOPDIRECTORY},
    {"Favorites", CSIDL_FAVORITES},     {"History", CSIDL_HISTORY},
    {"Local AppData", CSIDL_LOCAL_APPDATA}, {"My Music", CSIDL_MYMUSIC},
    {"My Pictures", CSIDL_MYPICTURES},  {"My Video", CSIDL_MYVIDEO},
    {"NetHood", CSIDL_NETHOOD},         {"Personal", CSIDL_PERSONAL},
    {"PrintHood", CSIDL_PRINTHOOD},     {"Programs", CSIDL_PROGRAMS},
    {"Recent", CSIDL_RECENT},           {"SendTo", CSIDL_SENDTO},
    {"Start Menu", CSIDL_STARTMENU},    {"Startup", CSIDL_STARTUP},
    {"Templates", CSIDL_TEMPLATES},
};

// Linear scan returning the first matching row. Ids still carrying CSIDL_FLAG_* bits match
// nothing, so callers mask them off first; csidlName does not mask, so 0x801a gives an empty name.
const Folder *findFolder(int csidl)
{
    for (const Folder &f : kFolders) {
        if (f.csidl == csidl)
            return &f;
    }
    return nullptr;
}

bool xpLayout()
{
    // A machine with no recorded version counts as major 6 (Vista layout); "5" gives 5 < 6 and so
    // the XP layout.
    return SystemRoot::machineValue(QStringLiteral("Windows/Major"), 6).toInt() < 6;
}

QString trimmed(QString p)
{
    // Keeps at least three characters so a drive root survives: "D:\Roaming\" becomes
    // "D:\Roaming", while "C:\" stays as it is. Forward slashes inside the path are not converted.
    while (p.size() > 3 && (p.endsWith(QLatin1Char('\\')) || p.endsWith(QLatin1Char('/'))))
        p.chop(1);
    return p;
}

// The Windows path of a folder, or empty when it has none.
QString resolve(int csidl)
{
    const Folder *f = findFolder(csidl);
    if (!f)
        return QString();
    // The override is used as given, neither expanded nor checked for being absolute. An override
    // that is present but empty trims to an empty path, so the folder reads as pathless and the
    // calls fail.
    const QVariant over = SystemRoot::machineValue(QStringLiteral("KnownFolders/") + QLatin1String(f->name));
    if (over.isValid())
        return trimmed(over.toString());
    // The layout is chosen first, and vista64 can then replace it, so a 64-bit XP-layout machine
    // still gets "%ProgramFiles(x86)%" for CSIDL_PROGRAM_FILESX86.
    const char *expr = xpLayout() ? f->xp : f->vista;
    if (f->vista64 && SystemRoot::is64BitWindows())
        expr = f->vista64;
    if (!expr)
        return QString();
    // Expands against the environment that expandEnvironmentStrings sees, so a machine.ini that
    // moves APPDATA moves every folder built on it.
    const QString path = expandEnvironmentStrings(QString::fromLatin1(expr));
    // A variable the machine does not define leaves the folder without a path.
    if (path.contains(QLatin1Char('%')) || !isAbsoluteWindowsPath(path))
        return QString();
    return trimmed(path);
}

// Succeeds when the host path is already a directory, or when mkpath creates it along with any
// missing parents; a plain file at that path makes mkpath fail.
bool makeHostFolder(const QString &windowsPath)
{
    const QString host = toHost(windowsPath);
    return QFileInfo(host).isDir() || QDir().mkpath(host);
}

// Writes nothing on failure. A 259-unit path needs 260 slots and fits; a 260-unit path is refused.
bool copyWide(const QString &s, wchar_t *out)
{
    // MAX_PATH counts UTF-16 units and includes the terminating null.
    if (s.size() + 1 > MAX_PATH)
        return false;
    const int n = s.toWCharArray(out);
    out[n] = L'\0';
    return true;
}

} // namespace

// Same layout and bitness precedence as resolve, but with the caller's values and environment and
// no machine.ini overrides. Entries are not deduplicated, so the Desktop path appears once for
// CSIDL_DESKTOP and once for CSIDL_DESKTOPDIRECTORY.
QStringList detail::standardFolders(bool xp, bool is64, const QHash<QString, QString> &env)
{
    QStringList out;
    for (const Folder &f : kFolders) {
        const char *expr = (f.vista64 && is64) ? f.vista64 : (xp ? f.xp : f.vista);
        if (!expr)
            continue;
        const QString path = detail::expandWith(QString::fromLatin1(expr), env);
        if (!path.contains(QLatin1Char('%')) && isAbsoluteWindowsPath(path))
            out << path;
    }
    return out;
}

// Unlike SHGetFolderPathW, this never checks that the folder exists unless asked to create it.
// `create` and CSIDL_FLAG_CREATE work the same way.
QString knownFolderPath(int csidl, bool create)
{
    if (SystemRoot::fault(QStringLiteral("SHGetFolderPath")))
        return QString();
    const QString path = resolve(csidl & ~CSIDL_FLAG_MASK);
    if (path.isEmpty())
        return QString();
    if ((create || (csidl & CSIDL_FLAG_CREATE)) && !makeHostFolder(path))
        return QString();
    return path;
}

QString csidlName(int csidl)
{
    const Folder *f = findFolder(csidl);
    return f ? QLatin1String(f->name) : QString();
}

// hwnd, token and the SHGFP type are ignored, so the current and default paths are the same.
HRESULT SHGetFolderPathW(void *, int csidl, void *, std::uint32_t, wchar_t *path)
{
    if (!path)
        return E_INVALIDARG;
    // Cleared before any other check so that every failing return leaves an empty string.
    path[0] = L'\0';
    if (SystemRoot::fault(QStringLiteral("SHGetFolderPath")))
        return E_FAIL;
    const QString p = resolve(csidl & ~CSIDL_FLAG_MASK);
    if (p.isEmpty())
        return E_INVALIDARG;
    // Creation is tested before CSIDL_FLAG_DONT_VERIFY, so a call with both flags still makes the
    // folder. Existence is judged on the host path that toHost gives.
    if (csidl & CSIDL_FLAG_CREATE) {
        if (!makeHostFolder(p))
            return E_FAIL;
    } else if (!(csidl & CSIDL_FLAG_DONT_VERIFY) && !QFileInfo(toHost(p)).isDir()) {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    return copyWide(p, path) ? S_OK : E_FAIL;
}

int SHGetSpecialFolderPathW(void *hwnd, wchar_t *path, int csidl, int create)
{
    const int flags = create ? CSIDL_FLAG_CREATE : 0;
    // `create` replaces any flag bits the caller put into csidl. That includes
    // CSIDL_FLAG_DONT_VERIFY, so a missing folder fails unless `create` is set.
    return SUCCEEDED(SHGetFolderPathW(hwnd, (csidl & ~CSIDL_FLAG_MASK) | flags, nullptr,
                                      SHGFP_TYPE_CURRENT, path)) ? 1 : 0;
}

int SHGetSpecialFolderPathA(void *hwnd, char *path, int csidl, int create)
{
    if (!path)
        return 0;
    wchar_t wide[MAX_PATH];
    path[0] = '\0';
    // The path is asked for in a local MAX_PATH wide buffer, then converted.
    if (!SHGetSpecialFolderPathW(hwnd, wide, csidl, create))
        return 0;
    const QByteArray bytes = QString::fromWCharArray(wide).toLocal8Bit();
    // The limit counts bytes after conversion, so a path that fits as UTF-16 can still be refused
    // once multibyte characters lengthen it.
    if (bytes.size() + 1 > MAX_PATH)
        return 0;
    // The +1 copies the null terminator that QByteArray keeps after its data.
    std::memcpy(path, bytes.constData(), size_t(bytes.size()) + 1);
    return 1;
}

int PathAppendW(wchar_t *path, const wchar_t *more)
{
    if (!path || !more)
        return 0;
    const QString joined = joinWindowsPath(QString::fromWCharArray(path, int(std::wcslen(path))),
                                           QString::fromWCharArray(more, int(std::wcslen(more))));
    // The result is built in a separate string before it is copied back, so `path` is left
    // untouched when the joined path does not fit.
    return copyWide(joined, path) ? 1 : 0;
}

// Pairs come out in kUserShellFolders order, and folders without a path are skipped.
QList<QPair<QString, QString>> userShellFolderValues()
{
    QList<QPair<QString, QString>> out;
    const QString profile = trimmed(environmentVariable(QStringLiteral("USERPROFILE")));
    for (const auto &e : kUserShellFolders) {
        QString path = resolve(e.second);
        if (path.isEmpty())
            continue;
        // The profile prefix is replaced only when it ends at a component boundary. With profile
        // "C:\Users\Ann", "C:\Users\Ann\Desktop" becomes "%USERPROFILE%\Desktop", while
        // "C:\Users\Anna\Desktop" stays as it is because the character after the prefix is 'a'.
        if (!profile.isEmpty() && path.startsWith(profile, Qt::CaseInsensitive)
            && (path.size() == profile.size() || path.at(profile.size()) == QLatin1Char('\\')))
            path = QStringLiteral("%USERPROFILE%") + path.mid(profile.size());
        out.append({QLatin1String(e.first), path});
    }
    return out;
}

namespace {

// Folders every profile has, relative to the profile folder, by layout.
const char *const kProfileFolders[] = {
    "Desktop", "Documents", "Downloads", "Favorites", "Links", "Music", "Pictures", "Videos",
    "Saved Games", "Contacts", "Searches", "AppData", "AppData\\Roaming", "AppData\\Local",
    "AppData\\LocalLow", "AppData\\Local\\Temp",
};
// Used in place of kProfileFolders when xpLayout is true, for every profile found.
const char *const kXpProfileFolders[] = {
    "Desktop", "Favorites", "My Documents", "My Documents\\My Music", "My Documents\\My Pictures",
    "My Documents\\My Videos", "Application Data", "Local Settings", "Local Settings\\Application Data",
    "Local Settings\\Temp", "Start Menu",
};

// Every profile folder (Windows paths) in the profiles folder, links left out (a link goes as a
// link). False when the folder cannot be listed whole.
bool listProfiles(const QString &profilesFolder, QStringList *profiles)
{
    QList<MachineEntry> entries;
    // The listing stops at 100000 entries. A profiles folder that is missing counts as listed and
    // empty; any other error reports the set as incomplete.
    if (!listMachineFolder(profilesFolder, 100000, &entries)) {
        const std::uint32_t e = GetLastError();
        return e == ERROR_PATH_NOT_FOUND || e == ERROR_FILE_NOT_FOUND;
    }
    for (const MachineEntry &entry : qAsConst(entries)) {
        if (entry.isFolder())
            *profiles << joinWindowsPath(profilesFolder, entry.name);
    }
    return true;
}

} // namespace

// Names come from the machine's Environment values, not the process environment, though the known
// folders below still go through resolve.
detail::ProtectedFolders detail::protectedFolders()
{
    ProtectedFolders set;
    const auto env = [](const char *name) {
        return trimmed(SystemRoot::machineValue(QStringLiteral("Environment/") + QLatin1String(name)).toString());
    };
    // Each Windows path resolved once (many known folders share one).
    QHash<QString, QString> resolved;
    // Caches by case-folded Windows path, so each distinct folder is resolved once. A path that is
    // not absolute, such as one built from an unset variable, maps to empty and adds nothing.
    const auto realOf = [&resolved](const QString &windowsPath) {
        if (!isAbsoluteWindowsPath(windowsPath))
            return QString();
        const QString key = windowsPath.toCaseFolded();
        auto it = resolved.constFind(key);
        if (it == resolved.constEnd())
            it = resolved.insert(key, detail::realLocationOf(windowsPath));
        return it.value();
    };
    // System folders are deduplicated by real location.
    const auto addSystem = [&](const QString &windowsPath) {
        const QString real = realOf(windowsPath);
        if (!real.isEmpty() && !set.system.contains(real))
            set.system << real;
    };
    // Known entries are not deduplicated because each carries its own csidl or value name, which
    // the ownership filter in isProtectedOrKnownFolder matches.
    const auto addKnown = [&](const QString &windowsPath, int csidl, const QString &valueName) {
        const QString real = realOf(windowsPath);
        if (!real.isEmpty())
            set.known.append({real, csidl, valueName});
    };

    const QString windows = env("SystemRoot");
    if (!windows.isEmpty()) {
        addSystem(windows);
        addSystem(windows + QStringLiteral("\\System32"));
        addSystem(windows + QStringLiteral("\\SysWOW64"));
    }
    // Both program-files folders whatever the process's own view (a 32-bit process's
    // %ProgramFiles% is the x86 one), with their common files; ProgramData.
    for (const char *name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "CommonProgramFiles",
                             "CommonProgramFiles(x86)", "CommonProgramW6432", "ProgramData", "ALLUSERSPROFILE",
                             "PUBLIC"}) {
        addSystem(env(name));
    }
    QString profile = env("USERPROFILE");
    profile.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const int cut = profile.lastIndexOf(QLatin1Char('\\'));
    QStringList profiles;
    // The profiles folder is the parent of USERPROFILE when that parent is more than a drive root:
    // "C:\Users\Ann" gives cut 8 and "C:\Users", while "C:\Ann" gives cut 2 and no profiles
    // folder.
    if (cut > 2) {
        const QString profilesFolder = profile.left(cut);
        addSystem(profilesFolder);
        if (!listProfiles(profilesFolder, &profiles))
            set.complete = false;
    }
    // The current profile is added when the listing missed it, for example because the listing
    // failed or the profile is a link, which listProfiles leaves out.
    if (!profile.isEmpty() && !profiles.contains(profile, Qt::CaseInsensitive))
        profiles << profile;
    const bool xp = xpLayout();
    // Each profile's standard subfolders are guarded with csidl -1 and no value name, so they
    // never match a caller's own folder.
    for (const QString &p : qAsConst(profiles)) {
        addSystem(p);
        if (xp) {
            for (const char *rel : kXpProfileFolders)
                addKnown(joinWindowsPath(p, QLatin1String(rel)), -1, QString());
        } else {
            for (const char *rel : kProfileFolders)
                addKnown(joinWindowsPath(p, QLatin1String(rel)), -1, QString());
        }
    }
    // The current user's shell folders, and where the registry redirects them.
    for (const Folder &f : kFolders) {
        const QString path = resolve(f.csidl);
        if (!path.isEmpty())
            addKnown(path, f.csidl, QString());
    }
    const QString explorer =
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\");
    // A key that does not exist is normal. Any other error while reading names or values marks the
    // set incomplete but keeps what was read.
    for (const QString &key : {QStringLiteral("User Shell Folders"), QStringLiteral("Shell Folders")}) {
        LONG error = ERROR_SUCCESS;
        const QStringList names = Registry::valueNames(explorer + key, Registry::DefaultView, &error);
        if (error != ERROR_SUCCESS && error != LONG(ERROR_FILE_NOT_FOUND))
            set.complete = false;
        for (const QString &name : names) {
            const QVariant value = Registry::value(explorer + key, name, Registry::DefaultView, &error);
            if (error != ERROR_SUCCESS && error != LONG(ERROR_FILE_NOT_FOUND))
                set.complete = false;
            // A value that does not convert to text expands to an empty path, which realOf
            // rejects. The value name is kept so that a caller's own value can be told apart.
            addKnown(expandEnvironmentStrings(value.toString()), -1, name);
        }
    }
    return set;
}

bool isProtectedOrKnownFolder(const QString &windowsPath, int ownCsidl, const QString &ownValueName)
{
    // A path whose real location cannot be found is treated as protected.
    const QString real = realHostPath(windowsPath);
    if (real.isEmpty())
        return true;
    // The caller's own folder counts only when it lies inside `windowsPath`: an item may empty
    // its own folder, not one that holds it.
    detail::ProtectedFolders set = detail::protectedFolders();
    // The own entry is dropped only when its real location equals `real` exactly; an own folder
    // deeper inside `windowsPath` is kept and still protects it.
    const auto own = [&](const detail::ProtectedFolders::Guard &g) {
        return g.real == real
            && ((ownCsidl >= 0 && g.csidl == ownCsidl)
                || (!ownValueName.isEmpty() && g.valueName.compare(ownValueName, Qt::CaseInsensitive) == 0));
    };
    QVector<detail::ProtectedFolders::Guard> others;
    for (const auto &g : qAsConst(set.known)) {
        if (!own(g))
            others.append(g);
    }
    set.known = others;
    // Any nonzero error from protectedFolderErrorAt means the folder must be left whole.
    return detail::protectedFolderErrorAt(real, set, true) != 0;
}

} // namespace platform
