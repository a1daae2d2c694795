#include "downloaddirchgsetswidget.h"

#include "changedownloaddir.h"
#include "folderchoice.h"
#include "ui_downloaddirchgsetswidget.h"

namespace firefox_items {

DownloadDirChgSetsWidget::DownloadDirChgSetsWidget(const std::shared_ptr<ChangeDownloadDir> &item,
                                                   QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DownloadDirChgSetsWidget)
    , m_item(item)
{
    ui->setupUi(this);
    ui->lineEdit->setText(item->downloadDir());
    ui->lineEdit->setCursorPosition(0);
    connect(item.get(), &ChangeDownloadDir::downloadDirChanged, this, [this](const QString &dir) {
        if (ui->lineEdit->text() != dir)
            ui->lineEdit->setText(dir);
    });
    connect(ui->btn_sel_dir, &QPushButton::clicked, this, &DownloadDirChgSetsWidget::onSelectDir);
}

DownloadDirChgSetsWidget::~DownloadDirChgSetsWidget()
{
    delete ui;
}

void DownloadDirChgSetsWidget::downloadDirChanged(const QString &dir)
{
    m_item->setDownloadDir(dir);
}

void DownloadDirChgSetsWidget::onSelectDir()
{
    const QString chosen = vulpin::chooseFolder(tr("choose new config dir"));
    if (chosen.isEmpty())
        return;
    const QString windowsPath = QString(chosen).replace(QLatin1Char('/'), QLatin1Char('\\'));
    m_item->setDownloadDir(windowsPath);
    ui->lineEdit->setText(windowsPath);
    ui->lineEdit->setCursorPosition(0);
}

} // namespace firefox_items
