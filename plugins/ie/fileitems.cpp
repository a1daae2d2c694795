#include "fileitems.h"

#include "iesystem.h"

#include "controls/commfunc.h"
#include "platform/environment.h"
#include "platform/fileops.h"
#include "platform/shell.h"
#include "platform/winpath.h"
#include "shell/languagetranslator.h"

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

// A folder whose contents may be deleted: absolute by Windows rules and, once "." and ".." are
// resolved, below a drive or share root, never the root itself.
bool isDeletableFolder(const QString &windowsPath)
{
    if (!platform::isAbsoluteWindowsPath(windowsPath))
        return false;
    const QStringList parts = QString(windowsPath)
                                  .replace(QLatin1Char('/'), QLatin1Char('\\'))
                                  .split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    const bool unc = windowsPath.startsWith(QLatin1String("\\\\"))
                     || windowsPath.startsWith(QLatin1String("//"));
    const int rootParts = unc ? 2 : 1;   // "C:" or "server\share"
    int depth = 0;
    for (int i = rootParts; i < parts.size(); ++i) {
        if (parts[i] == QLatin1String(".."))
            depth = qMax(0, depth - 1);
        else if (parts[i] != QLatin1String("."))
            ++depth;
    }
    return depth > 0;
}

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
    // Without a history folder of its own nothing is purged: an empty value would otherwise
    // name a folder at the root of the current drive.
    const QString historyFolder = userShellFolder(QStringLiteral("History"));
    if (!isDeletableFolder(historyFolder)
        || !purgeDirectory(historyFolder + QStringLiteral("\\History.IE5")))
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
    const NativeKey key(QString::fromLatin1(kUserShellFoldersKey));
    const QString folder = key.value(QStringLiteral("Cookies")).toString();
    const QString pattern = expand(folder + QStringLiteral("\\*"));
    // Without a cookies folder the pattern would be a wildcard at a drive root (or relative):
    // nothing is deleted then.
    if (folder.isEmpty() || !pattern.endsWith(QLatin1String("\\*"))
        || !isDeletableFolder(pattern.left(pattern.size() - 2)))
        return -1;
    return deletePathTree(pattern.toStdWString()) ? 0 : -1;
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
    const std::intptr_t started = platform::ShellExecuteW(
        nullptr, QStringLiteral("open"), QStringLiteral("netsh.exe"),
        QStringLiteral("winsock reset"), QString(), platform::SW_HIDE);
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
