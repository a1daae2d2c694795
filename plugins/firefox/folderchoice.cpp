#include "folderchoice.h"

#include "platform/systemroot.h"
#include "platform/winpath.h"

#include <QFileDialog>

namespace vulpin {

QString chooseFolder(const QString &title)
{
    QFileDialog dialog(nullptr, title, platform::SystemRoot::path(), QString());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setModal(true);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return QString();
    return platform::fromHost(chosen.first()).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

} // namespace vulpin
