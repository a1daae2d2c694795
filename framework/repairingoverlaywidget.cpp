/*
 * Builds the overlay from its generated form and starts the loader label rotating at once; the
 * destructor frees the form.
 */
#include "framework/repairingoverlaywidget.h"

#include "ui_repairingoverlaywidget.h"

RepairingOverLayWidget::RepairingOverLayWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::RepairingOverLayUI)
{
    ui->setupUi(this);
    ui->labelMovie->setRotateAngel(45);
    ui->labelMovie->setTimeInterval(125);
    ui->labelMovie->startRotate();
}

RepairingOverLayWidget::~RepairingOverLayWidget()
{
    delete ui;
}

QElideLabel *RepairingOverLayWidget::titleLabel() const
{
    return ui->labelTitle;
}
