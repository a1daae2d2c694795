#pragma once

#include <QWidget>

// A base for settings panels with OK and Cancel hooks. Item panels may also be plain widgets.
class ItemSetsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ItemSetsWidget(QWidget *parent = nullptr);
    ~ItemSetsWidget() override;

protected:
    virtual void okClicked();
    virtual void cancelClicked();

private slots:
    void onOK();
    void onCancel();
};
