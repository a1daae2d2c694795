#include "platform/savefile.h"

#include <QSaveFile>

namespace platform {

bool saveFileAtomically(const QString &hostPath, const QByteArray &data, QString *errorString)
{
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
