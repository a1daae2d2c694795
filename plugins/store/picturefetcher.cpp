/*
 * Queues picture downloads and runs up to kMaxRunning of them through one QNetworkAccessManager,
 * handing each body to its callback. fetch queues a job and connects to the owner's destroyed
 * signal once per owner. startNext takes jobs newest first. The manager's finished signal maps
 * each reply back to its job and starts the next one. ownerGone drops an owner's queued jobs and
 * aborts its running ones.
 */
#include "plugins/store/picturefetcher.h"

#include "plugins/store/boundedreply.h"
#include "plugins/store/mylistviewmodel.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

PictureFetcher *PictureFetcher::instance()
{
    // The QPointer turns null when the fetcher is deleted, so a later call makes a new one instead
    // of returning a dangling pointer.
    static QPointer<PictureFetcher> fetcher;
    if (!fetcher)
        fetcher = new PictureFetcher(QCoreApplication::instance());
    return fetcher;
}

PictureFetcher::PictureFetcher(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &PictureFetcher::finished);
}

PictureFetcher::~PictureFetcher()
{
    // The owner watches are cut first so that no ownerGone call reaches a fetcher being destroyed.
    for (const QMetaObject::Connection &watch : qAsConst(m_watched))
        disconnect(watch);
    // The manager goes with this object and ends what runs; nobody is told any more.
    m_running.clear();
    m_queue.clear();
}

void PictureFetcher::fetch(QObject *owner, const QUrl &url, Done done)
{
    if (!owner)
        return;
    // m_watched holds one connection per owner, so repeated fetches for the same owner do not
    // connect again.
    if (!m_watched.contains(owner)) {
        m_watched.insert(owner, connect(owner, &QObject::destroyed, this,
                                        [this, owner] { ownerGone(owner); }));
    }
    m_queue.append(Job{owner, url, std::move(done)});
    startNext();
}

void PictureFetcher::startNext()
{
    while (m_running.size() < kMaxRunning && !m_queue.isEmpty()) {
        // takeLast gives newest-first order; a job whose owner died while queued is skipped and
        // does not use a running slot.
        Job job = m_queue.takeLast();
        if (!job.owner)
            continue;
        QNetworkRequest request(job.url);
        request.setTransferTimeout(MyListViewModel::transferTimeout());
        QNetworkReply *reply = m_manager->get(request);
        // finished() finds this object again through BoundedReply::of to take the body.
        new BoundedReply(reply, MyListViewModel::kPictureLimit, MyListViewModel::totalTimeout());
        m_running.insert(reply, std::move(job));
    }
}

void PictureFetcher::finished(QNetworkReply *reply)
{
    // deleteLater comes first so the reply is freed on every path, including the early return.
    reply->deleteLater();
    const auto it = m_running.find(reply);
    if (it == m_running.end())
        return;
    // The job is copied before it is erased, so a callback that calls fetch and changes m_running
    // cannot invalidate it.
    const Job job = it.value();
    m_running.erase(it);
    QByteArray body;
    BoundedReply *bounded = BoundedReply::of(reply);
    // ok needs no network error, an attached BoundedReply and a successful takeBody; otherwise the
    // body passed is what takeBody left, or empty.
    const bool ok = reply->error() == QNetworkReply::NoError && bounded && bounded->takeBody(&body);
    if (job.owner && job.done)
        job.done(ok, body);
    startNext();
}

void PictureFetcher::ownerGone(QObject *owner)
{
    m_watched.remove(owner);
    // The loop walks backwards so that removeAt does not shift entries not yet visited.
    for (int i = m_queue.size() - 1; i >= 0; --i) {
        if (!m_queue.at(i).owner || m_queue.at(i).owner == owner)
            m_queue.removeAt(i);
    }
    // A widget says it is destroyed while guards on it still hold it, so the owner is compared
    // too. Its handlers are dropped first: aborting finishes the reply at once, and finished()
    // then only starts the next.
    QList<QNetworkReply *> orphans;
    for (auto it = m_running.begin(); it != m_running.end(); ++it) {
        if (!it.value().owner || it.value().owner == owner) {
            it.value().owner = nullptr;
            it.value().done = nullptr;
            orphans << it.key();
        }
    }
    // The aborts wait until after the loop because abort finishes the reply at once, and
    // finished() erases from m_running.
    for (QNetworkReply *reply : qAsConst(orphans))
        reply->abort();
}
