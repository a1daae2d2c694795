#pragma once

#include "plugins/store/appstoredata.h"
#include "plugins/store/storepicture.h"

#include <QFrame>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <memory>

class QImage;
class QPixmap;
class QPropertyAnimation;

namespace Ui {
class ListViewItemWidget;
}

// The tile of one product in the store's list: picture, name, user count and badge, with a
// panel (icon, description, buy and download buttons) that rises over the tile when the mouse
// rests on it. It fetches its own pictures through the shared PictureFetcher.
class ListViewItemWidget : public QFrame
{
    Q_OBJECT
public:
    explicit ListViewItemWidget(QWidget *parent = nullptr);
    ~ListViewItemWidget() override;

    // Fills the tile once and starts the downloads of the pictures not loaded yet.
    void setProductData(const AppStoreDataPtr &data);
    AppStoreDataPtr productData() const { return m_data; }

    // Pictures that would decode with a side longer than this are not decoded.
    static const int kMaxPictureSide = storepicture::kMaxSide;
    // The part of the picture in `data` that a label of `area` shows (storepicture::shown).
    static QImage shownPicture(const QByteArray &data, const QSize &area, bool scaled);

    // MD5 of the text's UTF-8 bytes as 32 lower-case hexadecimal digits.
    static QString md5Hex(const QString &text);
    // The buy link of a record: buyurl followed by the affiliate query and its signcode.
    static QString buyLink(const AppStoreData &data);

    QWidget *hoverPanel() const { return m_hoverPanel; }
    bool isPanelUp() const { return m_panelUp; }

public slots:
    void btnClick();
    void onBtnBuyNowClicked();
    void onBtnDownloadClicked();
    void timeout();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    enum Picture { MainPicture, Badge, Icon };
    void fetchPicture(Picture which, const QString &url);
    void pictureFetched(Picture which, bool ok, const QByteArray &data);
    void movePanel(const QPoint &from, const QPoint &to);

    Ui::ListViewItemWidget *ui;
    QTimer m_hoverTimer;
    bool m_hovered = false;
    bool m_panelUp = false;
    AppStoreDataPtr m_data;
    std::unique_ptr<QPixmap> m_picture;
    std::unique_ptr<QPixmap> m_icon;
    std::unique_ptr<QPixmap> m_badge;
    QWidget *m_hoverPanel = nullptr;
    QRect m_panelRect;
    QPointer<QPropertyAnimation> m_panelAnimation;
};
