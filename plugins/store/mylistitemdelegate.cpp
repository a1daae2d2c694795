/*
 * Sizes every store row at 240 x 160 and draws nothing itself; each row's tile widget does the
 * drawing.
 */
#include "plugins/store/mylistitemdelegate.h"

#include <QSize>

MyListItemDelegate::MyListItemDelegate(QObject *parent)
    : QAbstractItemDelegate(parent)
{
}

void MyListItemDelegate::paint(QPainter *, const QStyleOptionViewItem &,
                               const QModelIndex &index) const
{
    // Asked only so that the model makes the row's tile on first paint; the value is dropped.
    index.data(Qt::DisplayRole);
}

QSize MyListItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(240, 160);
}
