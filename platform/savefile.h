#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Replaces the file at hostPath with data in one step: the old file stays whole unless the new
// one was written completely. A read-only file (no write permission for its owner) is refused.
// QSaveFile alone is not enough in Qt 5: commit() still replaces the file when a buffered write
// fails only at its flush, so the flush is checked here first. A path on the machine's drives
// (or relative, in the working folder) is refused (last error ERROR_PATH_NOT_FOUND) when links
// lead it off there; a NUL in the path is ERROR_INVALID_NAME.
bool saveFileAtomically(const QString &hostPath, const QByteArray &data,
                        QString *errorString = nullptr);

} // namespace platform
