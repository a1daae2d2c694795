#include "folderchoice.h"

#include "controls/machinefolderdialog.h"

namespace vulpin {

QString chooseFolder(const QString &title)
{
    // Existing folders only, as Firefox's folder choice asks, although the move and the
    // download folder would create a missing one.
    return MachineFolderDialog::getExistingDirectory(nullptr, title, QString(), MachineFolderDialog::ExistingFolder)
        .replace(QLatin1Char('\\'), QLatin1Char('/'));
}

} // namespace vulpin
