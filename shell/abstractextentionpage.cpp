/*
 * Default page behaviour: exiting and leaving are always allowed, enterPage does nothing, every
 * page is valid and tooltips are empty. The slots forward overlay and settings requests to the
 * FWUiManager singleton.
 */
#include "shell/abstractextentionpage.h"

#include "shell/fwuimanager.h"

AbstractExtentionPage::AbstractExtentionPage(QObject *parent)
    : QObject(parent)
{
}

AbstractExtentionPage::~AbstractExtentionPage() = default;

bool AbstractExtentionPage::checkToExit()
{
    return true;
}

bool AbstractExtentionPage::checkToLeave()
{
    return true;
}

void AbstractExtentionPage::enterPage()
{
}

bool AbstractExtentionPage::isPageValid()
{
    return true;
}

QString AbstractExtentionPage::btnNormalTooltips()
{
    return QString();
}

QString AbstractExtentionPage::btnDisableTooltips()
{
    return QString();
}

void AbstractExtentionPage::openOverLayPage(QWidget *widgetToShow)
{
    // Every overlay opened through a page passes false as the manager's second argument.
    FWUiManager::instance()->openOverLayPage(widgetToShow, false);
}

void AbstractExtentionPage::closeOverLayPage()
{
    FWUiManager::instance()->closeOverLayPage();
}

void AbstractExtentionPage::openSettingPage(EM_PAGE_TYPE pagetype)
{
    FWUiManager::instance()->openSettingPage(pagetype);
}

void AbstractExtentionPage::openSettingPage(QWidget *pWidget)
{
    FWUiManager::instance()->openSettingPage(pWidget);
}

void AbstractExtentionPage::closeSettingPage()
{
    FWUiManager::instance()->closeSettingPage();
}
