// A browser plug-in for the one-click host test: the Internet Explorer, Chrome and Firefox pages
// (types 49, 48, 47), each a real Corvel page around a few test items. Pictures come from the
// one-click plug-in, which the same host loads.

#include "controls/tabbutton.h"
#include "framework/mainpage.h"
#include "framework/repairengine.h"
#include "framework/repairitem.h"

#include <QStringList>

namespace twtest_plugin {

// A repair item whose description is its given text and whose repair only reports one progress
// line.
class Item : public RepairItem
{
    Q_OBJECT
public:
    Item(const std::wstring &key, const QString &text)
        : RepairItem(key, true), m_text(text) {}
    QString description() override { return m_text; }

protected:
    // Sends one detail line built from the lowered text, e.g. "Clear Cookies" gives "Checking
    // clear cookies...", and returns 0 on every call.
    int doRepairPublic(const DetailFunc &detail) override
    {
        detail(QStringLiteral("Checking ") + m_text.toLower() + QStringLiteral("..."));
        return 0;
    }

private:
    QString m_text;
};

MainPage *makePage(EM_PAGE_TYPE type, const QString &exe, const QString &name, const QString &icon,
                   const QStringList &texts)
{
    std::vector<std::shared_ptr<RepairItem>> items;
    // Keys follow list order, so three texts give Item0, Item1 and Item2.
    for (int i = 0; i < texts.size(); ++i)
        items.emplace_back(new Item(L"Item" + std::to_wstring(i), texts.at(i)));
    auto engine = std::make_shared<RepairEngine>(items);
    // The engine's variant function returns the executable name whatever id is asked for.
    engine->setVariantFunc([exe](RepairEngine::GetVariantIds) { return QVariant(exe); });
    auto *page = new MainPage(engine, type, new TabButton(QString(), QString(), QString()), true, nullptr);
    // Only the small-icon and browser-name ids get values; the icon argument fills the resource
    // path, e.g. "IE" gives ":/Tapwell/Resources/icon_IE_24.png", and any other id gets an empty
    // string.
    page->setVariantFunc([name, icon](MainPage::VariantIds id) -> QVariant {
        switch (id) {
        case MainPage::VARIANT_SMALL_ICON: return QStringLiteral(":/Tapwell/Resources/icon_%1_24.png").arg(icon);
        case MainPage::VARIANT_BROWSER_NAME: return name;
        default: return QString();
        }
    });
    return page;
}

} // namespace twtest_plugin

// Appends three pages to the given list in IE, Chrome, Firefox order and returns true; the pages
// are allocated with new and not deleted here.
extern "C" Q_DECL_EXPORT bool ExportPages(QList<AbstractExtentionPage *> &pages)
{
    using twtest_plugin::makePage;
    pages << makePage(EM_PAGE_IE, "twtest_ie.exe", "Internet Explorer", "IE",
                      {"Repair Home Page", "Clear Temporary Files", "Reset Proxy Settings"})
          << makePage(EM_PAGE_CHROME, "twtest_chrome.exe", "Google Chrome", "Chrome",
                      {"Clear Browser Cache", "Repair Start Page"})
          << makePage(EM_PAGE_FIREFOX, "twtest_firefox.exe", "Mozilla Firefox", "Firefox",
                      {"Clear Browser History", "Repair Search Engine", "Clear Cookies"});
    return true;
}

#include "fakebrowserplugin.moc"
