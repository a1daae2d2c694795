#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class MainPage;
class RepairEngine;
class RepairingOverLayWidget;
class RepairingReply;
class ReplyResult;
namespace Ui { class RepairWidget; }

// The widget of a browser's main tab: a waiting page until the engine has initialised, then the
// item list with "Select All", "Default", "Repair Settings", "Latest Results" and REPAIR; or the
// "Invalid" page when the browser is not installed. Starts repairs, explains refusals, shows the
// repairing overlay and the summary.
class RepairWidget : public QWidget
{
    Q_OBJECT
public:
    RepairWidget(MainPage *page, const std::shared_ptr<RepairEngine> &engine, QWidget *parent);
    ~RepairWidget() override;

    // First entry into the page; later calls do nothing.
    void enter();

    // The rich text explaining a refused repair.
    Q_INVOKABLE static QString errorString(int status);

    const std::shared_ptr<ReplyResult> &lastResult() const { return m_lastResult; }

signals:
    void ariseRepairQuened();

public slots:
    void onEngineInitOver();
    void onRepairClicked();
    void onResultClicked(QString link);
    void onSelectedDefault();
    void onSettings();

private:
    void killBrowserAndRetry();
    void showRepairSummary();
    void clearReply();
    void onItemSelectedChanged(bool selected);
    void onSelectAllClicked(bool checked);
    void updateSelectAllState();

    std::shared_ptr<RepairEngine> m_engine;
    Ui::RepairWidget *ui;
    MainPage *m_page;
    std::shared_ptr<RepairingReply> m_reply;
    std::shared_ptr<ReplyResult> m_lastResult;
    int m_selectedRows = 0;
    int m_rowCount = 0;
    bool m_firstEnter = true;
    QPointer<RepairingOverLayWidget> m_overlay;
    bool m_listBuilt = false;

};

// Terminates every process of the current user whose image name is `exeName` (ignoring case),
// except `exceptPid`, waiting up to 2 s for each. False when a matching process could not be
// opened, terminated, or was still alive after the wait, and when one of another user's is
// running (left alone, it still blocks the repair).
bool terminateProcess(const QString &exeName, int exceptPid);
// Enables SeDebugPrivilege in this process.
bool enableDebugPrivilege();
