#include "platform/savefile.h"

#include "platform/fileops_p.h"
#include "platform/win32.h"

#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

namespace platform {

bool saveFileAtomically(const QString &hostPath, const QByteArray &data, QString *errorString)
{
    // A path that toHost put on the machine (or in the working folder) is written only there:
    // QSaveFile follows a link as the last component, which could lead anywhere.
    if (hostPath.isEmpty() || hostPath.contains(QChar(0)) || !detail::staysInPlace(hostPath)) {
        SetLastError(hostPath.contains(QChar(0)) ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND);
        if (errorString)
            *errorString = QStringLiteral("the path leads outside the machine");
        return false;
    }
    // A file without its owner's write permission is the machine's read-only file: Windows
    // refuses to replace it, also for an administrator (root would pass QSaveFile's own check).
    struct stat st;
    if (::stat(QFile::encodeName(hostPath).constData(), &st) == 0 && S_ISREG(st.st_mode)
        && !(st.st_mode & S_IWUSR)) {
        if (errorString)
            *errorString = QStringLiteral("the file is read-only");
        return false;
    }
    QSaveFile file(hostPath);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok && (file.write(data) != data.size() || !file.flush())) {
        ok = false;
        file.cancelWriting();
    }
    if (ok)
        ok = file.commit();
    if (!ok && errorString)
        *errorString = file.errorString();
    return ok;
}

} // namespace platform
