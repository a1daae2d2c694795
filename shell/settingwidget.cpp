/*
 * Routes the settings dialog's three buttons to FWUiManager: close and cancel both close the
 * settings page, and save asks the manager to save the dialog's changes.
 */
#include "shell/settingwidget.h"

#include "shell/fwuimanager.h"
#include "ui_settingwidget.h"

SettingWidget::SettingWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SettingWidget)
{
    ui->setupUi(this);
    connect(ui->btn_close_setting, SIGNAL(clicked()), this, SLOT(onBtnCloseSettingClicked()));
    connect(ui->btn_cancle, SIGNAL(clicked()), this, SLOT(onBtnCancleClicked()));
    connect(ui->btn_save_changes, SIGNAL(clicked()), this, SLOT(onBtnSaveChangesClicked()));
}

SettingWidget::~SettingWidget()
{
    delete ui;
}

void SettingWidget::onBtnCloseSettingClicked()
{
    FWUiManager::instance()->closeSettingPage();
}

// Cancel behaves exactly like the close button; no edited value is reset here.
void SettingWidget::onBtnCancleClicked()
{
    FWUiManager::instance()->closeSettingPage();
}

void SettingWidget::onBtnSaveChangesClicked()
{
    FWUiManager::instance()->saveSettingWidgetChanges();
}
