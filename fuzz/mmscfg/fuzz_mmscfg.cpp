// libFuzzer target for the "mms.cfg" edit on a scratch machine: any file content gives a clean
// answer. A file already holding the setting stays as it was; an edit only appends, in the
// file's own encoding, a line of its own that reads "ProtectedMode=0"; a refused edit leaves the
// file as it was; a second run changes nothing.
#include "plugins/firefox/firefoxfixhelper.h"

#include "controls/commfunc.h"
#include "platform/knownfolders.h"
#include "platform/winpath.h"

#include "fuzz/scratchroot.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <cstddef>
#include <cstdint>

// The helper's browser check is no part of this target; it keeps the registry out of the link.
bool CommFunc::checkBrowserInstalled(const QString &, QString &)
{
    return false;
}

namespace {

QString g_cfg;

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

QByteArray read()
{
    QFile f(g_cfg);
    check(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

void write(const QByteArray &bytes)
{
    QFile f(g_cfg);
    check(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
}

QString text(const QByteArray &bytes)
{
    return QTextCodec::codecForUtfText(bytes, QTextCodec::codecForName("UTF-8"))->toUnicode(bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzroot::make("fuzz_mmscfg");
    // The 32-bit plug-in's file: SysWOW64 on the 64-bit machine.
    const QString system = platform::knownFolderPath(platform::CSIDL_SYSTEMX86, true);
    g_cfg = platform::toHost(system + QStringLiteral("\\Macromed\\Flash\\mms.cfg"));
    check(!g_cfg.isEmpty() && QDir().mkpath(QFileInfo(g_cfg).path()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    write(bytes);
    const bool had = text(bytes).contains(QLatin1String("ProtectedMode=0"));
    const bool ok = FirefoxFixHelper::closeFlashSanbox();
    const QByteArray after = read();
    if (had || !ok) {
        check(after == bytes && ok == had);
        return 0;
    }
    check(after.size() > bytes.size() && after.startsWith(bytes));
    const QString before = text(bytes);
    const QString now = text(after);
    check(now.startsWith(before));
    const QString added = now.mid(before.size());
    check(added == QLatin1String("ProtectedMode=0\r\n")
          || (added == QLatin1String("\r\nProtectedMode=0\r\n") && !before.endsWith(QLatin1Char('\n'))));
    check(FirefoxFixHelper::closeFlashSanbox() && read() == after);
    return 0;
}
