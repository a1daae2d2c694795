/*
 * Gathers the Internet Explorer plugin's repair items and answers, by id, what the repair engine
 * and the main page ask about this browser. createIeItems builds a fresh list of new items on each
 * call. The two variant functions map ids to fixed values or translated names and answer an empty
 * QVariant for any id they do not handle.
 */
#include "ieitems.h"

#include "defaultsitems.h"
#include "fileitems.h"
#include "policyitems.h"
#include "settingitems.h"

#include "shell/abstractextentionpage.h"

#include <QObject>

std::vector<std::shared_ptr<RepairItem>> createIeItems()
{
    using namespace ns_ie;
    std::vector<std::shared_ptr<RepairItem>> items;
    // Twenty-two items follow, so the reserve matches and the list grows without reallocating.
    items.reserve(22);
    // Wrapped at once: the settings panels take the item from shared_from_this().
    items.emplace_back(new History);
    items.emplace_back(new TitleBar);
    items.emplace_back(new HomePage);
    items.emplace_back(new Download);
    items.emplace_back(new Favorite);
    items.emplace_back(new SearchEngine);
    items.emplace_back(new ContentAdvisor);
    items.emplace_back(new MenuExt);
    items.emplace_back(new InternetOptions);
    items.emplace_back(new BHO);
    items.emplace_back(new Cookies);
    items.emplace_back(new Legalnotice);
    items.emplace_back(new UnlockRegedit);
    items.emplace_back(new IEPath);
    items.emplace_back(new IEDesktopIcon);
    items.emplace_back(new LinksFolderName);
    items.emplace_back(new ProtocolDefaults);
    items.emplace_back(new FileAssociation);
    items.emplace_back(new IESecurityOptions);
    items.emplace_back(new WinSockLSP);
    items.emplace_back(new ImageFileExecutionOptions);
    items.emplace_back(new MaliciousLink);
    return items;
}

// Ids without a case fall through the switch to the empty QVariant below.
QVariant ieEngineVariant(RepairEngine::GetVariantIds id)
{
    switch (id) {
    case RepairEngine::VARIANT_EXE_NAME:
        return QStringLiteral("iexplore.exe");
    case RepairEngine::VARIANT_SETS_USE_BROWSER_FILES:
        return false;   // registry values only: they apply while the browser runs
    case RepairEngine::VARIANT_BROWSER_NAME:
        return QObject::tr("Internet Explorer");
    }
    return QVariant();
}

QVariant ieMainPageVariant(MainPage::VariantIds id)
{
    switch (id) {
    case MainPage::VARIANT_SMALL_ICON:
        return QStringLiteral(":/Pallix/Resources/icon_IE_24.png");
    case MainPage::VARIANT_BROWSER_NAME:
        return QObject::tr("Internet Explorer");
    case MainPage::VARIANT_SETTING_PAGE:
        // The page is answered as a plain int, not as the enum itself.
        return int(EM_PAGE_IE_SET);
    case MainPage::VARIANT_BIG_ICON:
        return QStringLiteral(":/Pallix/Resources/icon_IE_100x100.png");
    case MainPage::VARIANT_BIG_ICON_DISABLED:
        return QStringLiteral(":/Pallix/Resources/icon_IE_100x100_D.png");
    case MainPage::VARIANT_BTN_NORMAL_TIPS:
        // Normal and disabled buttons share the same tip, the browser's name.
        return QObject::tr("Internet Explorer");
    case MainPage::VARIANT_BTN_DISABLE_TIPS:
        return QObject::tr("Internet Explorer");
    }
    return QVariant();
}

QWidget *ieSetsWidgetFactory()
{
    // No settings widget is made here, so callers get null.
    return nullptr;
}
