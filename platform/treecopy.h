#pragma once

#include <QString>

#include <functional>

// The copy behind the moves of large folders (browser profiles) between drives: host paths,
// descriptors relative to open folders, the kernel's in-place file copy, no per-entry path
// lookups. Memory grows with the depth of the tree and the size of its largest folder, not
// with the number of entries.
namespace platform {

// Called before an entry is made: its path relative to the copy's root ('/' separators) and
// whether it is a folder (a link counts as one, as a junction does).
typedef std::function<void(const QString &relativePath, bool isFolder)> TreeCopyEntryFunc;

// Copies the contents of the host folder `srcHost` into the host folder `dstHost` (made with
// its parents when missing), recursively: files and folders with their permission bits (0777:
// never set-user-ID, set-group-ID or sticky, which Windows does not have) and times, and links
// as links to the same target when that target lies on a drive of the machine (a junction,
// also one whose target is gone). Anything else (a pipe, a socket, a device, a link leading
// outside the drives) is not read and fails the copy. Links in the source are never walked.
//
// The two folders are compared where the links on their way lead before anything is made:
// when they are one folder or one lies inside the other, the answer is false with errno
// EINVAL (ELOOP for a loop of links) and nothing is touched.
//
// Windows keeps one entry per name without regard to case; the host does not. Two source
// entries of one folder whose names differ only in case would land on one destination entry,
// so the second fails the copy and is not written. Entries of a folder that existed before
// the copy are matched ignoring case, as Windows matches them: with `overwrite` such a file is
// replaced, without it the entry fails the copy and is kept; a folder is merged into.
//
// Entries that fail are skipped and the copy goes on; the answer is true only when every entry
// was copied. Nothing is synced to disk: see syncHostFileSystem.
bool copyHostTree(const QString &srcHost, const QString &dstHost, bool overwrite,
                  const TreeCopyEntryFunc &onEntry = TreeCopyEntryFunc());

// Flushes the file system that holds `hostPath` to disk (syncfs): a move calls it once between
// its copy and the removal of the original, so a crash never leaves neither. True on success.
bool syncHostFileSystem(const QString &hostPath);

} // namespace platform
