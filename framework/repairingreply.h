#pragma once

#include "framework/repairitem.h"
#include "framework/repairresult.h"

#include <QMetaType>
#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class BrowserUser;
class RepairingReply;

namespace platform { class CancellationTokenSource; }

// Status word of a reply. The error bits combine; any of them keeps the run from starting.
enum {
    REPLY_NOT_INITIALIZED = 0x01,
    REPLY_RUNNING = 0x02,
    REPLY_NOTHING_SELECTED = 0x04,
    REPLY_NO_USER_SELECTED = 0x08,
    REPLY_BROWSER_RUNNING = 0x10,
    REPLY_FINISHED = 0x20
};

typedef std::shared_ptr<RepairingReply> RepairingReplySharedPtr;
Q_DECLARE_METATYPE(RepairingReplySharedPtr)

// Carries the queued start of a run through the reply's event loop.
class ReplyHelper : public QObject
{
    Q_OBJECT
public:
    explicit ReplyHelper(QObject *parent) : QObject(parent) {}
signals:
    void beginRepair(RepairingReplySharedPtr reply);
};

// One repair: the items to repair, the status flags, the run on a background task with a signal
// per stage, cancellation and the results. Lives on the thread that asked for it; that thread
// runs an event loop (start, end handler and deferred deletion go through it).
//
// Replies made by create() hand out an outer shared pointer: when its last copy is released the
// run learns that nobody outside holds the reply any more and stops before its next item. The
// object itself is deleted through deleteLater() on its own thread.
class RepairingReply : public QObject
{
    Q_OBJECT
public:
    RepairingReply();
    ~RepairingReply() override;

    // A new reply of type T (RepairingReply or a subclass) owned as described above.
    template <class T>
    static std::shared_ptr<T> create()
    {
        std::shared_ptr<T> reply = std::static_pointer_cast<T>(adopt(new T));
        return reply;
    }

    int status() const { return m_status.load(); }
    // The run's record once finished; before that a new empty record (never null).
    std::shared_ptr<ReplyResult> results();
    const std::vector<std::shared_ptr<RepairItem>> &items() const { return m_items; }

    // Starts the run through the reply's event loop when the status is 0.
    static void ariseRepair(std::shared_ptr<RepairingReply> reply);

public slots:
    void cancelWork();

signals:
    void begin();
    void itemInit(RepairItemSharedPtr item);
    void itemBegin(RepairItemSharedPtr item);
    void itemResult(RepairResultSharedPtr result);
    void itemDetail(const QString &text);
    void itemEnd(RepairItemSharedPtr item);
    void end(bool isCanceled);

protected:
    friend class RepairEngine;
    friend class RepairEngineHasUser;

    // Repairs one selected item, records its result(s) and answers the (last) code.
    virtual int repairOne(std::shared_ptr<RepairItem> item);
    // Repairs the item once (for `user` when set), records the result and emits itemResult.
    // An item that throws is recorded as failed with code 1.
    int repairFor(const std::shared_ptr<RepairItem> &item, const std::shared_ptr<BrowserUser> &user);
    void addStatus(int bits) { m_status.fetch_or(bits); }

    std::vector<std::shared_ptr<RepairItem>> m_items;

private slots:
    static void repairAsync(RepairingReplySharedPtr reply);

private:
    static std::shared_ptr<RepairingReply> adopt(RepairingReply *reply);
    void runTask(const std::shared_ptr<platform::CancellationTokenSource> &source);
    void runEnded(bool cancelled);
    bool heldOutside() const { return !m_outerReleased.load(); }

    std::shared_ptr<platform::CancellationTokenSource> m_tokenSource;
    mutable std::mutex m_tokenLock;
    std::atomic<int> m_status{0};
    ReplyHelper *m_startRelay;
    std::shared_ptr<ReplyResult> m_results;

    std::weak_ptr<RepairingReply> m_self;   // the run's own references
    std::atomic<bool> m_outerReleased{false};
};

// A reply of a per-user engine: per-user items are repaired once for each selected user.
class RepairingReplyHasUser : public RepairingReply
{
    Q_OBJECT
public:
    RepairingReplyHasUser();
    const std::vector<std::shared_ptr<BrowserUser>> &users() const { return m_users; }

protected:
    friend class RepairEngineHasUser;
    int repairOne(std::shared_ptr<RepairItem> item) override;

    std::vector<std::shared_ptr<BrowserUser>> m_users;
};
