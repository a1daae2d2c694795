#include "plugins/store/mylistviewmodel.h"

#include "controls/versioninfo.h"
#include "plugins/store/boundedreply.h"
#include "plugins/store/listviewitemwidget.h"
#include "plugins/store/parsestorereply.h"
#include "plugins/store/shopmerewidget.h"
#include "shell/languagetranslator.h"
#include "shell/makerserver.h"

#include <QAbstractItemView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <atomic>
#include <QSharedPointer>

MyListViewModel::MyListViewModel(QAbstractItemView *view, ShopmereWidget *widget, QObject *parent)
    : QAbstractListModel(parent)
    , m_view(view)
    , m_widget(widget)
{
    // First receiver of the result: the page and the rows follow the state before anyone else
    // (the advertisement strip) looks at them.
    connect(this, SIGNAL(initfinished_signal(int)), this, SLOT(initFinish_slot(int)));
}

MyListViewModel::~MyListViewModel() = default;

QString MyListViewModel::requestBody()
{
    return QStringLiteral("pdt_name=%1&pdt_version=%2&sys_version=%3&pdlang=%4"
                          "&encrypt_code=&encrypt_type=decodestr")
        .arg(VersionInfo::productName(), VersionInfo::versionString(),
             VersionInfo::systemVersion(), LanguageTranslator::instance()->currentLanguage());
}

void MyListViewModel::startRequest()
{
    if (m_state == StateLoaded || m_state == StateRunning)
        return;
    if (m_widget)
        m_widget->toPageLoading();

    // A new request starts a new catalogue: the rows and texts of a failed reply go, and the
    // views are told, so that none keeps a row past the end of the list.
    if (!m_products.isEmpty()) {
        beginResetModel();
        m_products.clear();
        endResetModel();
    }
    m_ads.clear();
    m_state = StateRunning;

    // Kept by the model until its reply was handled.
    auto *manager = new QNetworkAccessManager(this);
    QNetworkRequest request(makerServerUrl(QStringLiteral("/software/shopmere.php")));
    // What Qt sends for a form body without a type of its own; set here so it is not warned about.
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(transferTimeout());
    connect(manager, &QNetworkAccessManager::finished, this, &MyListViewModel::onReplyFinished);
    QNetworkReply *reply = manager->post(request, requestBody().toUtf8());
    new BoundedReply(reply, kCatalogueLimit, totalTimeout());
}

namespace {
std::atomic<int> g_transferTimeout{30000};
std::atomic<int> g_totalTimeout{60000};
}

int MyListViewModel::totalTimeout()
{
    return g_totalTimeout.load();
}

void MyListViewModel::setTotalTimeout(int msecs)
{
    g_totalTimeout.store(msecs);
}

QString MyListViewModel::shownText(const QString &text)
{
    if (text.size() <= kShownTextLimit)
        return text;
    int end = kShownTextLimit - 1;
    // Never split a surrogate pair.
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

int MyListViewModel::transferTimeout()
{
    return g_transferTimeout.load();
}

void MyListViewModel::setTransferTimeout(int msecs)
{
    g_transferTimeout.store(msecs);
}

void MyListViewModel::onReplyFinished(QNetworkReply *reply)
{
    const QSharedPointer<QNetworkReply> release(reply, &QObject::deleteLater);
    if (QNetworkAccessManager *manager = reply->manager())
        manager->deleteLater();

    QByteArray body;
    BoundedReply *bounded = BoundedReply::of(reply);
    if (reply->error() != QNetworkReply::NoError || !bounded || !bounded->takeBody(&body)) {
        emit initfinished_signal(StateFailed);
        return;
    }
    const std::string text = QString::fromUtf8(body).toUtf8().toStdString();
    body.clear();
    QList<AppStoreDataPtr> parsed;
    const bool ok = parseStoreReply(text, parsed, m_ads);
    for (QString &ad : m_ads)
        ad = shownText(ad);
    for (const AppStoreDataPtr &product : qAsConst(parsed)) {
        product->productname = shownText(product->productname);
        product->usenum = shownText(product->usenum);
        product->desc = shownText(product->desc);
    }
    // Rows read before a failure stay until the next request, as the parser leaves them.
    if (!parsed.isEmpty()) {
        beginResetModel();
        m_products.append(parsed);
        endResetModel();
    }
    emit initfinished_signal(ok ? StateLoaded : StateFailed);
}

void MyListViewModel::initFinish_slot(int state)
{
    m_state = state;
    if (!m_widget)
        return;
    if (state == StateLoaded)
        m_widget->toPageLoadOk();
    else if (state == StateFailed)
        m_widget->toPageNetFailed();
}

void MyListViewModel::adTexts(QStringList &texts) const
{
    texts = m_ads;
}

int MyListViewModel::rowCount(const QModelIndex &) const
{
    return m_products.size();
}

QVariant MyListViewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_products.size())
        return QVariant();
    const AppStoreDataPtr &product = m_products.at(index.row());
    // Tiles are made when the view first asks for a row (on painting) and belong to the view.
    if (m_view && !m_view->indexWidget(index)) {
        auto *tile = new ListViewItemWidget(nullptr);
        m_view->setIndexWidget(index, tile);
        tile->setProductData(product);
    }
    if (role == Qt::DisplayRole)
        return product->productname;
    return QVariant();
}
