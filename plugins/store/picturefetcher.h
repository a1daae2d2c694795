#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Downloads the store's pictures for the tiles through one network manager, a few at a time.
// A catalogue has thousands of products, three pictures each, and a server may trickle them:
// a manager (with its thread and socket) per picture ran the program out of file handles.
// Requests wait in a queue; the newest runs first, since it belongs to the rows just scrolled to.
// Lives on the GUI thread.
class PictureFetcher : public QObject
{
    Q_OBJECT
public:
    // Downloads running at the same time.
    static const int kMaxRunning = 4;

    // The fetcher of the GUI thread, made on first use and gone with the application.
    static PictureFetcher *instance();

    explicit PictureFetcher(QObject *parent = nullptr);
    ~PictureFetcher() override;

    // Downloads `url` for `owner` and calls `done` on this thread with the body, or with
    // ok = false when the download failed or passed a limit (see BoundedReply). Once `owner` is
    // gone its queued downloads are dropped, its running ones aborted, and `done` never runs.
    using Done = std::function<void(bool ok, const QByteArray &body)>;
    void fetch(QObject *owner, const QUrl &url, Done done);

    int runningCount() const { return m_running.size(); }
    int queuedCount() const { return m_queue.size(); }

private:
    struct Job
    {
        QPointer<QObject> owner;
        QUrl url;
        Done done;
    };
    void startNext();
    void finished(QNetworkReply *reply);
    void ownerGone(QObject *owner);

    QNetworkAccessManager *m_manager;
    QList<Job> m_queue;
    QHash<QNetworkReply *, Job> m_running;
    QHash<QObject *, QMetaObject::Connection> m_watched;
};
