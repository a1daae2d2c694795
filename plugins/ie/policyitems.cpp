/*
 * Runs the repair steps of ten registry items. Each doRepairPublic writes or removes values
 * through nativeStepFails, and several repeat the step on the 64-bit view through mirrorStepFails.
 * The failures are then folded into a result code by one of the shared schemes: step bits, the
 * negative scheme, a step tally or a single status. The hooks item also reads the subkeys before
 * and after a refused removal, to tell a partial removal from a failed one.
 */
#include "policyitems.h"

#include "iesystem.h"

#include "platform/registry.h"

#include <QSet>

namespace ns_ie {

namespace {

const QString kDesktopIcon = QStringLiteral("{871C5380-42A0-1069-A2EA-08002B30309D}");

const QString kHooksKey = QStringLiteral("Browser Helper Objects");

// The hooks registered under `explorer`\Browser Helper Objects in one view (its subkeys, case
// folded). False when they cannot be read; none when the key is missing.
bool readHooks(const QString &explorer, platform::Registry::View view, QSet<QString> *hooks)
{
    QString path = explorer;
    // A trailing backslash is added so paths given with or without one both join to
    // "...\\Explorer\\Browser Helper Objects".
    if (!path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('\\');
    platform::LONG rc = platform::ERROR_SUCCESS;
    const QStringList names = platform::Registry::subKeys(path + kHooksKey, view, &rc);
    // A missing key reads as no hooks; any other error leaves *hooks untouched and answers false.
    if (rc != platform::ERROR_SUCCESS && rc != platform::LONG(platform::ERROR_FILE_NOT_FOUND))
        return false;
    hooks->clear();
    for (const QString &n : names)
        hooks->insert(n.toCaseFolded());
    return true;
}

enum class Removal { Done, Partly, Failed };

// Removes the hooks key under `explorer` in the native view or, on 64-bit Windows, the mirror.
// Windows removes a tree key by key: a hook whose key refuses deletion stays, the others go.
// The removal counts as failed only when it removed none of the hooks that it found and some
// stayed; when it removed some, or every hook is gone and only the key or a value stayed, it
// was done in part: what stays is protected by its own rights, not left by the removal.
Removal removeHooks(const QString &explorer, bool mirror)
{
    // Off 64-bit Windows there is no mirror view, so the step counts as done without touching the
    // registry.
    if (mirror && !is64BitWindows())
        return Removal::Done;
    const auto remove = [](auto &key) { key.remove(kHooksKey); };
    const platform::Registry::View view = mirror ? platform::Registry::View64 : platform::Registry::DefaultView;
    QSet<QString> before;
    // Read before removing: once the removal is refused, the only measure is what stayed compared
    // with what was there.
    const bool known = readHooks(explorer, view, &before);
    if (!(mirror ? mirrorStepFails(explorer, remove) : nativeStepFails(explorer, remove)))
        return Removal::Done;
    QSet<QString> after;
    // Without both readings there is nothing to compare, so the refusal counts as failed.
    if (!known || !readHooks(explorer, view, &after))
        return Removal::Failed;
    // Example: before {a, b}, after {b}: a went, Partly. Before {a, b}, after {a, b}: nothing
    // went, Failed. After empty: only the key or its values stayed, Partly. Before empty with
    // hooks after also falls to Failed.
    if (after.isEmpty() || (!before.isEmpty() && !after.contains(before)))
        return Removal::Partly;
    return Removal::Failed;
}

} // namespace

// ---- BHO -------------------------------------------------------------------------------------

BHO::BHO()
    : RepairItem(L"BHO", true)
{
}

QString BHO::description()
{
    return tr("Remove BHO");
}

int BHO::doRepairPublic(const DetailFunc &)
{
    const QString first =
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\");
    const QString second = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Windows\\CurrentVersion\\Explorer");
    int failed = 0;
    // Example: only the first native removal done in part gives partly 0x01, and the item returns
    // ~0x01, which is -2. A refused second-key mirror as well (0x20) returns 0x21. Everything done
    // returns ~0, which is -1.
    int partly = 0;
    const auto step = [&](const QString &explorer, bool mirror, int bit) {
        switch (removeHooks(explorer, mirror)) {
        case Removal::Done:
            break;
        case Removal::Partly:
            partly |= bit;
            break;
        case Removal::Failed:
            failed |= bit;
            break;
        }
    };
    // Every step runs whatever the earlier ones gave, native before mirror for each key, and each
    // rereads its own view.
    step(first, false, 0x01);
    step(first, true, 0x10);
    step(second, false, 0x02);
    step(second, true, 0x20);
    // A hook left by a failed removal fails the item; removals done in part still name their
    // steps, in the complement (a success).
    return failed ? failed | partly : ~partly;
}

// ---- ContentAdvisor --------------------------------------------------------------------------

ContentAdvisor::ContentAdvisor()
    : RepairItem(L"ContentAdvisor", true)
{
}

QString ContentAdvisor::description()
{
    return tr("Content Advisor");
}

// False for any other major version, including 0 when the version cannot be read.
bool ContentAdvisor::init()
{
    // Content ratings are repaired only on Internet Explorer 6.
    return ieMajorVersion() == 6;
}

int ContentAdvisor::doRepairPublic(const DetailFunc &)
{
    const QString path =
        QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\");
    // Removes the Ratings subkey natively and then in the mirror. Each refusal keeps its own bit,
    // so 0x02 alone means only the 64-bit view kept it.
    const auto removeRatings = [](auto &key) { key.remove(QStringLiteral("Ratings")); };
    int failed = 0;
    if (nativeStepFails(path, removeRatings))
        failed |= 0x01;
    if (mirrorStepFails(path, removeRatings))
        failed |= 0x02;
    return stepsResult(failed);
}

// ---- MenuExt ---------------------------------------------------------------------------------

MenuExt::MenuExt()
    : RepairItem(L"MenuExt", true)
{
}

QString MenuExt::description()
{
    return tr("Clear Internet Explorer Context Menu");
}

int MenuExt::doRepairPublic(const DetailFunc &)
{
    const QString path = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer");
    const auto removeMenu = [](auto &key) { key.remove(QStringLiteral("MenuExt")); };
    // Both steps always run and negativeResult judges the pair. On 64-bit Windows: native refused
    // with mirror done gives -1, native done with mirror refused gives -2, and both refused gives
    // 0x03. On 32-bit Windows a refused native removal gives 0x01.
    const bool ordinaryFailed = nativeStepFails(path, removeMenu);
    const bool mirrorFailed = mirrorStepFails(path, removeMenu);
    return negativeResult(ordinaryFailed, mirrorFailed);
}

// ---- InternetOptions -------------------------------------------------------------------------

InternetOptions::InternetOptions()
    : RepairItem(L"InternetOptions", true)
{
}

QString InternetOptions::description()
{
    return tr("Repair Internet Options");
}

int InternetOptions::doRepairPublic(const DetailFunc &)
{
    // Per-user policy key only, with no mirror step.
    const bool failed = nativeStepFails(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer"),
        [](NativeKey &key) { key.setValue(QStringLiteral("NoFolderOptions"), 0); });
    // Its one write is the whole change: when it fails, nothing was repaired.
    return failed ? 1 : 0;
}

// ---- Legalnotice -----------------------------------------------------------------------------

Legalnotice::Legalnotice()
    : RepairItem(L"Legalnotice", true)
{
}

QString Legalnotice::description()
{
    return tr("Repair Error Notice before logging in Computer");
}

int Legalnotice::doRepairPublic(const DetailFunc &)
{
    const QString winlogon =
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\");
    const QString system =
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System\\");
    // Both values are written as empty strings, not removed; either write being refused marks the
    // whole step as failed.
    const auto clearNotice = [](auto &key) {
        key.setValue(QStringLiteral("legalnoticetext"), QStringLiteral(""));
        key.setValue(QStringLiteral("legalnoticecaption"), QStringLiteral(""));
    };
    // Native bits 0x01 and 0x02 for the two keys, mirror bits 0x10 and 0x20. A result of 0x12
    // means the System key refused natively and the Winlogon mirror refused.
    int failed = 0;
    if (nativeStepFails(winlogon, clearNotice))
        failed |= 0x01;
    if (nativeStepFails(system, clearNotice))
        failed |= 0x02;
    if (mirrorStepFails(winlogon, clearNotice))
        failed |= 0x10;
    if (mirrorStepFails(system, clearNotice))
        failed |= 0x20;
    return stepsResult(failed);
}

// ---- UnlockRegedit ---------------------------------------------------------------------------

UnlockRegedit::UnlockRegedit()
    : RepairItem(L"UnlockRegedit", true)
{
}

QString UnlockRegedit::description()
{
    return tr("Unlock Regedit");
}

int UnlockRegedit::doRepairPublic(const DetailFunc &)
{
    const QString path =
        QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System");
    const auto unlock = [](auto &key) { key.remove(QStringLiteral("DisableRegistryTools")); };
    // Example: on 64-bit Windows with only the mirror refused, the item returns 0x10; with both
    // done it returns -1.
    int failed = 0;
    if (nativeStepFails(path, unlock))
        failed |= 0x01;
    if (mirrorStepFails(path, unlock))
        failed |= 0x10;
    return stepsResult(failed);
}

// ---- IEPath ----------------------------------------------------------------------------------

IEPath::IEPath()
    : RepairItem(L"IEPath", true)
{
}

QString IEPath::description()
{
    return tr("Restore IEXPLORE App Path");
}

int IEPath::doRepairPublic(const DetailFunc &)
{
    const QString path =
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE");
    const auto restore = [](auto &key) {
        key.setValue(QStringLiteral("."),
                     QStringLiteral("C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE"));
        key.setValue(QStringLiteral("Path"), QStringLiteral("C:\\Program Files\\Internet Explorer;"));
    };
    // The result is binary: any refused write, native or mirror, gives 1, else 0.
    StepTally steps;
    steps.native(nativeStepFails(path, restore));
    steps.mirror(mirrorStepFails(path, restore));
    return steps.anyFailed() ? 1 : 0;
}

// ---- IEDesktopIcon ---------------------------------------------------------------------------

IEDesktopIcon::IEDesktopIcon()
    : RepairItem(L"IEDesktopIcon", true)
{
}

QString IEDesktopIcon::description()
{
    return tr("Repair IE Desktop Icon");
}

int IEDesktopIcon::doRepairPublic(const DetailFunc &)
{
    const QString userPolicy =
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\");
    const QString userIcons = QStringLiteral(
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\");
    const QString machineIcons = QStringLiteral(
        "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\");
    const QString classic = QStringLiteral("ClassicStartMenu\\");
    const QString panel = QStringLiteral("NewStartPanel\\");

    const auto showIcon = [](auto &key) { key.setValue(kDesktopIcon, 0); };
    const auto showIconAndDefault = [](auto &key) {
        key.setValue(kDesktopIcon, 0);
        key.setValue(kDesktopIcon + QStringLiteral(".default"), 0);
    };
    // Five native writes (the NoInternetIcon policy and four hide entries) and mirrors of the two
    // machine-wide entries. Only the machine ClassicStartMenu key also gets the ".default" entry.
    // Any refused write gives 1, else -1.
    StepTally steps;
    steps.native(nativeStepFails(userPolicy,
                                 [](NativeKey &key) { key.setValue(QStringLiteral("NoInternetIcon"), 0); }));
    steps.native(nativeStepFails(userIcons + classic, showIcon));
    steps.native(nativeStepFails(userIcons + panel, showIcon));
    steps.native(nativeStepFails(machineIcons + classic, showIconAndDefault));
    steps.native(nativeStepFails(machineIcons + panel, showIcon));
    steps.mirror(mirrorStepFails(machineIcons + classic, showIconAndDefault));
    steps.mirror(mirrorStepFails(machineIcons + panel, showIcon));
    return steps.anyFailed() ? 1 : -1;
}

// ---- LinksFolderName -------------------------------------------------------------------------

LinksFolderName::LinksFolderName()
    : RepairItem(L"LinksFolderName", true)
{
}

QString LinksFolderName::description()
{
    return tr("Repair Links Folder Name for IE 6");
}

int LinksFolderName::doRepairPublic(const DetailFunc &)
{
    const bool failed = nativeStepFails(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Toolbar\\"),
        [](NativeKey &key) { key.setValue(QStringLiteral("LinksFolderName"), QStringLiteral("LINKS")); });
    return failed ? 1 : 0;
}

// ---- ImageFileExecutionOptions ---------------------------------------------------------------

ImageFileExecutionOptions::ImageFileExecutionOptions()
    : RepairItem(L"ImageFileExecutionOptions", true)
{
}

QString ImageFileExecutionOptions::description()
{
    return tr("Fix Image File Execution Options");
}

QString ImageFileExecutionOptions::tips()
{
    return tr("Avoiding Image File Execution hijacking.");
}

int ImageFileExecutionOptions::doRepairPublic(const DetailFunc &)
{
    const QString parent =
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\");
    int failed = 0;
    // The re-creation runs even when the removal was refused, so 0x02 alone means the key went but
    // was not written again.
    if (nativeStepFails(parent, [](NativeKey &key) {
            key.remove(QStringLiteral("Image File Execution Options"));
        }))
        failed |= 0x01;
    // Writing the default value creates the key again, empty.
    if (nativeStepFails(parent + QStringLiteral("Image File Execution Options"), [](NativeKey &key) {
            key.setValue(QStringLiteral("."), QStringLiteral(""));
        }))
        failed |= 0x02;
    return stepsResult(failed);
}

} // namespace ns_ie
