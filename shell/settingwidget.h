#pragma once

#include <QWidget>

namespace Ui { class SettingWidget; }

// The settings dialog, shown as an overlay page and reused between openings.
class SettingWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SettingWidget(QWidget *parent = nullptr);
    ~SettingWidget() override;

private slots:
    void onBtnCloseSettingClicked();
    void onBtnCancleClicked();
    void onBtnSaveChangesClicked();

private:
    Ui::SettingWidget *ui;
};
