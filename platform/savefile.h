#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Replaces the file at hostPath with data in one step: the old file stays whole unless the new
// one was written completely. A read-only file (no write permission for its owner) is refused.
// The path is resolved once: the new file is written beside the real location found (the last
// link followed), in that folder held open, and renamed over the name there, so a link swapped
// in meanwhile is replaced, never written through. A path on the machine's drives (or relative,
// in the working folder) is refused (last error ERROR_PATH_NOT_FOUND) when links lead it off
// there; a NUL in the path is ERROR_INVALID_NAME. The file keeps its owner, group and
// permission bits; one whose owner or group cannot be given to the new file (another user's,
// saved without the right to) is left as it was (ERROR_ACCESS_DENIED). Each save first removes
// from the folder what saves of processes that no longer run left there (their temporary
// files, ".<name>.fwsave-<pid>-<n>-<random>") and QLockFile locks ("<name>.lock") of such
// processes on this machine; regular files only, never through a link.
bool saveFileAtomically(const QString &hostPath, const QByteArray &data,
                        QString *errorString = nullptr);

} // namespace platform
