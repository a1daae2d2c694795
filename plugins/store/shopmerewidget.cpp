/*
 * Builds the store tab from its form: a loading movie, an icon-mode list with a custom delegate
 * and the model, and an advertisement label. The toPage slots switch the stacked pages: 0 for
 * loading, 1 for the catalogue, 2 for failure. After loading, getDataOk shows the first
 * advertisement. With two or more texts it starts a timer, and rotateAdvertisement then slides the
 * label up and out and brings the next text in from below. Link clicks go through openStoreLink.
 */
#include "plugins/store/shopmerewidget.h"
#include "ui_shopmerewidget.h"

#include "plugins/store/mylistitemdelegate.h"
#include "plugins/store/mylistviewmodel.h"
#include "plugins/store/storelinks.h"

#include <QMovie>
#include <QPropertyAnimation>
#include <QTimer>

namespace {
// A rotation every 5000 ms, with two 500 ms slides, leaves each text at rest for about 4000 ms.
const int kAdIntervalMs = 5000;
const int kAdSlideMs = 500;
const int kAdSlideDistance = 30;   // the strip's height
} // namespace

ShopmereWidget::ShopmereWidget(ShopmerePage *page, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ShopmereWidget)
    , m_page(page)
{
    ui->setupUi(this);

    m_movie = new QMovie(QStringLiteral(":/shopmere/Resources/loading GIF.gif"), QByteArray(), this);
    ui->label_load_gif->setMovie(m_movie);

    ui->listView->setViewMode(QListView::IconMode);
    ui->listView->setResizeMode(QListView::Adjust);
    ui->listView->setSpacing(0);
    ui->listView->setItemDelegate(new MyListItemDelegate(this));

    m_model = new MyListViewModel(ui->listView, this, this);
    ui->listView->setModel(m_model);

    // After the model's own slot, which switches the page and refreshes the rows.
    connect(m_model, SIGNAL(initfinished_signal(int)), this, SLOT(getDataOk(int)));
    connect(ui->label_show_ad_text, SIGNAL(linkActivated(const QString &)), this,
            SLOT(advertiseLinkActivated(const QString &)));
}

ShopmereWidget::~ShopmereWidget()
{
    // The model (and a request it may still run) goes while the pages it switches still exist.
    delete m_model;
    // ui only holds pointers to the form's widgets, which are children of this widget.
    delete ui;
}

void ShopmereWidget::startLoading()
{
    m_model->startRequest();
}

void ShopmereWidget::toPageLoading()
{
    // The movie runs only while the loading page is current; both other pages stop it.
    m_movie->start();
    ui->stackedWidget->setCurrentIndex(0);
}

void ShopmereWidget::toPageLoadOk()
{
    ui->stackedWidget->setCurrentIndex(1);
    m_movie->stop();
}

void ShopmereWidget::toPageNetFailed()
{
    ui->stackedWidget->setCurrentIndex(2);
    m_movie->stop();
}

void ShopmereWidget::getDataOk(int state)
{
    // Each state first hides the strip and stops rotation, so a failed or repeated load leaves no
    // stale advertisement showing.
    ui->frame_advertise->hide();
    if (m_adTimer)
        m_adTimer->stop();
    if (state != MyListViewModel::StateLoaded)
        return;
    m_model->adTexts(m_ads);
    if (m_ads.isEmpty())
        return;
    ui->frame_advertise->show();
    // The label is put back at the origin because a slide that was under way could have left it
    // offset.
    ui->label_show_ad_text->move(0, 0);
    ui->label_show_ad_text->setText(m_ads.first());
    // A single text is shown still, with no timer.
    if (m_ads.size() == 1)
        return;
    // The timer is made once and reused by later loads.
    if (!m_adTimer) {
        m_adTimer = new QTimer(this);
        m_adTimer->setInterval(kAdIntervalMs);
        connect(m_adTimer, &QTimer::timeout, this, &ShopmereWidget::rotateAdvertisement);
    }
    m_adTimer->start();
}

void ShopmereWidget::rotateAdvertisement()
{
    QLabel *label = ui->label_show_ad_text;
    auto *slideOut = new QPropertyAnimation(label, "pos", this);
    slideOut->setDuration(kAdSlideMs);
    slideOut->setStartValue(QPoint(0, 0));
    slideOut->setEndValue(QPoint(0, -kAdSlideDistance));
    slideOut->setEasingCurve(QEasingCurve::Linear);
    connect(slideOut, &QPropertyAnimation::finished, this, [this, slideOut, label] {
        // deleteLater is used because the animation is still emitting its finished signal.
        slideOut->deleteLater();
        if (m_ads.isEmpty())
            return;
        // The index is clamped before use because the list may be shorter after a reload. With
        // three texts the order is 0 at load, then 1, 2, 0 and so on.
        if (m_adCounter >= m_ads.size())
            m_adCounter = 0;
        label->setText(m_ads.at(m_adCounter++));
        if (m_adCounter >= m_ads.size())
            m_adCounter = 0;
        auto *slideIn = new QPropertyAnimation(label, "pos", this);
        slideIn->setDuration(kAdSlideMs);
        // The text enters from kAdSlideDistance below, while the slide-out ended the same distance
        // above.
        slideIn->setStartValue(QPoint(0, kAdSlideDistance));
        slideIn->setEndValue(QPoint(0, 0));
        slideIn->start(QAbstractAnimation::DeleteWhenStopped);
    });
    slideOut->start();
}

void ShopmereWidget::advertiseLinkActivated(const QString &link)
{
    openStoreLink(link);
}
