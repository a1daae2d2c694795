#include "installcount.h"

#include "hivemark/hivemark.h"
#include "shell/makerserver.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <memory>

namespace {
const QString kProductKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Kestrune\\FixwrightTool");
const QString kUuidValue = QStringLiteral("uuid");
}

void reportInstall(int timeLimitMs)
{
    QString uuid;
    {
        Hivemark key(kProductKey, false);
        if (!key.value(kUuidValue, QVariant()).isNull())
            return;
        uuid = QUuid::createUuid().toString();
        // Stored before anything is sent: the request goes out at most once per user, even
        // when it fails or the program ends first.
        key.setValue(kUuidValue, uuid, false);
    }

    if (QThread::currentThread()->isInterruptionRequested())
        return;

    const QUrl url(makerServerUrl() + QStringLiteral("/api2/instal_count.php?productname=FWT&version=2.0&guid=")
                       + uuid,
                   QUrl::TolerantMode);
    QNetworkRequest request(url);
    request.setTransferTimeout(timeLimitMs);

    QNetworkAccessManager manager;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The reply's end, whatever the outcome, ends the local loop only.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The answer means nothing to us, but Qt would keep all of it: what arrives is dropped as it
    // comes, a little at a time, and a server that sends more than a short answer is cut off,
    // however it frames the body.
    reply->setReadBufferSize(kInstallCountReadChunk);
    qint64 discarded = 0;
    QNetworkReply *const raw = reply.get();
    QObject::connect(raw, &QNetworkReply::readyRead, &loop, [raw, &discarded] {
        discarded += raw->skip(raw->bytesAvailable());
        if (discarded > kInstallCountMaxReply)
            raw->abort();
    });
    deadline.start(timeLimitMs);
    if (!reply->isFinished())
        loop.exec();
    // Deleting an unfinished reply aborts the transfer.
}

InstallCountThread::InstallCountThread(QObject *parent, int timeLimitMs)
    : QThread(parent)
    , m_timeLimitMs(timeLimitMs)
{
    setObjectName(QStringLiteral("InstallCount"));
}

InstallCountThread::~InstallCountThread()
{
    requestInterruption();
    quit(); // ends the request's local loop, also one not entered yet
    wait();
}

void InstallCountThread::run()
{
    reportInstall(m_timeLimitMs);
}
