#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "platform/fileops.h"
#include "platform/win32.h"

// Junctions (mount-point reparse points). A junction is a directory symlink on the host; its
// emulated reparse data carries the Windows target "\??\D:\...". The symlink holds the target's
// host path (toHost), so a system root that is moved keeps its junctions only when its path
// stays the same. Link-level calls use lstat and never follow the link.
namespace platform {

namespace detail {
class PinnedPath;
}

constexpr std::uint32_t IO_REPARSE_TAG_MOUNT_POINT = 0xA0000003u;
constexpr std::uint32_t FSCTL_SET_REPARSE_POINT = 0x000900A4u;
constexpr std::uint32_t FSCTL_GET_REPARSE_POINT = 0x000900A8u;
constexpr std::uint32_t FSCTL_DELETE_REPARSE_POINT = 0x000900ACu;
constexpr std::uint32_t MAXIMUM_REPARSE_DATA_BUFFER_SIZE = 16 * 1024;
constexpr std::uint32_t REPARSE_DATA_BUFFER_HEADER_SIZE = 8;    // tag, data length, reserved
constexpr std::uint32_t REPARSE_GUID_DATA_BUFFER_HEADER_SIZE = 24;

constexpr std::uint32_t FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;
constexpr std::uint32_t FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000u;

// An open folder or link as CreateFileW(path, access, 0, nullptr, OPEN_EXISTING,
// FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT) gives it, for deviceIoControl.
// Invalid (last error ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND) when nothing is there, or
// with toHost's refusal (ERROR_INVALID_NAME; ERROR_PATH_NOT_FOUND for a path through a link off
// the machine).
class ReparseHandle {
public:
    ReparseHandle(const QString &windowsPath, std::uint32_t desiredAccess);
    bool isValid() const { return m_valid; }

    // DeviceIoControl with one of the FSCTL_*_REPARSE_POINT codes; the buffers use the Windows
    // layout (REPARSE_DATA_BUFFER, little-endian, UTF-16 names):
    // - SET: a mount point only (other tags: ERROR_NOT_SUPPORTED); the substitute name must be
    //   "\??\" + an absolute drive path that toHost accepts (else ERROR_INVALID_REPARSE_DATA: also
    //   a NUL, a refused name or a path through a link off the machine); the handle must have
    //   GENERIC_WRITE and name an empty folder (ERROR_DIR_NOT_EMPTY, ERROR_DIRECTORY for a file)
    //   or an existing junction, which is re-aimed. The target need not exist.
    // - GET: a mount point whose substitute name "\??\<target>" starts the path buffer, followed
    //   by the zero terminators of it and of an empty print name; ERROR_NOT_A_REPARSE_POINT for
    //   an ordinary entry, ERROR_MORE_DATA when `outSize` is too small (the fitting part is
    //   filled), ERROR_INVALID_REPARSE_DATA for a link that leads outside the emulated drives.
    // - DELETE: input of 8 or 24 bytes with the matching tag and a data length of 0; the link
    //   becomes an ordinary empty folder; the target is untouched.
    // Other codes: ERROR_INVALID_FUNCTION. False with the last error set on failure.
    bool deviceIoControl(std::uint32_t controlCode, const void *inBuffer, std::uint32_t inSize,
                         void *outBuffer, std::uint32_t outSize, std::uint32_t *bytesReturned);

private:
    std::shared_ptr<detail::PinnedPath> m_pin;
    QString m_host;
    std::uint32_t m_access;
    bool m_valid = false;
};

// Convenience forms over the same emulation, for tests and tools.
// Makes the empty folder `dir` a junction to `windowsTarget` (an absolute Windows path; a
// leading "\??\" is accepted).
bool setMountPoint(const QString &dir, const QString &windowsTarget);
// "\??\D:\..." of the junction at `path`, or an empty string.
QString mountPointTarget(const QString &path);
// Turns the junction at `dir` back into an empty folder.
bool deleteMountPoint(const QString &dir);
// True when `path` is a link (not followed).
bool isReparsePoint(const QString &path);

} // namespace platform
