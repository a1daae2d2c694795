/*
 * Drives one browser's repair page. It waits for the engine's initialisation, then builds one row
 * per item and keeps a three-state select-all box in step with the items. It starts a run, shows a
 * progress overlay, and finally a summary box that leads to the detail overlay. A run is tracked
 * through m_reply, and while m_reply is set a second start is refused until showRepairSummary or a
 * failed start clears it. When the start is refused only because the browser is running, the
 * message offers a force quit. The force quit ends the current user's matching processes and
 * queues the start again.
 */
#include "framework/repairwidget.h"
#include "framework/logging.h"

#include "controls/qelidelabel.h"
#include "framework/flowlayout.h"
#include "framework/itemwidget.h"
#include "framework/latesttextrelay.h"
#include "framework/mainpage.h"
#include "framework/overlay.h"
#include "framework/repairengine.h"
#include "framework/repairingoverlaywidget.h"
#include "framework/repairingreply.h"
#include "framework/repairresultwidget.h"
#include "framework/selectionfile.h"
#include "platform/processes.h"
#include "shell/fwuimanager.h"
#include "shell/msgbox.h"
#include "ui_repairwidget.h"

#include <QDebug>
#include <QPixmap>

// Prefixes every log line with the function signature and a fixed tag.
#define WIDGET_DEBUG qCDebug(lcFramework).noquote() << Q_FUNC_INFO << "repairwidget:"

RepairWidget::RepairWidget(MainPage *page, const std::shared_ptr<RepairEngine> &engine,
                           QWidget *parent)
    : QWidget(parent)
    , m_engine(engine)
    , ui(new Ui::RepairWidget)
    , m_page(page)
{
    ui->setupUi(this);
    ui->labelResult->hide();
    ui->stackedWidget->setCurrentWidget(ui->pageInit);
    // The connection is queued, so a retry after a force quit starts on a later event-loop turn,
    // after the code that requested it has returned.
    connect(this, &RepairWidget::ariseRepairQuened, this, &RepairWidget::onRepairClicked,
            Qt::QueuedConnection);
    connect(ui->checkBoxSelectAll, &QCheckBox::clicked, this, &RepairWidget::onSelectAllClicked);
}

RepairWidget::~RepairWidget()
{
    // Disconnecting from a reply that is still running stops its signals from reaching this widget
    // once it is gone.
    clearReply();
    delete ui;
}

void RepairWidget::enter()
{
    // Only the first call does any work; later visits to the page reuse what was built.
    if (!m_firstEnter)
        return;
    m_firstEnter = false;
    if (!m_engine)
        return;
    // If the engine is already initialised, the list is built at once. Otherwise the init page
    // shows the big icon and waits for asycInitOver.
    if (m_engine->initOver()) {
        onEngineInitOver();
        return;
    }
    if (m_page) {
        const QString icon = m_page->getVariant(MainPage::VARIANT_BIG_ICON).toString();
        if (!icon.isEmpty())
            ui->labelIcon->setPixmap(QPixmap(icon));
    }
    connect(m_engine.get(), &RepairEngine::asycInitOver, this, &RepairWidget::onEngineInitOver);
}

void RepairWidget::onEngineInitOver()
{
    // This guard stops the list from being built twice if the signal arrives more than once or
    // after enter already built it.
    if (m_listBuilt)
        return;
    m_listBuilt = true;

    // An invalid page shows the disabled icon on its own page and builds no list.
    if (m_page && !m_page->isPageValid()) {
        const QString icon = m_page->getVariant(MainPage::VARIANT_BIG_ICON_DISABLED).toString();
        if (!icon.isEmpty())
            ui->labelIcon_2->setPixmap(QPixmap(icon));
        ui->stackedWidget->setCurrentWidget(ui->pageInvalid);
        return;
    }

    auto *layout = new FlowLayout(ui->scrollAreaWidgetContents, Qt::Vertical,
                                  QMargins(-1, -1, -1, -1), -1, -1);
    if (m_engine) {
        for (const auto &item : m_engine->items()) {
            ItemWidget *row = item->itemWidget(ui->scrollAreaWidgetContents);
            // An item with a null row is left out of both the layout and the counts.
            if (!row)
                continue;
            layout->addWidget(row);
            ++m_rowCount;
            // m_selectedRows starts from the selection at build time. After that, only the deltas
            // from selectedChanged adjust it.
            if (item->selected())
                ++m_selectedRows;
            // Only items that have a row are connected, so items without one never change the
            // counts.
            connect(item.get(), &RepairItem::selectedChanged, this,
                    &RepairWidget::onItemSelectedChanged);
        }
    }
    if (m_rowCount > 0)
        updateSelectAllState();
    else
        ui->checkBoxSelectAll->setEnabled(false);
    ui->stackedWidget->setCurrentWidget(ui->pageWorking);
}

void RepairWidget::updateSelectAllState()
{
    // For example, with 5 rows: 2 selected give partial, 0 give unchecked and 5 give checked.
    Qt::CheckState state = Qt::PartiallyChecked;
    if (m_selectedRows <= 0)
        state = Qt::Unchecked;
    else if (m_selectedRows == m_rowCount)
        state = Qt::Checked;
    if (ui->checkBoxSelectAll->checkState() != state)
        ui->checkBoxSelectAll->setCheckState(state);
}

void RepairWidget::onItemSelectedChanged(bool selected)
{
    // This relies on every selectedChanged being a real change, which setSelected ensures by not
    // emitting when the value is unchanged.
    m_selectedRows += selected ? 1 : -1;
    updateSelectAllState();
}

void RepairWidget::onSelectAllClicked(bool checked)
{
    // Clicks before initialisation finishes are ignored, because the item list is not final yet.
    if (!m_engine || !m_engine->initOver())
        return;
    // The rows and the box follow through the items' change signals; the file is not written.
    for (const auto &item : m_engine->items())
        item->setSelected(checked);
}

void RepairWidget::onSelectedDefault()
{
    // storeAll writes the file only when SelectedUseDefault returns true.
    if (!m_engine || !m_engine->SelectedUseDefault())
        return;
    SelectionFile::storeAll(m_engine->items());
}

void RepairWidget::onSettings()
{
    if (m_page) {
        // The page chooses which settings page opens; without a page, a fixed default page is
        // used.
        FWUiManager::instance()->openSettingPage(
            EM_PAGE_TYPE(m_page->getVariant(MainPage::VARIANT_SETTING_PAGE).toInt()));
    } else {
        FWUiManager::instance()->openSettingPage(EM_PAGE_IE_SET);
    }
}

void RepairWidget::onResultClicked(QString)
{
    // This needs a finished run, and a page to supply the title and the icon.
    if (!m_lastResult || !m_page)
        return;
    Corvel::openReleasedOverlay(new RepairResultWidget(
        m_lastResult, m_page->getVariant(MainPage::VARIANT_BROWSER_NAME).toString(),
        m_page->getVariant(MainPage::VARIANT_SMALL_ICON).toString(), nullptr));
}

void RepairWidget::onRepairClicked()
{
    // m_reply also acts as the busy flag: it stays set until the summary or a failed start clears
    // it.
    if (m_reply || !m_engine)
        return;   // a repair is being started or runs
    m_reply = m_engine->repair();
    // A null reply counts as not initialised, so it takes the error path as well.
    const int status = m_reply ? m_reply->status() : REPLY_NOT_INITIALIZED;
    // Any non-zero status is a set of flags, which errorString explains.
    if (status != 0) {
        MsgBox *box = MsgBox::PopMsgBox(MsgBox::MsgBoxNotify, tr("Repair Notice!"),
                                        errorString(status), false, MsgBox::tr("OK"));
        if (box) {
            // The link exists only when a running browser is the sole reason, and activating it
            // starts the force quit.
            connect(box, &MsgBox::labelDesclinkActivated, this,
                    [this](const QString &) { killBrowserAndRetry(); });
        }
        // The reply is cleared so the user can start again after dealing with the cause.
        clearReply();
        return;
    }

    // The overlay is kept in m_overlay so the progress lambdas can update its title. The return
    // value of openReleasedOverlay decides only whether the initial text is set.
    auto *overlay = new RepairingOverLayWidget(nullptr);
    m_overlay = overlay;
    if (Corvel::openReleasedOverlay(overlay))
        overlay->titleLabel()->setText(tr("Initializing..."));

    // Blocking-queued: the worker waits until the GUI thread has shown each item's title, and
    // the summary is built before the run's continuation finishes.
    RepairingReply *reply = m_reply.get();
    // end leads to showRepairSummary, which also clears m_reply so a new run can start.
    connect(reply, &RepairingReply::end, this, [this](bool) { showRepairSummary(); },
            Qt::BlockingQueuedConnection);
    connect(reply, &RepairingReply::itemBegin, this, [this](RepairItemSharedPtr item) {
        if (m_overlay && item)
            m_overlay->titleLabel()->setText(item->description());
    }, Qt::BlockingQueuedConnection);
    // Texts within an item (a profile move sends one per copied file) are not waited for one by
    // one: the GUI thread shows the latest at its next turn, before the next item's title.
    const std::shared_ptr<LatestTextRelay> details = LatestTextRelay::create(this, [this](const QString &text) {
        if (m_overlay)
            m_overlay->titleLabel()->setText(text);
    });
    // A DirectConnection runs post on the emitting thread, so the worker never waits on the GUI
    // thread for detail texts. The lambda holds the relay by shared pointer.
    connect(reply, &RepairingReply::itemDetail, this, [details](const QString &text) { details->post(text); },
            Qt::DirectConnection);
}

void RepairWidget::clearReply()
{
    if (!m_reply)
        return;
    // This drops every connection from the reply to this widget, including the lambdas that use
    // this as their context, before the reply is released.
    disconnect(m_reply.get(), nullptr, this, nullptr);
    m_reply.reset();
}

QString RepairWidget::errorString(int status)
{
    // status is a bit set, and each flag that is set adds a numbered paragraph. For example,
    // nothing selected plus browser running gives paragraphs (1) and (2). The force-quit link
    // appears only when browser running is the only flag.
    QString text = tr("<span>Error Code:%1").arg(status);
    int n = 1;
    if (status & REPLY_NOTHING_SELECTED)
        text += tr("<p>(%1)Please select at least one item to repair.</p>").arg(n++);
    if (status & REPLY_NO_USER_SELECTED)
        text += tr("<p>(%1)The repair is user specific, please go to our settings and select at least one user.</p>").arg(n++);
    if (status & REPLY_BROWSER_RUNNING) {
        if (status == REPLY_BROWSER_RUNNING)
            text += tr("<p>(%1)Please close related browser and try again. <a href=\"KillBrowser\" style=\"color:#ff9600\">Force quit and continue</a></p>").arg(n++);
        else
            text += tr("<p>(%1)Please close related browser and try again.</p>").arg(n++);
    }
    // If n is still 1, no known flag was set.
    if (n == 1)
        text += tr("<p>Unknown Error Occurred.</p>");
    text += QStringLiteral("</span>");
    return text;
}

void RepairWidget::killBrowserAndRetry()
{
    // The open overlay page is closed before anything else.
    FWUiManager::instance()->closeOverLayPage();
    if (!m_engine)
        return;
    QString exe = m_engine->getVariant(RepairEngine::VARIANT_EXE_NAME).toString();
    if (exe.isEmpty())
        return;
    if (!exe.endsWith(QLatin1String(".exe"), Qt::CaseSensitive))
        exe += QLatin1String(".exe");
    // -1 excludes no process id. On success, ariseRepairQuened reaches onRepairClicked through its
    // queued connection on a later turn.
    if (terminateProcess(exe, -1)) {
        emit ariseRepairQuened();
        return;
    }
    MsgBox::PopMsgBox(MsgBox::MsgBoxNotify, tr("Notice!"),
                      tr("Failed to terminate process: %1").arg(exe), false, MsgBox::tr("OK"));
}

void RepairWidget::showRepairSummary()
{
    // This runs on the GUI thread while the worker waits on the blocking-queued end signal.
    FWUiManager::instance()->closeOverLayPage();
    if (m_reply) {
        // The result is kept after the reply is cleared, so onResultClicked can open the detail
        // overlay later.
        m_lastResult = m_reply->results();
        // The result label stays visible from the first finished run onward.
        ui->labelResult->show();
        if (m_lastResult) {
            const ReplyResult &r = *m_lastResult;
            MsgBox::MsgBoxType kind = MsgBox::MsgBoxNotify;
            QString title;
            QString message;
            switch (r.summary()) {
            case SUMMARY_ALL_REPAIRED:
                kind = MsgBox::MsgBoxSuccess;
                title = tr("Congratulations!");
                message = tr("Items selected(%1) are all repaired successfully, Skipped %2.")
                              .arg(r.repaired).arg(r.skipped);
                break;
            case SUMMARY_ALL_FAILED:
                kind = MsgBox::MsgBoxError;
                title = tr("Oops, Error!");
                message = tr("Items selected(%1) are all failed, Skipped %2.")
                              .arg(r.failed).arg(r.skipped);
                break;
            // The mixed case keeps the plain notify kind.
            case SUMMARY_MIXED:
                // Some items failed: no congratulations for that.
                title = tr("Not everything was repaired!");
                message = tr("Repaired %1, failed %2, Skipped %3.")
                              .arg(r.repaired).arg(r.failed).arg(r.skipped);
                break;
            // SUMMARY_NONE, where nothing was repaired or failed, lands here with an empty
            // message.
            default:
                title = tr("Unknown Error!");
                break;
            }
            // The Detail button closes the open overlay page and then opens the detail list for
            // the same run.
            MsgBox *box = MsgBox::PopMsgBox(kind, title, message, true, tr("Detail"));
            if (box) {
                connect(box, &MsgBox::btnClicked, this, [this] {
                    FWUiManager::instance()->closeOverLayPage();
                    onResultClicked(QStringLiteral("detail"));
                });
            }
        }
    }
    // The reply is cleared last, so a new run can start.
    clearReply();
}

bool enableDebugPrivilege()
{
    // Enabling the debug privilege on the process token lets this process open processes that
    // would otherwise deny access.
    platform::AccessToken token;
    if (!token.open(platform::TOKEN_ADJUST_PRIVILEGES | platform::TOKEN_QUERY))
        return false;
    platform::Luid luid;
    // The token is closed on every failure path; on success it is not closed here.
    if (!platform::LookupPrivilegeValueW(QStringLiteral("SeDebugPrivilege"), &luid)) {
        token.close();
        return false;
    }
    if (token.adjustPrivilege(luid, platform::SE_PRIVILEGE_ENABLED))
        return true;
    token.close();
    return false;
}

namespace {

// Terminates one opened process and waits for it; false when it failed or is still alive.
bool terminateAndWait(platform::ProcessHandle &handle, const QString &name)
{
    // The terminated process is given exit code 0.
    if (!handle.terminate(0)) {
        WIDGET_DEBUG << "Error:" << name;
        return false;
    }
    // The wait lasts at most 2000 ms. Any result other than signalled, such as a timeout, counts
    // as a failure.
    const std::uint32_t wait = handle.wait(2000);
    handle.close();
    if (wait != platform::WAIT_OBJECT_0) {
        WIDGET_DEBUG << "Error:" << name << "still running";
        return false;
    }
    WIDGET_DEBUG << "OK:" << name;
    return true;
}

} // namespace

bool terminateProcess(const QString &exeName, int exceptPid)
{
    platform::ProcessSnapshot snapshot;
    if (!snapshot.isValid())
        return false;
    platform::ProcessEntry entry;
    // An empty snapshot means there is nothing to end, which counts as success.
    if (!snapshot.first(&entry))
        return true;

    const std::uint32_t access = platform::SYNCHRONIZE | platform::PROCESS_TERMINATE;
    // Another user's browser is not ours to end, even with the debug privilege; it still keeps
    // the repair from running, so leaving it alive is a failure, not a done force quit.
    bool othersLeft = false;
    do {
        // continue in a do-while still runs snapshot.next, so every skipped entry still advances
        // the walk.
        if (exceptPid >= 0 && entry.processId == std::uint32_t(exceptPid))
            continue;
        // The comparison ignores case, so "Browser.exe" matches "browser.EXE".
        if (entry.exeFile.compare(exeName, Qt::CaseInsensitive) != 0)
            continue;
        if (!entry.isCurrentUser) {
            WIDGET_DEBUG << "Error:" << entry.exeFile << "belongs to another user";
            othersLeft = true;
            continue;
        }

        platform::ProcessHandle handle = platform::ProcessHandle::open(access, false, entry.processId);
        if (!handle.isValid()) {
            const std::uint32_t code = platform::GetLastError();
            // ERROR_INVALID_PARAMETER from the open means no process has that id any more.
            if (code == platform::ERROR_INVALID_PARAMETER)
                continue;   // ended since the snapshot
            // Because this is static, the privilege is requested at most once per program run, and
            // that result is reused for every later process.
            static const bool privilege = enableDebugPrivilege();
            WIDGET_DEBUG << "Error:" << entry.exeFile << "-code:" << code << ":try again:" << privilege;
            if (!privilege)
                return false;
            handle = platform::ProcessHandle::open(access, false, entry.processId);
            if (!handle.isValid()) {
                if (platform::GetLastError() == platform::ERROR_INVALID_PARAMETER)
                    continue;
                return false;
            }
        }
        // The first process that cannot be ended stops the walk, and processes already ended stay
        // ended.
        if (!terminateAndWait(handle, entry.exeFile))
            return false;
    } while (snapshot.next(&entry));
    // Every matching process of this user has been ended. The result is true only if no other
    // user's process matched.
    return !othersLeft;
}
