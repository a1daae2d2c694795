#include "cfgdirchgsetswidget.h"

#include "changecfgdir.h"
#include "ui_cfgdirchgsetswidget.h"

namespace firefox_items {

CfgDirChgSetsWidget::CfgDirChgSetsWidget(const std::shared_ptr<ChangeCfgDir> &item, QWidget *parent)
    : FolderSetsPanel(parent)
    , ui(new Ui::CfgDirChgSetsWidget)
    , m_item(item)
{
    ui->setupUi(this);
    // The dialog's form goes into the line edit, and from there to the item: both forms work
    // for the move.
    setUpFolder(ui->lineEdit_CfgDir, ui->btn_sel_dir, item->cfgDir(), ChosenShown::DialogForm,
                [this](const QString &folder) { m_item->setCfgDir(folder); });
    connect(item.get(), &ChangeCfgDir::cfgDirChanged, this, &CfgDirChgSetsWidget::showFolder);
}

CfgDirChgSetsWidget::~CfgDirChgSetsWidget()
{
    delete ui;
}

void CfgDirChgSetsWidget::cfgDirChanged(const QString &dir)
{
    m_item->setCfgDir(dir);
}

QString CfgDirChgSetsWidget::dialogTitle() const
{
    return tr("choose new config dir");
}

} // namespace firefox_items
