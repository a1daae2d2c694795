// The one-click plug-in's entry: one main page, the first tab of the main window.
#include "plugins/oneclick/tapwellpage.h"

bool ExportPages(QList<AbstractExtentionPage *> &pages)
{
    pages.append(new TapwellPage(nullptr));
    return true;
}
