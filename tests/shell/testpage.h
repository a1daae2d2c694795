#pragma once

// Pages that the shell tests' plug-ins export. They count what the host asks of them and can be
// told to refuse leaving or exiting, to be invalid, or to block in doSet().

#include "shell/abstractextentionpage.h"
#include "shell/abstractsetbase.h"
#include "shell/fwuimanager.h"

#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <QWidget>

#include <atomic>

class TabButton;

class TestPage : public AbstractExtentionPage
{
    Q_OBJECT
public:
    // `id` is "<plug-in tag>:<page type>"; a null button or widget is made on request.
    TestPage(const QString &id, int type, bool withButton, bool withWidget, bool valid);
    ~TestPage() override;

    bool checkToExit() override;
    bool checkToLeave() override;
    void enterPage() override;
    TabButton *buttonObj() const override;
    QWidget *widgetObj() const override;
    EM_PAGE_TYPE getPageType() override;
    bool isPageValid() override;
    QString btnNormalTooltips() override;

    int enterCount = 0;
    int leaveAsked = 0;
    int exitAsked = 0;
    bool allowLeave = true;
    bool allowExit = true;

    // Every page made in this process, in creation order, and how many were destroyed.
    static QList<TestPage *> &created();
    static int destroyedCount();

private:
    int m_type;
    bool m_valid;
    TabButton *m_button = nullptr;
    QWidget *m_widget = nullptr;
};

// A settings page with an apply operation.
class TestSetPage : public TestPage, public AbstractSetBase
{
    Q_OBJECT
    Q_INTERFACES(AbstractSetBase)
public:
    using TestPage::TestPage;

    bool doSet() override;
    QString doSetRefusal() override;

    // When set, doSet() refuses and gives this as its reason (set it before a save starts).
    QString refusal;
    std::atomic<int> doSetCount{0};
    std::atomic<QThread *> doSetThread{nullptr};
    // When set, doSet() waits for one release() of `gate` before it returns.
    std::atomic<bool> blockInDoSet{false};
    QSemaphore entered;
    QSemaphore gate;
};

// The host's protected entry points, for tests and the test host program.
struct FWUiManagerTestAccess
{
    static void setMainWidget(QWidget *w) { FWUiManager::instance()->setMainWidget(w); }
    static bool checkToExit() { return FWUiManager::instance()->checkToExit(); }
};

// A stand-in for the main window: the two named areas the host fills, in an 840x500 frame.
QWidget *makeHostWindow();
