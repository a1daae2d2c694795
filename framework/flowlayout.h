#pragma once

#include <QLayout>
#include <QList>
#include <QMargins>
#include <QStyle>

// Places its items one after another and starts a new row (Qt::Vertical and any orientation
// other than Qt::Horizontal) or a new column (Qt::Horizontal) when the next item would cross
// the edge of the area. Negative spacings let the parent or the style decide.
class FlowLayout : public QLayout
{
public:
    FlowLayout(QWidget *parent, Qt::Orientation orientation, const QMargins &margins,
               int hSpacing, int vSpacing);
    explicit FlowLayout(Qt::Orientation orientation = Qt::Horizontal,
                        const QMargins &margins = QMargins(-1, -1, -1, -1), int hSpacing = -1,
                        int vSpacing = -1);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect &rect) override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    bool hasWidthForHeight() const;
    int widthForHeight(int height) const;
    int horizontalSpacing() const;
    int verticalSpacing() const;
    void setSpaces(int hSpacing, int vSpacing);

private:
    int doLayout(const QRect &rect, bool testOnly) const;
    int doLayoutH(const QRect &rect, bool testOnly) const;
    int smartSpacing(QStyle::PixelMetric pm) const;
    // The gaps beside one item: the layout's spacing, else what the item's style says.
    int itemGap(QLayoutItem *item, Qt::Orientation direction) const;

    QList<QLayoutItem *> itemList;
    int hSpace;
    int vSpace;
    Qt::Orientation orientation;
};
