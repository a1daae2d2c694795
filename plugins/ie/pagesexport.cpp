/*
 * Builds the plug-in's main repair page and its settings page on one repair engine made from the
 * item list. Both are appended to the caller's list, main page first, and the function always
 * answers true.
 */
#include "ieitems.h"

#include "controls/commfunc.h"
#include "controls/tabbutton.h"
#include "framework/mainpage.h"
#include "framework/repairengine.h"
#include "framework/settingpage.h"
#include "shell/abstractextentionpage.h"

bool ExportPages(QList<AbstractExtentionPage *> &pages)
{
    std::vector<std::shared_ptr<RepairItem>> items = createIeItems();
    auto engine = std::make_shared<RepairEngine>(items);
    engine->setVariantFunc(ieEngineVariant);

    // Image 2 is the normal picture, image 1 the selected one; there is no hover picture.
    auto *mainButton = new TabButton(QStringLiteral(":/Pallix/Resources/Btn_IE_90x80_2.png"),
                                     QStringLiteral(":/Pallix/Resources/Btn_IE_90x80_1.png"),
                                     QString(), nullptr);
    auto *settingsButton = new TabButton(QStringLiteral(":/Pallix/Resources/btn_IE_81x70_n.png"),
                                         QStringLiteral(":/Pallix/Resources/btn_IE_81x70_p.png"),
                                         QStringLiteral(":/Pallix/Resources/btn_IE_81x70_h.png"),
                                         nullptr);

    QString path;   // where Internet Explorer is; only whether it is matters here
    // Both pages receive this flag; the found path itself is not used.
    const bool installed = CommFunc::checkBrowserInstalled(QStringLiteral("iexplore.exe"), path);

    // Both pages are given the same engine, so they share its item list and its variant function;
    // the main page also gets its own page variant function.
    auto *mainPage = new MainPage(engine, EM_PAGE_IE, mainButton, installed, nullptr);
    mainPage->setVariantFunc(ieMainPageVariant);
    auto *settingPage = new SettingPage(engine, EM_PAGE_IE_SET, settingsButton, installed,
                                        ieSetsWidgetFactory, nullptr);

    pages.append(mainPage);
    pages.append(settingPage);
    return true;
}
