#pragma once

#include <QComboBox>

// Combo box that ignores the mouse wheel, so scrolling a panel never changes a setting. Its
// current text stops where the drop-down button starts: a longer one is elided and shown whole
// as the tooltip.
class MyComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit MyComboBox(QWidget *parent = nullptr);

    // Whether the last painted text was elided.
    bool textElided() const { return m_elided; }

protected:
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool m_elided = false;
};
