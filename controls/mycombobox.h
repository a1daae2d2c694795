#pragma once

#include <QComboBox>

// Combo box that ignores the mouse wheel, so scrolling a panel never changes a setting.
class MyComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit MyComboBox(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};
