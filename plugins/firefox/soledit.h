#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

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
// so a failure leaves it as it was. Only a top-level item or a member of a top-level object,
// ECMA array or typed object can be changed; values nested deeper, elements of strict arrays and
// the bytes of any other value are walked over, never matched. A file in another encoding than
// AMF0 (AMF3 keeps 3 in its version field) is refused.
class SolEdit : public QObject
{
    Q_OBJECT
public:
    explicit SolEdit(QObject *parent = nullptr);
    ~SolEdit() override;

    // Stores item.value into the item of the same name and type (0 or 1 only) of the file at
    // the Windows path `path`. False when the file is missing or no AMF0 local shared object,
    // has no such item, or cannot be rewritten.
    bool setSolItemValue(const QString &path, ST_SOL_ITEM &item);
    // The same on the bytes of a file in memory; `data` changes only when the answer is true.
    bool setSolItemValue(QByteArray &data, ST_SOL_ITEM &item);

private:
    // One open container: an object, ECMA array or typed object holds named members up to its
    // end marker; a strict array holds `remaining` values without names.
    struct Level
    {
        QString name;            // a top-level container's item name (empty deeper down)
        bool named = true;
        quint32 remaining = 0;
    };

    bool isSolFileAndJmpToItemPt(QIODevice &file);
    // Parses one entry at the position (a named item, an element of a strict array, or an
    // object end), writes target's value when the entry is that item, and keeps `levels`: false
    // at the end of the data or on a malformed entry.
    bool parseSolItemAndSetValue(QIODevice &file, ST_SOL_ITEM &parsed, ST_SOL_ITEM &target,
                                 QVector<Level> &levels);
    QByteArray reverseByteArray(QByteArray &bytes);
};
