#include "vulpinpaths.h"

#include "platform/machinefiles.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"

#include <QRegularExpression>

namespace vulpin {

bool hasValidNames(const QString &windowsPath)
{
    if (!platform::isAbsoluteWindowsPath(windowsPath))
        return false;
    QString path = windowsPath;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // "\\?\C:\x" and "\\?\UNC\srv\share\x" name what "C:\x" and "\\srv\share\x" name.
    if (path.startsWith(QLatin1String("\\\\?\\"))) {
        path = path.mid(4);
        if (path.startsWith(QLatin1String("UNC\\"), Qt::CaseInsensitive))
            path = QStringLiteral("\\\\") + path.mid(4);
    }
    // The drive's colon is the root's; UNC server and share names are checked like any other.
    const QString names = path.size() >= 2 && path.at(1) == QLatin1Char(':') ? path.mid(2) : path;
    for (const QChar c : names) {
        if (c.unicode() < 0x20 || QStringLiteral("<>:\"|?*").contains(c))
            return false;
    }
    return true;
}

bool createFolder(const QString &windowsPath)
{
    if (!hasValidNames(windowsPath))
        return false;
    const QChar first = windowsPath.at(0);
    if (windowsPath.at(1) == QLatin1Char(':')) {
        // A drive the machine lacks cannot be created by making a folder on it.
        if (!platform::SystemRoot::drives().contains(first.toUpper()))
            return false;
    } else {
        // "\\server\share\...": the share must be there.
        const QStringList parts = windowsPath.mid(2).split(QRegularExpression(QStringLiteral("[/\\\\]")),
                                                           Qt::SkipEmptyParts);
        if (parts.size() < 2
            || !platform::isMachineFolder(QStringLiteral("\\\\%1\\%2").arg(parts.at(0), parts.at(1))))
            return false;
    }
    return platform::createMachineFolder(windowsPath);
}

} // namespace vulpin
