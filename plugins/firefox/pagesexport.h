#pragma once

#include "framework/mainpage.h"
#include "framework/repairengine.h"

#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class RepairItem;

// The plug-in's pages: ExportPages (shell/abstractextentionpage.h) appends the Firefox main page
// (type 47) and the Firefox settings page (type 97), both around one engine.

// One new instance of each Firefox item, in the order of the item list.
std::vector<std::shared_ptr<RepairItem>> createFirefoxItems();

// Pictures and names the Firefox main page asks for; an invalid QVariant for other ids.
QVariant firefoxMainPageVariant(MainPage::VariantIds id);
// "firefox.exe" for VARIANT_EXE_NAME, true for VARIANT_SETS_USE_BROWSER_FILES, "Mozilla Firefox"
// for VARIANT_BROWSER_NAME; an invalid QVariant for other ids.
QVariant firefoxEngineVariant(RepairEngine::GetVariantIds id);
// The extra panel of the Firefox settings tab: there is none, the item panels say it all.
extern const std::function<QWidget *()> firefoxSetsWidgetFactory;
