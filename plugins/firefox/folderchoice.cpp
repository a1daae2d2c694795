#include "folderchoice.h"

#include "controls/machinefolderdialog.h"

namespace vulpin {

QString chooseFolder(const QString &title)
{
    return MachineFolderDialog::getExistingDirectory(nullptr, title)
        .replace(QLatin1Char('\\'), QLatin1Char('/'));
}

} // namespace vulpin
