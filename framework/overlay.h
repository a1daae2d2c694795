#pragma once

class QWidget;

namespace Corvel {

// Opens `page` as overlay page with the release flag. The host ignores a request while another
// overlay page is shown; such a page is deleted here instead of being lost. True when shown.
bool openReleasedOverlay(QWidget *page);

} // namespace Corvel
