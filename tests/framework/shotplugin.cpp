// A browser plug-in for the page screenshot: a handful of items, one with a settings panel, and
// its settings page beside a neighbour's.

#include "controls/tabbutton.h"
#include "framework/mainpage.h"
#include "framework/repairengine.h"
#include "framework/repairitem.h"
#include "framework/settingpage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QThread>

namespace fwshot {

// A minimal item for the screenshot. It shows a fixed text and tip, and its repair only reports
// one detail line.
class Item : public RepairItem
{
    Q_OBJECT
public:
    Item(const std::wstring &key, bool selected, const QString &text, const QString &tip = QString())
        : RepairItem(key, selected), m_text(text), m_tip(tip) {}
    QString description() override { return m_text; }
    QString tips() override { return m_tip; }

protected:
    // The single detail names the item. The return is 2 only for the Shortcuts key, so the summary
    // shows one failure among repairs.
    int doRepairPublic(const DetailFunc &detail) override
    {
        detail(QStringLiteral("Working on ") + m_text);
        return key() == L"Shortcuts" ? 2 : 0;
    }

private:
    QString m_text;
    QString m_tip;
};

// This is the only item with a settings panel, which is the one whose button the screenshot test
// clicks.
class HomePage : public Item
{
    Q_OBJECT
public:
    HomePage() : Item(L"HomePage", true, QStringLiteral("Repair Home Page")) {}
    bool hasSetting() const override { return true; }
    QWidget *itemSetsWidget(QWidget *parent) override
    {
        // The label and the editor are parented to the panel, and the panel to the given parent,
        // so deleting the parent frees all three.
        auto *panel = new QWidget(parent);
        panel->setMinimumSize(440, 60);
        auto *layout = new QHBoxLayout(panel);
        layout->addWidget(new QLabel(QStringLiteral("Home page:"), panel));
        layout->addWidget(new QLineEdit(QStringLiteral("about:blank"), panel));
        return panel;
    }
};

} // namespace fwshot

// This is the plug-in entry point. extern "C" keeps the name unmangled for lookup. It appends the
// main page and two settings pages to pages and returns true.
extern "C" Q_DECL_EXPORT bool ExportPages(QList<AbstractExtentionPage *> &pages)
{
    using fwshot::Item;
    // There are seven items, the total the screenshot test expects. Cookies and SearchEngine start
    // unselected.
    std::vector<std::shared_ptr<RepairItem>> items;
    items.emplace_back(new Item(L"History", true, "Clear Browser History"));
    items.emplace_back(new fwshot::HomePage);
    items.emplace_back(new Item(L"Cookies", false, "Clear Browser Cookies"));
    items.emplace_back(new Item(L"Shortcuts", true, "Remove Shortcuts", "Repairs links on the desktop"));
    items.emplace_back(new Item(L"Cache", true, "Clear Browser Caches"));
    items.emplace_back(new Item(L"SearchEngine", false, "Reset Search Engine"));
    items.emplace_back(new Item(L"Proxy", true, "Repair Proxy Settings"));

    // Only the executable name is answered. Whether a process of that name is listed decides
    // whether the engine sees the browser as running.
    auto engine = std::make_shared<RepairEngine>(items);
    engine->setVariantFunc([](RepairEngine::GetVariantIds id) {
        return id == RepairEngine::VARIANT_EXE_NAME ? QVariant("fwshotbrowser.exe") : QVariant();
    });
    auto *page = new MainPage(engine, EM_PAGE_IE,
                              new TabButton(":/fwtest/Btn_Test_90x80_2.png",
                                            ":/fwtest/Btn_Test_90x80_1.png", "", nullptr),
                              true, nullptr);
    // Any id not listed here gets an invalid QVariant.
    page->setVariantFunc([](MainPage::VariantIds id) -> QVariant {
        switch (id) {
        case MainPage::VARIANT_SMALL_ICON: return ":/fwtest/icon_Test_24.png";
        case MainPage::VARIANT_BROWSER_NAME: return "Test Browser";
        // The page's settings link goes to the settings page created below, by its type, rather
        // than to the first settings tab.
        case MainPage::VARIANT_SETTING_PAGE: return int(EM_PAGE_CHROME_SET);
        case MainPage::VARIANT_BIG_ICON: return ":/fwtest/icon_Test_100x100.png";
        case MainPage::VARIANT_BIG_ICON_DISABLED: return ":/fwtest/icon_Test_100x100_D.png";
        // Both button tips fall through to the same browser name.
        case MainPage::VARIANT_BTN_NORMAL_TIPS:
        case MainPage::VARIANT_BTN_DISABLE_TIPS: return "Test Browser";
        default: return QVariant();
        }
    });
    // The page's own settings sit behind another plug-in's, on the second settings tab, so the
    // settings link has to pick them. Type 98 is also where an item's openSetsWidget() leads.
    auto *settings = new SettingPage(engine, EM_PAGE_CHROME_SET,
                                     new TabButton(":/fwtest/Btn_Test_90x80_2.png",
                                                   ":/fwtest/Btn_Test_90x80_1.png", "", nullptr),
                                     true, nullptr, nullptr);
    // No engine is passed, so this settings page has no items of its own behind it.
    auto *neighbour = new SettingPage(nullptr, EM_PAGE_IE_SET,
                                      new TabButton(":/fwtest/Btn_Test_90x80_2.png",
                                                    ":/fwtest/Btn_Test_90x80_1.png", "", nullptr),
                                      true, nullptr, nullptr);
    pages << page << settings << neighbour;
    return true;
}

#include "shotplugin.moc"
