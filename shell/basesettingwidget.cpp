/*
 * Empty constructor and out-of-line destructor of the settings-page widget base.
 */
#include "shell/basesettingwidget.h"

BaseSettingWidget::BaseSettingWidget(QWidget *parent)
    : QWidget(parent)
{
}

BaseSettingWidget::~BaseSettingWidget() = default;
