#include "controls/mycombobox.h"

#include <QWheelEvent>

MyComboBox::MyComboBox(QWidget *parent)
    : QComboBox(parent)
{
}

void MyComboBox::wheelEvent(QWheelEvent *event)
{
    // Swallowed. QApplication marks a wheel event ignored before it delivers it, so it has to
    // be accepted here, or it would go on to scroll the panel that holds the box.
    event->accept();
}
