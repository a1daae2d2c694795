/*
 * Test doubles for the repair framework. Item is a RepairItem whose description, tip, settings
 * panel, error texts, init result and repair code are all set through public fields by the test.
 * Its init, its repair and the point after its details can each be held at a Gate, so a test can
 * look at the engine while that step is under way. Each step can also write a "key step" line to a
 * shared Journal, which lets a test check the order of calls across threads. History and PerUser
 * reuse Item; PerUser differs only in reporting itself as per user, and User is a BrowserUser that
 * journals its init.
 */
#pragma once

// Items and users for the framework tests, in a namespace of their own like a plug-in's.

#include "framework/browseruser.h"
#include "framework/repairitem.h"

#include "tests/support/workgate.h"

#include <atomic>
#include <stdexcept>
#include <string>

namespace fwtest {

using Journal = TestJournal;
using Gate = TestGate;

// A configurable item: its init result, repair code, settings and optional gates.
class Item : public RepairItem
{
    Q_OBJECT
public:
    Item(const std::wstring &key, bool selectedByDefault, Journal *journal = nullptr)
        : RepairItem(key, selectedByDefault), journal(journal) {}

    // An empty text falls back to the key, so an item built with only a key still describes
    // itself.
    QString description() override { return text.isEmpty() ? QString::fromStdWString(key()) : text; }
    QString tips() override { return tipText; }
    bool hasSetting() const override { return settings; }
    QWidget *itemSetsWidget(QWidget *parent) override
    {
        if (!panelFactory)
            return nullptr;
        return panelFactory(parent);
    }
    QString errorString(int code) override
    {
        // Code 7 is checked before the refusal, so it always reads "Seven went wrong", even when
        // refusal is also 7.
        if (code == 7)
            return QStringLiteral("Seven went wrong");
        if (refusal && code == refusal)
            return QStringLiteral("Not my folder");
        // failText replaces only the text for code 1; every other code without its own text goes
        // to the base class.
        if (code == 1 && !failText.isEmpty())
            return failText;
        return RepairItem::errorString(code);
    }

    // A refusal of 0 means "none", so code 0 is never reported as a refusal.
    bool isRefusal(int c) override { return refusal && c == refusal; }

    bool initResult = true;
    int code = 0;
    int refusal = 0;   // the failure code this item reports as a refusal
    bool settings = false;
    // When set, work() throws only after the details and both gates, so the details still reach
    // the reply.
    bool throws = false;
    QString text;
    QString tipText;
    QString failText;
    QStringList details;
    std::function<QWidget *(QWidget *)> panelFactory;
    Gate *initGate = nullptr;
    Gate *repairGate = nullptr;
    Gate *detailGate = nullptr;
    Journal *journal;
    // These are atomic because init() may run on another thread than the one the test reads them
    // from.
    std::atomic<QThread *> initThread{nullptr};
    std::atomic<int> initCalls{0};

protected:
    bool init() override
    {
        initThread.store(QThread::currentThread());
        ++initCalls;
        // The gate protocol is to announce arrival, then block until the test releases pass.
        if (initGate) {
            initGate->arrived.release();
            initGate->pass.acquire();
        }
        log(QStringLiteral("init"));
        return initResult;
    }
    int doRepair(std::shared_ptr<BrowserUser> user, const DetailFunc &detail) override
    {
        log(QStringLiteral("repair user ") + (user ? QString::fromStdWString(user->key()) : QString()));
        return work(detail);
    }
    int doRepairPublic(const DetailFunc &detail) override
    {
        log(QStringLiteral("repair"));
        return work(detail);
    }

private:
    // Both the per-user and the public repair paths share this body. The first gate comes before
    // any detail, the second after all of them, so a test can stop a run on either side of the
    // reporting.
    int work(const DetailFunc &detail)
    {
        if (repairGate) {
            repairGate->arrived.release();
            repairGate->pass.acquire();
        }
        for (const QString &d : details)
            detail(d);
        if (detailGate) {
            detailGate->arrived.release();
            detailGate->pass.acquire();
        }
        if (throws)
            throw std::runtime_error("item failure");
        return code;
    }
    // A line reads "key what"; for example, item A repaired for user u1 logs "A repair user u1".
    void log(const QString &what)
    {
        if (journal)
            journal->add(QString::fromStdWString(key()) + QLatin1Char(' ') + what);
    }
};

// A second item class, so that two classes keep two entries in the selection file.
class History : public Item
{
    Q_OBJECT
public:
    using Item::Item;
};

class PerUser : public Item
{
    Q_OBJECT
public:
    using Item::Item;
    // This marks the item as per user, which makes the per-user engine repair it once for each
    // selected user.
    bool isBasedOnUser() const override { return true; }
};

class User : public BrowserUser
{
    Q_OBJECT
public:
    User(const std::wstring &key, const QString &name, bool selected, Journal *journal = nullptr)
        : BrowserUser(key, name, selected), journal(journal) {}
    // Only init is journalled, so a test can see whether, and which, users an engine initialised.
    void init() override
    {
        if (journal)
            journal->add(QStringLiteral("user init ") + QString::fromStdWString(key()));
    }
    Journal *journal;
};

} // namespace fwtest
