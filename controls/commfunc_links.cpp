// Repair of browser shortcuts that carry a planted web or IP address.
#include "controls/commfunc.h"

#include "controls/commfunc_p.h"

#include "platform/cmdline.h"
#include "platform/knownfolders.h"
#include "platform/machinefiles.h"
#include "platform/shelllink.h"
#include "platform/winpath.h"

#include <QRegularExpression>

#include <algorithm>

using namespace platform;
using commfunc::windowsFileName;

namespace {

// Characters of the shell's fixed buffers: a longer path or text does not fit.
constexpr int kMaxArguments = 2048;
// Entries read from one shortcuts folder; far more than a start menu holds.
constexpr int kMaxLinksInFolder = 20000;

// A special folder as a Windows path, without creating it; empty when it cannot be read.
QString specialFolder(int csidl)
{
    wchar_t buffer[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, buffer, csidl, 0))
        return QString();
    return QString::fromWCharArray(buffer);
}

// A new shortcut holding only a target and a description. ShellLink::save writes a temporary
// file in the same folder and replaces the old shortcut only once that was written completely:
// a failed write never costs the user the shortcut.
bool writeShellLink(const QString &linkPath, const QString &target, const QString &description)
{
    ShellLink link;
    link.setPath(target);
    link.setDescription(description);
    return link.save(linkPath);
}

// The target a repaired shortcut keeps: the shortcut's own, when it is an absolute path (a drive
// or a share). A target that is relative, rooted without a drive or starts with a variable the
// machine does not define depends on the process that starts the shortcut (its current drive
// and folder, its search path); a guess could point the shortcut at another program, so such a
// target gives an empty answer.
QString absoluteTarget(const QString &linkPath)
{
    const QString target = toWindowsSeparators(ShellLink::symLinkTarget(linkPath));
    return isAbsoluteWindowsPath(target) ? target : QString();
}

} // namespace

bool CommFunc::fixBrowserLinks(const QString &exeName)
{
    struct Folder {
        int csidl;
        bool common;   // added only when no folder of the list has the same path
    };
    // Per-user folders are always visited; a common folder equal to one already listed is not.
    static const Folder folders[] = {
        {CSIDL_APPDATA, false},   // + the pinned start-menu folder below
        {CSIDL_COMMON_APPDATA, true},
        {CSIDL_PROGRAMS, false},
        {CSIDL_COMMON_PROGRAMS, true},
        {CSIDL_DESKTOP, false},
        {CSIDL_COMMON_DESKTOPDIRECTORY, true},
        {CSIDL_ALTSTARTUP, false},
        {CSIDL_COMMON_ALTSTARTUP, true},
        {CSIDL_STARTUP, false},
        {CSIDL_COMMON_STARTUP, true},
    };

    QStringList dirs;
    for (const Folder &folder : folders) {
        QString path = specialFolder(folder.csidl);
        if (path.isEmpty())
            continue;
        if (folder.csidl == CSIDL_APPDATA)
            path += QStringLiteral("\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\StartMenu\\");
        if (folder.common && dirs.contains(path, Qt::CaseInsensitive))
            continue;
        dirs << path;
    }
    bool allRepaired = true;
    for (const QString &dir : qAsConst(dirs))
        allRepaired = fixBrowserLinksInDir(dir, exeName) && allRepaired;
    return allRepaired;
}

bool CommFunc::fixBrowserLinksInDir(const QString &dir, const QString &exeName)
{
    // Listed through the gate: entries described where they are, a folder of any size read only
    // up to the budget (the shortcuts read up to there are still fixed). A folder that is not
    // there holds no shortcut; one that could not be read, or not read whole, may still hold a
    // hijacked one.
    QList<platform::MachineEntry> found;
    bool allRepaired = platform::listMachineFolder(dir, kMaxLinksInFolder, &found, QStringLiteral("*.lnk"));
    if (!allRepaired) {
        const std::uint32_t error = GetLastError();
        allRepaired = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY;
    }
    QStringList entries;
    for (const platform::MachineEntry &e : qAsConst(found)) {
        if (e.isFile())
            entries << e.name;
    }
    std::sort(entries.begin(), entries.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString &entry : entries) {
        const QString linkPath = joinWindowsPath(dir, entry);
        if (!ifLinkShouldFixed(linkPath, exeName))
            continue;
        const QString baseName = entry.section(QLatin1Char('.'), 0, 0);
        // Never lose a shortcut: one without an absolute target is left alone, still hijacked.
        const QString target = absoluteTarget(linkPath);
        if (target.isEmpty() || !writeShellLink(linkPath, target, baseName))
            allRepaired = false;
    }
    return allRepaired;
}

bool CommFunc::ifLinkShouldFixed(const QString &linkPath, const QString &exeName)
{
    if (linkPath.isEmpty())
        return false;
    ShellLink link;
    if (!link.load(linkPath))
        return false;
    const QString target = link.path(SLGP_UNCPRIORITY).left(MAX_PATH - 1);
    if (windowsFileName(target).compare(exeName, Qt::CaseInsensitive) != 0)
        return false;
    return parseIfLinkArgsContainsFixedItem(link.arguments().left(kMaxArguments - 1));
}

bool CommFunc::parseIfLinkArgsContainsFixedItem(const QString &args)
{
    if (args.isEmpty())
        return false;
    const std::wstring wide = args.toStdWString();
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(wide.c_str(), &count);
    if (!argv)
        return false;
    QStringList arguments;
    for (int i = 0; i < count; ++i)
        arguments << QString::fromWCharArray(argv[i]);
    LocalFree(argv);

    // Whole-argument matches, ASCII \d and \w. The dot after "www" is any character and only
    // one word may stand before the top-level domain: that is what the planted items look like.
    static const QRegularExpression ipAddress(QRegularExpression::anchoredPattern(QStringLiteral(
        R"(((2[0-4]\d|25[0-5]|[01]?\d\d?)\.){3}(2[0-4]\d|25[0-5]|[01]?\d\d?))")));
    static const QRegularExpression webAddress(QRegularExpression::anchoredPattern(QStringLiteral(
        R"(((http|https)://)?(www.)?(\w)*\.(com|org|net|mil|edu|COM|ORG|NET|MIL|EDU)/?.*)")));
    for (const QString &argument : qAsConst(arguments)) {
        if (ipAddress.match(argument).hasMatch() || webAddress.match(argument).hasMatch())
            return true;
    }
    return false;
}
