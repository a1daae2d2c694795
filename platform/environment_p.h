#pragma once

#include <QHash>
#include <QString>

namespace platform {
namespace detail {

// Environment expansion with Windows rules over a given environment (upper-case names), for
// machines that are not the active one yet.
QString expandWith(const QString &text, const QHash<QString, QString> &upperCaseEnv);

} // namespace detail
} // namespace platform
