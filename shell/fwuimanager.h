#pragma once

#include "shell/abstractextentionpage.h"

#include <QList>
#include <QPair>
#include <QObject>
#include <QPointer>
#include <QWidget>

class BtnContainer;
class QStackedLayout;
class SettingWidget;
class TabButton;
class overlayWidget;

// The page host: owns the main window's tab column and page stack, the settings dialog with its
// own column and stack, the overlay layer, and the pages loaded from the plug-in folder.
// A singleton of the GUI thread, created on first use and never deleted.
class FWUiManager : public QObject
{
    Q_OBJECT
    friend class Fixwright;           // setMainWidget, checkToExit
    friend class SettingWidget;       // saveSettingWidgetChanges
    friend struct FWUiManagerTestAccess;

public:
    static FWUiManager *instance();

    // First main page of this type, else null. Settings pages are never searched.
    AbstractExtentionPage *getMainPage(EM_PAGE_TYPE type);
    // Relays a request to disable the main window's frame buttons.
    void diableFrameBtns(bool disable);

    // Read-only views for callers that need to inspect the host.
    const QList<AbstractExtentionPage *> &mainPages() const { return m_mainPages; }
    const QList<AbstractExtentionPage *> &settingPages() const { return m_settingPages; }
    QWidget *currentOverLayPage() const { return m_overlayPage; }
    QWidget *settingWidget() const;

signals:
    void pagesInitOk();
    void signal_diableFrameBtns(bool);
    void settingChangesSaveFinished();

public slots:
    void openOverLayPage(QWidget *widgetToShow, bool bReleaseObj = false);
    void closeOverLayPage();
    void closeSettingPage();
    void openSettingPage(EM_PAGE_TYPE pagetype = EM_PAGE_IE_SET);
    void openSettingPage(QWidget *pWidget);

protected:
    explicit FWUiManager(QObject *parent = nullptr);
    ~FWUiManager() override;

    // Builds the tab columns and stacks, loads the plug-ins, selects the first tabs and emits
    // pagesInitOk(). Called once, by the main window's constructor.
    void setMainWidget(QWidget *mainWidget);
    // The current main page's exit check; true when there is none.
    bool checkToExit();

private slots:
    void main_UI_lBtnClicked();
    void setting_UI_lBtnClicked();
    void saveSettingWidgetChanges();

private:
    // After a settings save: tells the user which pages applied nothing and why.
    void showSetRefusals(const QList<QPair<AbstractExtentionPage *, QString>> &refusals);
    void initMainWidget();
    void initSettingWidget();
    void initPages();
    bool addPage(AbstractExtentionPage *page);
    // Why the host cannot show `page`; empty when it can.
    static QString refusal(AbstractExtentionPage *page);
    void insertPageToList(QList<AbstractExtentionPage *> &list, AbstractExtentionPage *page);
    void changeMainUiByBtnObj(TabButton *button);
    void changeSettingUiByBtnObj(TabButton *button);
    bool toSettingPage(EM_PAGE_TYPE type);
    bool toSettingPage(QWidget *widget);

    QList<AbstractExtentionPage *> m_mainPages;
    QList<AbstractExtentionPage *> m_settingPages;
    QList<AbstractExtentionPage *> m_rejectedPages;   // never shown, never deleted
    QWidget *m_mainWidget = nullptr;
    BtnContainer *m_mainBtnContainer = nullptr;
    QStackedLayout *m_mainStack = nullptr;
    SettingWidget *m_settingWidget = nullptr;
    BtnContainer *m_settingBtnContainer = nullptr;
    QStackedLayout *m_settingStack = nullptr;
    overlayWidget *m_overlay = nullptr;
    QPointer<QWidget> m_overlayPage;   // cleared if its owner deletes it while shown
    bool m_releaseOverlayPage = false;
    bool m_saveFinishedConnected = false;
};
