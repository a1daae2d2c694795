#pragma once

#include <QWidget>

// Base of the widget that a settings page shows in the settings dialog. The host never calls
// saveChanges(); settings are applied through AbstractSetBase.
class BaseSettingWidget : public QWidget
{
    Q_OBJECT
public:
    explicit BaseSettingWidget(QWidget *parent = nullptr);
    ~BaseSettingWidget() override;

public slots:
    virtual bool saveChanges() = 0;
};
