#pragma once

#include <QString>

namespace firefox_items {

// The setter rule of the two folder items (ChangeCfgDir, ChangeDownloadDir): under
// RepairItem::_dataLock, a `folder` other than `stored` (ignoring case) is stored and sets
// `changed` when it is not empty. True when it was stored: the caller then signals it, after the
// unlock.
bool storeFolderSetting(QString &stored, bool &changed, const QString &folder);

} // namespace firefox_items
