/*
 * Runs one repair on a background task and reports each stage through signals. ariseRepair queues
 * repairAsync through the ReplyHelper, so the start passes through the reply's event loop.
 * repairAsync moves the status from 0 to REPLY_RUNNING once, installs a cancellation source and
 * starts runTask, whose continuation calls runEnded to set REPLY_FINISHED and emit end. runTask
 * first emits itemInit per item with short pauses, then repairs or skips each item into m_results.
 * The run holds its own shared pointers, apart from the holders' pointers that adopt() hands out,
 * so releasing the last outer pointer cancels the run at its next check.
 */
#include "framework/repairingreply.h"
#include "framework/logging.h"

#include "framework/browseruser.h"
#include "platform/systemroot.h"
#include "platform/tasks.h"

#include <QDebug>
#include <QThread>

#include <exception>

namespace {

// Registers the shared-pointer types under the names that string-based connections use.
struct MetaTypeRegistration
{
    MetaTypeRegistration()
    {
        // String-based connections and queued delivery look these types up by name.
        qRegisterMetaType<RepairItemSharedPtr>("RepairItemSharedPtr");
        qRegisterMetaType<RepairResultSharedPtr>("RepairResultSharedPtr");
        qRegisterMetaType<RepairingReplySharedPtr>("RepairingReplySharedPtr");
    }
};
// A namespace-scope object, so registration happens during static initialisation, before any reply
// is built.
const MetaTypeRegistration metaTypeRegistration;

} // namespace

RepairingReply::RepairingReply()
    : QObject(nullptr)
    , m_startRelay(new ReplyHelper(this))
    , m_results(std::make_shared<ReplyResult>())
{
    // Drops the token source on the reply's own thread once the run has ended.
    connect(this, &RepairingReply::end, this, [this](bool) {
        // Taken because cancelWork reads the source from other threads.
        std::lock_guard<std::mutex> lock(m_tokenLock);
        m_tokenSource.reset();
    }, Qt::AutoConnection);
}

RepairingReply::~RepairingReply() = default;

std::shared_ptr<RepairingReply> RepairingReply::adopt(RepairingReply *reply)
{
    // The run's references: the object dies on its own thread's event loop.
    std::shared_ptr<RepairingReply> inner(reply, [](RepairingReply *r) { r->deleteLater(); });
    // Weak, so the reply does not keep itself alive.
    reply->m_self = inner;

    // The holders' references share one count; its end tells the run that nobody outside
    // holds the reply any more.
    struct OuterRelease
    {
        std::shared_ptr<RepairingReply> inner;
        void operator()(RepairingReply *r)
        {
            // Flagged before the run's reference is dropped, so heldOutside() turns false while
            // the object still exists.
            r->m_outerReleased.store(true);
            inner.reset();
        }
    };
    return std::shared_ptr<RepairingReply>(reply, OuterRelease{inner});
}

std::shared_ptr<ReplyResult> RepairingReply::results()
{
    // Until the end the live record is withheld, so callers never read results the task is still
    // adding.
    if (status() == REPLY_FINISHED)
        return m_results;
    return std::make_shared<ReplyResult>();
}

void RepairingReply::ariseRepair(std::shared_ptr<RepairingReply> reply)
{
    // A reply with any status bit, running and finished included, is not started.
    if (!reply || reply->status() != 0)
        return;
    QObject::connect(reply->m_startRelay, SIGNAL(beginRepair(RepairingReplySharedPtr)),
                     reply.get(), SLOT(repairAsync(RepairingReplySharedPtr)),
                     Qt::QueuedConnection);
    emit reply->m_startRelay->beginRepair(reply);
}

void RepairingReply::repairAsync(RepairingReplySharedPtr reply)
{
    if (!reply)
        return;
    int expected = 0;
    // Only a reply still at 0 moves on; a second queued start finds REPLY_RUNNING and returns.
    if (!reply->m_status.compare_exchange_strong(expected, REPLY_RUNNING))
        return;

    // The task and its continuation hold the run's own references, never a holder's.
    std::shared_ptr<RepairingReply> self = reply->m_self.lock();
    if (!self)
        self = reply;

    auto source = std::make_shared<platform::CancellationTokenSource>();
    {
        std::lock_guard<std::mutex> lock(self->m_tokenLock);
        self->m_tokenSource = source;
    }
    platform::Task::run([self, source] { self->runTask(source); }, source->token())
        .then([self](platform::TaskStatus status) {
            self->runEnded(status == platform::TaskStatus::Canceled);
        });
}

void RepairingReply::cancelWork()
{
    std::shared_ptr<platform::CancellationTokenSource> source;
    {
        std::lock_guard<std::mutex> lock(m_tokenLock);
        source = m_tokenSource;
    }
    if (source)
        source->cancel();
}

void RepairingReply::runTask(const std::shared_ptr<platform::CancellationTokenSource> &source)
{
    // Once no holder keeps the reply, cancels through the source; stopIfCancelled then ends the
    // task at its next check.
    const auto ownerCheck = [this, &source] {
        if (!heldOutside())
            source->cancel();
    };
    const auto stopIfCancelled = [] {
        if (platform::isTaskCancellationRequested())
            platform::cancelCurrentTask();
    };

    try {
        ownerCheck();
        emit begin();

        const int n = int(m_items.size());
        // Spreads about 200 ms of pauses over the first pass: 4 items wait 50 ms each, 150 items 1
        // ms, 300 items none.
        const int pause = (n == 0 || n > 200) ? 0 : 200 / n;
        for (const auto &item : m_items) {
            if (pause > 0)
                QThread::msleep(static_cast<unsigned long>(pause));
            stopIfCancelled();
            emit itemInit(item);
        }

        for (const auto &item : m_items) {
            ownerCheck();
            stopIfCancelled();
            emit itemBegin(item);
            // Unselected items are recorded as skipped with code 0, so each visited item gets a
            // result.
            if (item->selected()) {
                repairOne(item);
            } else {
                auto result = std::make_shared<RepairResult>(item, RESULT_SKIPPED, 0);
                m_results->add(result);
                emit itemResult(result);
            }
            emit itemEnd(item);
        }
    } catch (const platform::TaskCanceled &) {
        // Cancellation is rethrown so the task ends as cancelled; other exceptions end the run
        // early, yet the task still ends normally.
        throw;
    } catch (const std::exception &e) {
        qCWarning(lcFramework).noquote() << Q_FUNC_INFO << "repairingreply: run stopped:" << e.what();
    } catch (...) {
        qCWarning(lcFramework).noquote() << Q_FUNC_INFO << "repairingreply: run stopped by an exception";
    }
}

void RepairingReply::runEnded(bool cancelled)
{
    m_status.store(REPLY_FINISHED);
    emit end(cancelled);
}

int RepairingReply::repairOne(std::shared_ptr<RepairItem> item)
{
    return repairFor(item, std::shared_ptr<BrowserUser>());
}

int RepairingReply::repairFor(const std::shared_ptr<RepairItem> &item,
                              const std::shared_ptr<BrowserUser> &user)
{
    // Emitted on the task thread; receivers on other threads get the texts queued.
    const RepairItem::DetailFunc detail = [this](const QString &text) { emit itemDetail(text); };
    int code = 0;
    bool thrown = false;
    try {
        // A machine that went away (its system root removed) is repaired by no item, and an
        // item that ran while it went reports no repair.
        code = platform::SystemRoot::machinePresent() ? item->repair(detail, user) : 1;
        if (code <= 0 && !platform::SystemRoot::machinePresent())
            code = 1;
    } catch (const platform::TaskCanceled &) {
        throw;
    } catch (const std::exception &e) {
        qCWarning(lcFramework).noquote() << Q_FUNC_INFO << "repairingreply: item threw:" << e.what();
        thrown = true;
    } catch (...) {
        qCWarning(lcFramework).noquote() << Q_FUNC_INFO << "repairingreply: item threw";
        thrown = true;
    }
    if (thrown)
        code = 1;
    auto result = std::make_shared<RepairResult>(item, code > 0 ? RESULT_FAILED : RESULT_REPAIRED,
                                                 code, user);
    result->unexpected = thrown;
    m_results->add(result);
    emit itemResult(result);
    return code;
}

RepairingReplyHasUser::RepairingReplyHasUser() = default;

int RepairingReplyHasUser::repairOne(std::shared_ptr<RepairItem> item)
{
    // Items not based on users run once without a user; with no selected users a per-user item
    // records nothing and answers 0.
    if (!item->isBasedOnUser())
        return RepairingReply::repairOne(item);
    int code = 0;
    for (const auto &user : m_users)
        code = repairFor(item, user);
    return code;
}
