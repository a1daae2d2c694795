#pragma once

#include <QString>

// The shared picture-based style sheets; pictures under ":/Trellic/Resources/".
class StyleSheetProvider
{
public:
    static QString btnBlueStyleSheet();
    static QString btnGrayStyleSheet();
    static QString checkBtnStyleSheet();
    static QString comboboxStyleSheet();
    static QString radioBtnStyleSheet();

private:
    StyleSheetProvider();
    ~StyleSheetProvider();
};
