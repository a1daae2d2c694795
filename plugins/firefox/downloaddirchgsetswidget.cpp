/*
 * Settings panel for ChangeDownloadDir: the folder edit and its button go to setUpFolder, whose
 * callback hands each folder to the item's setDownloadDir.
 */
#include "downloaddirchgsetswidget.h"

#include "changedownloaddir.h"
#include "ui_downloaddirchgsetswidget.h"

namespace firefox_items {

DownloadDirChgSetsWidget::DownloadDirChgSetsWidget(const std::shared_ptr<ChangeDownloadDir> &item,
                                                   QWidget *parent)
    : FolderSetsPanel(parent)
    , ui(new Ui::DownloadDirChgSetsWidget)
    , m_item(item)
{
    ui->setupUi(this);
    setUpFolder(ui->lineEdit, ui->btn_sel_dir, item->downloadDir(), ChosenShown::WindowsForm,
                [this](const QString &folder) { m_item->setDownloadDir(folder); });
    // Changes made by the item itself, such as its init reading prefs.js, reach the field through
    // this connection.
    connect(item.get(), &ChangeDownloadDir::downloadDirChanged, this,
            &DownloadDirChgSetsWidget::showFolder);
}

DownloadDirChgSetsWidget::~DownloadDirChgSetsWidget()
{
    delete ui;
}

void DownloadDirChgSetsWidget::downloadDirChanged(const QString &dir)
{
    m_item->setDownloadDir(dir);
}

QString DownloadDirChgSetsWidget::dialogTitle() const
{
    return tr("choose new config dir");
}

} // namespace firefox_items
