#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace platform {
namespace detail {

// Every folder of the known-folder table for a machine layout, as Windows paths, with `env`
// (upper-case names) as the environment. Used to lay out a new machine.
QStringList standardFolders(bool xpLayout, bool is64, const QHash<QString, QString> &env);

} // namespace detail
} // namespace platform
