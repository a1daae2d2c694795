/*
 * Returns fixed Qt style sheet strings, one per widget kind, built from resource pictures;
 * border-image stretches each picture over the whole widget or sub-control.
 */
#include "controls/stylesheetprovider.h"

QString StyleSheetProvider::btnBlueStyleSheet()
{
    // Normal, hover and pressed pictures; pressed comes last, so its rule wins while a hovered
    // button is held down.
    return QStringLiteral(
        "QPushButton{border-image: url(:/Trellic/Resources/btn_Blue_168x60_N.png);}"
        "QPushButton:hover{border-image: url(:/Trellic/Resources/btn_Blue_168x60_H.png);}"
        "QPushButton:pressed{border-image: url(:/Trellic/Resources/btn_Blue_168x60_P.png);}");
}

QString StyleSheetProvider::btnGrayStyleSheet()
{
    return QStringLiteral(
        "QPushButton{border-image: url(:/Trellic/Resources/btn_Gray_168x60_N.png);}"
        "QPushButton:hover{border-image: url(:/Trellic/Resources/btn_Gray_168x60_H.png);}"
        "QPushButton:pressed{border-image: url(:/Trellic/Resources/btn_Gray_168x60_P.png);}");
}

QString StyleSheetProvider::checkBtnStyleSheet()
{
    // The indeterminate picture shows only on a tristate check box.
    return QStringLiteral(
        "QCheckBox::indicator:unchecked{image: url(:/Trellic/Resources/btn_select_25x24_W.png);}"
        "QCheckBox::indicator:checked{image: url(:/Trellic/Resources/btn_select_25x24_Z.png);}"
        "QCheckBox::indicator:indeterminate{image: url(:/Trellic/Resources/btn_select_25x24_B.png);}");
}

QString StyleSheetProvider::comboboxStyleSheet()
{
    // The drop-down button is a fixed 30 by 30 square over the box's background picture, and rows
    // in the popup list are at least 30 pixels high and 140 wide.
    return QStringLiteral(
        "QComboBox{border-image: url(:/Trellic/Resources/bg_160x30.png);}"
        "QComboBox::drop-down{width: 30px; height: 30px;"
        " border-image: url(:/Trellic/Resources/btn_Down arrow_30_n.png);}"
        "QComboBox::drop-down:hover{border-image: url(:/Trellic/Resources/btn_Down arrow_30_h.png);}"
        "QComboBox::drop-down:pressed{border-image: url(:/Trellic/Resources/btn_Down arrow_30_p.png);}"
        "QComboBox QAbstractItemView::item{min-height: 30px; min-width: 140px;}");
}

QString StyleSheetProvider::radioBtnStyleSheet()
{
    // The indicator is sized to 25 by 25, so both pictures show at that size.
    return QStringLiteral(
        "QRadioButton::indicator{width: 25px; height: 25px;}"
        "QRadioButton::indicator:unchecked{image: url(:/Trellic/Resources/btn_RADIO_W.png);}"
        "QRadioButton::indicator:checked{image: url(:/Trellic/Resources/btn_RADIO_Y.png);}");
}
