#pragma once

#include "shell/abstractextentionpage.h"
#include "shell/abstractsetbase.h"
#include "shell/basesettingwidget.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class RepairEngine;
class RepairSettingWidget;
class TabButton;
namespace Ui { class RepairSettingWidget; }

// The settings-dialog page of a browser plug-in: one scrollable panel with the plug-in's extra
// panel and the settings panel of every item that has settings. Applying the dialog calls
// doSet() on the settings-save task.
class SettingPage : public AbstractExtentionPage, public AbstractSetBase
{
    Q_OBJECT
    Q_INTERFACES(AbstractSetBase)
public:
    SettingPage(const std::shared_ptr<RepairEngine> &engine, EM_PAGE_TYPE pageType,
                TabButton *button, bool valid, std::function<QWidget *()> baseSetsWidget,
                QObject *parent);
    ~SettingPage() override;

    TabButton *buttonObj() const override;
    QWidget *widgetObj() const override;
    EM_PAGE_TYPE getPageType() override;
    bool isPageValid() override;

    // The plug-in's extra panel, or null without a factory.
    QWidget *BaseSetsWidget();
    // Runs the engine's settings repair. False when the page is not valid, has no engine, or
    // the engine refused (still initialising, or its settings use the files of the running
    // browser).
    bool doSet() override;
    // After a doSet() refused because the browser runs: which browser to close. Else empty.
    QString doSetRefusal() override;

    const std::shared_ptr<RepairEngine> &engine() const { return m_engine; }

private:
    TabButton *m_button;
    RepairSettingWidget *m_widget;
    std::shared_ptr<RepairEngine> m_engine;
    EM_PAGE_TYPE m_pageType;
    bool m_valid;
    std::function<QWidget *()> m_baseSetsWidget;
    std::mutex m_refusalLock;   // doSet() runs on the settings-save task
    QString m_refusal;
};

class RepairSettingWidget : public BaseSettingWidget
{
    Q_OBJECT
public:
    RepairSettingWidget(SettingPage *page, const std::shared_ptr<RepairEngine> &engine,
                        QWidget *parent);
    ~RepairSettingWidget() override;

public slots:
    bool saveChanges() override;
    void onEngineInitOver();

private:
    std::shared_ptr<RepairEngine> m_engine;
    Ui::RepairSettingWidget *ui;
    SettingPage *m_page;
    bool m_filled = false;

};
