/*
 * Stacks tab buttons top to bottom above a trailing stretch, so they pack at the top, and tracks
 * the selected one. selectIndex() only moves the highlight, while clickIndex() fires the button's
 * own click handler.
 */
#include "shell/btncontainer.h"

#include "controls/tabbutton.h"

#include <QVBoxLayout>

BtnContainer::BtnContainer(bool settingsStyle, QWidget *parent)
    : QWidget(parent)
    , m_btnWidth(settingsStyle ? 81 : 90)
    , m_btnHeight(settingsStyle ? 70 : 80)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addStretch();
}

void BtnContainer::addTabButton(TabButton *button)
{
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(m_btnWidth, m_btnHeight);
    // Before the closing stretch.
    m_layout->insertWidget(m_buttons.size(), button);
    m_buttons.append(button);
}

TabButton *BtnContainer::currentButton()
{
    return m_current;
}

void BtnContainer::selectIndex(int i)
{
    if (i < 0 || i >= m_buttons.size())
        return;
    auto *button = qobject_cast<TabButton *>(m_buttons.at(i));
    if (!button || button == m_current)
        return;
    // Only one button is lit at a time: the previous one is cleared before the new one is marked.
    if (m_current)
        m_current->setSelected(false);
    button->setSelected(true);
    m_current = button;
}

int BtnContainer::clickIndex(int i)
{
    if (i >= 0 && i < m_buttons.size()) {
        if (auto *button = qobject_cast<TabButton *>(m_buttons.at(i)))
            emit button->clicked(false);
    }
    // The count is returned whether or not i was in range.
    return m_buttons.size();
}
