#pragma once

#include "foldersetspanel.h"

#include <QString>

#include <memory>

namespace Ui {
class DownloadDirChgSetsWidget;
}

namespace firefox_items {

class ChangeDownloadDir;

// Settings panel of ChangeDownloadDir: the download folder, typed or chosen. Every change goes
// to the item at once; the item's changes show here.
class DownloadDirChgSetsWidget : public FolderSetsPanel
{
    Q_OBJECT
public:
    DownloadDirChgSetsWidget(const std::shared_ptr<ChangeDownloadDir> &item, QWidget *parent);
    ~DownloadDirChgSetsWidget() override;

private slots:
    void downloadDirChanged(const QString &dir);

private:
    QString dialogTitle() const override;

    Ui::DownloadDirChgSetsWidget *ui;
    std::shared_ptr<ChangeDownloadDir> m_item;
};

} // namespace firefox_items
