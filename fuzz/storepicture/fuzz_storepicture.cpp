// libFuzzer target for the store's pictures: any reply body of up to the picture limit decodes
// without a crash through the reader the tiles use, and never to more pixels than it declares.
// What a picture declares is QImageReader::size(), except for GIF: there the reader gives the
// first frame's size while the decode has the logical screen's (bytes 6 to 9, up to 65535 x
// 65535), so a check of the declared size before decoding must read the screen for GIF too.
// The tiles decode a picture at whatever size it declares; this target skips pictures past
// kMaxPixels, so that a hostile one does not end the run on its memory limit (fuzz/README.md).
#include "plugins/store/mylistviewmodel.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstddef>
#include <cstdint>

namespace {

const qint64 kMaxPixels = 4096 * 4096;

// The size a picture decodes to at most, as far as its header tells.
QSize declaredSize(QImageReader &reader, const QByteArray &bytes)
{
    QSize size = reader.size();
    if (reader.format() == "gif" && bytes.size() >= 10) {
        const auto u16 = [&bytes](int at) { return int(uchar(bytes[at]) | uchar(bytes[at + 1]) << 8); };
        size = size.expandedTo(QSize(u16(6), u16(8)));
    }
    return size;
}

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "fuzz_storepicture";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (qint64(size) > MyListViewModel::kPictureLimit)
        return 0;   // never handed over
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize declared = declaredSize(reader, bytes);
    if (!declared.isValid() || qint64(declared.width()) * declared.height() > kMaxPixels)
        return 0;
    const QImage image = reader.read();
    check(image.isNull() || (image.width() <= declared.width() && image.height() <= declared.height()));
    return 0;
}
