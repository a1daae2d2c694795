#pragma once

#include "framework/mainpage.h"
#include "framework/repairengine.h"

#include <QVariant>

#include <memory>
#include <vector>

class RepairItem;

// The plug-in's pages: ExportPages (shell/abstractextentionpage.h) appends the Chrome main page
// (type 48) and the Chrome settings page (type 98), both around one per-user engine.

// One new instance of each Chrome item, in the order of the item list.
void createChromeItems(std::vector<std::shared_ptr<RepairItem>> &items);

// Pictures and names the Chrome main page asks for; an invalid QVariant for other ids.
QVariant chromeMainPageVariant(MainPage::VariantIds id);
// "chrome.exe" for VARIANT_EXE_NAME, true for VARIANT_SETS_USE_BROWSER_FILES, "Google Chrome"
// for VARIANT_BROWSER_NAME; an invalid QVariant for other ids.
QVariant chromeEngineVariant(RepairEngine::GetVariantIds id);
