/*
 * Restores Internet Explorer defaults in the registry through three repair items and one free
 * function. Two tables drive the work: kZones gives each protocol's security zone for
 * ProtocolDefaults, and kAssociations gives each file extension's type and open command for
 * FileAssociation and its helper writeAssociation. Every step records its failure in a StepTally
 * or a bit mask, and each item turns that record into its result code.
 */
#include "defaultsitems.h"

#include "iesystem.h"
#include "regprivilegeguard.h"

#include "hivemark/hivemark.h"

namespace ns_ie {

namespace {

struct Zone
{
    // Written as the value name under the ProtocolDefaults key, with the zone number as its value.
    const char *protocol;
    int zone;   // 0 local machine, 1 local intranet, 3 Internet, 4 restricted sites
};

// Each entry becomes one value of the ProtocolDefaults key, e.g. "https" set to 3, and the writes
// follow the order of the entries.
const Zone kZones[] = {
    {"snews", 4}, {"shell", 0}, {"oecmd", 4}, {"nntp", 4}, {"news", 4}, {"ldap", 4},
    {"knownfolder", 0}, {"https", 3}, {"http", 3}, {"file", 3}, {"ftp", 3}, {"@ivt", 1},
};

// Kept wide because RegPrivilegeGuard takes the subkey in this form; ProtocolDefaults prefixes it
// with HKEY_LOCAL_MACHINE to build the key path.
const wchar_t kZoneSubkey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\ProtocolDefaults";

struct Association
{
    const char *extension;
    const char *fileType;
    const char *command;   // null: no command is written
};

// %1 is the file opened and %* the rest of the arguments, so the file is started as a program
// itself.
const char kRunItself[] = R"("%1" %*)";
const char kNotepad[] = R"(%SystemRoot%\system32\NOTEPAD.EXE %1)";
const char kScriptHost[] = R"("%SystemRoot%\System32\WScript.exe" "%1" %*)";

// Only .lnk has no command, and FileAssociation handles it by writing the type alone; .exe also
// gets one extra value there.
const Association kAssociations[] = {
    {".txt", "txtfile", kNotepad},
    {".exe", "exefile", kRunItself},
    {".com", "comfile", kRunItself},
    {".cmd", "cmdfile", kRunItself},
    {".bat", "batfile", kRunItself},
    {".pif", "piffile", kRunItself},
    {".reg", "regfile", R"(regedit.exe "%1")"},
    {".lnk", "lnkfile", nullptr},
    {".js", "jsfile", kScriptHost},
    {".vbs", "VBSFile", kScriptHost},
    {".ini", "inifile", kNotepad},
    {".inf", "inffile", kNotepad},
    {".chm", "chm.file", R"("%SystemRoot%\hh.exe" %1)"},
    {".hlp", "hlpfile", R"(%SystemRoot%\winhlp32.exe %1)"},
    {".gif", "giffile", R"("C:\Program Files\Internet Explorer\iexplore.exe" %1)"},
    {".url", "InternetShortcut",
     R"("%SystemRoot%\system32\rundll32.exe" "%SystemRoot%\system32\ieframe.dll",OpenURL %l)"},
};

} // namespace

namespace {

// writeFileAssociation, each write counted in `steps`.
void writeAssociation(const QString &extension, const QString &fileType, const QString &command, StepTally *steps)
{
    const QString openCommand = QStringLiteral("\\shell\\open\\command");
    // Each write opens its own key on the given path and counts a failure whenever the key's
    // status after setValue is not QSettings::NoError, so one failed key does not stop the next.
    const auto write = [steps](const QString &path, const QString &value, bool expandable) {
        Hivemark key(path, true);
        key.setValue(QStringLiteral("."), value, expandable);
        steps->native(key.status() != QSettings::NoError);
    };
    // The extension names its type first, then the type's open command is written, and the same
    // pair is written again under HKEY_LOCAL_MACHINE\Software\Classes; e.g. .txt leads to txtfile,
    // whose open command runs Notepad.
    write(QStringLiteral("HKEY_CLASSES_ROOT\\") + extension, fileType, false);
    write(QStringLiteral("HKEY_CLASSES_ROOT\\") + fileType + openCommand, command, true);
    write(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Classes\\") + extension, fileType, false);
    write(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Classes\\") + fileType + openCommand, command, true);
}

} // namespace

// The tally is filled but never read, so a caller gets 0 even when all four writes fail.
int writeFileAssociation(const QString &extension, const QString &fileType, const QString &command)
{
    StepTally steps;
    writeAssociation(extension, fileType, command, &steps);
    return 0;
}

// ---- IESecurityOptions -----------------------------------------------------------------------

IESecurityOptions::IESecurityOptions()
    : RepairItem(L"IESecurityOptions", true)
{
}

QString IESecurityOptions::description()
{
    return tr("Restore Default IE Security Option");
}

int IESecurityOptions::doRepairPublic(const DetailFunc &)
{
    const QString userSettings =
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    const QString machineSettings =
        QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    const QString machinePolicies =
        QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Policies\\Microsoft\\Internet Explorer\\");

    // The key parameter is generic, so one lambda serves both nativeStepFails and mirrorStepFails.
    const auto warnings = [](auto &key) {
        key.setValue(QStringLiteral("WarnonBadCertRecving"), 1);
        key.setValue(QStringLiteral("CertificateRevocation"), 1);
        key.setValue(QStringLiteral("WarnOnHTTPSToHTTPRedirect"), 1);
        key.setValue(QStringLiteral("WarnOnPostRedirect"), 1);
        // ProxyEnable 0 turns the proxy off, together with the warnings set above.
        key.setValue(QStringLiteral("ProxyEnable"), 0);
    };
    const auto removeRestrictions = [](auto &key) { key.remove(QStringLiteral("Restrictions")); };

    StepTally steps;
    // The user's settings are written natively only; the machine's are also written through the
    // mirror.
    steps.native(nativeStepFails(userSettings, warnings));
    steps.native(nativeStepFails(machineSettings, warnings));
    steps.mirror(mirrorStepFails(machineSettings, warnings));
    steps.native(nativeStepFails(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Download"),
                    [](NativeKey &key) {
                        key.setValue(QStringLiteral("CheckExeSignatures"), QStringLiteral("yes"));
                        key.setValue(QStringLiteral("RunInvalidSignatures"), QStringLiteral("0"));
                    }));
    // Removing the whole key first and only then writing the one hook below leaves that hook as
    // the only one; the other order would delete it again.
    steps.native(nativeStepFails(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\"),
                    [](NativeKey &key) { key.remove(QStringLiteral("URLSearchHooks")); }));
    // The one search hook that Internet Explorer itself installs.
    steps.native(nativeStepFails(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\URLSearchHooks"),
                    [](NativeKey &key) {
                        key.setValue(QStringLiteral("{CFBFAE00-17A6-11D0-99CB-00C04FD64497}"),
                                     QStringLiteral(""));
                    }));
    steps.native(nativeStepFails(QStringLiteral("HKEY_CURRENT_USER\\Software\\Policies\\Microsoft\\Internet Explorer\\"),
                    removeRestrictions));
    steps.native(nativeStepFails(machinePolicies, removeRestrictions));
    steps.mirror(mirrorStepFails(machinePolicies, removeRestrictions));
    // Answers -1 when every step succeeded and 1 when any failed, so success here is not 0 as it
    // is in FileAssociation.
    return steps.anyFailed() ? 1 : -1;
}

// ---- ProtocolDefaults ------------------------------------------------------------------------

ProtocolDefaults::ProtocolDefaults()
    : RepairItem(L"ProtocolDefaults", true)
{
}

QString ProtocolDefaults::description()
{
    return tr("Repair IE Related Protocol Defaults");
}

int ProtocolDefaults::doRepairPublic(const DetailFunc &)
{
    const QString path = QStringLiteral("HKEY_LOCAL_MACHINE\\") + QString::fromWCharArray(kZoneSubkey);
    // The key parameter is generic, so the same writes go to the native key and to the mirror.
    const auto writeZones = [](auto &key) {
        for (const Zone &z : kZones)
            key.setValue(QString::fromLatin1(z.protocol), z.zone);
    };
    int failed = 0;
    if (nativeStepFails(path, writeZones)) {
        // The key is often protected: retry once with full rights, then give them back.
        RegPrivilegeGuard guard(platform::HKEY_LOCAL_MACHINE, kZoneSubkey);
        if (nativeStepFails(path, writeZones))
            failed |= 0x01;
    }
    // The mirror writes the 64-bit programs' own zones, another key.
    if (mirrorStepFails(path, writeZones))
        failed |= 0x02;
    // E.g. a native write that fails even with the guard, plus a failed mirror, gives 0x01 | 0x02
    // = 0x03; no failure gives 0.
    return failed ? failed : 0;
}

// ---- FileAssociation -------------------------------------------------------------------------

FileAssociation::FileAssociation()
    : RepairItem(L"FileAssociation", true)
{
}

QString FileAssociation::description()
{
    return tr("Repair File Association");
}

// Walks kAssociations in order and writes each entry into both class roots, with one tally for all
// the writes.
int FileAssociation::doRepairPublic(const DetailFunc &)
{
    StepTally steps;
    for (const Association &a : kAssociations) {
        const QString extension = QString::fromLatin1(a.extension);
        const QString fileType = QString::fromLatin1(a.fileType);
        if (!a.command) {
            // Shortcuts: only the type is restored, never "lnkfile" itself.
            steps.native(nativeStepFails(QStringLiteral("HKEY_CLASSES_ROOT\\") + extension,
                                         [&](NativeKey &key) { key.setValue(QStringLiteral("."), fileType); }));
            steps.native(nativeStepFails(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Classes\\") + extension,
                                         [&](NativeKey &key) { key.setValue(QStringLiteral("."), fileType); }));
            continue;
        }
        const QString command = QString::fromLatin1(a.command);
        writeAssociation(extension, fileType, command, &steps);
        // For .exe alone, the same command is also written as IsolatedCommand under the
        // extension's own shell\open\command key, not under the type's.
        if (extension == QLatin1String(".exe")) {
            steps.native(nativeStepFails(QStringLiteral("HKEY_CLASSES_ROOT\\.exe\\shell\\open\\command"),
                                         [&](NativeKey &key) { key.setValue(QStringLiteral("IsolatedCommand"), command); }));
        }
    }
    return steps.anyFailed() ? 1 : 0;
}

} // namespace ns_ie
