#include "plugins/store/listviewitemwidget.h"
#include "ui_listviewitemwidget.h"
#include "plugins/store/logging.h"

#include "plugins/store/mylistviewmodel.h"
#include "plugins/store/picturefetcher.h"
#include "plugins/store/storelinks.h"
#include "plugins/store/storepicture.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPropertyAnimation>

namespace {
const int kHoverDelayMs = 500;
const int kPanelMoveMs = 500;
const QPoint kPanelUp(1, 1);
const QPoint kPanelDown(1, 160);     // just below the tile's visible area
const QPoint kPanelRiseFrom(1, 158);
} // namespace

ListViewItemWidget::ListViewItemWidget(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::ListViewItemWidget)
{
    ui->setupUi(this);

    m_hoverTimer.setSingleShot(true);
    m_hoverTimer.setInterval(kHoverDelayMs);
    connect(&m_hoverTimer, SIGNAL(timeout()), this, SLOT(timeout()));

    m_panelRect = QRect(1, 1, 238, 158);

    // The detail page leaves the stack (which then shows the normal face) and lives on a panel
    // that waits below the visible area until the mouse rests on the tile.
    m_hoverPanel = new QWidget(this);
    m_hoverPanel->setFixedSize(m_panelRect.size());
    ui->stackedWidget->removeWidget(ui->Page_hover);
    ui->Page_hover->setParent(m_hoverPanel);
    ui->Page_hover->resize(m_panelRect.size());
    ui->Page_hover->setVisible(true);
    m_hoverPanel->move(kPanelDown);
    m_hoverPanel->setCursor(Qt::PointingHandCursor);
    m_hoverPanel->show();
}

ListViewItemWidget::~ListViewItemWidget()
{
    // Downloads still running for this tile are dropped by the fetcher when it goes.
    delete ui;
}

void ListViewItemWidget::setProductData(const AppStoreDataPtr &data)
{
    if (!data)
        return;
    m_data = data;
    ui->page_normal_label_pd_name->setText(data->productname);
    ui->page_normal_label_pd_users->setText(data->usenum);
    // The hover face's name stops before the logo beside it: elided, whole in the tooltip.
    ui->page_hover_label_pd_name->setText(data->productname);
    ui->page_hover_label_pd_name->setToolTip(data->productname);
    if (!m_picture)
        fetchPicture(MainPicture, data->picurl);
    if (!m_badge)
        fetchPicture(Badge, data->freepic);
    if (!m_icon)
        fetchPicture(Icon, data->logopic);
    ui->page_hover_label_pd_desc->setText(data->desc);
}

void ListViewItemWidget::fetchPicture(Picture which, const QString &url)
{
    const QUrl address(url, QUrl::TolerantMode);
    if (!isWebUrl(address))
        return;
    PictureFetcher::instance()->fetch(this, address, [this, which](bool ok, const QByteArray &body) {
        pictureFetched(which, ok, body);
    });
}

QImage ListViewItemWidget::shownPicture(const QByteArray &data, const QSize &area, bool scaled)
{
    return storepicture::shown(data, area, scaled);
}

void ListViewItemWidget::pictureFetched(Picture which, bool ok, const QByteArray &data)
{
    // A picture past its size or time limit is not shown.
    if (!ok)
        return;
    QLabel *label = nullptr;
    switch (which) {
    case MainPicture:
        label = ui->page_normal_big_pixel;
        break;
    case Badge:
        label = ui->label_discount;
        break;
    case Icon:
        label = ui->page_hover_label_pd_icon;
        break;
    }
    // Only what the label shows is kept.
    auto picture = std::make_unique<QPixmap>(
        QPixmap::fromImage(shownPicture(data, label->size(), label->hasScaledContents())));
    if (!picture->isNull())
        label->setPixmap(*picture);
    (which == MainPicture ? m_picture : which == Badge ? m_badge : m_icon) = std::move(picture);
}

QString ListViewItemWidget::md5Hex(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString ListViewItemWidget::buyLink(const AppStoreData &data)
{
    // Appended as text: a buyurl that already holds a query gets a second "?", as the shop expects.
    return data.buyurl + QLatin1String("?affid=client&signcode=")
           + md5Hex(data.id + buySignSuffix()) + QLatin1String("&from_ols=FWT&user=");
}

void ListViewItemWidget::btnClick()
{
    qCDebug(lcStore) << "btnclicked";
}

void ListViewItemWidget::onBtnBuyNowClicked()
{
    if (m_data)
        openStoreLink(buyLink(*m_data));
}

void ListViewItemWidget::onBtnDownloadClicked()
{
    if (m_data)
        openStoreLink(m_data->downloadurl);
}

void ListViewItemWidget::timeout()
{
    if (!m_hovered)
        return;
    movePanel(kPanelRiseFrom, kPanelUp);
    m_panelUp = true;
}

void ListViewItemWidget::enterEvent(QEvent *)
{
    m_hovered = true;
    m_hoverTimer.start();
}

void ListViewItemWidget::leaveEvent(QEvent *)
{
    m_hovered = false;
    m_hoverTimer.stop();
    if (m_panelUp) {
        m_panelUp = false;
        movePanel(kPanelUp, kPanelDown);
    }
}

void ListViewItemWidget::movePanel(const QPoint &from, const QPoint &to)
{
    // A panel still rising when the mouse leaves sinks at once instead of both moves fighting.
    if (m_panelAnimation)
        m_panelAnimation->stop();
    auto *animation = new QPropertyAnimation(m_hoverPanel, "pos", m_hoverPanel);
    animation->setDuration(kPanelMoveMs);
    animation->setEasingCurve(QEasingCurve::OutQuad);
    animation->setStartValue(from);
    animation->setEndValue(to);
    m_panelAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ListViewItemWidget::mousePressEvent(QMouseEvent *event)
{
    // Only the raised (or rising) panel opens the product page; while down it lies below the
    // visible tile.
    if (m_data && m_hoverPanel->geometry().contains(event->pos()))
        openStoreLink(m_data->linkurl);
}
