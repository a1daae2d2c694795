#include "plugins/oneclick/tapwellwidget.h"

#include "plugins/oneclick/dnsstartstate.h"
#include "plugins/oneclick/tapwellscanwidget.h"
#include "ui_tapwellwidget.h"

#include "controls/stylesheetprovider.h"
#include "framework/latesttextrelay.h"
#include "framework/mainpage.h"
#include "framework/repairengine.h"
#include "framework/repairingreply.h"
#include "framework/repairresult.h"
#include "platform/machinefiles.h"
#include "platform/tasks.h"
#include "shell/fwuimanager.h"
#include "shell/mainsetting.h"
#include "shell/makerserver.h"
#include "shell/startupmarks.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFileIconProvider>
#include <QListView>
#include <QLocale>
#include <QPalette>
#include <QPixmap>
#include <QStyleOptionButton>
#include <QUrl>

namespace {

struct DnsPreset
{
    int id;
    const char *text;
    const char *primary;
    const char *secondary;
};

// Id 0 puts back the state the machine had when the page was built.
const DnsPreset kDnsPresets[] = {
    {0, QT_TRANSLATE_NOOP("TapwellWidget", "Default DNS Setting"), "", ""},
    {1, QT_TRANSLATE_NOOP("TapwellWidget", "Google DNS"), "8.8.8.8", "8.8.4.4"},
    {2, QT_TRANSLATE_NOOP("TapwellWidget", "OpenDNS"), "208.67.222.222", "208.67.220.220"},
    {3, QT_TRANSLATE_NOOP("TapwellWidget", "OpenDNS Family"), "208.67.222.123", "208.67.220.123"},
    {4, QT_TRANSLATE_NOOP("TapwellWidget", "Norton DNS"), "198.153.192.1", "198.153.194.1"},
    {5, QT_TRANSLATE_NOOP("TapwellWidget", "Comodo Secure"), "156.154.70.22", "156.154.71.22"},
    {6, QT_TRANSLATE_NOOP("TapwellWidget", "Scrublt DNS"), "67.138.54.100", "207.225.209.66"},
    {7, QT_TRANSLATE_NOOP("TapwellWidget", "DNS Advantage"), "156.154.70.1", "156.154.71.1"},
};

const int kDnsPresetCount = int(sizeof(kDnsPresets) / sizeof(kDnsPresets[0]));

const char kLastRepairFormat[] = "AP hh:mm:ss,MMM dd,yyyy";

// The desktop's icon for a browser's executable (a Windows path), by what the entry is. The file
// itself is never opened: a name on the machine may be a link, a FIFO or a device.
QIcon executableIcon(const QString &windowsPath)
{
    const QFileIconProvider provider;
    return provider.icon(platform::machineEntry(windowsPath).isFolder() ? QFileIconProvider::Folder
                                                                        : QFileIconProvider::File);
}

// Lists the installed browsers in the chooser and answers the index to select: the last record
// that is the current default. When none is, the first record becomes the default at once (XP
// and 7 only; Windows 8 has no silent way) and index 0 is selected.
template <class Record, class IsDefault>
int fillBrowserList(QComboBox *combo, const QList<Record> &browsers, IsDefault isDefault,
                    bool (*makeDefault)(const Record &))
{
    int select = -1;
    for (const Record &browser : browsers) {
        combo->addItem(executableIcon(browser.strExePath), QStringLiteral("  ") + browser.strBrowserName);
        if (isDefault(browser))
            select = combo->count() - 1;
    }
    if (select < 0) {
        if (!browsers.isEmpty())
            makeDefault(browsers.first());
        select = 0;
    }
    return select;
}

} // namespace

namespace tapwell {

// What the default-browser chooser shows. Registry reads only: the task never touches widgets.
struct BrowserChoices
{
    Version_For_Browser_Set version = Version_Win7;
    Default_Browser_Info current;
    QList<ST_Reg_Browser_Info_XP> xpBrowsers;
    QList<ST_Reg_Browser_Info_Win7> browsers;

    void read()
    {
        runBrowserChoicesTaskHook();
        current = CommFunc::getCurDefaultBrowserInfo();
        version = CommFunc::winVersion();
        if (version == Version_XP)
            xpBrowsers = CommFunc::getInstalledBrowserList_XP();
        else if (version == Version_Win7)
            browsers = CommFunc::getInstalledBrowserList();
    }
};

} // namespace tapwell

TapwellWidget::TapwellWidget(AbstractExtentionPage *page, QWidget *parent)
    : QWidget(parent),
      ui(new Ui::TapwellWidget),
      m_dnsState(std::make_shared<tapwell::DnsStartState>()),
      m_dnsRead(std::make_shared<tapwell::ReadDone>()),
      m_dnsApplied(std::make_shared<tapwell::ReadDone>()),
      m_browserChoices(std::make_shared<tapwell::BrowserChoices>()),
      m_browserChoicesReady(std::make_shared<tapwell::ReadDone>())
{
    // Started first: the plug-ins loaded after this one and the shell's page setup run on the
    // GUI thread meanwhile, so the chooser usually finds the reads done when the pages are
    // ready. The GUI thread never waits for them: each read's end arrives as a queued signal.
    std::shared_ptr<tapwell::BrowserChoices> choices = m_browserChoices;
    std::shared_ptr<tapwell::ReadDone> choicesReady = m_browserChoicesReady;
    connect(choicesReady.get(), &tapwell::ReadDone::done, this, &TapwellWidget::browserChoicesRead,
            Qt::QueuedConnection);
    platform::Task::run([choices] { choices->read(); }).then([choicesReady](platform::TaskStatus) {
        emit choicesReady->done();
    });

    Q_UNUSED(page);
    ui->setupUi(this);
    // Shown only while a restore of the start DNS state has failed.
    ui->label_dns_state->hide();

    // The shell emits this on the GUI thread once it has loaded every plug-in.
    connect(FWUiManager::instance(), &FWUiManager::pagesInitOk, this,
            &TapwellWidget::onPagesInitOk, Qt::DirectConnection);

    onBtnFinishClicked();

    // Read once, before the user can change anything: "Default DNS Setting" always restores the
    // state from program start. The task shares the state, so it may outlive this widget.
    std::shared_ptr<tapwell::DnsStartState> state = m_dnsState;
    std::shared_ptr<tapwell::ReadDone> dnsRead = m_dnsRead;
    connect(dnsRead.get(), &tapwell::ReadDone::done, this, &TapwellWidget::dnsStateArrived,
            Qt::QueuedConnection);
    connect(m_dnsApplied.get(), &tapwell::ReadDone::done, this, &TapwellWidget::dnsChoiceApplied,
            Qt::QueuedConnection);
    startupmarks::initBegun();
    platform::Task::run([state] {
        tapwell::readDnsStartState(*state);
        startupmarks::initOver();
    }).then([dnsRead](platform::TaskStatus) { emit dnsRead->done(); });
}

TapwellWidget::~TapwellWidget()
{
    delete ui;
}

bool TapwellWidget::dnsStateRead() const
{
    return m_dnsState->isRead();
}

// ---- page lookup and views -----------------------------------------------------------------

void TapwellWidget::onPagesInitOk()
{
    if (m_pagesFound)
        return;
    for (int i = 0; i < 3; ++i) {
        m_pages[i] = qobject_cast<MainPage *>(
            FWUiManager::instance()->getMainPage(static_cast<EM_PAGE_TYPE>(EM_PAGE_IE - i)));
    }
    m_pagesFound = true;

    fillStartView();
    fillScanView();
    fillFinishView();
    emit initOver();
}

QString TapwellWidget::lastRepairText() const
{
    const QDateTime last = MainSetting::lastScanDateTime();
    if (!last.isValid())
        return QString();
    // English names and AM/PM, as the rest of the interface.
    return tr("Last Repair Time:%1").arg(QLocale::c().toString(last, QLatin1String(kLastRepairFormat)));
}

void TapwellWidget::fillStartView()
{
    connect(ui->btn_repair, SIGNAL(clicked()), this, SLOT(onBtnRepairClicked()));

    ui->label_normal_title->setText(tr("Fixwright Tool can repair your browser problems."));
    const QDateTime last = MainSetting::lastScanDateTime();
    if (last.isValid()) {
        const qint64 days = last.daysTo(QDateTime::currentDateTime());
        if (days > 6) {
            ui->label_normal_title->setText(
                tr("Attention! <font style=\"font-weight:bold;font-size:28px;\" color=#ee8c00>%1</font> days without checking your browsers!")
                    .arg(days));
        }
    }
    ui->label_normal_last_repair->setText(lastRepairText());

    fillDefaultBrowserChooser();
    fillDnsChooser();
}

void TapwellWidget::fillTiles(TapwellScanWidget *ie, TapwellScanWidget *chrome,
                              TapwellScanWidget *firefox)
{
    struct TileInfo
    {
        TapwellScanWidget *tile;
        QString name;
        const char *icon;
        const char *disabledIcon;
    };
    const TileInfo tiles[3] = {
        {ie, tr("Internet Explorer"), ":/Tapwell/Resources/icon_IE_100x100.png",
         ":/Tapwell/Resources/icon_IE_100x100_D.png"},
        {chrome, tr("Google Chrome"), ":/Tapwell/Resources/icon_Google_100x100.png",
         ":/Tapwell/Resources/icon_Google_100x100_D.png"},
        {firefox, tr("Mozilla Firefox"), ":/Tapwell/Resources/icon_FireFox_100x100.png",
         ":/Tapwell/Resources/icon_FireFox_100x100_D.png"},
    };
    for (int i = 0; i < 3; ++i) {
        TapwellScanWidget *tile = tiles[i].tile;
        tile->setBrowserName(tiles[i].name);
        tile->setIconPath(QLatin1String(tiles[i].icon));
        tile->setDisabledIconPath(QLatin1String(tiles[i].disabledIcon));
        if (pageValid(i))
            tile->showIdle();
        else
            tile->showNotInstalled();
    }
}

void TapwellWidget::fillScanView()
{
    fillTiles(ui->widget_IE, ui->widget_Chrome, ui->widget_Firefox);
    connect(ui->btn_cancle_scan, SIGNAL(clicked()), this, SLOT(onBtnCancelClicked()));
    ui->btn_cancle_scan->setStyleSheet(StyleSheetProvider::btnGrayStyleSheet());
}

void TapwellWidget::fillFinishView()
{
    fillTiles(ui->widget_IE_, ui->widget_Chrome_, ui->widget_Firefox_);
    connect(ui->label_finish_desc, SIGNAL(linkActivated(const QString &)), this,
            SLOT(onHyperlinkClicked(const QString &)));
    connect(ui->btn_finished, SIGNAL(clicked()), this, SLOT(onBtnFinishClicked()));
    connect(ui->widget_IE_, SIGNAL(clicked()), this, SLOT(onWidgetIEClicked()));
    connect(ui->widget_Firefox_, SIGNAL(clicked()), this, SLOT(onWidgetFirefoxClicked()));
    connect(ui->widget_Chrome_, SIGNAL(clicked()), this, SLOT(onWidgetChromeClicked()));
    ui->btn_finished->setStyleSheet(StyleSheetProvider::btnGrayStyleSheet());
}

void TapwellWidget::onBtnFinishClicked()
{
    ui->label_normal_title->setText(tr("Fixwright Tool can repair your browser's problem."));
    ui->label_normal_last_repair->setText(lastRepairText());
    ui->stackedWidget->setCurrentWidget(ui->page_normal);
}

void TapwellWidget::onHyperlinkClicked(const QString &url)
{
    Q_UNUSED(url);
    QDesktopServices::openUrl(
        QUrl(makerServerUrl() + QLatin1String("/api/Fixwright/goaction.php?action=moreproduct"),
             QUrl::TolerantMode));
}

// ---- default browser -------------------------------------------------------------------------

void TapwellWidget::browserChoicesRead()
{
    m_browserChoicesRead = true;
    if (m_browserChooserWanted)
        fillDefaultBrowserChooser();
}

void TapwellWidget::fillDefaultBrowserChooser()
{
    // Filled once the pages are known and the read is over, whichever comes last.
    m_browserChooserWanted = true;
    if (!m_browserChoicesRead || m_browserChooserFilled)
        return;
    m_browserChooserFilled = true;
    MyComboBox *combo = ui->comboBox_default_browser;
    combo->setView(new QListView(combo));
    combo->setIconSize(QSize(24, 23));
    ui->stackedWidget_Sel_Browser->setCurrentWidget(ui->page_combobox);

    const Default_Browser_Info &current = m_browserChoices->current;
    int select = -1;

    switch (m_browserChoices->version) {
    case Version_XP:
        select = fillBrowserList(
            combo, m_browserChoices->xpBrowsers,
            [&current](const ST_Reg_Browser_Info_XP &b) {
                return b.strExePath.compare(current.strExePath, Qt::CaseInsensitive) == 0;
            },
            &CommFunc::setDefaultBrowser_XP);
        break;
    case Version_Win7:
        select = fillBrowserList(
            combo, m_browserChoices->browsers,
            [&current](const ST_Reg_Browser_Info_Win7 &b) {
                return b.strProgId.compare(current.strProgId, Qt::CaseInsensitive) == 0;
            },
            &CommFunc::setDefaultBrowser_Win7);
        break;
    case Version_Win8:
        // A program cannot set the default silently here: the system's own chooser does it.
        ui->stackedWidget_Sel_Browser->setCurrentWidget(ui->page_win8);
        refreshWin8Button();
        connect(ui->pushBtn_setBrowser, &QPushButton::clicked, this, [this] {
            if (CommFunc::LaunchSelectDefaultProtocolHandlerDialog())
                refreshWin8Button();
        });
        select = 0;
        break;
    }

    // Connected only after the initial selection, so that it applies nothing.
    combo->setCurrentIndex(select);
    connect(combo, SIGNAL(currentIndexChanged(int)), this, SLOT(defaultBrowserChanged(int)));
}

void TapwellWidget::refreshWin8Button()
{
    const Default_Browser_Info current = CommFunc::getCurDefaultBrowserInfo();
    QPushButton *button = ui->pushBtn_setBrowser;
    QString text;
    if (!current.strBrowserName.isEmpty()) {
        button->setIcon(executableIcon(current.strExePath));
        text = QStringLiteral("  ") + current.strBrowserName;
    } else {
        button->setIcon(QIcon());
        text = tr("No Default Browser");
    }
    // The text stops before the arrow of the button's picture (its right padding): elided,
    // whole in the tooltip.
    button->ensurePolished();
    QStyleOptionButton option;
    option.initFrom(button);
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    int room = contents.width() - 4;
    if (!button->icon().isNull())
        room -= button->iconSize().width();
    // Leading spaces that set the name off from the icon go first, then the end of the name.
    QString fitted = text;
    if (button->fontMetrics().horizontalAdvance(fitted) > room)
        fitted = fitted.trimmed();
    const QString shown = button->fontMetrics().elidedText(fitted, Qt::ElideRight, qMax(0, room));
    button->setText(shown);
    button->setToolTip(shown == fitted ? QString() : text.trimmed());
}

void TapwellWidget::defaultBrowserChanged(int index)
{
    // The result is not shown; the combo box keeps the user's choice. Connected only after the
    // chooser was filled, so the read is over.
    const tapwell::BrowserChoices &choices = *m_browserChoices;
    switch (CommFunc::winVersion()) {
    case Version_XP:
        if (index >= 0 && index < choices.xpBrowsers.size())
            CommFunc::setDefaultBrowser_XP(choices.xpBrowsers.at(index));
        break;
    case Version_Win7:
        if (index >= 0 && index < choices.browsers.size())
            CommFunc::setDefaultBrowser_Win7(choices.browsers.at(index));
        break;
    case Version_Win8:
        break;
    }
}

// ---- DNS -------------------------------------------------------------------------------------

void TapwellWidget::fillDnsChooser()
{
    MyComboBox *combo = ui->comboBox_default_dns;
    combo->setView(new QListView(combo));
    for (const DnsPreset &preset : kDnsPresets)
        combo->addItem(QIcon(), tr(preset.text), preset.id);
    // The first entry stays current; nothing is applied now.
    connect(combo, SIGNAL(currentIndexChanged(int)), this, SLOT(dnsChanged(int)));
}

void TapwellWidget::dnsChanged(int index)
{
    bool ok = false;
    const int id = ui->comboBox_default_dns->itemData(index).toInt(&ok);
    if (!ok || id < 0 || id >= kDnsPresetCount)
        return;
    // The state read at start may still be on its way (the adapters are slow to ask), or an
    // earlier choice is still being applied: the choice waits for them, the window does not.
    // Presets wait too: one applied before the task has read the servers would be read back as
    // the state to restore, and the machine's own servers would be lost. Only the last choice
    // made meanwhile is applied.
    if (!m_dnsState->isRead() || m_dnsApply) {
        m_pendingDnsChoice = id;
        return;
    }
    m_pendingDnsChoice = -1;
    applyDnsChoice(id);
}

void TapwellWidget::dnsStateArrived()
{
    // The state's flag is set before this report is delivered, so a choice made in between
    // may already be applying: the one waiting then follows when that apply ends. Two applies
    // at once would race on the adapters, and the first to end would clear the other's mark.
    if (m_dnsApply)
        return;
    const int id = m_pendingDnsChoice;
    m_pendingDnsChoice = -1;
    if (id >= 0)
        applyDnsChoice(id);
}

void TapwellWidget::applyDnsChoice(int id)
{
    // Asking every adapter takes long on a machine with many: the change runs on a worker, as
    // the read at start does, and its end comes back queued. It changes the machine, so it
    // finishes before the program exits.
    auto apply = std::make_shared<tapwell::DnsApply>();
    apply->id = id;
    apply->primary = QLatin1String(kDnsPresets[id].primary);
    apply->secondary = QLatin1String(kDnsPresets[id].secondary);
    m_dnsApply = apply;
    std::shared_ptr<tapwell::DnsStartState> state = m_dnsState;
    std::shared_ptr<tapwell::ReadDone> applied = m_dnsApplied;
    platform::Task::run([state, apply] { tapwell::applyDnsChoice(*state, *apply); })
        .then([applied](platform::TaskStatus) { emit applied->done(); });
}

namespace {

// Names for the notice: the first few, then how many more.
QString adapterNames(const QStringList &names)
{
    const int shown = 3;
    QString text = names.mid(0, shown).join(QStringLiteral(", "));
    if (names.size() > shown)
        text = TapwellWidget::tr("%1 and %n more", nullptr, names.size() - shown).arg(text);
    return text;
}

} // namespace

void TapwellWidget::dnsChoiceApplied()
{
    const std::shared_ptr<tapwell::DnsApply> apply = std::move(m_dnsApply);
    m_dnsApply.reset();
    if (!apply)
        return;
    QString notice;
    if (apply->id > 0) {
        // A notice about an earlier restore no longer applies; one about adapters left out does.
        if (!apply->allKnown)
            notice = tr("An unreadable adapter's DNS was left as it is.");
    } else if (apply->restored.isEmpty()) {
        notice = apply->notRestored.isEmpty()
                     ? tr("The DNS setting could not be restored.")
                     : tr("The DNS setting could not be restored on %1.").arg(adapterNames(apply->notRestored));
    } else if (!apply->notRestored.isEmpty()) {
        notice = tr("DNS not restored on %1; restored on %2.")
                     .arg(adapterNames(apply->notRestored), adapterNames(apply->restored));
    }
    // Elided to the label, whole in its tooltip.
    QLabel *label = ui->label_dns_state;
    label->setText(label->fontMetrics().elidedText(notice, Qt::ElideRight, label->width()));
    label->setToolTip(notice);
    label->setVisible(!notice.isEmpty());

    if (m_pendingDnsChoice >= 0) {
        const int id = m_pendingDnsChoice;
        m_pendingDnsChoice = -1;
        applyDnsChoice(id);
    }
}

// ---- the repair sequence ---------------------------------------------------------------------

bool TapwellWidget::pageValid(int type) const
{
    // A missing browser plug-in counts as a browser that is not installed.
    return type >= 0 && type < 3 && m_pages[type] && m_pages[type]->isPageValid();
}

TapwellScanWidget *TapwellWidget::scanTile(int type) const
{
    TapwellScanWidget *const tiles[3] = {ui->widget_IE, ui->widget_Chrome, ui->widget_Firefox};
    return tiles[type];
}

TapwellScanWidget *TapwellWidget::finishTile(int type) const
{
    TapwellScanWidget *const tiles[3] = {ui->widget_IE_, ui->widget_Chrome_, ui->widget_Firefox_};
    return tiles[type];
}

void TapwellWidget::onBtnRepairClicked()
{
    if (m_repairing)
        return;
    MainSetting::setLastScanDateTime(QDateTime::currentDateTime());

    for (int i = 0; i < 3; ++i) {
        if (!pageValid(i))
            continue;
        scanTile(i)->setRepairState(
            tr("<font  style=\"font-weight:bold;font-size:16px;\" color=#f08c00>%1</font> items to be repaired")
                .arg(m_pages[i]->selectedCount()));
        // One update per page: an earlier press left its own, which would only repeat it.
        disconnect(m_countUpdates[i]);
        m_countUpdates[i] = connect(
            m_pages[i], &MainPage::selectedCountChanged, this,
            [this, i](int count) {
                scanTile(i)->setRepairState(
                    tr("<font  style=\"font-weight:bold;font-size:16px;\" color=#f08c00>%1</font> items to be repaired")
                        .arg(count));
            },
            Qt::DirectConnection);
    }

    m_repairing = true;
    FWUiManager::instance()->diableFrameBtns(true);

    m_cancel = false;
    for (std::shared_ptr<ReplyResult> &kept : m_results)
        kept.reset();
    for (bool &running : m_browserRunning)
        running = false;

    ui->stackedWidget->setCurrentWidget(ui->page_scan);
    ui->label_cur_repair_browser->setText(tr("Repair IE:"));
    repairBrowser(Browser_IE);
}

void TapwellWidget::repairIE()
{
    ui->label_cur_repair_browser->setText(tr("Repair IE:"));
    repairBrowser(Browser_IE);
}

void TapwellWidget::repairChrome()
{
    ui->label_cur_repair_browser->setText(tr("Repair Chrome:"));
    repairBrowser(Browser_Chrome);
}

void TapwellWidget::repairFirefox()
{
    ui->label_cur_repair_browser->setText(tr("Repair Firefox:"));
    repairBrowser(Browser_Firefox);
}

void TapwellWidget::repairBrowser(Browser_Type emBrowserType)
{
    const int type = emBrowserType;
    if (type < Browser_IE || type > Browser_Firefox)
        return;
    if (m_cancel) {
        stepEnd(type, true);
        return;
    }
    if (!pageValid(type)) {
        // Not installed: skipped without a message.
        stepEnd(type, false);
        return;
    }

    MainPage *page = m_pages[type];
    scanTile(type)->showScanning();
    scanTile(type)->setRepairState(
        tr("<font style=\"font-weight:bold;font-size:16px;\" color=#f08c00>%1</font> items to be repaired")
            .arg(page->selectedCount()));

    const std::shared_ptr<RepairEngine> &engine = page->engine();
    if (!engine || engine->initOver()) {
        startRepair(type);
        return;
    }
    // The engine is still initialising: start when it reports that it is over.
    disconnect(m_engineWait);
    m_engineWaitType = type;
    m_engineWait = connect(
        engine.get(), &RepairEngine::asycInitOver, this,
        [this, type] {
            TapwellWidget *self = this;
            const int waiting = type;
            disconnect(self->m_engineWait);
            self->m_engineWaitType = -1;
            self->startRepair(waiting);
        },
        Qt::DirectConnection);
}

void TapwellWidget::startRepair(int type)
{
    m_currentReply = m_pages[type]->doRepair();
    const std::shared_ptr<RepairingReply> reply = m_currentReply;
    if (reply) {
        // The run waits at each item's title until it is shown (blocking-queued); texts within
        // an item (one per copied file in a profile move) go through a relay that never makes
        // it wait. Its end comes from a worker and reaches the step end through the event loop.
        const std::shared_ptr<LatestTextRelay> details =
            LatestTextRelay::create(this, [this](const QString &text) { repairDescChanged(text); });
        connect(reply.get(), &RepairingReply::itemDetail, this,
                [details](const QString &text) { details->post(text); }, Qt::DirectConnection);
        connect(
            reply.get(), &RepairingReply::itemBegin, this,
            [this](RepairItemSharedPtr item) {
                if (item)
                    ui->label_repair_desc->setText(item->description());
            },
            Qt::BlockingQueuedConnection);
        connect(reply.get(), &RepairingReply::end, this,
                [this, type](bool isCanceled) { stepEnd(type, isCanceled); });
        connect(this, SIGNAL(cancleRepair()), reply.get(), SLOT(cancelWork()));
    }
    // A refused reply never runs, so it never ends by itself.
    if (!reply || reply->status() != 0)
        stepEnd(type, false);
}

void TapwellWidget::repairDescChanged(const QString &str)
{
    ui->label_repair_desc->setText(str);
}

void TapwellWidget::stepEnd(int type, bool isCanceled)
{
    if (isCanceled) {
        // The browser that was stopped and those still to come; a browser that is not
        // installed keeps its not-installed tiles.
        for (int i = type; i < 3; ++i) {
            if (!pageValid(i))
                continue;
            scanTile(i)->showCancelled();
            finishTile(i)->showCancelled();
        }
        // What the stopped browser did before it stopped still counts in the headline.
        std::shared_ptr<ReplyResult> stopped;
        if (m_currentReply && m_currentReply->status() == REPLY_FINISHED)
            stopped = m_currentReply->results();
        m_currentReply.reset();
        showFinish(true, stopped);
        return;
    }

    if (pageValid(type)) {
        MainPage *page = m_pages[type];
        TapwellScanWidget *scan = scanTile(type);
        TapwellScanWidget *finish = finishTile(type);
        if (m_currentReply && m_currentReply->status() == REPLY_BROWSER_RUNNING) {
            m_browserRunning[type] = true;
            scan->setRepairState(tr("Browser is running"));
            finish->setRepairState(tr("Browser is running"));
            // Nothing of this run to open: the tile must not keep the last run's done state,
            // nor the hand of a hover from then.
            finish->showIdle();
            finish->setCursor(Qt::ArrowCursor);
        } else if (page->selectedCount() != 0) {
            const std::shared_ptr<ReplyResult> results =
                m_currentReply ? m_currentReply->results() : std::make_shared<ReplyResult>();
            scan->setRepairState(
                tr("<font style=\"font-weight:bold;font-size:16px;\" color=#00c805>%1</font> items repaired")
                    .arg(results->repaired));
            finish->setRepairState(
                tr("<font style=\"font-weight:bold;font-size:16px;text-decoration:underline;\" color=#00c805>%1</font> items repaired")
                    .arg(results->repaired));
            finish->showDone();
            m_results[type] = results;
        } else {
            scan->setRepairState(tr("No Item Selected!"));
            finish->setRepairState(tr("No Item Selected!"));
            finish->showIdle();
        }
        scan->showIdle();
    }
    m_currentReply.reset();

    switch (type) {
    case Browser_IE:
        repairChrome();
        break;
    case Browser_Chrome:
        repairFirefox();
        break;
    default:
        showFinish();
        break;
    }
}

void TapwellWidget::showFinish(bool cancelled, const std::shared_ptr<ReplyResult> &stopped)
{
    m_repairing = false;
    FWUiManager::instance()->diableFrameBtns(false);
    showFinishHeadline(cancelled, stopped);
    ui->stackedWidget->setCurrentWidget(ui->page_finish);
}

void TapwellWidget::showFinishHeadline(bool cancelled, const std::shared_ptr<ReplyResult> &stopped)
{
    // The form's headline is the one for a run in which everything was repaired; any other
    // outcome says what happened instead.
    if (m_finishTitle.isNull()) {
        m_finishTitle = ui->label_8->text();
        m_finishTitlePalette = ui->label_8->palette();
        m_finishDescription = ui->label_finish_desc->text();
    }
    int repaired = 0;
    int failed = 0;
    int skipped = 0;
    bool anyResult = false;
    for (const std::shared_ptr<ReplyResult> &r : {m_results[0], m_results[1], m_results[2], stopped}) {
        if (!r)
            continue;
        repaired += r->repaired;
        failed += r->failed;
        skipped += r->skipped;
        anyResult = anyResult || r != stopped;
    }
    QStringList running;
    const QString names[3] = {tr("Internet Explorer"), tr("Chrome"), tr("Firefox")};
    bool anyInstalled = false;
    for (int i = 0; i < 3; ++i) {
        anyInstalled = anyInstalled || pageValid(i);
        if (m_browserRunning[i])
            running << names[i];
    }

    QString title;
    QString description;
    const bool allRepaired = !cancelled && repaired > 0 && failed == 0 && running.isEmpty();
    if (allRepaired) {
        title = m_finishTitle;
        description = m_finishDescription;
    } else if (cancelled || failed > 0 || !running.isEmpty()) {
        if (cancelled)
            title = tr("Repair Cancled");
        else if (repaired == 0)
            title = tr("Opps! Nothing Repaired.");
        else
            title = tr("Not everything was repaired!");
        QStringList parts;
        parts << tr("Repaired %1, failed %2, Skipped %3.").arg(repaired).arg(failed).arg(skipped);
        if (!running.isEmpty())
            parts << tr("Not repaired while running: %1.").arg(running.join(QStringLiteral(", ")));
        if (anyResult)
            parts << tr("Click a browser to see its results.");
        description = parts.join(QLatin1Char(' ')).toHtmlEscaped();
    } else {
        title = anyInstalled ? tr("No Item Selected!") : tr("No browser to repair!");
    }

    ui->label_8->setText(title);
    QPalette palette = m_finishTitlePalette;
    if (!allRepaired) {
        const QColor colour = description.isEmpty() ? QColor(52, 58, 62) : QColor(0xff, 0x96, 0x00);
        palette.setColor(QPalette::Active, QPalette::WindowText, colour);
        palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    }
    ui->label_8->setPalette(palette);
    ui->label_7->setPixmap(QPixmap(allRepaired ? QStringLiteral(":/Tapwell/Resources/bg_v_64x64.png")
                                               : QStringLiteral(":/Corvel/Resources/icon_note_64x64.png")));
    ui->label_finish_desc->setText(description);
}

void TapwellWidget::onBtnCancelClicked()
{
    m_cancel = true;
    emit cancleRepair();
    // A browser still waiting for its engine has no reply to stop: an engine that never ends
    // its initialisation would keep the run, and the window, waiting for good. Stop the wait
    // and end the run as cancelled from that browser on.
    if (m_engineWaitType >= 0 && !m_currentReply) {
        const int waiting = m_engineWaitType;
        disconnect(m_engineWait);
        m_engineWaitType = -1;
        stepEnd(waiting, true);
    }
}

void TapwellWidget::showResultOf(int type)
{
    if (m_results[type] && m_pages[type])
        m_pages[type]->showResult(m_results[type]);
}

void TapwellWidget::onWidgetIEClicked()
{
    showResultOf(Browser_IE);
}

void TapwellWidget::onWidgetChromeClicked()
{
    showResultOf(Browser_Chrome);
}

void TapwellWidget::onWidgetFirefoxClicked()
{
    showResultOf(Browser_Firefox);
}
