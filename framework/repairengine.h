#pragma once

#include "framework/browseruser.h"
#include "framework/repairitem.h"

#include "platform/tasks.h"

#include <QObject>
#include <QVariant>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class RepairingReply;

// The repair items of one browser plug-in (and its users, for the per-user kind). Initialises
// them on a background task one event-loop pass after construction: restores each item's
// selection from "RepairConf/Selection.ini", lets each item initialise itself and keeps the
// items that succeed, by ascending key. Owned through std::shared_ptr, created without parent.
//
// Before initOver() every walk answers nothing and the counts read 0.
class RepairEngine : public QObject
{
    Q_OBJECT
public:
    enum GetVariantIds {
        VARIANT_EXE_NAME = 1,         // the browser's process image name, e.g. "chrome.exe"
        // bool: the settings repairs rewrite or move the browser's own files, so they wait
        // until the browser is closed (invalid: true); false lets registry-only settings apply
        // while the browser runs
        VARIANT_SETS_USE_BROWSER_FILES = 2,
        VARIANT_BROWSER_NAME = 3      // the browser's name for the user, e.g. "Google Chrome"
    };
    typedef std::function<QVariant(RepairEngine::GetVariantIds)> VariantFunc;

    // Takes over the contents of `items` (left empty) and queues the initialisation.
    explicit RepairEngine(std::vector<std::shared_ptr<RepairItem>> &items);
    ~RepairEngine() override;

    std::shared_ptr<RepairingReply> repair();

    bool initOver() const { return m_initialised.load(); }
    int selectedCount() const;
    int totalCount() const;
    std::shared_ptr<RepairItem> getItem(const std::wstring &key) const;
    // The kept items in ascending key order; empty before initialisation.
    std::vector<std::shared_ptr<RepairItem>> items() const;

    void setVariantFunc(const VariantFunc &f);
    QVariant getVariant(RepairEngine::GetVariantIds id) const;

    // Whether the browser's process runs. Without an executable name: true.
    bool isRunning() const;

    // Every item back to its default selection; true when any changed.
    bool SelectedUseDefault();

    // Runs the repair of every item that has settings (no pauses, results or signals).
    // False, doing nothing, before initialisation, or when setsNeedBrowserClosed(): moving or
    // rewriting files the browser holds open would damage them.
    virtual bool doSet();
    // Whether the settings repairs use the browser's own files (VARIANT_SETS_USE_BROWSER_FILES)
    // and the browser runs (isRunning()), so that doSet() refuses.
    bool setsNeedBrowserClosed() const;

signals:
    void asycInitOver();
    void selectedCountChanged(int count);
    void initTaskOver();
    void beginInit();

protected:
    virtual void addContents();
    virtual void asyncInits();
    virtual std::shared_ptr<RepairingReply> prepairRepair();

    // Fills a reply with the items in key order and sets the item and browser flags.
    void fillReply(RepairingReply &reply, bool perUser) const;
    // Stops and waits for the initialisation task; every destructor calls it first, so the task
    // never runs a virtual operation of a destroyed subclass.
    void stopInitTask();
    bool initAborted() const { return m_abortInit.load(); }

private slots:
    void init();
    void onInitTaskOver();
    void onItemSelectedChanged(bool selected);

private:
    bool addRepairItems(std::shared_ptr<RepairItem> item);
    void initTask();

    std::map<std::wstring, std::shared_ptr<RepairItem>> m_itemMap;
    std::atomic<bool> m_initialised{false};
    bool m_initStarted = false;
    std::atomic<int> m_selectedCount{0};
    std::vector<std::shared_ptr<RepairItem>> m_itemList;
    VariantFunc m_variantFunc;
    mutable std::mutex m_variantLock;

    std::atomic<bool> m_abortInit{false};
    platform::Task m_initTask;
};

// An engine whose per-user items are repaired for each selected browser user.
class RepairEngineHasUser : public RepairEngine
{
    Q_OBJECT
public:
    RepairEngineHasUser(std::vector<std::shared_ptr<RepairItem>> &items,
                        const std::vector<std::shared_ptr<BrowserUser>> &users);
    ~RepairEngineHasUser() override;

    bool doSet() override;

    // The users in ascending key order; empty before initialisation.
    std::vector<std::shared_ptr<BrowserUser>> users() const;
    std::shared_ptr<BrowserUser> getUser(const std::wstring &key) const;

protected:
    void asyncInits() override;
    std::shared_ptr<RepairingReply> prepairRepair() override;

private:
    bool addBrowserUser(std::shared_ptr<BrowserUser> user);

    std::map<std::wstring, std::shared_ptr<BrowserUser>> m_userMap;
};
