#include "fileitems.h"

#include "iesystem.h"

#include "controls/commfunc.h"
#include "platform/environment.h"
#include "platform/fileops.h"
#include "platform/knownfolders.h"
#include "platform/machinefiles.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"
#include "shell/languagetranslator.h"

#include <QRegularExpression>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <vector>

namespace ns_ie {

namespace {

// ExpandEnvironmentStringsW with a buffer grown until the whole result fits.
QString expand(const QString &text)
{
    const std::wstring src = text.toStdWString();
    std::vector<wchar_t> buffer(260);
    for (;;) {
        const std::uint32_t n = platform::ExpandEnvironmentStringsW(
            src.c_str(), buffer.data(), std::uint32_t(buffer.size()));
        if (n == 0)
            return QString();
        if (n <= buffer.size())
            return QString::fromWCharArray(buffer.data(), int(n) - 1);
        buffer.resize(n);
    }
}

// Where an absolute Windows path really leads, as a Windows path (platform::finalMachinePath:
// every link followed); empty for a relative one, or one refused, looping or leading off the
// machine.
QString finalPath(const QString &windowsPath)
{
    if (!platform::isAbsoluteWindowsPath(windowsPath))
        return QString();
    const QString full = platform::getFullPathName(windowsPath);
    return full.isEmpty() ? QString() : platform::finalMachinePath(full);
}

// Where Internet Explorer keeps the store of `csidl` (cookies or history) on this machine's
// Windows version, where they really lead (the same as their names: see below).
QStringList standardStores(int csidl)
{
    const int major = platform::SystemRoot::machineValue(QStringLiteral("Windows/Major"), 6).toInt();
    const int minor = platform::SystemRoot::machineValue(QStringLiteral("Windows/Minor"), 1).toInt();
    QStringList expressions;
    if (csidl == platform::CSIDL_COOKIES) {
        if (major < 6) {
            expressions << QStringLiteral("%USERPROFILE%\\Cookies");
        } else {
            expressions << QStringLiteral("%APPDATA%\\Microsoft\\Windows\\Cookies");
            if (major > 6 || minor >= 2)   // Windows 8 and later
                expressions << QStringLiteral("%LOCALAPPDATA%\\Microsoft\\Windows\\INetCookies");
        }
    } else if (csidl == platform::CSIDL_HISTORY) {
        expressions << (major < 6 ? QStringLiteral("%USERPROFILE%\\Local Settings\\History")
                                  : QStringLiteral("%LOCALAPPDATA%\\Microsoft\\Windows\\History"));
    }
    QStringList stores;
    for (const QString &expression : qAsConst(expressions)) {
        const QString full = platform::getFullPathName(platform::expandEnvironmentStrings(expression));
        const QString store = full.isEmpty() ? QString() : finalPath(full);
        // A standard place that is a link, or is reached through one, leads wherever the link
        // was made to lead (another program's data, the user's documents): it vouches for
        // nothing, and what it leads to must pass the content check like any other folder.
        if (!store.isEmpty() && store.compare(full, Qt::CaseInsensitive) == 0)
            stores << store;
    }
    return stores;
}

// Whether `name` (a file when !isFolder) is something Internet Explorer keeps in its cookie or
// history store: its index and folder files, cookie files ("user@site[1].txt"), the daily and
// weekly history folders, and the store's own sub-folders.
bool isStoreEntry(const QString &name, bool isFolder)
{
    static const QRegularExpression cookieFile(QStringLiteral("^[^@]+@[^@]*\\[\\d+\\]\\.txt$"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression historyFolder(QStringLiteral("^MSHist\\d+$"),
                                                  QRegularExpression::CaseInsensitiveOption);
    if (isFolder) {
        for (const char *folder : {"Low", "History.IE5", "PrivacIE", "DNTException"}) {
            if (name.compare(QLatin1String(folder), Qt::CaseInsensitive) == 0)
                return true;
        }
        return historyFolder.match(name).hasMatch();
    }
    for (const char *file : {"index.dat", "desktop.ini", "container.dat"}) {
        if (name.compare(QLatin1String(file), Qt::CaseInsensitive) == 0)
            return true;
    }
    return cookieFile.match(name).hasMatch();
}

std::atomic<int> g_storeEntryBudget{0};

const int kStoreEntryBudget = 100000;

// Whether the folder (a Windows path reached without links) holds nothing but what Internet
// Explorer keeps in its stores, links not followed. A tree larger than any store is not looked
// through: the listing counts entries as it reads them and stops at the budget.
bool holdsOnlyStoreEntries(const QString &windowsFolder, int depth, int *budget)
{
    if (depth > 6)
        return false;
    QList<platform::MachineEntry> entries;
    if (!platform::listMachineFolder(windowsFolder, *budget, &entries))
        return false;
    *budget -= entries.size();
    for (const platform::MachineEntry &entry : qAsConst(entries)) {
        if (!(entry.isFile() || entry.isFolder()) || !isStoreEntry(entry.name, entry.isFolder()))
            return false;
        if (entry.isFolder()
            && !holdsOnlyStoreEntries(platform::joinWindowsPath(windowsFolder, entry.name), depth + 1, budget))
            return false;
    }
    return true;
}

} // namespace

QString deletableShellFolder(const QString &windowsFolder, int ownCsidl, const QString &ownValueName)
{
    // Both where they really lead: final paths name each folder in one spelling (the stored
    // one), so equal names are the same folder.
    const QString windows = finalPath(windowsFolder);
    const QString profile = finalPath(platform::knownFolderPath(platform::CSIDL_PROFILE));
    if (windows.isEmpty() || profile.isEmpty() || windows == profile
        || !platform::isSameOrInsideMachineFolder(windows, profile))
        return QString();
    // Neither the profile, nor another known folder of the user, nor one holding any; the
    // item's own folder may be emptied, but not a folder that holds it.
    if (platform::isProtectedOrKnownFolder(windows, ownCsidl, ownValueName))
        return QString();
    // And only Internet Explorer's own store: its standard place (or a folder in it), or a
    // folder that holds nothing but what the store keeps. A value redirected to the user's
    // documents or another program's data is never emptied.
    const QStringList stores = standardStores(ownCsidl);
    for (const QString &store : stores) {
        if (platform::isSameOrInsideMachineFolder(windows, store))
            return windows;
    }
    const int hook = g_storeEntryBudget.load();
    int budget = hook > 0 ? hook : kStoreEntryBudget;
    return holdsOnlyStoreEntries(windows, 0, &budget) ? windows : QString();
}

namespace detail {

void setStoreEntryBudget(int entries)
{
    g_storeEntryBudget.store(entries);
}

} // namespace detail

namespace {

// Translated progress text, under the language lock.
QString progressText(const char *text)
{
    std::lock_guard<std::recursive_mutex> lock(LanguageTranslator::instance()->mutex());
    return History::tr(text);
}

} // namespace

namespace {

// The shell's delete without any user interface: 0, or its error.
int shellDelete(std::wstring path)
{
    path.push_back(L'\0');   // with the string's own terminator: the double-null list
    platform::SHFILEOPSTRUCTW op;
    op.hwnd = nullptr;
    op.wFunc = platform::FO_DELETE;
    op.pFrom = path.c_str();
    op.pTo = nullptr;
    op.fFlags = platform::FOF_NO_UI;
    return platform::SHFileOperationW(&op);
}

// Empties a folder through the shell's delete of "<folder>\*": true when everything went or
// there was nothing to delete (no entry matches the pattern), false when something could not
// be removed.
bool emptyFolder(const QString &windowsFolder)
{
    const int error = shellDelete(platform::joinWindowsPath(windowsFolder, QStringLiteral("*")).toStdWString());
    return error == 0 || error == int(platform::ERROR_FILE_NOT_FOUND);
}

// Whether anything (a link too) is at the Windows path.
bool exists(const QString &windowsPath)
{
    return platform::GetFileAttributesW(windowsPath) != platform::INVALID_FILE_ATTRIBUTES;
}

} // namespace

bool purgeDirectory(const QString &windowsPath)
{
    if (!platform::isMachineFolder(windowsPath))
        return false;
    // The shell's delete takes every entry, hidden and system ones too, and removes a link as a
    // link without ever walking through it. An empty folder matches nothing, which is no
    // failure; an entry that stays (read-only, in use) is.
    return emptyFolder(windowsPath);
}

bool deletePathTree(std::wstring path)
{
    return shellDelete(std::move(path)) == 0;
}

QString userShellFolder(const QString &name)
{
    const NativeKey key(QString::fromLatin1(kUserShellFoldersKey));
    return expand(key.value(name).toString());
}

// ---- History ---------------------------------------------------------------------------------

History::History()
    : RepairItem(L"History", true)
{
}

QString History::description()
{
    return tr("Clear Browser History");
}

QString History::errorString(int code)
{
    if (code == 0)
        return RepairItem::errorString(code);
    const int bits = code > 0 ? code : ~code;
    QString text;
    if (bits & 0x04)
        text += tr("MRU not cleared;");
    if (bits & 0x02)
        text += tr("TypedUrls not cleared;");
    if (bits & 0x01)
        text += tr("history recode not cleared;");
    if (bits & kRefusedBit)
        text += tr("history folder is not Internet Explorer's own, nothing deleted;");
    return text;
}

bool History::isRefusal(int code)
{
    return code == kRefusedBit;
}

int History::doRepairPublic(const DetailFunc &detail)
{
    int failed = 0;

    detail(progressText(QT_TR_NOOP("Removing history files.")));
    // The value is the user's to change, by any program: only a history folder of the user's
    // own (see deletableShellFolder) is purged, through the location judged. No value, or a
    // history folder without "History.IE5", has nothing to purge.
    const QString value = userShellFolder(QStringLiteral("History"));
    if (!value.isEmpty()) {
        const QString historyFolder = deletableShellFolder(value, platform::CSIDL_HISTORY, QStringLiteral("History"));
        const QString ie5 = historyFolder + QStringLiteral("\\History.IE5");
        if (historyFolder.isEmpty()) {
            failed |= kRefusedBit;
        } else if (exists(ie5)) {
            const QString judged = deletableShellFolder(ie5, platform::CSIDL_HISTORY, QStringLiteral("History"));
            if (judged.isEmpty())
                failed |= kRefusedBit;
            else if (!purgeDirectory(judged))
                failed |= 0x01;
        }
    }

    detail(progressText(QT_TR_NOOP("Removing history related TypedUrls.")));
    if (nativeStepFails(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer"),
                        [](NativeKey &key) {
                            key.remove(QStringLiteral("TypedUrls"));
                            key.remove(QStringLiteral("TypedURLsTime"));
                        }))
        failed |= 0x02;

    detail(progressText(QT_TR_NOOP("Removing history related RunMRU.")));
    if (nativeStepFails(
            QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer"),
            [](NativeKey &key) { key.remove(QStringLiteral("RunMRU")); }))
        failed |= 0x04;

    // Every part that failed or was refused leaves something the user asked to clear.
    return stepsResult(failed);
}

// ---- Cookies ---------------------------------------------------------------------------------

Cookies::Cookies()
    : RepairItem(L"Cookies", true)
{
}

QString Cookies::description()
{
    return tr("Clear Browser Cookies");
}

QString Cookies::errorString(int code)
{
    switch (code) {
    case kNotDeleted:
        return tr("Some cookies could not be deleted.");
    case kRefused:
        return tr("The cookies folder is not Internet Explorer's own, nothing deleted.");
    default:
        return RepairItem::errorString(code);
    }
}

bool Cookies::isRefusal(int code)
{
    return code == kRefused;
}

int Cookies::doRepairPublic(const DetailFunc &)
{
    // The value is the user's to change, by any program, and this process runs elevated: only
    // a cookies folder of the user's own (see deletableShellFolder) is emptied, through the
    // location judged. Anything else deletes nothing. No value at all names no folder: there
    // is nothing to delete.
    const QString value = userShellFolder(QStringLiteral("Cookies"));
    if (value.isEmpty())
        return -1;
    const QString folder = deletableShellFolder(value, platform::CSIDL_COOKIES, QStringLiteral("Cookies"));
    if (folder.isEmpty())
        return kRefused;
    if (!exists(folder))
        return -1;   // no cookies folder: nothing to delete
    const int error = shellDelete(platform::joinWindowsPath(folder, QStringLiteral("*")).toStdWString());
    if (error == int(platform::ERROR_FILE_NOT_FOUND))
        return -1;   // nothing to delete
    return error == 0 ? 0 : kNotDeleted;
}

// ---- WinSockLSP ------------------------------------------------------------------------------

WinSockLSP::WinSockLSP()
    : RepairItem(L"WinSockLSP", false)
{
}

QString WinSockLSP::description()
{
    return tr("Reset Socket Layered Service Provider");
}

QString WinSockLSP::tips()
{
    return tr("Reset WinSockLSP, avoid Browser hijacking and fix some network problems.");
}

int WinSockLSP::doRepairPublic(const DetailFunc &)
{
    // By its full path: a bare name would be looked up in the working folder first, where any
    // program could have put its own "netsh.exe" to be started by this elevated process.
    const QString netsh = expand(QStringLiteral("%SystemRoot%\\System32\\netsh.exe"));
    const std::intptr_t started = platform::ShellExecuteW(
        nullptr, QStringLiteral("open"), netsh, QStringLiteral("winsock reset"), QString(),
        platform::SW_HIDE);
    return started <= 32 ? 1 : 0;
}

// ---- MaliciousLink ---------------------------------------------------------------------------

MaliciousLink::MaliciousLink()
    : RepairItem(L"MaliciousLink", true)
{
}

QString MaliciousLink::description()
{
    return tr("Remove IE's Shortcut Related Malicious Links");
}

int MaliciousLink::doRepairPublic(const DetailFunc &)
{
    // A hijacked shortcut left as it was (no absolute target, or not written) fails the item.
    return CommFunc::fixBrowserLinks(QStringLiteral("iexplore.exe")) ? 0 : 1;
}

} // namespace ns_ie
