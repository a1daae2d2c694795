#pragma once

#include <QWidget>

namespace Ui { class ItemSetsOverLay; }

// Frames one item settings panel in an overlay with the title "Repair Setting" and a close
// button. Opened with the release flag, so closing deletes it and the panel.
class ItemSetsOverLay : public QWidget
{
    Q_OBJECT
public:
    ItemSetsOverLay(QWidget *content, QWidget *parent);
    ~ItemSetsOverLay() override;

private slots:
    void onCloseClicked();

private:
    Ui::ItemSetsOverLay *ui;
};
