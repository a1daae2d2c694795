/*
 * Builds the dimmed overlay layer from its generated form and frees it again.
 */
#include "shell/overlaywidget.h"

#include "ui_overlaywidget.h"

overlayWidget::overlayWidget(QWidget *parent)
    : QDragWidget(parent)
    , ui(new Ui::overlayWidget)
{
    ui->setupUi(this);
}

overlayWidget::~overlayWidget()
{
    delete ui;
}
