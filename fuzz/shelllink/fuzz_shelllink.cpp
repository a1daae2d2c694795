// libFuzzer target for the shell link (.lnk) reader: any input fails cleanly or loads, and what
// a loaded link writes back loads again with the same contents.
#include "platform/shelllink.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    platform::ShellLink link;
    if (!link.loadFromData(bytes)) {
        if (link.errorString().isEmpty())
            __builtin_trap();
        return 0;
    }
    const QByteArray written = link.toData();
    platform::ShellLink again;
    if (!again.loadFromData(written))
        __builtin_trap();
    if (again.path() != link.path() || again.path(platform::SLGP_UNCPRIORITY) != link.path(platform::SLGP_UNCPRIORITY)
        || again.arguments() != link.arguments() || again.description() != link.description()
        || again.workingDirectory() != link.workingDirectory() || again.relativePath() != link.relativePath()
        || again.iconLocation() != link.iconLocation() || again.iconIndex() != link.iconIndex()
        || again.extraBlocks().size() != link.extraBlocks().size())
        __builtin_trap();
    return 0;
}
