/*
 * Implements the settings-dialog page and its scrollable panel. The page builds its
 * RepairSettingWidget at construction and answers the dialog's queries from values fixed in the
 * constructor. doSet() runs the engine's settings repair; when the engine refuses, it records a
 * message under a mutex for doSetRefusal() to return. The widget fills its scroll area exactly
 * once, either immediately or when the engine signals that initialisation is over. The plug-in's
 * extra panel goes first, followed by the panel of each item that has settings.
 */
#include "framework/settingpage.h"

#include "framework/flowlayout.h"
#include "framework/repairengine.h"
#include "shell/languagetranslator.h"
#include "ui_repairsettingwidget.h"

SettingPage::SettingPage(const std::shared_ptr<RepairEngine> &engine, EM_PAGE_TYPE pageType,
                         TabButton *button, bool valid, std::function<QWidget *()> baseSetsWidget,
                         QObject *parent)
    : AbstractExtentionPage(parent)
    , m_button(button)
    , m_widget(nullptr)
    , m_engine(engine)
    , m_pageType(pageType)
    , m_valid(valid)
    , m_baseSetsWidget(std::move(baseSetsWidget))
{
    // The widget is created without a parent widget and handed out through widgetObj().
    m_widget = new RepairSettingWidget(this, engine, nullptr);
}

SettingPage::~SettingPage() = default;

TabButton *SettingPage::buttonObj() const
{
    return m_button;
}

QWidget *SettingPage::widgetObj() const
{
    return m_widget;
}

EM_PAGE_TYPE SettingPage::getPageType()
{
    return m_pageType;
}

bool SettingPage::isPageValid()
{
    return m_valid;
}

QWidget *SettingPage::BaseSetsWidget()
{
    // The factory runs on every call, so each call may produce a new panel; the widget calls it
    // only once because of m_filled.
    return m_baseSetsWidget ? m_baseSetsWidget() : nullptr;
}

bool SettingPage::doSet()
{
    {
        std::lock_guard<std::mutex> lock(m_refusalLock);
        // Cleared before the early returns, so an old message is never reported after a later call
        // that succeeds or fails for another reason.
        m_refusal.clear();
    }
    if (!m_engine || !m_valid)
        return false;
    if (m_engine->doSet())
        return true;
    // An initialised engine refuses only while its browser must be closed first.
    if (m_engine->initOver()) {
        QString text;
        {
            // On the settings-save task: translated under the language lock.
            std::lock_guard<std::recursive_mutex> language(LanguageTranslator::instance()->mutex());
            QString browser = m_engine->getVariant(RepairEngine::VARIANT_BROWSER_NAME).toString();
            // When the engine gives no browser name, the executable name is used instead; when
            // both are empty, the generic text is used.
            if (browser.isEmpty())
                browser = m_engine->getVariant(RepairEngine::VARIANT_EXE_NAME).toString();
            text = browser.isEmpty() ? tr("Please close the browser and apply the settings again.")
                                     : tr("Please close %1 and apply the settings again.").arg(browser);
        }
        // The language lock is already released here, so it and m_refusalLock are never held
        // together.
        std::lock_guard<std::mutex> lock(m_refusalLock);
        m_refusal = text;
    }
    return false;
}

QString SettingPage::doSetRefusal()
{
    std::lock_guard<std::mutex> lock(m_refusalLock);
    return m_refusal;
}

RepairSettingWidget::RepairSettingWidget(SettingPage *page,
                                         const std::shared_ptr<RepairEngine> &engine,
                                         QWidget *parent)
    : BaseSettingWidget(parent)
    , m_engine(engine)
    , ui(new Ui::RepairSettingWidget)
    , m_page(page)
{
    ui->setupUi(this);
    if (!m_engine)
        return;
    // If initialisation finished before construction, the widget is filled now; otherwise it waits
    // for the signal. m_filled stops a second fill if both paths run.
    if (m_engine->initOver())
        onEngineInitOver();
    else
        connect(m_engine.get(), SIGNAL(asycInitOver()), this, SLOT(onEngineInitOver()));
}

RepairSettingWidget::~RepairSettingWidget()
{
    delete ui;
}

bool RepairSettingWidget::saveChanges()
{
    return false;
}

void RepairSettingWidget::onEngineInitOver()
{
    if (m_filled)
        return;
    m_filled = true;
    // QMargins gives 20 on the left and 10 on the top, right and bottom.
    auto *layout = new FlowLayout(ui->scrollAreaWidgetContents, Qt::Vertical,
                                  QMargins(20, 10, 10, 10), 0, 25);
    if (m_page) {
        if (QWidget *panel = m_page->BaseSetsWidget()) {
            // Reparenting places the panel inside the scroll contents, and Qt's parent ownership
            // makes those contents its owner.
            panel->setParent(ui->scrollAreaWidgetContents);
            layout->addWidget(panel);
        }
    }
    if (!m_engine)
        return;
    for (const auto &item : m_engine->items()) {
        if (!item->hasSetting())
            continue;
        // An item with settings that returns no panel is skipped.
        if (QWidget *panel = item->itemSetsWidget(ui->scrollAreaWidgetContents))
            layout->addWidget(panel);
    }
}
