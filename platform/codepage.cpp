/*
 * Converts between Windows-1252 bytes and UTF-16 text, one byte per QChar each way, using the
 * 32-entry table k80 for bytes 0x80 to 0x9F only.
 */
#include "platform/codepage.h"

namespace platform {

namespace {

const ushort k80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

QString fromWindows1252(const QByteArray &bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (int i = 0; i < bytes.size(); ++i) {
        const uchar c = uchar(bytes[i]);
        d[i] = QChar(c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : ushort(c));
    }
    return out;
}

QByteArray toWindows1252(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        // These code points equal their bytes; anything else is looked up in k80 by linear search,
        // entry k giving byte 0x80 + k, and a miss gives '?'.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        char byte = '?';
        for (int k = 0; k < 32; ++k) {
            if (k80[k] == u) {
                byte = char(0x80 + k);
                break;
            }
        }
        out.append(byte);
    }
    return out;
}

} // namespace platform
