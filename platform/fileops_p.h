#pragma once

// Helpers shared by the file modules of the platform layer (fileops, junction, shelllink).
// Not part of the public API.

#include <QByteArray>
#include <QString>

#include <cstdint>

struct stat;

namespace platform {
namespace detail {

std::uint32_t win32Error(int err);                 // errno -> ERROR_*
QByteArray native(const QString &hostPath);        // QFile::encodeName
bool lstatHost(const QString &hostPath, struct stat *st);
std::uint32_t missingError(const QString &hostPath);
// lstat that sets the thread's last error as Windows would for the entry (missing file or
// folder, access denied, ...) when it fails.
bool lstatOrSetError(const QString &hostPath, struct stat *st);
QByteArray readLink(const QString &hostPath);      // the link's text; empty when not a link
QString parentOf(const QString &hostPath);         // absolute, cleaned
QString nameOf(const QString &hostPath);
QString volumeOf(const QString &hostPath);
QString currentWindowsFolder();
bool fsyncFolder(const QString &hostFolder);
int copyFileContents(const QString &src, const QString &dst);

} // namespace detail
} // namespace platform
