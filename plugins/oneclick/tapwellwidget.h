#pragma once

#include "controls/commfunc.h"
#include "platform/tasks.h"

#include <QList>
#include <QMetaObject>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <memory>

class AbstractExtentionPage;
class MainPage;
class RepairingReply;
class ReplyResult;
class TapwellScanWidget;

namespace Ui { class TapwellWidget; }
namespace tapwell { struct DnsStartState; struct DnsApply; struct BrowserChoices; class ReadDone; }

// Index of a browser on the one-click page; the page of index i is the main page of type 49 - i.
enum Browser_Type {
    Browser_IE = 0,        // page type 49
    Browser_Chrome = 1,    // page type 48
    Browser_Firefox = 2    // page type 47
};

// The one-click page's widget: the start view (Repair, last repair time, default-browser and
// DNS choosers), the scan view (three busy tiles, the current item, Stop) and the finish view
// (three result tiles, Finish). It finds the three browser pages once the UI shell reports its
// pages ready, and repairs them one after another through their engines.
class TapwellWidget : public QWidget
{
    Q_OBJECT
public:
    // `page` is the owning page; it is not kept.
    explicit TapwellWidget(AbstractExtentionPage *page, QWidget *parent = nullptr);
    ~TapwellWidget() override;

    // A one-click repair is under way (from Repair to the finish view).
    bool isRepairing() const { return m_repairing; }
    // The three browser pages have been looked up (some may be missing).
    bool pagesFound() const { return m_pagesFound; }
    // The DNS state read at construction has arrived.
    bool dnsStateRead() const;
    // A DNS choice is being applied on a worker; choices made meanwhile wait for it.
    bool isApplyingDns() const { return bool(m_dnsApply); }
    // The default-browser chooser shows the browsers read at construction.
    bool browserChooserFilled() const { return m_browserChooserFilled; }

signals:
    // The three browser pages are known and the views are filled.
    void initOver();
    // Stop was pressed; reaches the current reply's cancelWork().
    void cancleRepair();

public slots:
    void onHyperlinkClicked(const QString &url);
    void onBtnRepairClicked();
    void onBtnCancelClicked();
    void onBtnFinishClicked();
    void onWidgetIEClicked();
    void onWidgetFirefoxClicked();
    void onWidgetChromeClicked();
    void repairBrowser(Browser_Type emBrowserType);
    void repairIE();
    void repairChrome();
    void repairFirefox();
    void repairDescChanged(const QString &str);
    void defaultBrowserChanged(int index);
    void dnsChanged(int index);

private slots:
    void onPagesInitOk();

private:
    void fillStartView();
    void fillScanView();
    void fillFinishView();
    void fillTiles(TapwellScanWidget *ie, TapwellScanWidget *chrome, TapwellScanWidget *firefox);
    void fillDefaultBrowserChooser();
    void browserChoicesRead();
    void fillDnsChooser();
    void dnsStateArrived();
    void applyDnsChoice(int id);
    void dnsChoiceApplied();
    void refreshWin8Button();
    QString lastRepairText() const;

    bool pageValid(int type) const;
    TapwellScanWidget *scanTile(int type) const;
    TapwellScanWidget *finishTile(int type) const;
    void startRepair(int type);
    void stepEnd(int type, bool isCanceled);
    // `stopped`: what the browser that was stopped had done (it has no kept result).
    void showFinish(bool cancelled = false, const std::shared_ptr<ReplyResult> &stopped = {});
    // The finish view's headline for the run that ended: all repaired (the form's own), some
    // failed, nothing repaired, cancelled, or nothing to repair.
    void showFinishHeadline(bool cancelled, const std::shared_ptr<ReplyResult> &stopped);
    void showResultOf(int type);

    Ui::TapwellWidget *ui;
    MainPage *m_pages[3] = {nullptr, nullptr, nullptr};
    bool m_pagesFound = false;
    std::shared_ptr<RepairingReply> m_currentReply;
    bool m_cancel = false;
    bool m_repairing = false;
    std::shared_ptr<ReplyResult> m_results[3];
    // The browsers whose repair this run was refused because they were running.
    bool m_browserRunning[3] = {false, false, false};
    // The form's finish headline, kept for runs in which everything was repaired.
    QString m_finishTitle;
    QString m_finishDescription;
    QPalette m_finishTitlePalette;
    // The state-read flag and the adapters' states read by the DNS-state task.
    std::shared_ptr<tapwell::DnsStartState> m_dnsState;
    // Reported when the DNS state has been read; a choice made before waits for it.
    std::shared_ptr<tapwell::ReadDone> m_dnsRead;
    int m_pendingDnsChoice = -1;
    // The choice being applied by its task (null when none) and the report of its end.
    std::shared_ptr<tapwell::DnsApply> m_dnsApply;
    std::shared_ptr<tapwell::ReadDone> m_dnsApplied;
    // The default browser and the installed browsers, read from the registry by a task started
    // with the widget; the chooser is filled once both the pages and the read are there, and its
    // choices index them.
    std::shared_ptr<tapwell::BrowserChoices> m_browserChoices;
    std::shared_ptr<tapwell::ReadDone> m_browserChoicesReady;
    bool m_browserChoicesRead = false;
    bool m_browserChooserWanted = false;
    bool m_browserChooserFilled = false;

    // Tile updates for each page's selection count (one per page, renewed by every Repair) and
    // the wait for an engine that is still initialising.
    QMetaObject::Connection m_countUpdates[3];
    QMetaObject::Connection m_engineWait;
    // The browser whose engine the run waits for (-1: none).
    int m_engineWaitType = -1;
};
