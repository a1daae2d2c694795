#pragma once

#include "controls/qdragwidget.h"

namespace Ui { class overlayWidget; }

// The dimmed layer that covers the whole main window while an overlay page is shown. Dragging
// the dimmed area moves the main window.
class overlayWidget : public QDragWidget
{
    Q_OBJECT
public:
    explicit overlayWidget(QWidget *parent);
    ~overlayWidget() override;

private:
    Ui::overlayWidget *ui;
};
