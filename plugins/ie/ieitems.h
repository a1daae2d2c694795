#pragma once

// The plug-in's item list and the answers it gives the repair framework.

#include "framework/mainpage.h"
#include "framework/repairengine.h"

#include <QVariant>

#include <memory>
#include <vector>

class QWidget;

// The 22 items, each wrapped in a shared pointer at once, in the plug-in's listing order.
std::vector<std::shared_ptr<RepairItem>> createIeItems();

// VARIANT_EXE_NAME: "iexplore.exe"; VARIANT_SETS_USE_BROWSER_FILES: false (registry values
// only); VARIANT_BROWSER_NAME: "Internet Explorer"; anything else: an invalid QVariant.
QVariant ieEngineVariant(RepairEngine::GetVariantIds id);

// The page's pictures, names, tooltips and settings page type; an invalid QVariant for an
// unknown question.
QVariant ieMainPageVariant(MainPage::VariantIds id);

// The settings tab has no panel of its own: always null.
QWidget *ieSetsWidgetFactory();
