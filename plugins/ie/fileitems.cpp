#include "fileitems.h"

#include "iesystem.h"

#include "controls/commfunc.h"
#include "platform/environment.h"
#include "platform/fileops.h"
#include "platform/knownfolders.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"
#include "shell/languagetranslator.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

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

// The host path of a Windows path with every link on the way resolved: the longest existing
// part through the file system, the rest by name. Empty for a relative path or a dangling link.
QString resolvedHostPath(const QString &windowsPath)
{
    if (!platform::isAbsoluteWindowsPath(windowsPath))
        return QString();
    const QString full = platform::getFullPathName(windowsPath);
    if (full.isEmpty())
        return QString();
    QString existing = QDir::cleanPath(platform::toHost(full));
    QStringList tail;
    for (;;) {
        const QFileInfo info(existing);
        const QString real = info.canonicalFilePath();
        if (!real.isEmpty()) {
            tail.prepend(real);
            return tail.join(QLatin1Char('/'));
        }
        if (info.isSymLink())
            return QString();
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return QString();
        tail.prepend(existing.mid(slash + 1));
        existing.truncate(slash);
    }
}

bool sameFolder(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isInside(const QString &folder, const QString &ancestor)
{
    return folder.size() > ancestor.size() + 1
           && folder.startsWith(ancestor + QLatin1Char('/'), Qt::CaseInsensitive);
}

// The Windows path of a resolved host path: the system root itself may lie behind a link.
QString windowsPathOf(const QString &resolvedHost)
{
    const QString root = QDir::cleanPath(platform::SystemRoot::path());
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    if (!realRoot.isEmpty() && isInside(resolvedHost, realRoot))
        return platform::fromHost(root + resolvedHost.mid(realRoot.size()));
    return platform::fromHost(resolvedHost);
}

// The user's folders that no shell-folder value may turn into a folder to empty: every known
// folder of the machine and every folder the user's shell-folder values name, except the
// entries of the item's own folder. Resolved host paths; `own` receives the item's own folder.
QStringList guardedFolders(int ownCsidl, const QString &ownValueName, QStringList *own)
{
    QStringList guarded;
    for (int csidl = 0; csidl <= 0x3f; ++csidl) {
        const QString path = resolvedHostPath(platform::knownFolderPath(csidl));
        if (path.isEmpty())
            continue;
        (csidl == ownCsidl ? *own : guarded) << path;
    }
    const QString explorer =
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\");
    for (const QString &key : {QStringLiteral("User Shell Folders"), QStringLiteral("Shell Folders")}) {
        for (const QString &name : platform::Registry::valueNames(explorer + key)) {
            const QString path = resolvedHostPath(
                expand(platform::Registry::value(explorer + key, name).toString()));
            if (path.isEmpty())
                continue;
            (name.compare(ownValueName, Qt::CaseInsensitive) == 0 ? *own : guarded) << path;
        }
    }
    return guarded;
}

} // namespace

QString deletableShellFolder(const QString &windowsFolder, int ownCsidl, const QString &ownValueName)
{
    const QString folder = resolvedHostPath(windowsFolder);
    const QString profile = resolvedHostPath(platform::knownFolderPath(platform::CSIDL_PROFILE));
    if (folder.isEmpty() || profile.isEmpty() || !isInside(folder, profile))
        return QString();
    QStringList own;
    const QStringList guarded = guardedFolders(ownCsidl, ownValueName, &own);
    for (const QString &known : guarded) {
        if (sameFolder(known, folder) || isInside(known, folder))
            return QString();
    }
    // The item's own folder may be emptied, but not a folder that holds it.
    for (const QString &known : own) {
        if (isInside(known, folder))
            return QString();
    }
    return windowsPathOf(folder);
}

namespace {

// Translated progress text, under the language lock.
QString progressText(const char *text)
{
    std::lock_guard<std::recursive_mutex> lock(LanguageTranslator::instance()->mutex());
    return History::tr(text);
}

} // namespace

bool purgeDirectory(const QString &windowsPath)
{
    const QFileInfo self(platform::toHost(windowsPath));
    if (self.isSymLink() || !self.isDir())
        return false;
    // The shell's delete takes every entry, hidden and system ones too, and removes a link as a
    // link without ever walking through it. What it cannot remove is skipped, and an empty
    // folder matches nothing: neither makes the purge fail.
    deletePathTree(platform::joinWindowsPath(windowsPath, QStringLiteral("*")).toStdWString());
    return true;
}

bool deletePathTree(std::wstring path)
{
    path.push_back(L'\0');   // with the string's own terminator: the double-null list
    platform::SHFILEOPSTRUCTW op;
    op.hwnd = nullptr;
    op.wFunc = platform::FO_DELETE;
    op.pFrom = path.c_str();
    op.pTo = nullptr;
    op.fFlags = platform::FOF_NO_UI;
    return platform::SHFileOperationW(&op) == 0;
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
    return text;
}

int History::doRepairPublic(const DetailFunc &detail)
{
    int failed = 0;

    detail(progressText(QT_TR_NOOP("Removing history files.")));
    // The value is the user's to change, by any program: only a history folder of the user's
    // own (see deletableShellFolder) is purged, through the location judged.
    const QString historyFolder = deletableShellFolder(userShellFolder(QStringLiteral("History")),
                                                       platform::CSIDL_HISTORY, QStringLiteral("History"));
    const QString ie5 = historyFolder.isEmpty()
                            ? QString()
                            : deletableShellFolder(historyFolder + QStringLiteral("\\History.IE5"),
                                                   platform::CSIDL_HISTORY, QStringLiteral("History"));
    if (ie5.isEmpty() || !purgeDirectory(ie5))
        failed |= 0x01;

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

    return complementResult(failed, 0x07);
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

int Cookies::doRepairPublic(const DetailFunc &)
{
    // The value is the user's to change, by any program, and this process runs elevated: only
    // a cookies folder of the user's own (see deletableShellFolder) is emptied, through the
    // location judged. Anything else, a missing value included, deletes nothing.
    const QString folder = deletableShellFolder(userShellFolder(QStringLiteral("Cookies")),
                                                platform::CSIDL_COOKIES, QStringLiteral("Cookies"));
    if (folder.isEmpty())
        return -1;
    return deletePathTree(platform::joinWindowsPath(folder, QStringLiteral("*")).toStdWString()) ? 0 : -1;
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
    CommFunc::fixBrowserLinks(QStringLiteral("iexplore.exe"));
    return 0;
}

} // namespace ns_ie
