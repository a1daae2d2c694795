#pragma once

#include <QStringList>
#include <QWidget>

class MyListViewModel;
class QMovie;
class QTimer;
class ShopmerePage;

namespace Ui {
class ShopmereWidget;
}

// The store tab: a loading page, the catalogue page (title, rotating advertisement strip and the
// product tiles in an icon-mode list) and a network-failure page. The page shown follows the
// model's state.
class ShopmereWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ShopmereWidget(ShopmerePage *page, QWidget *parent = nullptr);
    ~ShopmereWidget() override;

    // Sends the catalogue request unless one runs or the catalogue is loaded.
    void startLoading();

    ShopmerePage *page() const { return m_page; }
    MyListViewModel *model() const { return m_model; }
    const QStringList &advertisements() const { return m_ads; }

public slots:
    void toPageLoading();
    void toPageLoadOk();
    void toPageNetFailed();
    void getDataOk(int state);
    void advertiseLinkActivated(const QString &link);

private:
    void rotateAdvertisement();

    Ui::ShopmereWidget *ui;
    ShopmerePage *m_page;
    QMovie *m_movie = nullptr;
    MyListViewModel *m_model = nullptr;
    QStringList m_ads;
    QTimer *m_adTimer = nullptr;
    int m_adCounter = 1;   // index of the text the next rotation shows
};
