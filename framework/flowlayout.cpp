/*
 * Lays its items out in rows, or in columns when the orientation is Qt::Horizontal. setGeometry
 * places the items with doLayout or doLayoutH, and heightForWidth and widthForHeight run the same
 * pass with testOnly set, so they measure without moving anything. Each gap comes from itemGap:
 * the set spacing, else the parent's, else the style of the item's widget. The layout owns its
 * items and deletes them when destroyed.
 */
#include "framework/flowlayout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, Qt::Orientation orientation_, const QMargins &margins,
                       int hSpacing, int vSpacing)
    : QLayout(parent)
    , hSpace(hSpacing)
    , vSpace(vSpacing)
    , orientation(orientation_)
{
    setContentsMargins(margins);
}

FlowLayout::FlowLayout(Qt::Orientation orientation_, const QMargins &margins, int hSpacing,
                       int vSpacing)
    : hSpace(hSpacing)
    , vSpace(vSpacing)
    , orientation(orientation_)
{
    setContentsMargins(margins);
}

FlowLayout::~FlowLayout()
{
    // takeAt(0) returns null once the list is empty, which ends the loop after every item is
    // deleted.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    itemList.append(item);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < itemList.size() ? itemList.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < itemList.size() ? itemList.takeAt(index) : nullptr;
}

int FlowLayout::count() const
{
    return itemList.size();
}

QSize FlowLayout::sizeHint() const
{
    // The preferred size is the minimum: the largest single item plus the margins.
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    // Width and height grow separately, so items of 40x10 and 20x30 give 40x30 before the margins.
    QSize size(-1, -1);
    for (const QLayoutItem *item : itemList)
        size = size.expandedTo(item->minimumSize());
    // The common value of the four margins as set, -1 when they differ.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const int m = margin();
    QT_WARNING_POP
    size += QSize(2 * m, 2 * m);
    return size;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return Qt::Horizontal;
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    if (orientation == Qt::Horizontal)
        doLayoutH(rect, false);
    else
        doLayout(rect, false);
}

bool FlowLayout::hasHeightForWidth() const
{
    // Only the row layout trades height for width.
    return orientation != Qt::Horizontal;
}

int FlowLayout::heightForWidth(int width) const
{
    // A zero-height area at the origin; the result is the height the rows need.
    return doLayout(QRect(0, 0, width, 0), true);
}

bool FlowLayout::hasWidthForHeight() const
{
    return orientation == Qt::Horizontal;
}

int FlowLayout::widthForHeight(int height) const
{
    // Declared without override, so only callers that know FlowLayout reach it.
    return doLayoutH(QRect(0, 0, 0, height), true);
}

int FlowLayout::horizontalSpacing() const
{
    return hSpace >= 0 ? hSpace : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    return vSpace >= 0 ? vSpace : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

void FlowLayout::setSpaces(int hSpacing, int vSpacing)
{
    hSpace = hSpacing;
    vSpace = vSpacing;
}

int FlowLayout::smartSpacing(QStyle::PixelMetric pm) const
{
    QObject *p = parent();
    // Without a parent, -1 sends itemGap on to the item's own style.
    if (!p)
        return -1;
    if (p->isWidgetType()) {
        auto *pw = static_cast<QWidget *>(p);
        return pw->style()->pixelMetric(pm, nullptr, pw);
    }
    // A parent that is not a widget is taken to be a layout, and its spacing is used.
    return static_cast<QLayout *>(p)->spacing();
}

int FlowLayout::itemGap(QLayoutItem *item, Qt::Orientation direction) const
{
    const int spacing = direction == Qt::Horizontal ? horizontalSpacing() : verticalSpacing();
    if (spacing != -1)
        return spacing;
    // The style of the item's widget decides; an item without a widget (a spacer or a nested
    // layout) has no style to ask and gets no gap.
    QWidget *wid = item->widget();
    if (!wid)
        return 0;
    return wid->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, direction);
}

int FlowLayout::doLayout(const QRect &rect, bool testOnly) const
{
    int left, top, right, bottom;
    getContentsMargins(&left, &top, &right, &bottom);
    const QRect area = rect.adjusted(+left, +top, -right, -bottom);
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;

    for (QLayoutItem *item : itemList) {
        const QSize hint = item->sizeHint();
        const int spaceX = itemGap(item, Qt::Horizontal);
        const int spaceY = itemGap(item, Qt::Vertical);
        int nextX = x + hint.width() + spaceX;
        // Wrap only when the item would pass the right edge and the row already holds something
        // taller than zero, so an item wider than the area sits alone on its row. For example,
        // with right edge 99, width 50 and gap 6, the second item starts at x 56, ends at 106 and
        // wraps.
        if (x + hint.width() > area.right() && lineHeight > 0) {
            x = area.x();
            y = y + lineHeight + spaceY;
            nextX = x + hint.width() + spaceX;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        lineHeight = qMax(lineHeight, hint.height());
    }
    // Height from the rect's top, bottom margin included: top margin 9 and two rows of 20 with gap
    // 6 give 9+20+6+20+9 = 64.
    return y + lineHeight - rect.y() + bottom;
}

int FlowLayout::doLayoutH(const QRect &rect, bool testOnly) const
{
    int left, top, right, bottom;
    getContentsMargins(&left, &top, &right, &bottom);
    const QRect area = rect.adjusted(+left, +top, -right, -bottom);
    int x = area.x();
    int y = area.y();
    int columnWidth = 0;

    for (QLayoutItem *item : itemList) {
        const QSize hint = item->sizeHint();
        const int spaceX = itemGap(item, Qt::Horizontal);
        const int spaceY = itemGap(item, Qt::Vertical);
        int nextY = y + hint.height() + spaceY;
        if (y + hint.height() > area.bottom() && columnWidth > 0) {
            y = area.y();
            // The next column starts past the widest item of the last column plus this item's gap.
            x = x + spaceX + columnWidth;
            nextY = y + hint.height() + spaceY;
            columnWidth = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        y = nextY;
        columnWidth = qMax(columnWidth, hint.width());
    }
    return columnWidth + x + right - rect.x();
}
