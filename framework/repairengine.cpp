/*
 * Holds a browser plug-in's repair items (and users, for the per-user kind) and turns them into
 * repair replies. The constructor queues beginInit to init(), which calls addContents() and starts
 * initTask() on a background task. That task restores each item's selection from the selection
 * file and initialises the item. It keeps the item in m_itemMap when init succeeds and its key is
 * new, and counts the selected ones. initTaskOver then sets m_initialised on the engine's thread,
 * and only after that do counts, lookups and replies see the items. Both destructors call
 * stopInitTask() so the task never outlives the object.
 */
#include "framework/repairengine.h"
#include "framework/logging.h"

#include "framework/repairingreply.h"
#include "framework/selectionfile.h"
#include "platform/machinefiles.h"
#include "platform/processes.h"
#include "platform/tasks.h"
#include "shell/startupmarks.h"

#include <QDebug>
#include <QSettings>

// Prefix for debug lines: the function signature, then a fixed tag, without quotes around strings.
#define ENGINE_DEBUG qCDebug(lcFramework).noquote() << Q_FUNC_INFO << "repaireengine:"

namespace {

// The values of a key-ordered map, in key order.
template <class Map>
std::vector<typename Map::mapped_type> valuesOf(const Map &map)
{
    // Callers get copies of the shared pointers, not access to the map itself.
    std::vector<typename Map::mapped_type> values;
    values.reserve(map.size());
    for (const auto &entry : map)
        values.push_back(entry.second);
    return values;
}

template <class Map>
typename Map::mapped_type valueOf(const Map &map, const typename Map::key_type &key)
{
    const auto it = map.find(key);
    // A missing key answers a default-constructed value, a null pointer for the maps used here.
    return it == map.end() ? typename Map::mapped_type() : it->second;
}

} // namespace

RepairEngine::RepairEngine(std::vector<std::shared_ptr<RepairItem>> &items)
    : QObject(nullptr)
{
    m_itemList.swap(items);
    items.clear();
    // initTaskOver is emitted on the background task, so AutoConnection delivers it queued and
    // onInitTaskOver runs on the engine's thread.
    connect(this, SIGNAL(initTaskOver()), this, SLOT(onInitTaskOver()), Qt::AutoConnection);
    connect(this, SIGNAL(beginInit()), this, SLOT(init()), Qt::QueuedConnection);
    // Marks the start of initialisation; onInitTaskOver marks its end.
    startupmarks::initBegun();
    // init() runs on a later pass of the event loop, after the plug-in and the host are built.
    emit beginInit();
}

RepairEngine::~RepairEngine()
{
    // Waits for a running initTask, which still uses this object's members.
    stopInitTask();
}

void RepairEngine::stopInitTask()
{
    // Raised before the wait so the task skips its remaining items and asyncInits; the wait then
    // lasts only until the step in progress ends.
    m_abortInit.store(true);
    // An invalid handle, as when init() never ran, has nothing to wait for.
    if (m_initTask.isValid())
        m_initTask.wait();
}

std::shared_ptr<RepairingReply> RepairEngine::repair()
{
    return prepairRepair();
}

int RepairEngine::selectedCount() const
{
    // Reads 0 until onInitTaskOver has run, even though initTask counts as it goes.
    return initOver() ? m_selectedCount.load() : 0;
}

int RepairEngine::totalCount() const
{
    return initOver() ? int(m_itemMap.size()) : 0;
}

std::shared_ptr<RepairItem> RepairEngine::getItem(const std::wstring &key) const
{
    return initOver() ? valueOf(m_itemMap, key) : std::shared_ptr<RepairItem>();
}

std::vector<std::shared_ptr<RepairItem>> RepairEngine::items() const
{
    return initOver() ? valuesOf(m_itemMap) : std::vector<std::shared_ptr<RepairItem>>();
}

void RepairEngine::setVariantFunc(const VariantFunc &f)
{
    std::lock_guard<std::mutex> lock(m_variantLock);
    m_variantFunc = f;
}

QVariant RepairEngine::getVariant(RepairEngine::GetVariantIds id) const
{
    VariantFunc f;
    {
        std::lock_guard<std::mutex> lock(m_variantLock);
        f = m_variantFunc;
    }
    return f ? f(id) : QVariant();
}

bool RepairEngine::isRunning() const
{
    QString name = getVariant(VARIANT_EXE_NAME).toString();
    // A missing name answers true, so fillReply flags the browser as running and doSet refuses.
    if (name.isEmpty()) {
        ENGINE_DEBUG << "Waring: exe-name not set";
        return true;
    }
    // Example: "chrome" becomes "chrome.exe" before the case-insensitive comparison below.
    if (!name.endsWith(QLatin1String(".exe"), Qt::CaseSensitive))
        name += QLatin1String(".exe");

    platform::ProcessSnapshot snapshot;
    if (!snapshot.isValid()) {
        ENGINE_DEBUG << "Waring: Cannot access Toolhelp32Snapshot.";
        // Without a snapshot the browser counts as not running, the opposite choice from a missing
        // name.
        return false;
    }
    for (const platform::ProcessEntry &p : snapshot.entries()) {
        if (p.exeFile.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool RepairEngine::SelectedUseDefault()
{
    if (!initOver())
        return false;
    bool changed = false;
    // The loop does not stop at the first change, so every item is reset.
    for (const auto &entry : m_itemMap) {
        if (entry.second->selectDefault())
            changed = true;
    }
    return changed;
}

bool RepairEngine::setsNeedBrowserClosed() const
{
    // A plug-in that does not say is taken to use them: applying waits, nothing is damaged.
    const QVariant browserFiles = getVariant(VARIANT_SETS_USE_BROWSER_FILES);
    // Example: a plug-in answering false never blocks; an invalid answer or true blocks only while
    // the process is found.
    return (!browserFiles.isValid() || browserFiles.toBool()) && isRunning();
}

bool RepairEngine::doSet()
{
    if (!initOver() || setsNeedBrowserClosed())
        return false;
    // Progress texts are dropped: this runs on the calling thread, outside any reply, with no
    // signals.
    const RepairItem::DetailFunc noDetail = [](const QString &) {};
    for (const auto &entry : m_itemMap) {
        if (entry.second->hasSetting())
            entry.second->doRepairPublic(noDetail);
    }
    return true;
}

void RepairEngine::addContents()
{
}

void RepairEngine::asyncInits()
{
}

std::shared_ptr<RepairingReply> RepairEngine::prepairRepair()
{
    // The reply comes back with its flags already set; ariseRepair starts it only when none was
    // set.
    std::shared_ptr<RepairingReply> reply = RepairingReply::create<RepairingReply>();
    fillReply(*reply, false);
    RepairingReply::ariseRepair(reply);
    return reply;
}

void RepairEngine::fillReply(RepairingReply &reply, bool perUser) const
{
    if (!initOver()) {
        // An engine that is not initialised has no items yet, so the reply is also marked as
        // having nothing selected.
        reply.addStatus(REPLY_NOT_INITIALIZED | REPLY_NOTHING_SELECTED);
        if (perUser)
            reply.addStatus(REPLY_NO_USER_SELECTED);
    } else {
        int selected = 0;
        for (const auto &entry : m_itemMap) {
            reply.m_items.push_back(entry.second);
            if (entry.second->selected())
                ++selected;
        }
        // Selection is read from each item now, not from m_selectedCount.
        if (selected < 1)
            reply.addStatus(REPLY_NOTHING_SELECTED);
    }
    // The process check runs whatever the other flags say.
    if (isRunning())
        reply.addStatus(REPLY_BROWSER_RUNNING);
}

void RepairEngine::init()
{
    // init() is a slot and could be invoked again; only the first call starts the task.
    if (m_initStarted)
        return;
    m_initStarted = true;
    // A hook for subclasses, run on the engine's thread before the task starts; empty here.
    addContents();
    // No continuation; the handle only lets the destructor wait for the task.
    m_initTask = platform::Task::run([this] { initTask(); });
}

void RepairEngine::initTask()
{
    {
        // A file that cannot be read (too large, not a regular file) gives every item its
        // default.
        platform::MachineSettings file(SelectionFile::fileName(), SelectionFile::kMaxBytes);
        if (file.lastError() != platform::ERROR_SUCCESS)
            qCWarning(lcFramework) << "the item selection file was not read:" << SelectionFile::fileName()
                                   << "error" << file.lastError();
        for (const auto &item : m_itemList) {
            // After an abort the remaining items are skipped, but the loop still ends normally and
            // initTaskOver is emitted.
            if (!item || initAborted())
                continue;
            // Restored before init(), with the item's own default passed for the case where the
            // file holds nothing for it.
            item->setSelected(SelectionFile::read(file.settings(), *item, item->defaultSelected()));
            if (!item->init())
                continue;
            // A duplicate key drops the later item: it stays unconnected and is not counted.
            if (!addRepairItems(item))
                continue;
            // Connected from the task thread; AutoConnection decides at each emission, so changes
            // made on the engine's thread call the slot directly.
            connect(item.get(), SIGNAL(selectedChanged(bool)), this,
                    SLOT(onItemSelectedChanged(bool)), Qt::AutoConnection);
            if (item->selected())
                m_selectedCount.fetch_add(1);
        }
    }
    // Kept items live on in m_itemMap; the rest are released here.
    m_itemList.clear();
    if (!initAborted())
        asyncInits();
    emit initTaskOver();
}

void RepairEngine::onInitTaskOver()
{
    // Set on the engine's thread, after the task has finished filling the map.
    m_initialised.store(true);
    emit selectedCountChanged(m_selectedCount.load());
    emit asycInitOver();
    startupmarks::initOver();
}

void RepairEngine::onItemSelectedChanged(bool selected)
{
    // fetch_add and fetch_sub answer the old value, hence the ±1: with 3 selected, a selection
    // emits 4 and a deselection 2.
    const int count = selected ? m_selectedCount.fetch_add(1) + 1 : m_selectedCount.fetch_sub(1) - 1;
    emit selectedCountChanged(count);
}

bool RepairEngine::addRepairItems(std::shared_ptr<RepairItem> item)
{
    // emplace keeps the first item for a key and answers false for a duplicate.
    return m_itemMap.emplace(item->key(), item).second;
}

RepairEngineHasUser::RepairEngineHasUser(std::vector<std::shared_ptr<RepairItem>> &items,
                                         const std::vector<std::shared_ptr<BrowserUser>> &users)
    : RepairEngine(items)
{
    // Added before the queued init runs, so asyncInits finds them; null users and duplicate keys
    // are dropped.
    for (const auto &user : users)
        addBrowserUser(user);
}

RepairEngineHasUser::~RepairEngineHasUser()
{
    // asyncInits() of this class may still run on the task: wait before the users go.
    stopInitTask();
}

bool RepairEngineHasUser::addBrowserUser(std::shared_ptr<BrowserUser> user)
{
    if (!user)
        return false;
    return m_userMap.emplace(user->key(), user).second;
}

std::vector<std::shared_ptr<BrowserUser>> RepairEngineHasUser::users() const
{
    return initOver() ? valuesOf(m_userMap) : std::vector<std::shared_ptr<BrowserUser>>();
}

std::shared_ptr<BrowserUser> RepairEngineHasUser::getUser(const std::wstring &key) const
{
    return initOver() ? valueOf(m_userMap, key) : std::shared_ptr<BrowserUser>();
}

void RepairEngineHasUser::asyncInits()
{
    // Users initialise on the task thread after the items; an abort stops before the next user.
    for (const auto &entry : m_userMap) {
        if (initAborted())
            return;
        entry.second->init();
    }
}

bool RepairEngineHasUser::doSet()
{
    if (!initOver() || setsNeedBrowserClosed())
        return false;
    const RepairItem::DetailFunc noDetail = [](const QString &) {};
    for (const auto &user : m_userMap) {
        // Each item with settings is applied once per selected user, whether or not it is based on
        // users.
        if (!user.second->selected())
            continue;
        for (const auto &item : items()) {
            if (item->hasSetting())
                item->doRepair(user.second, noDetail);
        }
    }
    return true;
}

std::shared_ptr<RepairingReply> RepairEngineHasUser::prepairRepair()
{
    // fillReply adds the item and browser bits (and the no-user bit when not initialised); after
    // initialisation an empty user list adds that bit here.
    std::shared_ptr<RepairingReplyHasUser> reply = RepairingReply::create<RepairingReplyHasUser>();
    fillReply(*reply, true);
    if (initOver()) {
        for (const auto &entry : m_userMap) {
            if (entry.second->selected())
                reply->m_users.push_back(entry.second);
        }
        if (reply->m_users.empty())
            reply->addStatus(REPLY_NO_USER_SELECTED);
    }
    // Any bit set above keeps the run from starting, and the caller reads the reason from the
    // status.
    RepairingReply::ariseRepair(reply);
    return reply;
}
