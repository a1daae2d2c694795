#pragma once

#include <QSharedPointer>
#include <QString>

// One product of the store's catalogue, as the server sent it. Shared by the model's product
// list and the product's tile.
struct AppStoreData
{
    QString id;
    QString productname;
    QString usenum;        // display text ("1,500+ Users"), empty for a count of 0
    QString picurl;        // tile picture
    QString logopic;       // icon of the hover panel
    QString propic;        // read and kept, not shown
    QString freepic;       // corner badge
    QString linkurl;       // product page
    QString buyurl;        // base of the buy link
    QString downloadurl;
    QString desc;
};

using AppStoreDataPtr = QSharedPointer<AppStoreData>;
