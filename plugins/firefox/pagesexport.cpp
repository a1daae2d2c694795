/*
 * Builds the Firefox plug-in's pages. ExportPages creates the items and puts them in one
 * RepairEngine shared by a main page and a settings page. It gives the engine and the main page
 * variant functions that answer their questions about names, pictures and the executable. Items,
 * engine and pages are created anew on each call.
 */
#include "pagesexport.h"

#include "changecfgdir.h"
#include "changedownloaddir.h"
#include "changesearchengine.h"
#include "firefoxfixhelper.h"
#include "firefoxitems.h"
#include "sethomepage.h"

#include "controls/tabbutton.h"
#include "framework/settingpage.h"
#include "shell/abstractextentionpage.h"

std::vector<std::shared_ptr<RepairItem>> createFirefoxItems()
{
    using namespace firefox_items;
    std::vector<std::shared_ptr<RepairItem>> items;
    // Each item is created with new and is owned from here on by its shared_ptr; the vector's
    // order is the order handed to the engine.
    items.push_back(std::shared_ptr<RepairItem>(new BrowserCache));
    items.push_back(std::shared_ptr<RepairItem>(new Browsinghistory));
    items.push_back(std::shared_ptr<RepairItem>(new Cookies));
    items.push_back(std::shared_ptr<RepairItem>(new FlashPlayProblem));
    items.push_back(std::shared_ptr<RepairItem>(new FlashCrash));
    items.push_back(std::shared_ptr<RepairItem>(new GPUacceleration));
    items.push_back(std::shared_ptr<RepairItem>(new ChangeCfgDir));
    items.push_back(std::shared_ptr<RepairItem>(new ChangeDownloadDir));
    items.push_back(std::shared_ptr<RepairItem>(new SetHomePage));
    items.push_back(std::shared_ptr<RepairItem>(new ChangeSearchEngine));
    items.push_back(std::shared_ptr<RepairItem>(new MaliciousLink));
    return items;
}

QVariant firefoxMainPageVariant(MainPage::VariantIds id)
{
    switch (id) {
    case MainPage::VARIANT_SMALL_ICON:
        return QStringLiteral(":/Vulpin/Resources/icon_Firefox_24.png");
    case MainPage::VARIANT_BROWSER_NAME:
        return QObject::tr("Firefox");
    case MainPage::VARIANT_SETTING_PAGE:
        // The type of the settings page that ExportPages builds, as an int inside the QVariant.
        return int(EM_PAGE_FIREFOX_SET);
    case MainPage::VARIANT_BIG_ICON:
        return QStringLiteral(":/Vulpin/Resources/icon_FireFox_100x100.png");
    case MainPage::VARIANT_BIG_ICON_DISABLED:
        return QStringLiteral(":/Vulpin/Resources/icon_FireFox_100x100_D.png");
    case MainPage::VARIANT_BTN_NORMAL_TIPS:
    case MainPage::VARIANT_BTN_DISABLE_TIPS:
        return QObject::tr("Mozilla Firefox");
    }
    // Any id the switch does not list ends here with an invalid QVariant.
    return QVariant();
}

QVariant firefoxEngineVariant(RepairEngine::GetVariantIds id)
{
    switch (id) {
    case RepairEngine::VARIANT_EXE_NAME:
        return QStringLiteral("firefox.exe");
    case RepairEngine::VARIANT_SETS_USE_BROWSER_FILES:
        return true;   // the settings rewrite its profile files and move its folders
    case RepairEngine::VARIANT_BROWSER_NAME:
        return QObject::tr("Mozilla Firefox");
    }
    return QVariant();
}

const std::function<QWidget *()> firefoxSetsWidgetFactory = []() -> QWidget * { return nullptr; };

// extern "C" keeps the name unmangled, so it can be looked up by name in the loaded library; the
// function always returns true after appending two pages.
extern "C" Q_DECL_EXPORT bool ExportPages(QList<AbstractExtentionPage *> &pages)
{
    std::vector<std::shared_ptr<RepairItem>> items = createFirefoxItems();
    std::shared_ptr<RepairEngine> engine(new RepairEngine(items));
    engine->setVariantFunc(firefoxEngineVariant);

    auto *mainButton = new TabButton(QStringLiteral(":/Vulpin/Resources/Btn_Firefox_90x80_2.png"),
                                     QStringLiteral(":/Vulpin/Resources/Btn_Firefox_90x80_1.png"),
                                     QString(), nullptr);
    auto *setsButton = new TabButton(QStringLiteral(":/Vulpin/Resources/btn_firefox_81x70_n.png"),
                                     QStringLiteral(":/Vulpin/Resources/btn_firefox_81x70_p.png"),
                                     QStringLiteral(":/Vulpin/Resources/btn_firefox_81x70_h.png"), nullptr);

    const bool installed = FirefoxFixHelper::isFirefoxInstalled();
    // Only the main page depends on whether Firefox is installed; the settings page below passes
    // true in that place.
    auto *mainPage = new MainPage(engine, EM_PAGE_FIREFOX, mainButton, installed, nullptr);
    // The settings tab stays usable without Firefox.
    auto *setsPage = new SettingPage(engine, EM_PAGE_FIREFOX_SET, setsButton, true,
                                     firefoxSetsWidgetFactory, nullptr);
    mainPage->setVariantFunc(firefoxMainPageVariant);

    // The main page is appended first, then the settings page.
    pages.append(mainPage);
    pages.append(setsPage);
    // Drops this function's own reference: from here on the engine lives only as long as another
    // shared_ptr to it does.
    engine.reset();
    return true;
}
