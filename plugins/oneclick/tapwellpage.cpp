/*
 * The first main tab: it pairs a tab button, built from two image resources, with a TapwellWidget
 * that receives this page. Both the exit check and the leave check go through
 * refuseWhileRepairing(). That method asks the widget whether a repair is running and, if one is,
 * shows a notice box and refuses.
 */
#include "plugins/oneclick/tapwellpage.h"

#include "plugins/oneclick/tapwellwidget.h"

#include "controls/tabbutton.h"
#include "shell/fwuimanager.h"
#include "shell/msgbox.h"

TapwellPage::TapwellPage(QObject *parent)
    : AbstractExtentionPage(parent),
      m_button(new TabButton(QStringLiteral(":/Tapwell/Resources/Btn_home_90x80_2.png"),
                             QStringLiteral(":/Tapwell/Resources/Btn_home_90x80_1.png"),
                             QString(), nullptr)),
      m_widget(new TapwellWidget(this, nullptr))
{
}

TapwellPage::~TapwellPage() = default;

bool TapwellPage::refuseWhileRepairing()
{
    // With no repair running, leaving or exiting is allowed and no box is shown.
    if (!m_widget->isRepairing())
        return true;
    MsgBox *box = MsgBox::PopMsgBox(
        MsgBox::MsgBoxNotify, TapwellWidget::tr("FWT is rapairing your browser now"),
        TapwellWidget::tr("Fixwright Tool is rapairing your browser now, please stop reparing before you leave current page!"),
        false, MsgBox::tr("OK"));
    // The host shows one overlay at a time and leaves a refused box to its maker.
    if (box && FWUiManager::instance()->currentOverLayPage() != box)
        delete box;
    // A running repair always refuses, whether or not the notice box became the shown overlay.
    return false;
}

bool TapwellPage::checkToExit()
{
    return refuseWhileRepairing();
}

bool TapwellPage::checkToLeave()
{
    return refuseWhileRepairing();
}

TabButton *TapwellPage::buttonObj() const
{
    return m_button;
}

QWidget *TapwellPage::widgetObj() const
{
    return m_widget;
}

EM_PAGE_TYPE TapwellPage::getPageType()
{
    return EM_PAGE_ONECLICK;
}
