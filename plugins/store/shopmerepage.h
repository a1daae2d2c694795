#pragma once

#include "shell/abstractextentionpage.h"

class ShopmereWidget;

// The online store: the last main tab. Its button and widget are handed to the host and never
// deleted by the page.
class ShopmerePage : public AbstractExtentionPage
{
    Q_OBJECT
public:
    explicit ShopmerePage(QObject *parent = nullptr);

    // Starts loading the catalogue (once it is loaded, or while a request runs, nothing happens).
    void enterPage() override;
    TabButton *buttonObj() const override;
    QWidget *widgetObj() const override;
    EM_PAGE_TYPE getPageType() override;
    bool isPageValid() override;
    QString btnNormalTooltips() override;
    QString btnDisableTooltips() override;

private:
    TabButton *m_button;
    ShopmereWidget *m_widget;
};
