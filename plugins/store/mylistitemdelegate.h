#pragma once

#include <QAbstractItemDelegate>

// Rows of the store's list are product tiles (index widgets) of 240 x 160. Painting a row only
// asks the model for it, which makes the row's tile on first use; the tile draws itself.
class MyListItemDelegate : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    explicit MyListItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
