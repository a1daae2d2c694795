#include "soledit.h"

#include "vulpinpaths.h"

#include "platform/machinefiles.h"

#include <QBuffer>

#include <cmath>
#include <cstring>

namespace {

// Markers of the AMF0 values a Flash settings file holds.
enum Amf0Marker {
    AmfNumber = 0,
    AmfBoolean = 1,
    AmfString = 2,
    AmfObject = 3,
    AmfNull = 5,
    AmfUndefined = 6,
    AmfReference = 7,
    AmfEcmaArray = 8,
    AmfObjectEnd = 9,
    AmfStrictArray = 10,
    AmfDate = 11,
    AmfXmlDocument = 15,
    AmfTypedObject = 16
};

// The encoding version of an AMF0 file (AMF3 files keep 3).
const quint32 kAmf0Version = 0;

const unsigned char kHeaderStart[2] = {0x00, 0xBF};
const char kSignature[4] = {'T', 'C', 'S', 'O'};
const unsigned char kHeaderEnd[6] = {0x00, 0x04, 0x00, 0x00, 0x00, 0x00};

// Exactly `n` bytes, or false.
bool readExactly(QIODevice &file, qint64 n, QByteArray *out = nullptr)
{
    if (n < 0 || file.bytesAvailable() < n)
        return false;
    const QByteArray bytes = file.read(n);
    if (bytes.size() != n)
        return false;
    if (out)
        *out = bytes;
    return true;
}

bool skip(QIODevice &file, qint64 n)
{
    if (n < 0 || file.bytesAvailable() < n)
        return false;
    return file.seek(file.pos() + n);
}

quint32 bigEndian(const QByteArray &bytes)
{
    quint32 v = 0;
    for (const char c : bytes)
        v = (v << 8) | quint8(c);
    return v;
}

// The integer part of a stored double; values no integer can hold read as 0.
qlonglong integerPart(double d)
{
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
        return 0;
    return qlonglong(std::trunc(d));
}

} // namespace

SolEdit::SolEdit(QObject *parent)
    : QObject(parent)
{
}

SolEdit::~SolEdit() = default;

QByteArray SolEdit::reverseByteArray(QByteArray &bytes)
{
    QByteArray out(bytes.size(), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        out[i] = bytes.at(bytes.size() - 1 - i);
    return out;
}

bool SolEdit::isSolFileAndJmpToItemPt(QIODevice &file)
{
    QByteArray header;
    if (!readExactly(file, 16, &header))
        return false;
    if (std::memcmp(header.constData(), kHeaderStart, 2) != 0
        || std::memcmp(header.constData() + 6, kSignature, 4) != 0
        || std::memcmp(header.constData() + 10, kHeaderEnd, 6) != 0)
        return false;
    QByteArray length;
    if (!readExactly(file, 2, &length))
        return false;
    // The object's name, then the encoding version: the items are read as AMF0 only.
    QByteArray version;
    return readExactly(file, qint64(bigEndian(length)))
        && readExactly(file, 4, &version) && bigEndian(version) == kAmf0Version;
}

bool SolEdit::parseSolItemAndSetValue(QIODevice &file, ST_SOL_ITEM &parsed, ST_SOL_ITEM &target,
                                      QVector<Level> &levels)
{
    // Elements of a strict array have no name; everything else starts with one.
    const bool element = !levels.isEmpty() && !levels.last().named;
    QByteArray name;
    if (element) {
        --levels.last().remaining;
    } else {
        QByteArray length;
        if (!readExactly(file, 2, &length))
            return false;
        const quint32 n = bigEndian(length);
        if (n > 0 && !readExactly(file, n, &name))
            return false;
    }
    // Only top-level items and the members of a top-level container have names of their own.
    // Deeper entries keep their bare name: a dotted name per level would make a deeply nested
    // file cost memory and time with the square of its depth.
    const bool matchable = levels.isEmpty() || (levels.size() == 1 && !element);
    parsed.name = matchable && !levels.isEmpty()
        ? QStringLiteral("%1.%2").arg(levels.last().name, QString::fromUtf8(name))
        : QString::fromUtf8(name);
    parsed.value = QVariant();

    QByteArray marker;
    if (!readExactly(file, 1, &marker))
        return false;
    parsed.type = quint8(marker.at(0));

    const bool isTarget = matchable && target.type == parsed.type && parsed.name == target.name;
    bool complete = true;   // false while a container opened by this entry is still open
    switch (parsed.type) {
    case AmfNumber:
        if (isTarget) {
            // Written over the 8 bytes that are there; a short file is not extended.
            if (file.bytesAvailable() < 8)
                return false;
            double d = double(target.value.toLongLong());
            quint64 bits;
            std::memcpy(&bits, &d, sizeof bits);
            QByteArray native(reinterpret_cast<const char *>(&bits), 8);
            const QByteArray stored = QSysInfo::ByteOrder == QSysInfo::LittleEndian
                ? reverseByteArray(native) : native;
            if (file.write(stored) != 8)
                return false;
            target.written = true;
        } else {
            QByteArray bytes;
            if (!readExactly(file, 8, &bytes))
                return false;
            QByteArray native = QSysInfo::ByteOrder == QSysInfo::LittleEndian
                ? reverseByteArray(bytes) : bytes;
            double d;
            std::memcpy(&d, native.constData(), sizeof d);
            parsed.value = integerPart(d);
        }
        break;
    case AmfBoolean:
        if (isTarget) {
            if (file.bytesAvailable() < 1)
                return false;
            const char b = target.value.toBool() ? 1 : 0;
            if (file.write(&b, 1) != 1)
                return false;
            target.written = true;
        } else {
            QByteArray b;
            if (!readExactly(file, 1, &b))
                return false;
            parsed.value = b.at(0) != 0;
        }
        break;
    case AmfString: {
        QByteArray size;
        if (!readExactly(file, 2, &size) || !skip(file, bigEndian(size)))
            return false;
        break;
    }
    case AmfTypedObject: {
        QByteArray size;   // the class name
        if (!readExactly(file, 2, &size) || !skip(file, bigEndian(size)))
            return false;
        levels.append(Level{levels.isEmpty() ? parsed.name : QString(), true, 0});
        complete = false;
        break;
    }
    case AmfEcmaArray:
        if (!skip(file, 4))   // the element count, which Flash does not keep exact
            return false;
        Q_FALLTHROUGH();
    case AmfObject:
        levels.append(Level{levels.isEmpty() ? parsed.name : QString(), true, 0});
        complete = false;
        break;
    case AmfStrictArray: {
        QByteArray count;
        if (!readExactly(file, 4, &count))
            return false;
        levels.append(Level{levels.isEmpty() ? parsed.name : QString(), false, bigEndian(count)});
        complete = bigEndian(count) == 0;
        break;
    }
    case AmfObjectEnd:
        // Ends the innermost object: an end anywhere else means the walk lost its place.
        if (element || levels.isEmpty() || !name.isEmpty())
            return false;
        levels.removeLast();
        break;
    case AmfNull:
    case AmfUndefined:
        break;
    case AmfReference:
        if (!skip(file, 2))
            return false;
        break;
    case AmfDate:
        if (!skip(file, 10))
            return false;
        break;
    case AmfXmlDocument: {
        QByteArray size;
        if (!readExactly(file, 4, &size) || !skip(file, qint64(bigEndian(size))))
            return false;
        break;
    }
    default:
        return false;
    }

    if (!complete)
        return true;
    // A strict array ends with its last element.
    while (!levels.isEmpty() && !levels.last().named && levels.last().remaining == 0)
        levels.removeLast();
    // A top-level value, a container's included, ends with one byte.
    if (levels.isEmpty() && file.bytesAvailable() > 0)
        skip(file, 1);
    return true;
}

bool SolEdit::setSolItemValue(QByteArray &data, ST_SOL_ITEM &item)
{
    item.written = false;
    if (item.type != AmfNumber && item.type != AmfBoolean)
        return false;
    ST_SOL_ITEM target = item;
    QByteArray edited = data;
    QBuffer buffer(&edited);
    if (!buffer.open(QIODevice::ReadWrite) || !isSolFileAndJmpToItemPt(buffer))
        return false;

    QVector<Level> levels;
    while (!target.written) {
        ST_SOL_ITEM parsed;
        if (!parseSolItemAndSetValue(buffer, parsed, target, levels))
            return false;
    }
    buffer.close();
    if (edited.size() != data.size())
        return false;
    data = edited;
    item.written = true;
    return true;
}

bool SolEdit::setSolItemValue(const QString &path, ST_SOL_ITEM &item)
{
    item.written = false;
    if (item.type != AmfNumber && item.type != AmfBoolean)
        return false;
    QByteArray data;
    if (!platform::readMachineFile(path, vulpin::kMaxSmallFile, &data))
        return false;
    if (!setSolItemValue(data, item))
        return false;
    if (!platform::writeMachineFile(path, data)) {
        item.written = false;
        return false;
    }
    return true;
}
