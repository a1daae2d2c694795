// libFuzzer target for the shell link (.lnk) reader and writer: any input fails cleanly or
// loads. A loaded link writes bytes that load again with every field the same and that write
// back to the same bytes. A target set with setPath (a text taken from the input) survives the
// write and the read whenever the link can hold it.
#include "platform/shelllink.h"
#include "platform/win32.h"

#include "fuzz/scratchroot.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

using platform::ShellLink;

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void checkSame(const ShellLink &a, const ShellLink &b, bool withPath)
{
    for (unsigned flags : {0u, unsigned(platform::SLGP_UNCPRIORITY), unsigned(platform::SLGP_RAWPATH)})
        check(!withPath || a.path(flags) == b.path(flags));
    check(a.arguments() == b.arguments() && a.description() == b.description()
          && a.workingDirectory() == b.workingDirectory() && a.relativePath() == b.relativePath()
          && a.iconLocation() == b.iconLocation() && a.iconIndex() == b.iconIndex()
          && a.showCommand() == b.showCommand() && a.hotKey() == b.hotKey()
          && a.hasIdList() == b.hasIdList());
    const auto blocksA = a.extraBlocks();
    const auto blocksB = b.extraBlocks();
    check(blocksA.size() == blocksB.size());
    for (int i = 0; i < blocksA.size(); ++i)
        check(blocksA[i].signature == blocksB[i].signature && blocksA[i].data == blocksB[i].data);
}

// Writes `link`, reads it back: the same fields (the target only when asked), and the same bytes
// when written again. A target set as a text the link cannot describe, such as a relative path,
// makes the write fail with a reason.
QByteArray roundTrip(const ShellLink &link, ShellLink *again, bool withPath)
{
    const QByteArray written = link.toData();
    if (written.isEmpty()) {
        check(!link.errorString().isEmpty());
        return written;
    }
    check(again->loadFromData(written));
    checkSame(link, *again, withPath);
    check(again->toData() == written);
    return written;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzroot::make("fuzz_shelllink");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    ShellLink link;
    if (link.loadFromData(bytes)) {
        ShellLink again;
        roundTrip(link, &again, true);
    } else {
        check(!link.errorString().isEmpty());
    }

    // A new target from the input's text: the first line (UTF-8), on the loaded link or, when
    // the input is no link, on an empty one.
    const int end = bytes.indexOf('\n');
    QString target = QString::fromUtf8(bytes.left(end < 0 ? 200 : qMin(end, 200)));
    if (!link.errorString().isEmpty())
        link.clear();
    link.setPath(target);
    link.setArguments(target);
    ShellLink again;
    if (roundTrip(link, &again, false).isEmpty())
        return 0;
    target.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // A drive path or a share keeps its exact text.
    const bool drive = target.size() >= 3 && target.at(1) == QLatin1Char(':')
        && target.at(2) == QLatin1Char('\\') && target.at(0).isLetter() && target.at(0).unicode() < 0x80;
    const bool share = target.startsWith(QLatin1String("\\\\"));
    // A share's root reads back without its closing backslash (\\server\share\ is the same
    // folder as \\server\share).
    QString read = again.path(platform::SLGP_UNCPRIORITY);
    if (share && !read.isEmpty() && target.endsWith(QLatin1Char('\\')) && !read.endsWith(QLatin1Char('\\')))
        read += QLatin1Char('\\');
    if ((drive || share) && !target.contains(QChar(0)) && !read.isEmpty())
        check(read == target);
    if (drive && !target.contains(QChar(0)))
        check(again.path() == target);
    return 0;
}
