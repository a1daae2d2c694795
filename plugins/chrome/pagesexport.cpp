/*
 * Builds the Chrome plug-in's two pages for the UI shell. ExportPages creates the repair items and
 * the profile users and wraps them in one RepairEngineHasUser. The main page and the settings page
 * both get that same engine, their tab buttons and the installed flag. The engine and the main
 * page take their pictures and names through the variant functions defined here.
 */
#include "pagesexport.h"

#include "basicchromesets.h"
#include "chromeitems.h"
#include "chromeuser.h"
#include "startpage.h"
#include "userdatadir.h"

#include "controls/commfunc.h"
#include "controls/tabbutton.h"
#include "framework/settingpage.h"
#include "shell/abstractextentionpage.h"

void createChromeItems(std::vector<std::shared_ptr<RepairItem>> &items)
{
    // The order pushed here is the order of the item list.
    items.push_back(std::shared_ptr<RepairItem>(new ns_repair::TopSites));
    items.push_back(std::shared_ptr<RepairItem>(new ns_repair::History));
    items.push_back(std::shared_ptr<RepairItem>(new ns_repair::StartPage));
    items.push_back(std::shared_ptr<RepairItem>(new ns_repair::Cookies));
    items.push_back(std::shared_ptr<RepairItem>(new ns_repair::NetworkActionPredictor));
    items.push_back(std::shared_ptr<RepairItem>(new ns_repair::Shortcuts));
    items.push_back(std::shared_ptr<RepairItem>(new ns_repair::WebData));
    items.push_back(std::shared_ptr<RepairItem>(new ns_repair::UserDataDir));
    items.push_back(std::shared_ptr<RepairItem>(new ns_repair::MaliciousLink));
}

QVariant chromeMainPageVariant(MainPage::VariantIds id)
{
    // Each listed id returns a value; any other id falls through to the invalid QVariant after the
    // switch.
    switch (id) {
    case MainPage::VARIANT_SMALL_ICON:
        return QStringLiteral(":/Chrome/Resources/icon_Chrome_24.png");
    case MainPage::VARIANT_BROWSER_NAME:
        return QObject::tr("Google Chrome");
    case MainPage::VARIANT_SETTING_PAGE:
        // The setting page's type, carried as an int.
        return int(EM_PAGE_CHROME_SET);
    case MainPage::VARIANT_BIG_ICON:
        return QStringLiteral(":/Chrome/Resources/icon_Google_100x100.png");
    case MainPage::VARIANT_BIG_ICON_DISABLED:
        return QStringLiteral(":/Chrome/Resources/icon_Google_100x100_D.png");
    case MainPage::VARIANT_BTN_NORMAL_TIPS:
    case MainPage::VARIANT_BTN_DISABLE_TIPS:
        return QObject::tr("Google Chrome");
    }
    return QVariant();
}

QVariant chromeEngineVariant(RepairEngine::GetVariantIds id)
{
    switch (id) {
    case RepairEngine::VARIANT_EXE_NAME:
        return QStringLiteral("chrome.exe");
    case RepairEngine::VARIANT_SETS_USE_BROWSER_FILES:
        return true;   // the settings rewrite its profile files and move its folders
    case RepairEngine::VARIANT_BROWSER_NAME:
        return QObject::tr("Google Chrome");
    }
    return QVariant();
}

extern "C" Q_DECL_EXPORT bool ExportPages(QList<AbstractExtentionPage *> &pages)
{
    std::vector<std::shared_ptr<RepairItem>> items;
    createChromeItems(items);
    std::vector<std::shared_ptr<BrowserUser>> users;
    readChromeUsers(users);

    // The engine is shared by both pages and by the widget factory's capture, so it lives as long
    // as the longest holder.
    const std::shared_ptr<RepairEngine> engine(new RepairEngineHasUser(items, users));
    engine->setVariantFunc(chromeEngineVariant);

    // Both buttons are made without a parent and handed to the pages.
    auto *mainButton = new TabButton(QStringLiteral(":/Chrome/Resources/Btn_Google_90x80_2.png"),
                                     QStringLiteral(":/Chrome/Resources/Btn_Google_90x80_1.png"),
                                     QString(), nullptr);
    auto *setsButton = new TabButton(QStringLiteral(":/Chrome/Resources/btn_google_81x70_n.png"),
                                     QStringLiteral(":/Chrome/Resources/btn_google_81x70_p.png"),
                                     QStringLiteral(":/Chrome/Resources/btn_google_81x70_h.png"), nullptr);

    QString path;
    // Only the installed flag is passed on to the pages.
    const bool installed = CommFunc::checkBrowserInstalled(QStringLiteral("chrome.exe"), path);

    auto *mainPage = new MainPage(engine, EM_PAGE_CHROME, mainButton, installed, nullptr);
    mainPage->setVariantFunc(chromeMainPageVariant);

    // The factory captures the engine by value, so a widget made later still has a live engine; no
    // widget exists until the factory is called.
    const std::function<QWidget *()> chromeSetsWidgetFactory = [engine]() -> QWidget * {
        return new BasicChromeSets(engine, nullptr);
    };
    auto *setsPage = new SettingPage(engine, EM_PAGE_CHROME_SET, setsButton, installed,
                                     chromeSetsWidgetFactory, nullptr);

    // The main page is appended first and the settings page second, onto the list the shell passed
    // in.
    pages.append(mainPage);
    pages.append(setsPage);
    // Always answers true.
    return true;
}
