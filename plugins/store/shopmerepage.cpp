/*
 * The page owns a parentless tab button with two store icons and the store widget, and forwards
 * enterPage to the widget's startLoading. It reports the store type, 46, which lies inside the
 * host's main range.
 */
#include "plugins/store/shopmerepage.h"

#include "controls/tabbutton.h"
#include "plugins/store/shopmerewidget.h"

ShopmerePage::ShopmerePage(QObject *parent)
    : AbstractExtentionPage(parent)
    , m_button(new TabButton(QStringLiteral(":/shopmere/Resources/Btn_Store_90x80_2.png"),
                             QStringLiteral(":/shopmere/Resources/Btn_Store_90x80_1.png"),
                             QString(), nullptr))
    , m_widget(new ShopmereWidget(this, nullptr))
{
}

void ShopmerePage::enterPage()
{
    m_widget->startLoading();
}

TabButton *ShopmerePage::buttonObj() const
{
    return m_button;
}

QWidget *ShopmerePage::widgetObj() const
{
    return m_widget;
}

EM_PAGE_TYPE ShopmerePage::getPageType()
{
    return EM_PAGE_STORE;
}

bool ShopmerePage::isPageValid()
{
    // This check touches no widget, as the base requires.
    return true;
}

QString ShopmerePage::btnNormalTooltips()
{
    return tr("Molvane Online Store");
}

QString ShopmerePage::btnDisableTooltips()
{
    return tr("Molvane Online Store");
}
