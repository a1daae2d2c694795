/*
 * Opens a widget as the host's released overlay page and, when the host kept another page instead,
 * schedules the widget's deletion.
 */
#include "framework/overlay.h"

#include "shell/fwuimanager.h"

#include <QWidget>

namespace Corvel {

bool openReleasedOverlay(QWidget *page)
{
    if (!page)
        return false;
    FWUiManager *manager = FWUiManager::instance();
    manager->openOverLayPage(page, true);
    if (manager->currentOverLayPage() == page)
        return true;
    page->deleteLater();
    return false;
}

} // namespace Corvel
