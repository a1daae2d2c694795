#include "controls/mycombobox.h"

#include <QWheelEvent>

MyComboBox::MyComboBox(QWidget *parent)
    : QComboBox(parent)
{
}

void MyComboBox::wheelEvent(QWheelEvent *)
{
    // Swallowed: the event stays accepted so it neither changes the item nor scrolls a parent.
}
