#include "plugins/store/storepicture.h"

#include <QBuffer>
#include <QImageReader>
#include <QRect>

namespace storepicture {

namespace {

// Readers of the header fields; `at` is checked against the data by the callers.
quint32 le16(const QByteArray &d, qint64 at)
{
    return quint32(uchar(d[int(at)])) | quint32(uchar(d[int(at + 1)])) << 8;
}

quint32 le32(const QByteArray &d, qint64 at)
{
    return le16(d, at) | le16(d, at + 2) << 16;
}

quint32 be32(const QByteArray &d, qint64 at)
{
    return quint32(uchar(d[int(at)])) << 24 | quint32(uchar(d[int(at + 1)])) << 16
           | quint32(uchar(d[int(at + 2)])) << 8 | quint32(uchar(d[int(at + 3)]));
}

const char kPngSignature[] = "\x89PNG\r\n\x1a\n";

bool pngAt(const QByteArray &d, qint64 at)
{
    return at >= 0 && at + 8 <= d.size() && d.mid(int(at), 8) == QByteArray(kPngSignature, 8);
}

// A PNG's size from its IHDR, which must come first; invalid when it does not read.
QSize pngSize(const QByteArray &d, qint64 at, qint64 end)
{
    if (!pngAt(d, at) || at + 24 > end || be32(d, at + 8) != 13 || d.mid(int(at + 12), 4) != "IHDR")
        return QSize();
    const quint32 w = be32(d, at + 16);
    const quint32 h = be32(d, at + 20);
    if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu)
        return QSize();
    return QSize(int(w), int(h));
}

// The size a DIB inside an icon may decode to: its header's width and height (which counts the
// colour rows and the mask rows) or the directory's, whichever is larger.
QSize dibSize(const QByteArray &d, qint64 at, qint64 end, const QSize &entry)
{
    if (at < 0 || at + 4 > end)
        return QSize();
    const quint32 headerSize = le32(d, at);
    qint64 w = 0;
    qint64 h = 0;
    if (headerSize == 12 && at + 12 <= end) {
        w = le16(d, at + 4);
        h = le16(d, at + 6);
    } else if (headerSize >= 40 && at + 16 <= end) {
        w = qint32(le32(d, at + 4));
        h = qint32(le32(d, at + 8));
        if (h < 0)
            h = -h;   // rows stored top-down
    } else {
        return QSize();
    }
    if (w <= 0 || h <= 0)
        return QSize();
    return QSize(int(qMin<qint64>(qMax<qint64>(w, entry.width()), 0x7fffffff)),
                 int(qMin<qint64>(qMax<qint64>(h, entry.height()), 0x7fffffff)));
}

// ICO and CUR: every directory entry's own picture, PNG or DIB. Any entry that does not read
// refuses the whole file.
QSize iconSize(const QByteArray &d)
{
    if (d.size() < 6)
        return QSize();
    const qint64 count = le16(d, 4);
    if (count == 0 || 6 + 16 * count > d.size())
        return QSize();
    QSize largest(0, 0);
    for (qint64 i = 0; i < count; ++i) {
        const qint64 entry = 6 + 16 * i;
        const QSize listed(uchar(d[int(entry)]) ? uchar(d[int(entry)]) : 256,
                           uchar(d[int(entry + 1)]) ? uchar(d[int(entry + 1)]) : 256);
        const qint64 length = le32(d, entry + 8);
        const qint64 offset = le32(d, entry + 12);
        if (length == 0 || offset + length > d.size())
            return QSize();
        const QSize size = pngAt(d, offset) ? pngSize(d, offset, offset + length)
                                            : dibSize(d, offset, offset + length, listed);
        if (!size.isValid())
            return QSize();
        largest = largest.expandedTo(size);
    }
    return largest;
}

// A GIF decodes onto its logical screen (bytes 6 to 9); a screen of 0 takes the first frame's
// right and bottom edges instead. Both count, with whatever the reader says.
QSize gifSize(const QByteArray &d, QImageReader &reader)
{
    if (d.size() < 13)
        return QSize();
    QSize size = reader.size().expandedTo(QSize(int(le16(d, 6)), int(le16(d, 8))));
    qint64 at = 13;
    const uchar flags = uchar(d[10]);
    if (flags & 0x80)
        at += 3 * (qint64(1) << ((flags & 7) + 1));
    while (at < d.size()) {
        const uchar block = uchar(d[int(at)]);
        if (block == 0x2c && at + 9 < d.size()) {
            size = size.expandedTo(QSize(int(le16(d, at + 1) + le16(d, at + 5)),
                                         int(le16(d, at + 3) + le16(d, at + 7))));
            break;
        }
        if (block != 0x21)
            break;
        at += 2;   // extension introducer and label, then its sub-blocks
        while (at < d.size()) {
            const int length = uchar(d[int(at)]);
            at += 1 + length;
            if (length == 0)
                break;
        }
    }
    return size;
}

QSize sizeFor(const QByteArray &format, const QByteArray &data, QImageReader &reader)
{
    if (format == "ico" || format == "cur")
        return iconSize(data);
    if (format == "gif")
        return gifSize(data, reader);
    // PNG, JPEG and BMP decode at the size their header gives, which the reader reads.
    return reader.size();
}

} // namespace

QByteArray format(const QByteArray &data)
{
    if (data.startsWith(QByteArray(kPngSignature, 8)))
        return "png";
    if (data.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return "gif";
    if (data.startsWith("BM"))
        return "bmp";
    if (data.size() >= 6 && le16(data, 0) == 0 && (le16(data, 2) == 1 || le16(data, 2) == 2))
        return le16(data, 2) == 1 ? "ico" : "cur";
    return QByteArray();
}

QSize decodedSize(const QByteArray &data)
{
    const QByteArray fmt = format(data);
    if (fmt.isEmpty())
        return QSize();
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return QSize();
    QImageReader reader(&buffer, fmt);
    reader.setAutoDetectImageFormat(false);
    return sizeFor(fmt, data, reader);
}

QImage shown(const QByteArray &data, const QSize &area, bool scaled)
{
    const QByteArray fmt = format(data);
    if (fmt.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    // Read by the format of the signature alone: no other decoder guesses at the data.
    QImageReader reader(&buffer, fmt);
    reader.setAutoDetectImageFormat(false);
    const QSize declared = sizeFor(fmt, data, reader);
    if (!declared.isValid() || declared.width() > kMaxSide || declared.height() > kMaxSide)
        return QImage();
    // An icon's reader answers its directory's size, which the decoded picture may not have;
    // it is placed once decoded.
    const bool icon = fmt == "ico" || fmt == "cur";
    if (!icon && (declared.width() > area.width() || declared.height() > area.height())) {
        if (scaled) {
            // The label scales whatever it holds to its own size.
            reader.setScaledSize(area);
        } else {
            // The label shows a larger picture from its left edge, centred vertically.
            reader.setClipRect(QRect(0, qMax(0, (declared.height() - area.height()) / 2),
                                     qMin(declared.width(), area.width()),
                                     qMin(declared.height(), area.height())));
        }
    }
    QImage image = reader.read();
    if (icon && !image.isNull() && (image.width() > area.width() || image.height() > area.height())) {
        image = scaled ? image.scaled(area, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       : image.copy(0, qMax(0, (image.height() - area.height()) / 2),
                                    qMin(image.width(), area.width()), qMin(image.height(), area.height()));
    }
    return image;
}

} // namespace storepicture
