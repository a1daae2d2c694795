#pragma once

#include "plugins/store/appstoredata.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QStringList>

class QAbstractItemView;
class QNetworkReply;
class ShopmereWidget;

// The store's catalogue: sends the request to the maker's server, parses the reply into one row
// per product plus the advertisement texts, and gives each row a product tile as the view's
// index widget the first time the view asks for the row.
class MyListViewModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum State {
        StateIdle = 0,      // nothing requested yet
        StateLoaded = 1,    // catalogue loaded
        StateFailed = 2,    // request or parse failed
        StateRunning = 3,   // request running
    };

    MyListViewModel(QAbstractItemView *view, ShopmereWidget *widget, QObject *parent = nullptr);
    ~MyListViewModel() override;

    // Sends the catalogue request unless one runs or the catalogue is already loaded.
    void startRequest();
    // Replaces the list with the advertisement texts of the last reply.
    void adTexts(QStringList &texts) const;

    int state() const { return m_state; }
    const QList<AppStoreDataPtr> &products() const { return m_products; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The request body: "pdt_name=...&pdt_version=...&sys_version=...&pdlang=..." with the
    // values as they are (the server splits the body itself and expects them unescaped).
    static QString requestBody();

    // A catalogue request or picture download that stalls this long fails like a refused one, so
    // the failure page (and its retry) shows instead of an endless loading page.
    static int transferTimeout();
    static void setTransferTimeout(int msecs);
    // The limit on a whole transfer, however the server spaces its bytes: a trickling server
    // ends on the failure page too.
    static int totalTimeout();
    static void setTotalTimeout(int msecs);

    // A catalogue is a few KB; a larger reply is no catalogue of ours.
    static const qint64 kCatalogueLimit = 1024 * 1024;
    // Each product picture.
    static const qint64 kPictureLimit = 4 * 1024 * 1024;
    // Characters of each text shown from the catalogue; a longer one is cut and elided, so a
    // huge text cannot freeze the page while it is laid out.
    static const int kShownTextLimit = 4096;
    static QString shownText(const QString &text);

signals:
    void initfinished_signal(int state);

public slots:
    void initFinish_slot(int state);

private:
    void onReplyFinished(QNetworkReply *reply);

    QPointer<QAbstractItemView> m_view;
    int m_state = StateIdle;
    QList<AppStoreDataPtr> m_products;
    QStringList m_ads;
    ShopmereWidget *m_widget;
};
