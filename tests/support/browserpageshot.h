#pragma once

// Shared by the browser plug-ins' page screenshots: their main page as the shell loaded it from
// ExtenedDll, and their settings page shot at its top and its bottom. Header only: the support
// libraries do not link the repair framework, the tests that include this do.

#include "framework/mainpage.h"
#include "framework/repairengine.h"
#include "framework/repairwidget.h"
#include "framework/settingpage.h"
#include "shell/fwuimanager.h"

#include "tests/support/shellhost.h"

#include <QCheckBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest>

namespace browserpageshot {

// The main page of `mainType` (of the `plugin` plug-in) is valid, has one settings page of `settingsType`, finishes its
// initialisation with `items` items on its working page, shows every text of `itemTexts` on one
// of its check boxes, and is shot into `shot`.
inline void checkMainPage(ShellHost &host, const char *plugin, EM_PAGE_TYPE mainType,
                          int settingsType, int items, const QStringList &itemTexts,
                          const char *shot)
{
    auto *page = qobject_cast<MainPage *>(FWUiManager::instance()->getMainPage(mainType));
    QVERIFY2(page, qPrintable(QStringLiteral("the %1 plug-in was not loaded from ExtenedDll")
                                  .arg(QLatin1String(plugin))));
    QVERIFY(page->isPageValid());
    QCOMPARE(FWUiManager::instance()->settingPages().size(), 1);
    QCOMPARE(int(FWUiManager::instance()->settingPages().at(0)->getPageType()), settingsType);
    QTRY_VERIFY(page->engine()->initOver());
    QCOMPARE(page->totalCount(), items);
    auto *widget = static_cast<RepairWidget *>(page->widgetObj());
    auto *stack = widget->findChild<QStackedWidget *>("stackedWidget");
    QTRY_COMPARE(stack->currentWidget()->objectName(), QStringLiteral("pageWorking"));
    // A description longer than its row is elided, with the whole of it first in the tooltip.
    QStringList texts;
    for (QCheckBox *box : widget->findChildren<QCheckBox *>())
        texts << (box->text().endsWith(QChar(0x2026)) ? box->toolTip().section(QLatin1Char('\n'), 0, 0) : box->text());
    for (const QString &text : itemTexts)
        QVERIFY2(texts.contains(text), qPrintable(text));
    host.shoot(shot);
}

// The only settings page, opened by the caller and ready: shot at its top into `top`, scrolled
// to its bottom and shot into `bottom`, then closed.
inline void shootSettingsPage(ShellHost &host, const char *top, const char *bottom)
{
    auto *sets = qobject_cast<SettingPage *>(FWUiManager::instance()->settingPages().at(0));
    QVERIFY(sets);
    QTest::qWait(50);
    host.shoot(top);
    auto *area = sets->widgetObj()->findChild<QScrollArea *>("scrollArea");
    QVERIFY(area);
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    host.shoot(bottom);
    FWUiManager::instance()->closeOverLayPage();
}

} // namespace browserpageshot
