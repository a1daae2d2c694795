#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

class QIODevice;

// One item of a Flash local shared object. A member of a top-level object or ECMA array is named
// "<parent>.<member>".
struct ST_SOL_ITEM
{
    QString name;
    int type = 0;            // the AMF0 type marker: 0 number, 1 boolean, ...
    QVariant value;
    bool written = false;    // set when SolEdit stored this item's value
};

// Reads Flash local shared objects (".sol", AMF0) and changes one number or boolean in place:
// the file keeps its size and every other byte. The new content replaces the file atomically,
// so a failure leaves it as it was.
class SolEdit : public QObject
{
    Q_OBJECT
public:
    explicit SolEdit(QObject *parent = nullptr);
    ~SolEdit() override;

    // Stores item.value into the item of the same name and type (0 or 1 only) of the file at
    // the Windows path `path`. False when the file is missing or no local shared object, has no
    // such item, or cannot be rewritten.
    bool setSolItemValue(const QString &path, ST_SOL_ITEM &item);
    // The same on the bytes of a file in memory; `data` changes only when the answer is true.
    bool setSolItemValue(QByteArray &data, ST_SOL_ITEM &item);

private:
    bool isSolFileAndJmpToItemPt(QIODevice &file);
    bool parseSolItemAndSetValue(QIODevice &file, ST_SOL_ITEM &parsed, ST_SOL_ITEM &target,
                                 bool inObject, const QString &parentName);
    QByteArray reverseByteArray(QByteArray &bytes);
};
