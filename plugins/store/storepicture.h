#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// The store's pictures come from the catalogue's servers: a few hundred bytes may declare any
// size, and the decoders allocate the whole picture before they read a pixel. Only formats whose
// decoded size is known from their header are read, and only when that size is within the limit.
namespace storepicture {

// Pictures whose decoding would have a side longer than this are not decoded.
inline constexpr int kMaxSide = 2048;

// The format of `data` by its signature ("png", "jpeg", "gif", "bmp", "ico", "cur"); empty for
// any other, which is never decoded.
QByteArray format(const QByteArray &data);

// The largest size any image in `data` decodes to, read from the headers before anything is
// decoded: for ICO and CUR, the size of each embedded PNG (its IHDR) or DIB (its header), never
// the directory's word alone. Invalid when the format is refused or a header does not read.
QSize decodedSize(const QByteArray &data);

// The part of the picture in `data` that a label of `area` shows: scaled to it when the label
// scales its contents, else its left-aligned, vertically centred crop. Null when the picture
// cannot be read, is of a refused format or would decode past kMaxSide.
QImage shown(const QByteArray &data, const QSize &area, bool scaled);

} // namespace storepicture
