/*
 * Test pages count how often the host enters them and asks them to leave or exit, and answer with
 * flags a test can set. Each page adds itself to a process-wide list when made, and a global
 * counter tallies destructions. TestSetPage's doSet() signals one semaphore on entry and can wait
 * on a second, so a test can hold a save on its worker thread. makeHostWindow builds the window
 * whose two named areas the host fills.
 */
#include "testpage.h"

#include "controls/tabbutton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
// Counts destructor runs across all TestPage objects; read through destroyedCount().
int g_destroyed = 0;
}

TestPage::TestPage(const QString &id, int type, bool withButton, bool withWidget, bool valid)
    : AbstractExtentionPage(nullptr)
    , m_type(type)
    , m_valid(valid)
{
    setObjectName(id);
    if (withButton)
        m_button = new TabButton(QString(), QString(), QString(), nullptr);
    if (withWidget) {
        m_widget = new QWidget;
        m_widget->setObjectName(id);
    }
    created().append(this);
}

TestPage::~TestPage()
{
    ++g_destroyed;
}

bool TestPage::checkToExit()
{
    ++exitAsked;
    return allowExit;
}

bool TestPage::checkToLeave()
{
    ++leaveAsked;
    return allowLeave;
}

void TestPage::enterPage()
{
    ++enterCount;
}

TabButton *TestPage::buttonObj() const
{
    return m_button;
}

QWidget *TestPage::widgetObj() const
{
    return m_widget;
}

EM_PAGE_TYPE TestPage::getPageType()
{
    return static_cast<EM_PAGE_TYPE>(m_type);
}

bool TestPage::isPageValid()
{
    return m_valid;
}

QString TestPage::btnNormalTooltips()
{
    return QStringLiteral("tip ") + objectName();
}

QList<TestPage *> &TestPage::created()
{
    static QList<TestPage *> pages;
    return pages;
}

int TestPage::destroyedCount()
{
    return g_destroyed;
}

bool TestSetPage::doSet()
{
    doSetThread = QThread::currentThread();
    ++doSetCount;
    // Released before any blocking, so a test waiting on `entered` knows doSet() has started even
    // when it then waits on `gate`.
    entered.release();
    if (blockInDoSet)
        gate.acquire();
    // An empty refusal means success; any text makes doSet() report failure, with that text as the
    // reason.
    return refusal.isEmpty();
}

QString TestSetPage::doSetRefusal()
{
    return refusal;
}

QWidget *makeHostWindow()
{
    auto *window = new QWidget;
    window->setObjectName(QStringLiteral("FixwrightClass"));
    window->resize(840, 500);
    auto *layout = new QHBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *left = new QWidget(window);
    left->setObjectName(QStringLiteral("BtnContainer_Top"));
    left->setFixedWidth(90);
    auto *right = new QWidget(window);
    right->setObjectName(QStringLiteral("RContainer_Bottom"));
    layout->addWidget(left);
    layout->addWidget(right);
    return window;
}
