#pragma once

#include <QString>

namespace vulpin {

// Asks for an existing folder in a modal file dialog without parent, titled `title`. The dialog
// walks the host folders of the machine's drives; the answer is the Windows path the chosen
// folder stands for, with '/' separators as a folder dialog answers ("C:/Data/FF"). Empty when
// cancelled or when the folder lies on no drive.
QString chooseFolder(const QString &title);

} // namespace vulpin
