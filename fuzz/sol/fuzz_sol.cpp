// libFuzzer target for the .sol editor of the Firefox plug-in: any input gives a clean answer.
// A refused edit leaves the bytes as they were; an edit keeps the size and changes no more than
// the value's own bytes.
#include "plugins/firefox/soledit.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void edit(const QByteArray &input, const QString &name, int type, const QVariant &value, int maxChanged)
{
    QByteArray bytes(input.constData(), input.size());
    ST_SOL_ITEM item;
    item.name = name;
    item.type = type;
    item.value = value;
    SolEdit solEdit;
    const bool ok = solEdit.setSolItemValue(bytes, item);
    check(ok == item.written);
    check(bytes.size() == input.size());
    int first = -1, last = -1;
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) != input.at(i)) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (!ok)
        check(first < 0);
    else if (first >= 0)
        check(last - first < maxChanged);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    edit(input, QStringLiteral("safefullscreen"), 1, true, 1);
    edit(input, QStringLiteral("gain"), 0, 12345, 8);
    edit(input, QStringLiteral("trusted.safefullscreen"), 1, false, 1);
    edit(input, QStringLiteral("s"), 2, QStringLiteral("x"), 0);
    return 0;
}
