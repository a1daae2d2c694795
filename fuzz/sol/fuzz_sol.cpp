// libFuzzer target for the .sol editor of the Firefox plug-in: any input gives a clean answer.
// A refused edit leaves the bytes as they were; an edit keeps the size and changes no more than
// the value's own bytes, repeated it changes nothing, and a second value lands on the same
// bytes and reads as that value (a number as a big-endian double, a boolean as 0 or 1).
#include "plugins/firefox/soledit.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// The value as the file keeps it.
QByteArray stored(int type, const QVariant &value)
{
    if (type == 1)
        return QByteArray(1, value.toBool() ? 1 : 0);
    const double d = double(value.toLongLong());
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    QByteArray out(8, '\0');
    for (int i = 0; i < 8; ++i)
        out[i] = char(bits >> (56 - 8 * i));
    return out;
}

bool set(QByteArray &bytes, const QString &name, int type, const QVariant &value)
{
    ST_SOL_ITEM item;
    item.name = name;
    item.type = type;
    item.value = value;
    SolEdit solEdit;
    const bool ok = solEdit.setSolItemValue(bytes, item);
    check(ok == item.written);
    return ok;
}

// The first and last differing offsets of two arrays of one size; -1 when equal.
void differ(const QByteArray &a, const QByteArray &b, int *first, int *last)
{
    check(a.size() == b.size());
    *first = *last = -1;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i) != b.at(i)) {
            if (*first < 0)
                *first = i;
            *last = i;
        }
    }
}

void edit(const QByteArray &input, const QString &name, int type, const QVariant &v1, const QVariant &v2)
{
    const int width = type == 1 ? 1 : 8;
    QByteArray one(input.constData(), input.size());
    int first, last;
    if (!set(one, name, type, v1)) {
        check(one == input);
        return;
    }
    differ(input, one, &first, &last);
    check(first < 0 || last - first < width);

    QByteArray repeated = one;
    check(set(repeated, name, type, v1) && repeated == one);

    QByteArray two = one;
    check(set(two, name, type, v2));
    differ(one, two, &first, &last);
    check(first >= 0 && last - first < width);
    const QByteArray was = stored(type, v1), now = stored(type, v2);
    bool found = false;
    for (int at = qMax(0, last - width + 1); at <= first && !found; ++at)
        found = one.mid(at, width) == was && two.mid(at, width) == now;
    check(found);

    QByteArray back = two;
    check(set(back, name, type, v1) && back == one);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    edit(input, QStringLiteral("safefullscreen"), 1, true, false);
    edit(input, QStringLiteral("gain"), 0, 12345, -7);
    edit(input, QStringLiteral("trusted.safefullscreen"), 1, false, true);
    QByteArray bytes(input.constData(), input.size());
    check(!set(bytes, QStringLiteral("s"), 2, QStringLiteral("x")) && bytes == input);
    return 0;
}
