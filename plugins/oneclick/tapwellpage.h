#pragma once

#include "shell/abstractextentionpage.h"

class TabButton;
class TapwellWidget;

// The one-click page: the first main tab. It repairs the three browser pages one after another
// and refuses to be left, or to let the program exit, while it does.
class TapwellPage : public AbstractExtentionPage
{
    Q_OBJECT
public:
    explicit TapwellPage(QObject *parent = nullptr);
    ~TapwellPage() override;

    bool checkToExit() override;
    bool checkToLeave() override;
    TabButton *buttonObj() const override;
    QWidget *widgetObj() const override;
    EM_PAGE_TYPE getPageType() override;

private:
    // False, after a notice box, while a one-click repair runs.
    bool refuseWhileRepairing();

    // Neither is deleted here: the UI shell reparents both and keeps them for the process.
    TabButton *m_button;
    TapwellWidget *m_widget;
};
