// libFuzzer target for the decoding of registry values: any bytes of any type decode without a
// crash, under every mapping. A string reads up to its first zero and encodes back to bytes
// that read the same; a multi-string is a list of non-empty strings without zeros that encodes
// back to the same list; decode() agrees with the helpers.
#include "platform/registry.h"

#include <QByteArray>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <cstdint>

using platform::Registry;

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the type (0 to 11 are Windows' own, the rest unknown ones).
    const platform::DWORD type = data[0] < 16 ? data[0] : data[0] * 0x01010101u;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));

    const QString text = Registry::decodeString(bytes);
    check(!text.isNull() && !text.contains(QChar(0)));
    check(text.size() <= bytes.size() / 2);
    check(bytes.startsWith(Registry::encodeString(text).left(2 * text.size())));
    check(Registry::decodeString(Registry::encodeString(text)) == text);

    const QStringList list = Registry::decodeMultiString(bytes);
    int units = 0;
    for (const QString &s : list) {
        check(!s.isEmpty() && !s.contains(QChar(0)));
        units += s.size() + 1;
    }
    check(units <= bytes.size() / 2 + 1);
    check(Registry::decodeMultiString(Registry::encodeMultiString(list)) == list);
    check(list.isEmpty() || list.first().startsWith(text));

    for (auto mapping : {Registry::Mapping::Plain, Registry::Mapping::QtNative, Registry::Mapping::NumbersAndText}) {
        const QVariant v = Registry::decode(type, bytes, mapping);
        check(v.isValid());
        if (type == platform::REG_SZ || type == platform::REG_EXPAND_SZ) {
            check(v.toString() == text);
            // What a caller writes back unchanged reads the same again.
            const Registry::Value again = Registry::encode(v, mapping, type == platform::REG_EXPAND_SZ);
            check(again.type == type && Registry::decode(again.type, again.data, mapping) == v);
        } else if (type == platform::REG_MULTI_SZ) {
            check(v.toStringList() == list);
            // Hivemark's convention keeps lists as text by design.
            const Registry::Value again = Registry::encode(v, mapping);
            if (mapping != Registry::Mapping::NumbersAndText)
                check(again.type == type && Registry::decode(again.type, again.data, mapping) == v);
        }
    }
    check(Registry::decode(type, bytes) == Registry::decode(type, bytes, Registry::Mapping::Plain));
    return 0;
}
