#include "platform/shell.h"

#include "platform/cmdline.h"
#include "platform/registry.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace platform {

namespace {

constexpr std::intptr_t kStarted = 42;

QString fromWide(const wchar_t *s)
{
    return s ? QString::fromWCharArray(s) : QString();
}

QString hex(unsigned long long v)
{
    return QStringLiteral("0x") + QString::number(v, 16);
}

bool isUrl(const QString &s)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    // "C:\x" has a one-letter scheme-like prefix: that is a drive, not a URL.
    return s.indexOf(QLatin1Char(':')) > 1 && scheme.match(s).hasMatch();
}

// Where a program the shell would start is found. A bare name counts as found: the emulated
// machine has its system programs on the search path without laying them out as files.
std::intptr_t locate(const QString &file)
{
    if (file.trimmed().isEmpty())
        return SE_ERR_FNF;
    if (isUrl(file))
        return 0;
    if (!file.contains(QLatin1Char('\\')) && !file.contains(QLatin1Char('/')) && !file.contains(QLatin1Char(':')))
        return 0;
    const QString host = toHost(file);
    if (QFileInfo::exists(host))
        return 0;
    return QFileInfo(QFileInfo(host).absolutePath()).isDir() ? SE_ERR_FNF : SE_ERR_PNF;
}

} // namespace

std::intptr_t ShellExecuteW(void *hwnd, const QString &verb, const QString &file, const QString &parameters,
                            const QString &directory, int showCommand)
{
    Q_UNUSED(hwnd)
    if (SystemRoot::fault(QStringLiteral("ShellExecute"))) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return SE_ERR_FNF;
    }
    // A program given by its path must exist in the machine: ShellExecute answers the missing
    // file (or folder) both ways, as result and as last error.
    const std::intptr_t error = locate(file);
    if (error) {
        SetLastError(error == SE_ERR_PNF ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return error;
    }
    SystemRoot::journal(QStringLiteral("ShellExecute"),
                        {verb, file, parameters, directory, QString::number(showCommand)});
    return kStarted;
}

bool startDetachedCommand(const QString &commandLine)
{
    if (SystemRoot::fault(QStringLiteral("CreateProcess")) || commandLine.trimmed().isEmpty())
        return false;
    const QStringList args = commandLineToArgv(commandLine);
    if (args.isEmpty() || isUrl(args.first()) || locate(args.first()) != 0)
        return false;
    SystemRoot::journal(QStringLiteral("CreateProcess"), {commandLine});
    return true;
}

void SHChangeNotify(long eventId, unsigned flags, const void *item1, const void *item2)
{
    const bool paths = (flags & 0xFF) == SHCNF_PATHW;
    const QString a = paths ? fromWide(static_cast<const wchar_t *>(item1)) : QString();
    const QString b = paths ? fromWide(static_cast<const wchar_t *>(item2)) : QString();
    SystemRoot::journal(QStringLiteral("SHChangeNotify"),
                        {hex(static_cast<unsigned long>(eventId)), hex(flags), a, b});
}

HRESULT SHOpenWithDialog(void *hwnd, const OPENASINFO *info)
{
    Q_UNUSED(hwnd)
    if (!info || !info->pcszFile || !*info->pcszFile)
        return E_INVALIDARG;
    if (SystemRoot::fault(QStringLiteral("SHOpenWithDialog")))
        return E_FAIL;
    const QString file = fromWide(info->pcszFile);
    const QString cls = fromWide(info->pcszClass);
    const bool cancel = SystemRoot::machineValue(QStringLiteral("Shell/OpenWithResult"), QStringLiteral("ok"))
                            .toString().trimmed().compare(QLatin1String("cancel"), Qt::CaseInsensitive) == 0;
    const QString progId = SystemRoot::machineValue(QStringLiteral("Shell/OpenWithProgId")).toString().trimmed();
    SystemRoot::journal(QStringLiteral("SHOpenWithDialog"),
                        {file, cls, hex(unsigned(info->oaifInFlags)), cancel ? QStringLiteral("cancel")
                                                                            : QStringLiteral("ok")});
    if (cancel)
        return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    // The user's pick becomes the protocol's per-user choice when the dialog may register it.
    if ((info->oaifInFlags & OAIF_URL_PROTOCOL) && !progId.isEmpty()
        && (info->oaifInFlags & (OAIF_FORCE_REGISTRATION | OAIF_ALLOW_REGISTRATION | OAIF_REGISTER_EXT))) {
        Registry::setValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\Shell\\Associations\\"
                                          "UrlAssociations\\%1\\UserChoice").arg(file),
                           QStringLiteral("Progid"), progId);
    }
    return S_OK;
}

SHOpenWithDialogFunction resolveSHOpenWithDialog()
{
    if (SystemRoot::machineValue(QStringLiteral("Windows/Major"), 6).toInt() < 6)
        return nullptr;
    return &SHOpenWithDialog;
}

} // namespace platform
