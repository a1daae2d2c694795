#include "cfgdirchgsetswidget.h"

#include "changecfgdir.h"
#include "folderchoice.h"
#include "ui_cfgdirchgsetswidget.h"

namespace firefox_items {

CfgDirChgSetsWidget::CfgDirChgSetsWidget(const std::shared_ptr<ChangeCfgDir> &item, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::CfgDirChgSetsWidget)
    , m_item(item)
{
    ui->setupUi(this);
    ui->lineEdit_CfgDir->setText(item->cfgDir());
    ui->lineEdit_CfgDir->setCursorPosition(0);
    connect(item.get(), &ChangeCfgDir::cfgDirChanged, this, [this](const QString &dir) {
        if (ui->lineEdit_CfgDir->text() != dir)
            ui->lineEdit_CfgDir->setText(dir);
    });
    connect(ui->btn_sel_dir, &QPushButton::clicked, this, &CfgDirChgSetsWidget::onSelectDir);
}

CfgDirChgSetsWidget::~CfgDirChgSetsWidget()
{
    delete ui;
}

void CfgDirChgSetsWidget::cfgDirChanged(const QString &dir)
{
    m_item->setCfgDir(dir);
}

void CfgDirChgSetsWidget::onSelectDir()
{
    const QString chosen = vulpin::chooseFolder(tr("choose new config dir"));
    if (chosen.isEmpty())
        return;
    m_item->setCfgDir(QString(chosen).replace(QLatin1Char('/'), QLatin1Char('\\')));
    // The dialog's form goes into the line edit, and from there to the item: both forms work
    // for the move.
    ui->lineEdit_CfgDir->setText(chosen);
    ui->lineEdit_CfgDir->setCursorPosition(0);
}

} // namespace firefox_items
