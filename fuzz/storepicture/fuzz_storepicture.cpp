// libFuzzer target for the store's pictures: any reply body of up to the picture limit goes
// through the tiles' own picture function (storepicture::shown) without a crash, and
//  - nothing is decoded past the size limit: a picture comes back only when the size read from
//    its headers (storepicture::decodedSize) is within kMaxSide on both sides;
//  - what comes back is what the label holds: never larger than the label;
//  - only the formats whose decoded size is read before decoding give a picture.
// Qt's decoders are not instrumented: the coverage is that of the header readers.
#include "plugins/store/mylistviewmodel.h"
#include "plugins/store/storepicture.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>

#include <cstddef>
#include <cstdint>

namespace {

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
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QSize declared = storepicture::decodedSize(bytes);
    const bool known = !storepicture::format(bytes).isEmpty();
    check(known || !declared.isValid());
    const bool withinLimit = declared.isValid() && declared.width() <= storepicture::kMaxSide
                             && declared.height() <= storepicture::kMaxSide;
    // The sizes of the three labels of a tile: the icon and the badge scale, the picture crops.
    const struct { QSize area; bool scaled; } labels[] = {
        {QSize(220, 100), false}, {QSize(41, 47), true}, {QSize(48, 48), true}};
    for (const auto &label : labels) {
        const QImage image = storepicture::shown(bytes, label.area, label.scaled);
        if (image.isNull())
            continue;
        check(withinLimit);
        check(image.width() <= label.area.width() && image.height() <= label.area.height());
    }
    return 0;
}
