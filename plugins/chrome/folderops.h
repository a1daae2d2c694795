#pragma once

#include <QString>

#include <functional>
#include <string>

// Copies the contents of the folder `src` into the folder `dst` (Windows paths; '/' and '\'
// both work), recursively; true when every file and folder was copied. `onEntry(path, isFolder)`
// is called with each destination path before it is made. With `overwrite` an existing
// destination file is replaced. A junction met inside `src` (also one whose target is gone) is
// copied as a junction to the same target, never walked: the data behind it stays where it is.
// Anything that is neither a folder, a plain file nor a junction (a pipe, a device, a link
// leading outside the machine's drives) is not read and marks the copy as failed, and so do two
// names of one folder that differ only in case: on Windows they would be one file, and one
// would silently replace the other; so does a source or destination that is itself a link. The
// destination is flushed to disk before the answer. See platform::copyMachineTree.
bool copyDir(QString src, QString dst, bool overwrite,
             std::function<void(const QString &path, bool isFolder)> onEntry);

// copyDir for a move into the existing empty folder `dst` (overwriting): `dst` is removed and
// made again by the copy, so it is the owner's alone while the copy runs and then takes the
// permissions and times of `src`; the copy has reached the disk when it answers true. A `dst`
// that is not an empty folder (any more) fails the move untouched.
bool copyDirForMove(const QString &src, const QString &dst,
                    const std::function<void(const QString &path, bool isFolder)> &onEntry);

// Deletes the folder tree `path` through the shell's file operation. Links inside are removed as
// links, never followed. Refuses (false, nothing done) an empty path and a path with wildcards.
bool deleteDir(std::wstring path);
