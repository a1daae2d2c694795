#pragma once

#include "shell/abstractextentionpage.h"

#include <QVariant>

#include <functional>
#include <memory>

class RepairEngine;
class RepairingReply;
class RepairWidget;
class ReplyResult;
class TabButton;

// The main-tab page of a browser plug-in, built around its repair engine. Its widget is the
// repair page; the plug-in answers texts and pictures through the variant function.
class MainPage : public AbstractExtentionPage
{
    Q_OBJECT
public:
    enum VariantIds {
        VARIANT_SMALL_ICON = 0,         // resource path of a 24x24 picture of the browser
        VARIANT_BROWSER_NAME = 1,       // display name of the browser
        VARIANT_SETTING_PAGE = 2,       // page type of the plug-in's settings page
        VARIANT_BIG_ICON = 3,           // resource path of a 100x100 picture
        VARIANT_BIG_ICON_DISABLED = 4,  // the greyed 100x100 picture
        VARIANT_BTN_NORMAL_TIPS = 5,
        VARIANT_BTN_DISABLE_TIPS = 6
    };
    typedef std::function<QVariant(MainPage::VariantIds)> VariantFunc;

    MainPage(const std::shared_ptr<RepairEngine> &engine, EM_PAGE_TYPE pageType, TabButton *button,
             bool valid, QObject *parent);
    ~MainPage() override;

    void setVariantFunc(VariantFunc f);
    // Without a function: a QVariant holding the empty string.
    QVariant getVariant(MainPage::VariantIds id) const;

    const std::shared_ptr<RepairEngine> &engine() const { return m_engine; }
    std::shared_ptr<RepairingReply> doRepair();
    int selectedCount() const;
    int totalCount() const;
    // Opens the result list of `results` as overlay page; null does nothing.
    void showResult(const std::shared_ptr<ReplyResult> &results);

    void enterPage() override;
    TabButton *buttonObj() const override;
    QWidget *widgetObj() const override;
    EM_PAGE_TYPE getPageType() override;
    bool isPageValid() override;
    QString btnNormalTooltips() override;
    QString btnDisableTooltips() override;

signals:
    void selectedCountChanged(int count);

private slots:
    void onEngineDataSelectedCountChanged(int count);

private:
    TabButton *m_button;
    RepairWidget *m_widget;
    std::shared_ptr<RepairEngine> m_engine;
    EM_PAGE_TYPE m_pageType;
    bool m_valid;
    VariantFunc m_variantFunc;
};
