#pragma once

#include <QList>
#include <QWidget>

class QVBoxLayout;
class TabButton;

// Vertical column of tab buttons (main window or settings dialog).
class BtnContainer : public QWidget
{
    Q_OBJECT
public:
    // Buttons are 81x70 in the settings dialog (settingsStyle) and 90x80 in the main window.
    explicit BtnContainer(bool settingsStyle, QWidget *parent = nullptr);

    void addTabButton(TabButton *button);
    TabButton *currentButton();
    void selectIndex(int i);
    // Emits the button's clicked(false), which runs the connected tab handler synchronously;
    // returns the number of buttons.
    int clickIndex(int i);
    int count() const { return m_buttons.size(); }

private:
    QList<QWidget *> m_buttons;
    QVBoxLayout *m_layout = nullptr;
    TabButton *m_current = nullptr;
    int m_btnWidth = 0;
    int m_btnHeight = 0;
};
