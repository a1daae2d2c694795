/*
 * Adapts a repair engine to the shell's extension-page interface. The page builds its RepairWidget
 * around the engine and forwards the engine's selected-count signal under its own name. It answers
 * counts and repair requests by asking the engine, and texts by asking the plug-in's variant
 * function. Counts read 0 until the engine has finished initialising, and a null engine makes
 * doRepair() answer a null reply. Results open as a released overlay page labelled with the
 * plug-in's browser name and small icon.
 */
#include "framework/mainpage.h"

#include "framework/overlay.h"
#include "framework/repairengine.h"
#include "framework/repairingreply.h"
#include "framework/repairresultwidget.h"
#include "framework/repairwidget.h"

MainPage::MainPage(const std::shared_ptr<RepairEngine> &engine, EM_PAGE_TYPE pageType,
                   TabButton *button, bool valid, QObject *parent)
    : AbstractExtentionPage(parent)
    , m_button(button)
    , m_widget(nullptr)
    , m_engine(engine)
    , m_pageType(pageType)
    , m_valid(valid)
{
    m_widget = new RepairWidget(this, engine, nullptr);
    if (m_engine) {
        // A string-based connection whose slot only re-emits the count, so users of the page can
        // follow selections without reaching the engine.
        connect(m_engine.get(), SIGNAL(selectedCountChanged(int)), this,
                SLOT(onEngineDataSelectedCountChanged(int)));
    }
}

MainPage::~MainPage() = default;

void MainPage::setVariantFunc(VariantFunc f)
{
    m_variantFunc = std::move(f);
}

QVariant MainPage::getVariant(MainPage::VariantIds id) const
{
    if (!m_variantFunc)
        return QVariant(QString(QLatin1String("")));
    return m_variantFunc(id);
}

std::shared_ptr<RepairingReply> MainPage::doRepair()
{
    if (!m_engine)
        return std::shared_ptr<RepairingReply>();
    return m_engine->repair();
}

int MainPage::selectedCount() const
{
    // Both checks matter: a null engine, or one still initialising, gives 0 rather than a partial
    // count.
    return m_engine && m_engine->initOver() ? m_engine->selectedCount() : 0;
}

int MainPage::totalCount() const
{
    return m_engine && m_engine->initOver() ? m_engine->totalCount() : 0;
}

void MainPage::showResult(const std::shared_ptr<ReplyResult> &results)
{
    if (!results)
        return;
    Corvel::openReleasedOverlay(new RepairResultWidget(
        results, getVariant(VARIANT_BROWSER_NAME).toString(),
        getVariant(VARIANT_SMALL_ICON).toString(), nullptr));
}

void MainPage::enterPage()
{
    m_widget->enter();
}

TabButton *MainPage::buttonObj() const
{
    return m_button;
}

QWidget *MainPage::widgetObj() const
{
    return m_widget;
}

EM_PAGE_TYPE MainPage::getPageType()
{
    return m_pageType;
}

bool MainPage::isPageValid()
{
    return m_valid;
}

QString MainPage::btnNormalTooltips()
{
    return getVariant(VARIANT_BTN_NORMAL_TIPS).toString();
}

QString MainPage::btnDisableTooltips()
{
    return getVariant(VARIANT_BTN_DISABLE_TIPS).toString();
}

void MainPage::onEngineDataSelectedCountChanged(int count)
{
    emit selectedCountChanged(count);
}
