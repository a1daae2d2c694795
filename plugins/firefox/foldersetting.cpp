/*
 * Applies a folder setter's change under the items' shared data lock.
 */
#include "foldersetting.h"

#include "framework/repairitem.h"

#include <mutex>

namespace firefox_items {

bool storeFolderSetting(QString &stored, bool &changed, const QString &folder)
{
    std::lock_guard<std::recursive_mutex> lock(RepairItem::_dataLock);
    // Case is ignored: C:\FF arriving after c:\ff stores nothing and returns false.
    if (folder.compare(stored, Qt::CaseInsensitive) == 0)
        return false;
    stored = folder;
    if (!folder.isEmpty())
        changed = true;
    return true;
}

} // namespace firefox_items
