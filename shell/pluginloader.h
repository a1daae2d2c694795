#pragma once

#include "shell/abstractextentionpage.h"

#include <QString>
#include <QStringList>

#include <functional>

// Loads the page plug-ins of the plug-in folder, in file-name order ignoring case, and hands each
// plug-in's ExportPages to the host. A file reaches the system loader only once it has been
// found sane on the descriptor that is then loaded, so nothing in the folder can crash or block
// the start; every file left out is named in the log with the reason.
//
// Per file, all on descriptors:
// - the folder is opened once and held; it (and every file loaded) must be writable by no other
//   user: owned by the process's user or root, not world-writable, group-writable only for the
//   user's own group. Another user's writable folder loads nothing;
// - the entry is opened with O_PATH (a link is followed; a FIFO, socket or device is never
//   opened for reading, so nothing waits and no device acts), and must be a regular file;
// - the file is reopened through that descriptor and its ELF header, program headers, every
//   loaded segment's file range, the dynamic segment and the section header table must lie
//   inside the file (a file cut short would fault inside the loader);
// - it is loaded as /proc/self/fd/N of that descriptor, so a file renamed over the name after
//   the checks is never the one loaded. As the loader's $ORIGIN then names /proc/self/fd, the
//   libraries the plug-in needs from the program folder (its RUNPATH $ORIGIN/..) are loaded
//   first the same way, found there by their DT_NEEDED names; those already in the process
//   match by soname. The descriptors stay open for the life of the process, so in-process
//   readers of the loaded objects' names (a symboliser) still reach the files.
namespace pluginloader {

// Why the ELF file on `fd` (a regular file) would not load safely, empty when it is sane; the
// DT_NEEDED names of a sane file go to `needed` (may be null).
QString elfDefect(int fd, QStringList *needed = nullptr);

// Why another user could change the file or folder described by mode/uid/gid; empty when none.
QString writableByOthers(unsigned mode, unsigned uid, unsigned gid);

// Loads the plug-ins of `pluginFolder`, finding the libraries they need in `libraryFolder`, and
// calls `take` with each one's file name and ExportPages, in load order.
void loadPlugins(const QString &pluginFolder, const QString &libraryFolder,
                 const std::function<void(const QString &fileName, ExportPagesFunc exportPages)> &take);

} // namespace pluginloader
