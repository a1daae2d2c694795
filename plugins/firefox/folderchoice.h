#pragma once

#include <QString>

namespace vulpin {

// Asks for a folder of the machine in a modal dialog without parent, titled `title`, that walks
// the machine's drives; the answer is the chosen folder's Windows path with '/' separators as a
// folder dialog answers ("C:/Data/FF"). Empty when cancelled.
QString chooseFolder(const QString &title);

} // namespace vulpin
