#pragma once

#include "foldersetspanel.h"

#include <QString>

#include <memory>

namespace Ui {
class CfgDirChgSetsWidget;
}

namespace firefox_items {

class ChangeCfgDir;

// Settings panel of ChangeCfgDir: the folder that is to hold the profile, typed or chosen. Every
// change goes to the item at once; the item's changes show here.
class CfgDirChgSetsWidget : public FolderSetsPanel
{
    Q_OBJECT
public:
    CfgDirChgSetsWidget(const std::shared_ptr<ChangeCfgDir> &item, QWidget *parent);
    ~CfgDirChgSetsWidget() override;

private slots:
    void cfgDirChanged(const QString &dir);

private:
    QString dialogTitle() const override;

    Ui::CfgDirChgSetsWidget *ui;
    std::shared_ptr<ChangeCfgDir> m_item;
};

} // namespace firefox_items
