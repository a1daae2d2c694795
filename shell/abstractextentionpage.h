#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QWidget;
class TabButton;

// Kind of a page. The host routes a page by this number alone: 45..50 are main pages (tabs of
// the main window), 95 and 97..100 settings pages (tabs of the settings dialog); any other value
// is rejected. Plug-ins may pass values without a name (45, 95, 100) through a cast.
enum EM_PAGE_TYPE : int {
    EM_PAGE_STORE = 46,
    EM_PAGE_FIREFOX = 47,
    EM_PAGE_CHROME = 48,
    EM_PAGE_IE = 49,
    EM_PAGE_ONECLICK = 50,
    EM_PAGE_FIREFOX_SET = 97,
    EM_PAGE_CHROME_SET = 98,
    EM_PAGE_IE_SET = 99,
};

// Acceptance ranges of the host.
constexpr int EM_PAGE_MAIN_FIRST = 45;
constexpr int EM_PAGE_MAIN_LAST = 50;
constexpr int EM_PAGE_SETTING_FIRST = 95;
constexpr int EM_PAGE_SETTING_LAST = 100;

inline bool isMainPageType(int type)
{
    return type >= EM_PAGE_MAIN_FIRST && type <= EM_PAGE_MAIN_LAST;
}

inline bool isSettingPageType(int type)
{
    return type == EM_PAGE_SETTING_FIRST || (type >= 97 && type <= EM_PAGE_SETTING_LAST);
}

// One page of the main window or of the settings dialog, created by a page plug-in.
// The button and widget belong to the page; the host reparents them and never deletes them.
class AbstractExtentionPage : public QObject
{
    Q_OBJECT
public:
    explicit AbstractExtentionPage(QObject *parent = nullptr);
    ~AbstractExtentionPage() override;

    // May the program close while this page is the current main tab.
    virtual bool checkToExit();
    // May the user switch from this page's tab to another tab of the same column.
    virtual bool checkToLeave();
    // Called after this page's main tab became current (never for settings tabs).
    virtual void enterPage();
    virtual TabButton *buttonObj() const = 0;
    virtual QWidget *widgetObj() const = 0;
    virtual EM_PAGE_TYPE getPageType() = 0;
    // Whether the page is usable; must not touch widgets (asked from the settings-save task).
    virtual bool isPageValid();
    virtual QString btnNormalTooltips();
    virtual QString btnDisableTooltips();

public slots:
    void openOverLayPage(QWidget *widgetToShow);
    void closeOverLayPage();
    void openSettingPage(EM_PAGE_TYPE pagetype = EM_PAGE_IE_SET);
    void openSettingPage(QWidget *pWidget);
    void closeSettingPage();
};

// The one entry of a page plug-in: append the pages it creates (parentless, non-null button and
// widget) to the empty list and return true. The host uses every page found in the list, whatever
// the result.
extern "C" Q_DECL_EXPORT bool ExportPages(QList<AbstractExtentionPage *> &pages);
using ExportPagesFunc = bool (*)(QList<AbstractExtentionPage *> &pages);
