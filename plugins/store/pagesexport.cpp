#include "plugins/store/shopmerepage.h"

// The store's one page. Its catalogue request goes out at once, while the host is still loading
// plug-ins, not when the tab is first chosen.
bool ExportPages(QList<AbstractExtentionPage *> &pages)
{
    auto *page = new ShopmerePage(nullptr);
    page->enterPage();
    pages.append(page);
    return true;
}
