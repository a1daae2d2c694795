// The registry and file items of the Internet Explorer plug-in against emulated machines:
// what each writes or removes, in both registry views, and the result code of its scheme when
// steps fail.

#include "iefixtures.h"

#include "tests/support/filesizelimit.h"
#include "tests/support/procstatus.h"

#include "plugins/ie/defaultsitems.h"
#include "plugins/ie/fileitems.h"
#include "plugins/ie/iesystem.h"
#include "plugins/ie/policyitems.h"
#include "plugins/ie/settingitems.h"

#include "platform/junction.h"
#include "platform/shelllink.h"
#include "platform/systemroot.h"
#include "shell/languagetranslator.h"

#include <QDir>
#include <QFile>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <QSemaphore>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using namespace iefix;

namespace {

// A detail callback that throws away every progress text. It is used wherever only the result code
// matters.
const RepairItem::DetailFunc kNoDetail = [](const QString &) {};

const QString kHkcuIe = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer");
// These are the two Browser Helper Objects keys the BHO item clears; the second lies directly
// under Software, with no Microsoft in its path. lockKey, keyIn32 and keyIn64 take these plain
// paths and apply the view themselves.
const QString kBhoFirst = QStringLiteral(
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects");
const QString kBhoSecond =
    QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects");

// Builds a default-constructed item, runs its repair once with kNoDetail and returns the item's
// result code. init() is never called here, so items whose init decides whether they are kept are
// initialised separately.
template <class Item>
int repair()
{
    Item item;
    return item.doRepairPublic(kNoDetail);
}

// Counts the machine's journal lines that begin with "SetDacl" and a tab, i.e. the DACL changes
// made so far. protocolDefaults compares the count before and after a repair to learn whether the
// item took rights on a key.
int setDaclLines(const TestMachine &m)
{
    int n = 0;
    for (const QString &line : m.journal())
        n += line.startsWith(QLatin1String("SetDacl\t")) ? 1 : 0;
    return n;
}

// Returns the key's DACL as text in one view, or "<no key>" when keyDacl fails. Comparing the text
// before and after a repair shows whether a DACL the item changed was put back.
QString daclText(const QString &path, Registry::View view)
{
    platform::Dacl dacl;
    if (!platform::Security::keyDacl(path, &dacl, view))
        return QStringLiteral("<no key>");
    return dacl.toString();
}

} // namespace

// Slots are grouped by item. Each _data function feeds the slot after it one row per case: usually
// a profile (win7x64 or win2008r2 for 64-bit Windows, xp32 or win7x86 for 32-bit), the locks or
// faults to apply, and the expected result code.
class TestIeItems : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void wow64_data();
    void wow64();

    void bho_data();
    void bho();
    void contentAdvisorInit_data();
    void contentAdvisorInit();
    void contentAdvisorVersionCache();
    void contentAdvisorRepair_data();
    void contentAdvisorRepair();
    void menuExt_data();
    void menuExt();
    void singleStatusItems();
    void legalnotice_data();
    void legalnotice();
    void unlockRegedit_data();
    void unlockRegedit();
    void iePath_data();
    void iePath();
    void ieDesktopIcon_data();
    void ieDesktopIcon();
    void imageFileExecutionOptions_data();
    void imageFileExecutionOptions();

    void ieSecurityOptions_data();
    void ieSecurityOptions();
    void protocolDefaults_data();
    void protocolDefaults();
    void fileAssociation_data();
    void fileAssociation();

    void historyClears();
    void historyFailures_data();
    void historyFailures();
    void cookies_data();
    void cookies();
    void foldersNotTheItemsOwn_data();
    void foldersNotTheItemsOwn();
    void storeElsewhere_data();
    void storeElsewhere();
    void standardPlaceIsALink_data();
    void standardPlaceIsALink();
    void rootBehindALink();
    void storeLookIsBounded();
    void readOnlyMachine();
    void hostileSettingsFile_data();
    void hostileSettingsFile();
    void hostileStoreEntry_data();
    void hostileStoreEntry();
    void winSockLsp_data();
    void winSockLsp();
    void maliciousLink();
};

// The translator is created here on the main thread, before endsWithin later runs items on threads
// of their own.
void TestIeItems::initTestCase()
{
    // The translator is the GUI thread's, as in the program.
    LanguageTranslator::instance();
}

// Without this, a cached answer such as is64BitWindows or the IE version would be carried into the
// next test's machine. wow64 and contentAdvisorVersionCache show that both are cached.
void TestIeItems::init()
{
    // Each test switches the emulated machine.
    ns_ie::detail::forgetCachedAnswers();
}

// ---- the 64-bit answer --------------------------------------------------------------------------

void TestIeItems::wow64_data()
{
    // expected is what is64BitWindows() must answer. It is true only on the 64-bit profiles,
    // win2008r2 included, and false when the IsWow64Process export is missing or the call fails;
    // either failure is taken as 32-bit.
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("expected");
    QTest::newRow("xp32") << "xp32" << "" << false;
    QTest::newRow("win7x86") << "win7x86" << "" << false;
    QTest::newRow("win7x64") << "win7x64" << "" << true;
    QTest::newRow("win8x64") << "win8x64" << "" << true;
    QTest::newRow("win2008r2") << "win2008r2" << "" << true;
    QTest::newRow("no IsWow64Process export") << "win7x64" << "GetProcAddress.IsWow64Process" << false;
    QTest::newRow("IsWow64Process fails") << "win7x64" << "IsWow64Process" << false;
}

void TestIeItems::wow64()
{
    QFETCH(QString, profile);
    QFETCH(QString, fault);
    QFETCH(bool, expected);
    TestMachine m(profile);
    if (!fault.isEmpty())
        m.setFault(fault);
    // The first call reads the machine as configured, with the row's fault when one is given.
    QCOMPARE(ns_ie::is64BitWindows(), expected);
    // Asked once: a later change of the machine is not seen.
    m.setFault(QStringLiteral("GetProcAddress.IsWow64Process"), expected);
    QCOMPARE(ns_ie::is64BitWindows(), expected);
}

// ---- policy and shell items ---------------------------------------------------------------------

void TestIeItems::bho_data()
{
    // Each failed step adds its own bit to the code, as the rows show: 0x01 and 0x02 for the first
    // and second key, 0x10 and 0x20 for their mirror writes. For example, 0x22 = 0x02 | 0x20 is
    // the second key and its mirror, 0x30 both mirrors, and 0x33 all four steps. -1 means
    // everything was removed.
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("lockFirst");
    QTest::addColumn<bool>("lockSecond");
    QTest::addColumn<bool>("mirrorFault");
    QTest::addColumn<int>("code");
    QTest::newRow("64-bit, all removed") << "win7x64" << false << false << false << -1;
    QTest::newRow("32-bit, all removed") << "xp32" << false << false << false << -1;
    QTest::newRow("64-bit, second key and its mirror fail") << "win7x64" << false << true << false << 0x22;
    QTest::newRow("64-bit, every step fails") << "win7x64" << true << true << false << 0x33;
    QTest::newRow("64-bit, only the mirrors fail") << "win7x64" << false << false << true << 0x30;
    // No mirror runs on 32-bit Windows: both keys refused is every step that ran.
    QTest::newRow("32-bit, both keys fail") << "xp32" << true << true << false << 0x03;
    // On 32-bit Windows no mirror write runs, so the Hivemark.write fault touches nothing and the
    // item still answers -1.
    QTest::newRow("32-bit writes no mirror") << "xp32" << false << false << true << -1;
}

void TestIeItems::bho()
{
    QFETCH(QString, profile);
    QFETCH(bool, lockFirst);
    QFETCH(bool, lockSecond);
    QFETCH(bool, mirrorFault);
    QFETCH(int, code);
    TestMachine m(profile);
    // Hooks in both views of both keys (on 32-bit Windows the Wow6432Node copies are inert).
    QVERIFY(m.importReg(QStringLiteral(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\{11111111-1111-1111-1111-111111111111}]\n"
        "@=\"AdHelper\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\{22222222-2222-2222-2222-222222222222}]\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\{33333333-3333-3333-3333-333333333333}]\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\{44444444-4444-4444-4444-444444444444}]\n")));
    // lockKey sets the read-only DACL in both views. A locked key is therefore refused both
    // directly and through its mirror, which is why a lock on 64-bit Windows costs two bits.
    if (lockFirst)
        QVERIFY(lockKey(kBhoFirst));
    if (lockSecond)
        QVERIFY(lockKey(kBhoSecond));
    if (mirrorFault)
        m.setFault(QStringLiteral("Hivemark.write"));

    QCOMPARE(repair<ns_ie::BHO>(), code);
    // In the 32-bit view a key survives only when it was locked. Mirror faults never affect this
    // view.
    QCOMPARE(keyIn32(kBhoFirst), lockFirst);
    QCOMPARE(keyIn32(kBhoSecond), lockSecond);
    // The 64-bit programs' keys: the mirror's on 64-bit Windows, the only ones on 32-bit.
    const bool mirrorRefused = profile == QLatin1String("win7x64") && mirrorFault;
    // A key in the 64-bit view survives either when it was locked or when its mirror removal
    // failed on 64-bit Windows. On xp32 only the lock decides, because the views are the same key.
    QCOMPARE(keyIn64(kBhoFirst), lockFirst || mirrorRefused);
    QCOMPARE(keyIn64(kBhoSecond), lockSecond || mirrorRefused);
}

// ieVersionNumbers splits Version at the dots into integers. Any part that is not a number, or is
// empty, gives an empty list, and a missing value gives four zeros. init() keeps the item only in
// the "6.0.2900.5512" row; an unparsable or missing version drops it, like the 8 and 9 versions.
void TestIeItems::contentAdvisorInit_data()
{
    QTest::addColumn<QString>("version");   // null: no value
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<bool>("kept");
    QTest::newRow("IE 6") << "6.0.2900.5512" << QList<int>{6, 0, 2900, 5512} << true;
    QTest::newRow("IE 11") << "9.11.9600.18097" << QList<int>{9, 11, 9600, 18097} << false;
    QTest::newRow("IE 8") << "8.0.7601.17514" << QList<int>{8, 0, 7601, 17514} << false;
    QTest::newRow("a part is not a number") << "6.x" << QList<int>() << false;
    QTest::newRow("empty part") << "6..1" << QList<int>() << false;
    QTest::newRow("missing") << QString() << QList<int>{0, 0, 0, 0} << false;
}

void TestIeItems::contentAdvisorInit()
{
    QFETCH(QString, version);
    QFETCH(QList<int>, numbers);
    QFETCH(bool, kept);
    TestMachine m(QStringLiteral("win7x64"));
    if (!version.isNull())
        setIeVersion(m, version);
    // The parse is checked before init(), so a wrong list and a wrong keep decision fail
    // separately.
    QCOMPARE(ns_ie::ieVersionNumbers(), numbers);
    ns_ie::ContentAdvisor item;
    QCOMPARE(item.init(), kept);
}

void TestIeItems::contentAdvisorVersionCache()
{
    TestMachine m(QStringLiteral("xp32"));
    ns_ie::ContentAdvisor item;
    setIeVersion(m, QStringLiteral("6.x"));
    QVERIFY(!item.init());
    // Nothing usable was read: the next initialisation reads again.
    setIeVersion(m, QStringLiteral("6.0.2900.5512"));
    QVERIFY(item.init());
    // Once known, the version is kept for the process.
    setIeVersion(m, QStringLiteral("8.0.6001.18702"));
    // "8.0.6001.18702" would drop the item if it were read, as contentAdvisorInit shows. init()
    // still answering true proves the cached 6.0 version was used instead.
    QVERIFY(item.init());
}

// Bit 1 is the Ratings key and bit 2 its mirror. So 3 means both failed, 2 only the faulted
// mirror, and 1 the key on xp32, where no mirror runs. -1 means everything was removed.
void TestIeItems::contentAdvisorRepair_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("lock");
    QTest::addColumn<bool>("mirrorFault");
    QTest::addColumn<int>("code");
    QTest::newRow("64-bit removed") << "win7x64" << false << false << -1;
    QTest::newRow("64-bit both fail") << "win7x64" << true << false << 3;
    QTest::newRow("64-bit mirror fails") << "win7x64" << false << true << 2;
    QTest::newRow("32-bit, the key fails") << "xp32" << true << false << 1;
}

void TestIeItems::contentAdvisorRepair()
{
    QFETCH(QString, profile);
    QFETCH(bool, lock);
    QFETCH(bool, mirrorFault);
    QFETCH(int, code);
    TestMachine m(profile);
    const QString ratings =
        QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Ratings");
    QVERIFY(m.importReg(QStringLiteral(
        "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Ratings]\n"
        "\"Key\"=hex:01,02,03\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Ratings\\.Default]\n")));
    if (lock)
        QVERIFY(lockKey(ratings));
    if (mirrorFault)
        m.setFault(QStringLiteral("Hivemark.write"));
    QCOMPARE(repair<ns_ie::ContentAdvisor>(), code);
    // Only the 64-bit view is checked. Ratings must be gone in every unlocked row, including the
    // one whose mirror write was faulted.
    QCOMPARE(keyIn64(ratings), lock);
}

// Success here is 0, not -1, and a failed mirror alone gives -2 rather than a positive code. 3 and
// 1 are failures made of the bits named below, and on xp32 a mirror fault gives 0 because no
// mirror runs.
void TestIeItems::menuExt_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("lock");
    QTest::addColumn<bool>("mirrorFault");
    QTest::addColumn<int>("code");
    QTest::newRow("64-bit removed") << "win7x64" << false << false << 0;
    QTest::newRow("64-bit mirror fails") << "win7x64" << false << true << -2;
    // Nothing removed at all: a failure (0x01 the key, 0x02 its mirror).
    QTest::newRow("64-bit both fail") << "win7x64" << true << false << 3;
    QTest::newRow("32-bit fails") << "xp32" << true << false << 1;
    QTest::newRow("32-bit writes no mirror") << "xp32" << false << true << 0;
}

void TestIeItems::menuExt()
{
    QFETCH(QString, profile);
    QFETCH(bool, lock);
    QFETCH(bool, mirrorFault);
    QFETCH(int, code);
    TestMachine m(profile);
    QVERIFY(m.importReg(QStringLiteral(
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\MenuExt\\Search with AdBar]\n"
        "@=\"res://C:\\\\Program Files\\\\AdBar\\\\menu.htm\"\n")));
    if (lock)
        QVERIFY(lockKey(kHkcuIe + QStringLiteral("\\MenuExt")));
    if (mirrorFault)
        m.setFault(QStringLiteral("Hivemark.write"));
    QCOMPARE(repair<ns_ie::MenuExt>(), code);
    // MenuExt is under HKCU, which both views share. A single 64-bit view check therefore covers
    // both profiles.
    QCOMPARE(keyIn64(kHkcuIe + QStringLiteral("\\MenuExt")), lock);
}

// InternetOptions and LinksFolderName answer 1 for a refused write; both write one value.
void TestIeItems::singleStatusItems()
{
    TestMachine m(QStringLiteral("win7x64"));
    const QString policies =
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer");
    const QString toolbar = kHkcuIe + QStringLiteral("\\Toolbar");
    QVERIFY(m.importReg(QStringLiteral(
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer]\n"
        "\"NoFolderOptions\"=dword:00000001\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Toolbar]\n"
        "\"LinksFolderName\"=\"Sponsored\"\n")));

    // Each item makes exactly one write and answers 0 when it succeeds. NoFolderOptions becomes
    // DWORD 0, and LinksFolderName becomes "LINKS".
    QCOMPARE(repair<ns_ie::InternetOptions>(), 0);
    QCOMPARE(value64(policies, QStringLiteral("NoFolderOptions")), QVariant(0u));
    QCOMPARE(repair<ns_ie::LinksFolderName>(), 0);
    QCOMPARE(value64(toolbar, QStringLiteral("LinksFolderName")).toString(), QStringLiteral("LINKS"));

    // Locking both keys makes each single write fail, which both items report as 1.
    QVERIFY(lockKey(policies));
    QVERIFY(lockKey(toolbar));
    QCOMPARE(repair<ns_ie::InternetOptions>(), 1);
    ns_ie::LinksFolderName links;
    QCOMPARE(links.doRepairPublic(kNoDetail), 1);
    // Code 1 has no text of its own, so errorString falls back to "Unknown error".
    QCOMPARE(links.errorString(1), QStringLiteral("Unknown error"));
}

// The bits follow the BHO pattern: 0x03 for both keys refused, and on 64-bit Windows 0x30 for
// their mirrors, giving 0x33. -1 means both values were cleared.
void TestIeItems::legalnotice_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("lock");
    QTest::addColumn<int>("code");
    QTest::newRow("64-bit cleared") << "win7x64" << false << -1;
    QTest::newRow("32-bit cleared") << "xp32" << false << -1;
    QTest::newRow("64-bit every step fails") << "win7x64" << true << 0x33;
    QTest::newRow("32-bit, both keys fail") << "xp32" << true << 0x03;
}

void TestIeItems::legalnotice()
{
    QFETCH(QString, profile);
    QFETCH(bool, lock);
    QFETCH(int, code);
    TestMachine m(profile);
    const QString winlogon =
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon");
    const QString system =
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System");
    QString reg;
    // The caption and text are written to Winlogon, to Policies\System and to the Wow6432Node copy
    // of Winlogon. On xp32 that last copy is a separate key that no view of Winlogon reaches.
    for (const QString &key : {winlogon, system, QString(winlogon).replace("SOFTWARE", "SOFTWARE\\Wow6432Node")}) {
        reg += QStringLiteral("[%1]\n\"legalnoticecaption\"=\"WARNING\"\n"
                              "\"legalnoticetext\"=\"Your computer is infected. Call now.\"\n")
                   .arg(key);
    }
    QVERIFY(m.importReg(reg));
    if (lock) {
        QVERIFY(lockKey(winlogon));
        QVERIFY(lockKey(system));
    }
    QCOMPARE(repair<ns_ie::Legalnotice>(), code);
    for (const QString &key : {winlogon, system}) {
        for (const QString &name : {QStringLiteral("legalnoticecaption"), QStringLiteral("legalnoticetext")}) {
            // isEmpty() counts a missing value as empty. So these two checks only separate locked
            // rows (text kept) from unlocked ones; the stricter comparison below is what separates
            // emptied from deleted.
            QCOMPARE(value32(key, name).toString().isEmpty(), !lock);
            QCOMPARE(value64(key, name).toString().isEmpty(), !lock);
            if (!lock)
                QCOMPARE(value64(key, name), QVariant(QString("")));   // empty, not removed
        }
    }
}

// 0x01 is the System key and 0x10 its mirror on 64-bit Windows. -1 means DisableRegistryTools was
// removed.
void TestIeItems::unlockRegedit_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("lock");
    QTest::addColumn<int>("code");
    QTest::newRow("64-bit unlocked") << "win7x64" << false << -1;
    QTest::newRow("64-bit both fail") << "win7x64" << true << 0x11;
    QTest::newRow("32-bit, the key fails") << "xp32" << true << 0x01;
}

void TestIeItems::unlockRegedit()
{
    QFETCH(QString, profile);
    QFETCH(bool, lock);
    QFETCH(int, code);
    TestMachine m(profile);
    const QString system =
        QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System");
    QVERIFY(m.importReg(QStringLiteral(
        "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System]\n"
        "\"DisableRegistryTools\"=dword:00000001\n\"EnableLUA\"=dword:00000001\n")));
    if (lock)
        QVERIFY(lockKey(system));
    QCOMPARE(repair<ns_ie::UnlockRegedit>(), code);
    // An invalid QVariant means the value was deleted; it is not merely zeroed.
    QCOMPARE(value64(system, QStringLiteral("DisableRegistryTools")).isValid(), lock);
    // EnableLUA sits in the same key and must keep its 1 in every row, locked or not: only
    // DisableRegistryTools is removed.
    QCOMPARE(value64(system, QStringLiteral("EnableLUA")), QVariant(1u));
}

void TestIeItems::iePath_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("lock");
    QTest::newRow("64-bit") << "win7x64" << false;
    QTest::newRow("32-bit") << "xp32" << false;
    QTest::newRow("refused: nothing written, a failure") << "win7x64" << true;
}

void TestIeItems::iePath()
{
    QFETCH(QString, profile);
    QFETCH(bool, lock);
    TestMachine m(profile);
    const QString appPath = QStringLiteral(
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE");
    QVERIFY(m.importReg(QStringLiteral(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE]\n"
        "@=\"C:\\\\Users\\\\User\\\\AppData\\\\Roaming\\\\hijack\\\\iexplore.exe\"\n")));
    if (lock)
        QVERIFY(lockKey(appPath));
    // IEPath answers 0 on success and 1 when the locked App Paths key refuses the write.
    QCOMPARE(repair<ns_ie::IEPath>(), lock ? 1 : 0);
    // A refusal must leave the hijacked default in place in both views. Otherwise both views must
    // name the standard program file.
    const QString expected = lock ? QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\hijack\\iexplore.exe")
                                  : QStringLiteral("C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE");
    QCOMPARE(value32(appPath, QString()).toString(), expected);
    QCOMPARE(value64(appPath, QString()).toString(), expected);
    // Path is set to the program's folder with a trailing semicolon.
    if (!lock)
        QCOMPARE(value64(appPath, QStringLiteral("Path")).toString(),
                 QStringLiteral("C:\\Program Files\\Internet Explorer;"));
}

// written is the number of DWORD 0 values found after repair: one for NoInternetIcon when it reads
// 0, plus every value under the six HideDesktopIcons keys. The locked row expects one fewer than
// the unlocked xp32 row. NoInternetIcon stays 1 there while the other writes still happen, and the
// item answers 1.
void TestIeItems::ieDesktopIcon_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("lock");
    QTest::addColumn<int>("written");
    QTest::newRow("64-bit: nine values") << "win7x64" << false << 9;
    QTest::newRow("32-bit: six values") << "xp32" << false << 6;
    QTest::newRow("one key refused: a failure") << "xp32" << true << 5;
}

void TestIeItems::ieDesktopIcon()
{
    QFETCH(QString, profile);
    QFETCH(bool, lock);
    QFETCH(int, written);
    TestMachine m(profile);
    const QString guid = QStringLiteral("{871C5380-42A0-1069-A2EA-08002B30309D}");
    const QString policies =
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer");
    QVERIFY(m.importReg(QStringLiteral(
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer]\n"
        "\"NoInternetIcon\"=dword:00000001\n")));
    if (lock)
        QVERIFY(lockKey(policies));

    // -1 is success for this item; 1 means the Policies\Explorer write was refused.
    QCOMPARE(repair<ns_ie::IEDesktopIcon>(), lock ? 1 : -1);

    // Every physical key the item may write, each value counted once.
    const QString icons = QStringLiteral("\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\");
    const QStringList keys = {
        QStringLiteral("HKEY_CURRENT_USER\\Software") + icons + QStringLiteral("ClassicStartMenu"),
        QStringLiteral("HKEY_CURRENT_USER\\Software") + icons + QStringLiteral("NewStartPanel"),
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE") + icons + QStringLiteral("ClassicStartMenu"),
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE") + icons + QStringLiteral("NewStartPanel"),
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node") + icons + QStringLiteral("ClassicStartMenu"),
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node") + icons + QStringLiteral("NewStartPanel"),
    };
    // Every value found under the icon keys must be named after the GUID and hold DWORD 0. A stray
    // value therefore fails the check instead of silently raising the count.
    int count = value64(policies, QStringLiteral("NoInternetIcon")) == QVariant(0u) ? 1 : 0;
    for (const QString &key : keys) {
        for (const QString &name : Registry::valueNames(key, Registry::View64)) {
            QVERIFY2(name.startsWith(guid), qPrintable(name));
            QCOMPARE(value64(key, name), QVariant(0u));
            ++count;
        }
    }
    QCOMPARE(count, written);
}

// locked names the key made read-only: "notepad.exe" is the hijacked entry, and "." is the options
// key itself. Bit 1 means the entry could not be removed and bit 2 that the options key could not
// be re-created. So 1 means only the removal failed, and 3 means both failed.
void TestIeItems::imageFileExecutionOptions_data()
{
    QTest::addColumn<QString>("locked");   // key made read-only, relative to the options key
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("subkeysAfter");
    QTest::newRow("emptied") << QString() << -1 << QStringList();
    // The hijacked entry stays: a failure.
    QTest::newRow("removal fails, re-creation succeeds") << "notepad.exe" << 1 << QStringList{"notepad.exe"};
    QTest::newRow("both fail") << "." << 3 << QStringList{"notepad.exe"};
}

void TestIeItems::imageFileExecutionOptions()
{
    QFETCH(QString, locked);
    QFETCH(int, code);
    QFETCH(QStringList, subkeysAfter);
    TestMachine m(QStringLiteral("win7x64"));
    const QString options = QStringLiteral(
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options");
    QVERIFY(m.importReg(QStringLiteral(
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\notepad.exe]\n"
        "\"Debugger\"=\"C:\\\\Users\\\\User\\\\AppData\\\\Roaming\\\\hijack.exe\"\n")));
    if (!locked.isEmpty())
        QVERIFY(lockKey(locked == QLatin1String(".") ? options : options + "\\" + locked));
    QCOMPARE(repair<ns_ie::ImageFileExecutionOptions>(), code);
    // The options key itself must exist after every row. Its subkey list shows whether notepad.exe
    // was removed.
    QVERIFY(keyIn64(options));
    QCOMPARE(Registry::subKeys(options, Registry::View64), subkeysAfter);
}

// ---- security, zones, associations -------------------------------------------------------------

void TestIeItems::ieSecurityOptions_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("mirrorFault");
    QTest::newRow("64-bit") << "win7x64" << false;
    QTest::newRow("32-bit") << "xp32" << false;
    QTest::newRow("64-bit, mirror refused") << "win7x64" << true;
}

void TestIeItems::ieSecurityOptions()
{
    QFETCH(QString, profile);
    QFETCH(bool, mirrorFault);
    TestMachine m(profile);
    const QString userSettings =
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    const QString machineSettings =
        QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    QString reg = QStringLiteral(
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n"
        "\"ProxyEnable\"=dword:00000001\n\"ProxyServer\"=\"127.0.0.1:8080\"\n\"WarnOnPostRedirect\"=dword:00000000\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n"
        "\"ProxyEnable\"=dword:00000001\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n"
        "\"ProxyEnable\"=dword:00000001\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Download]\n"
        "\"CheckExeSignatures\"=\"no\"\n\"RunInvalidSignatures\"=\"1\"\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\URLSearchHooks]\n"
        "\"{CFBFAE00-17A6-11D0-99CB-00C04FD64497}\"=\"\"\n\"{DEADBEEF-0000-0000-0000-000000000001}\"=\"AdSearch\"\n"
        "[HKEY_CURRENT_USER\\Software\\Policies\\Microsoft\\Internet Explorer\\Restrictions]\n"
        "\"NoBrowserOptions\"=dword:00000001\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Policies\\Microsoft\\Internet Explorer\\Restrictions]\n"
        "\"NoBrowserOptions\"=dword:00000001\n");
    QVERIFY(m.importReg(reg));
    if (mirrorFault)
        m.setFault(QStringLiteral("Hivemark.write"));

    // The 64-bit programs' proxy left on is a change not made.
    QCOMPARE(repair<ns_ie::IESecurityOptions>(), mirrorFault && profile != QLatin1String("xp32") ? 1 : -1);

    // These numbers must be set both in the user's Internet Settings and in the machine's, the
    // latter read in the 32-bit view. ProxyEnable is turned off while ProxyServer keeps its
    // address.
    const QList<QPair<QString, uint>> numbers = {
        {"WarnonBadCertRecving", 1}, {"CertificateRevocation", 1}, {"WarnOnHTTPSToHTTPRedirect", 1},
        {"WarnOnPostRedirect", 1}, {"ProxyEnable", 0}};
    for (const auto &n : numbers) {
        QCOMPARE(value64(userSettings, n.first), QVariant(n.second));
        QCOMPARE(value32(machineSettings, n.first), QVariant(n.second));
    }
    // The 64-bit programs' copy is written by the mirror (the same key on 32-bit Windows).
    const bool mirrored = profile == QLatin1String("xp32") || !mirrorFault;
    QCOMPARE(value64(machineSettings, QStringLiteral("ProxyEnable")), QVariant(mirrored ? 0u : 1u));
    QCOMPARE(value64(userSettings, QStringLiteral("ProxyServer")).toString(), QStringLiteral("127.0.0.1:8080"));

    // The Download settings are written as strings: "yes" and "0".
    QCOMPARE(value64(kHkcuIe + "\\Download", "CheckExeSignatures").toString(), QStringLiteral("yes"));
    QCOMPARE(value64(kHkcuIe + "\\Download", "RunInvalidSignatures").toString(), QStringLiteral("0"));
    // Only the CFBFAE00 search hook remains, with an empty value; the other hook value is deleted.
    QCOMPARE(Registry::valueNames(kHkcuIe + "\\URLSearchHooks", Registry::View64),
             QStringList{"{CFBFAE00-17A6-11D0-99CB-00C04FD64497}"});
    QCOMPARE(value64(kHkcuIe + "\\URLSearchHooks", "{CFBFAE00-17A6-11D0-99CB-00C04FD64497}"),
             QVariant(QString("")));
    // Both Restrictions policy keys, the per-user one and the per-machine one, are deleted
    // outright rather than emptied.
    QVERIFY(!keyIn64("HKEY_CURRENT_USER\\Software\\Policies\\Microsoft\\Internet Explorer\\Restrictions"));
    QVERIFY(!keyIn64("HKEY_LOCAL_MACHINE\\Software\\Policies\\Microsoft\\Internet Explorer\\Restrictions"));
}

// protection chooses how the zones key is guarded. "read-only" uses lockKey in both views; "deny"
// uses denyWrites in the default view, which a grant of full control does not lift. rightsTaken
// says whether the item changed a DACL to retry. The code has bit 1 for the ordinary write and bit
// 2 for the mirror, so a mirror fault alone gives 2 and both gives 3.
void TestIeItems::protocolDefaults_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("protection");   // "", "read-only" or "deny"
    QTest::addColumn<bool>("mirrorFault");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("rightsTaken");
    QTest::newRow("writable: no rights change") << "win7x64" << "" << false << 0 << false;
    QTest::newRow("protected: retry with rights") << "xp32" << "read-only" << false << 0 << true;
    QTest::newRow("denied even with rights") << "xp32" << "deny" << false << 1 << true;
    QTest::newRow("mirror fails") << "win7x64" << "" << true << 2 << false;
    QTest::newRow("retry succeeds, mirror fails") << "win7x64" << "read-only" << true << 2 << true;
    QTest::newRow("both fail") << "win7x64" << "deny" << true << 3 << true;
}

void TestIeItems::protocolDefaults()
{
    QFETCH(QString, profile);
    QFETCH(QString, protection);
    QFETCH(bool, mirrorFault);
    QFETCH(int, code);
    QFETCH(bool, rightsTaken);
    TestMachine m(profile);
    const QString zones = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                                         "Internet Settings\\ZoneMap\\ProtocolDefaults");
    QString reg = QStringLiteral("[%1]\n\"http\"=dword:00000000\n\"https\"=dword:00000000\n\"file\"=dword:00000000\n");
    QVERIFY(m.importReg(reg.arg(zones)));
    QVERIFY(m.importReg(reg.arg(QString(zones).replace("\\Software\\", "\\Software\\Wow6432Node\\"))));
    if (protection == QLatin1String("read-only")) {
        QVERIFY(lockKey(zones));
    } else if (protection == QLatin1String("deny")) {
        QVERIFY(denyWrites(zones, Registry::DefaultView));
    }
    if (mirrorFault)
        m.setFault(QStringLiteral("Hivemark.write"));
    // Both are recorded before the repair. The item may change the DACL to retry, but afterwards
    // the text must match again, and the journal count shows whether it changed the DACL at all.
    const QString daclBefore = daclText(zones, Registry::DefaultView);
    const int daclChangesBefore = setDaclLines(m);

    QCOMPARE(repair<ns_ie::ProtocolDefaults>(), code);

    QCOMPARE(setDaclLines(m) > daclChangesBefore, rightsTaken);
    QCOMPARE(daclText(zones, Registry::DefaultView), daclBefore);
    // This is the whole zone table the item writes, as names and zone numbers. Unless writes are
    // denied, all twelve entries must read back in the 32-bit view.
    const QList<QPair<QString, uint>> table = {
        {"snews", 4}, {"shell", 0}, {"oecmd", 4}, {"nntp", 4}, {"news", 4}, {"ldap", 4},
        {"knownfolder", 0}, {"https", 3}, {"http", 3}, {"file", 3}, {"ftp", 3}, {"@ivt", 1}};
    // With writes denied even after taking rights, none of the table lands; the next branch only
    // confirms that http kept the fixture's 0.
    const bool ordinaryWritten = protection != QLatin1String("deny");
    if (ordinaryWritten) {
        QStringList names;
        for (const auto &z : table) {
            QCOMPARE(value32(zones, z.first), QVariant(z.second));
            names << z.first;
        }
        // Written in the table's order (the fixture's three come first: they were there).
        QCOMPARE(Registry::valueNames(zones, Registry::View32).mid(3),
                 QStringList({"snews", "shell", "oecmd", "nntp", "news", "ldap", "knownfolder", "ftp", "@ivt"}));
    } else {
        QCOMPARE(value32(zones, QStringLiteral("http")), QVariant(0u));
    }
    // On 64-bit Windows the 64-bit copy gets zone 3 only through the mirror. With the mirror
    // faulted it keeps the fixture's 0.
    if (profile == QLatin1String("win7x64"))
        QCOMPARE(value64(zones, QStringLiteral("http")), QVariant(mirrorFault ? 0u : 3u));
}

void TestIeItems::fileAssociation_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("libraryFault");
    QTest::newRow("64-bit") << "win7x64" << false;
    QTest::newRow("32-bit") << "xp32" << false;
    QTest::newRow("library refuses") << "win7x64" << true;
}

void TestIeItems::fileAssociation()
{
    QFETCH(QString, profile);
    QFETCH(bool, libraryFault);
    TestMachine m(profile);
    // A hijacker's per-user .txt association, a rewritten machine-wide command, and a .lnk
    // pointed elsewhere.
    QVERIFY(m.importReg(QStringLiteral(
        "[HKEY_CURRENT_USER\\Software\\Classes\\.txt]\n@=\"adfile\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.txt]\n@=\"adfile\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\txtfile\\shell\\open\\command]\n@=\"adware.exe %1\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.lnk]\n@=\"adlink\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\lnkfile]\n\"IsShortcut\"=\"\"\n")));
    if (libraryFault)
        m.setFault(QStringLiteral("Hivemark.write"));

    // The item answers 0 on success and 1 when its writes through Hivemark are faulted.
    QCOMPARE(repair<ns_ie::FileAssociation>(), libraryFault ? 1 : 0);

    const QString classes = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\");
    // .lnk goes through the native format: restored in both class roots either way.
    QCOMPARE(value64(classes + ".lnk", QString()).toString(), QStringLiteral("lnkfile"));
    QCOMPARE(value64("HKEY_CLASSES_ROOT\\.lnk", QString()).toString(), QStringLiteral("lnkfile"));
    // After repair lnkfile holds no subkeys and exactly one value, IsShortcut.
    QCOMPARE(Registry::subKeys(classes + "lnkfile", Registry::View64), QStringList());
    QCOMPARE(Registry::valueNames(classes + "lnkfile", Registry::View64), QStringList{"IsShortcut"});
    // When the library writes fail, the .txt class seen through HKEY_CLASSES_ROOT keeps the
    // hijacker's "adfile", and the table below is not checked.
    if (libraryFault) {
        QCOMPARE(value64("HKEY_CLASSES_ROOT\\.txt", QString()).toString(), QStringLiteral("adfile"));
        return;
    }

    // Each row gives an extension, the class it must map to, and that class's open command. The
    // command must be stored as REG_EXPAND_SZ and is compared after Registry::decodeString turns
    // the raw bytes into text.
    const QList<QStringList> table = {
        {".txt", "txtfile", R"(%SystemRoot%\system32\NOTEPAD.EXE %1)"},
        {".exe", "exefile", R"("%1" %*)"},
        {".com", "comfile", R"("%1" %*)"},
        {".cmd", "cmdfile", R"("%1" %*)"},
        {".bat", "batfile", R"("%1" %*)"},
        {".pif", "piffile", R"("%1" %*)"},
        {".reg", "regfile", R"(regedit.exe "%1")"},
        {".js", "jsfile", R"("%SystemRoot%\System32\WScript.exe" "%1" %*)"},
        {".vbs", "VBSFile", R"("%SystemRoot%\System32\WScript.exe" "%1" %*)"},
        {".ini", "inifile", R"(%SystemRoot%\system32\NOTEPAD.EXE %1)"},
        {".inf", "inffile", R"(%SystemRoot%\system32\NOTEPAD.EXE %1)"},
        {".chm", "chm.file", R"("%SystemRoot%\hh.exe" %1)"},
        {".hlp", "hlpfile", R"(%SystemRoot%\winhlp32.exe %1)"},
        {".gif", "giffile", R"("C:\Program Files\Internet Explorer\iexplore.exe" %1)"},
        {".url", "InternetShortcut",
         R"("%SystemRoot%\system32\rundll32.exe" "%SystemRoot%\system32\ieframe.dll",OpenURL %l)"},
    };
    // Every extension is checked both under HKLM\SOFTWARE\Classes and through HKEY_CLASSES_ROOT,
    // because the merged view would still show a per-user hijack.
    for (const QStringList &row : table) {
        QCOMPARE(value64(classes + row[0], QString()).toString(), row[1]);
        QCOMPARE(value64("HKEY_CLASSES_ROOT\\" + row[0], QString()).toString(), row[1]);
        Registry::Value raw;
        QVERIFY2(Registry::rawValue(classes + row[1] + "\\shell\\open\\command", QString(), &raw,
                                    Registry::View64),
                 qPrintable(row[0]));
        QCOMPARE(raw.type, platform::DWORD(platform::REG_EXPAND_SZ));
        QCOMPARE(Registry::decodeString(raw.data), row[2]);
    }
    // The hijacked per-user entry is what HKEY_CLASSES_ROOT writes to, so it is repaired too.
    QCOMPARE(value64("HKEY_CURRENT_USER\\Software\\Classes\\.txt", QString()).toString(),
             QStringLiteral("txtfile"));
    // The .exe class also gets an IsolatedCommand value equal to its open command.
    QCOMPARE(value64("HKEY_CLASSES_ROOT\\.exe\\shell\\open\\command", "IsolatedCommand").toString(),
             QStringLiteral("\"%1\" %*"));
}

// ---- history, cookies, sockets, shortcuts ------------------------------------------------------

void TestIeItems::historyClears()
{
    // The History folder value points to the standard place. History.IE5 is filled with an index,
    // a hidden file, nested week folders and a symbolic link to C:\Keep, and desktop.ini sits one
    // level above it.
    TestMachine m(QStringLiteral("win7x64"));
    const QString history = QStringLiteral("C:\\Users\\User\\AppData\\Local\\Microsoft\\Windows\\History");
    setUserShellFolder(QStringLiteral("History"), QStringLiteral("%USERPROFILE%\\AppData\\Local\\Microsoft\\Windows\\History"));
    QVERIFY(m.writeFile(history + "\\desktop.ini", "[.ShellClassInfo]"));
    QVERIFY(m.writeFile(history + "\\History.IE5\\index.dat", "Client UrlCache"));
    QVERIFY(m.writeFile(history + "\\History.IE5\\.hidden", "x"));
    QVERIFY(m.writeFile(history + "\\History.IE5\\MSHist012015\\index.dat", "week"));
    QVERIFY(m.writeFile(history + "\\History.IE5\\MSHist012015\\deeper\\a.dat", "a"));
    // A link inside the history folder: removed as a link, its target left alone.
    QVERIFY(m.writeFile(QStringLiteral("C:\\Keep\\keep.txt"), "keep"));
    QVERIFY(QFile::link(m.host(QStringLiteral("C:\\Keep")), m.host(history + "\\History.IE5") + "/linked"));
    QVERIFY(m.importReg(QStringLiteral(
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\TypedUrls]\n\"url1\"=\"http://example.com/\"\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\TypedURLsTime]\n\"url1\"=hex:01,02\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU]\n"
        "\"a\"=\"cmd\\\\1\"\n\"MRUList\"=\"a\"\n")));

    QStringList details;
    ns_ie::History item;
    // The item answers -1 when all three parts succeed. The detail callback gets one text per
    // part, in order: files, then TypedUrls, then RunMRU.
    QCOMPARE(item.doRepairPublic([&](const QString &t) { details << t; }), -1);
    QCOMPARE(details, QStringList({"Removing history files.", "Removing history related TypedUrls.",
                                   "Removing history related RunMRU."}));
    const QString host = m.host(history + "\\History.IE5");
    // History.IE5 itself is kept as an empty folder, hidden entries included. desktop.ini beside
    // it is left alone.
    QVERIFY(QFileInfo(host).isDir());
    QCOMPARE(QDir(host).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
    QVERIFY(m.exists(history + "\\desktop.ini"));
    QCOMPARE(m.readFile(QStringLiteral("C:\\Keep\\keep.txt")), QByteArray("keep"));
    QVERIFY(!keyIn64(kHkcuIe + "\\TypedUrls"));
    QVERIFY(!keyIn64(kHkcuIe + "\\TypedURLsTime"));
    QVERIFY(!keyIn64("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU"));
    // The success code -1 has no error text.
    QCOMPARE(item.errorString(-1), QString());
}

void TestIeItems::historyFailures_data()
{
    QTest::addColumn<QString>("historyValue");   // null: the value is missing
    QTest::addColumn<QString>("folder");         // "present", "missing" or "link" (History.IE5)
    QTest::addColumn<bool>("lockLists");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    const QString local = QStringLiteral("%USERPROFILE%\\AppData\\Local\\Microsoft\\Windows\\History");
    // Code bits seen in these rows: 8 for the refused folder part, and 6 for the two locked lists
    // together. The error text joins the parts' messages, lists first and then the folder, so 14 =
    // 8 | 6 carries all three.
    const QString refused = QStringLiteral("history folder is not Internet Explorer's own, nothing deleted;");
    // No "History.IE5": nothing to purge, which is no failure.
    QTest::newRow("history files missing") << local << "missing" << false << -1 << "";
    // A part refused or not done fails the item, and its code names the parts.
    QTest::newRow("history folder is a link") << local << "link" << false << 8 << refused;
    // A missing or empty History value names no folder. The folder part then has nothing to do,
    // which is no failure.
    QTest::newRow("value missing") << QString() << "missing" << false << -1 << "";
    QTest::newRow("value empty") << "" << "missing" << false << -1 << "";
    QTest::newRow("value names a drive root") << "C:\\" << "missing" << false << 8 << refused;
    // Only the lists are locked here, so the folder part succeeds and the code is 6 with the two
    // list messages.
    QTest::newRow("lists locked") << local << "present" << true << 6 << "MRU not cleared;TypedUrls not cleared;";
    QTest::newRow("everything fails") << local << "link" << true << 14
                                      << "MRU not cleared;TypedUrls not cleared;" + refused;
}

void TestIeItems::historyFailures()
{
    QFETCH(QString, historyValue);
    QFETCH(QString, folder);
    QFETCH(bool, lockLists);
    QFETCH(int, code);
    QFETCH(QString, text);
    TestMachine m(QStringLiteral("win7x64"));
    if (!historyValue.isNull())
        setUserShellFolder(QStringLiteral("History"), historyValue);
    const QString ie5 = QStringLiteral("C:\\Users\\User\\AppData\\Local\\Microsoft\\Windows\\History\\History.IE5");
    if (folder == QLatin1String("present"))
        QVERIFY(m.writeFile(ie5 + "\\index.dat"));
    // A History.IE5 that is a junction elsewhere is not purged through.
    QVERIFY(m.writeFile(QStringLiteral("D:\\Data\\keep.txt"), "keep"));
    if (folder == QLatin1String("link")) {
        QVERIFY(m.makeFolder(ie5));
        QVERIFY(platform::setMountPoint(ie5, QStringLiteral("D:\\Data")));
    }
    // History.IE5 folders that belong to nobody's history must survive.
    QVERIFY(m.writeFile(QStringLiteral("C:\\History.IE5\\precious.txt"), "p"));
    QVERIFY(m.writeFile(QStringLiteral("D:\\History.IE5\\precious.txt"), "p"));
    QVERIFY(m.importReg(QStringLiteral(
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\TypedUrls]\n\"url1\"=\"http://example.com/\"\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU]\n\"a\"=\"cmd\"\n")));
    if (lockLists) {
        QVERIFY(lockKey(kHkcuIe + "\\TypedUrls"));
        QVERIFY(lockKey("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU"));
    }
    ns_ie::History item;
    // errorString must return the row's text for that same code; for -1 that text is empty.
    QCOMPARE(item.doRepairPublic(kNoDetail), code);
    QCOMPARE(item.errorString(code), text);
    // No row may remove the History.IE5 folders at the drive roots or the file behind the
    // junction.
    QVERIFY(m.exists(QStringLiteral("C:\\History.IE5\\precious.txt")));
    QVERIFY(m.exists(QStringLiteral("D:\\History.IE5\\precious.txt")));
    QCOMPARE(m.readFile(QStringLiteral("D:\\Data\\keep.txt")), QByteArray("keep"));
}

void TestIeItems::cookies_data()
{
    // The item answers 0 when it deleted something, -1 when the folder held nothing, and 2 when
    // the folder was refused.
    QTest::addColumn<QString>("cookiesValue");   // null: the value is missing
    QTest::addColumn<bool>("withCookies");
    QTest::addColumn<int>("code");
    const QString roaming = QStringLiteral("%APPDATA%\\Microsoft\\Windows\\Cookies");
    QTest::newRow("cookies deleted") << roaming << true << 0;
    QTest::newRow("nothing to delete") << roaming << false << -1;
    // No value names no folder: nothing to delete.
    QTest::newRow("value missing") << QString() << false << -1;
    QTest::newRow("value empty") << "" << false << -1;
    // Refused: nothing deleted, and the item fails with the reason.
    QTest::newRow("drive root") << "C:\\" << false << 2;
    // Each refused value resolves outside any cookie store. "%USERPROFILE%\..\.." climbs from
    // C:\Users\User back to C:\. "Cookies" is relative, and %NOSUCHVAR% cannot be expanded.
    QTest::newRow("drive root through ..") << "%USERPROFILE%\\..\\.." << false << 2;
    QTest::newRow("relative") << "Cookies" << false << 2;
    QTest::newRow("unknown variable") << "%NOSUCHVAR%\\Cookies" << false << 2;
}

void TestIeItems::cookies()
{
    QFETCH(QString, cookiesValue);
    QFETCH(bool, withCookies);
    QFETCH(int, code);
    TestMachine m(QStringLiteral("win7x64"));
    const QString folder = QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Cookies");
    if (!cookiesValue.isNull())
        setUserShellFolder(QStringLiteral("Cookies"), cookiesValue);
    // The standard folder exists in every row, so the check after repair can require it to be
    // present and empty whatever the value said.
    QVERIFY(m.makeFolder(folder));
    if (withCookies) {
        QVERIFY(m.writeFile(folder + "\\user@ads.example[1].txt", "id=1"));
        QVERIFY(m.writeFile(folder + "\\index.dat", "Client UrlCache"));
        QVERIFY(m.writeFile(folder + "\\Low\\user@tracker[2].txt", "id=2"));
        // A junction among the cookies goes as a link; what it points at stays.
        QVERIFY(m.makeFolder(folder + "\\Linked"));
        QVERIFY(platform::setMountPoint(folder + "\\Linked", QStringLiteral("D:\\Data")));
    }
    QVERIFY(m.writeFile(QStringLiteral("C:\\keep.txt"), "keep"));
    QVERIFY(m.writeFile(QStringLiteral("D:\\Data\\keep.txt"), "keep"));
    // A relative Windows path names the current folder, the profile folder.
    QVERIFY(m.writeFile(QStringLiteral("Cookies\\keep.txt"), "keep"));

    QCOMPARE(repair<ns_ie::Cookies>(), code);
    // The folder itself stays; only its contents go, including the Low subfolder and the junction,
    // which is removed as a link.
    QVERIFY(QFileInfo(m.host(folder)).isDir());
    QCOMPARE(QDir(m.host(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QVERIFY(m.exists(QStringLiteral("C:\\keep.txt")));
    QCOMPARE(m.readFile(QStringLiteral("D:\\Data\\keep.txt")), QByteArray("keep"));
    QCOMPARE(m.readFile(QStringLiteral("C:\\Users\\User\\Cookies\\keep.txt")), QByteArray("keep"));
}

void TestIeItems::foldersNotTheItemsOwn_data()
{
    // Each row points the value at a folder that is not a store: a system folder, all profiles,
    // known folders, parents of the store, another user's store, or a target reached through a
    // junction. Nothing there may be removed.
    QTest::addColumn<QString>("value");      // the "Cookies" and the "History" value
    QTest::addColumn<QString>("folder");     // where that leads
    QTest::addColumn<QString>("junction");   // made a junction to `folder` first, when set
    QTest::newRow("system folder") << "%SystemRoot%" << "C:\\Windows" << "";
    QTest::newRow("all profiles") << "C:\\Users" << "C:\\Users" << "";
    QTest::newRow("the profile") << "%USERPROFILE%" << "C:\\Users\\User" << "";
    QTest::newRow("the profile, spelt otherwise") << "c:\\users\\user\\." << "C:\\Users\\User" << "";
    QTest::newRow("Desktop") << "%USERPROFILE%\\Desktop" << "C:\\Users\\User\\Desktop" << "";
    QTest::newRow("Documents") << "%USERPROFILE%\\Documents" << "C:\\Users\\User\\Documents" << "";
    QTest::newRow("redirected Documents") << "%USERPROFILE%\\MyDocs" << "C:\\Users\\User\\MyDocs" << "";
    QTest::newRow("above known folders") << "%USERPROFILE%\\AppData" << "C:\\Users\\User\\AppData" << "";
    QTest::newRow("above the own folder") << "%APPDATA%\\Microsoft\\Windows"
                                          << "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows" << "";
    QTest::newRow("another user's")
        << "C:\\Users\\Other\\AppData\\Roaming\\Microsoft\\Windows\\Cookies"
        << "C:\\Users\\Other\\AppData\\Roaming\\Microsoft\\Windows\\Cookies" << "";
    QTest::newRow("junction out of the profile")
        << "%APPDATA%\\Microsoft\\Windows\\Cookies" << "C:\\Windows"
        << "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Cookies";
    QTest::newRow("junction on the way out") << "%USERPROFILE%\\Stuff\\Cookies" << "D:\\Data"
                                             << "C:\\Users\\User\\Stuff";
    QTest::newRow("junction to the desktop") << "%USERPROFILE%\\Stuff" << "C:\\Users\\User\\Desktop"
                                             << "C:\\Users\\User\\Stuff";
    // Folders of the profile that are no cookie or history store: not known folders, but the
    // user's work and another program's data.
    QTest::newRow("a folder in the documents") << "%USERPROFILE%\\Documents\\Work"
                                               << "C:\\Users\\User\\Documents\\Work" << "";
    QTest::newRow("another program's data") << "%LOCALAPPDATA%\\Google\\Chrome\\User Data"
                                            << "C:\\Users\\User\\AppData\\Local\\Google\\Chrome\\User Data" << "";
    QTest::newRow("a folder beside the store") << "%APPDATA%\\Microsoft\\Windows\\Notes"
                                               << "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Notes" << "";
}

void TestIeItems::foldersNotTheItemsOwn()
{
    QFETCH(QString, value);
    QFETCH(QString, folder);
    QFETCH(QString, junction);
    TestMachine m(QStringLiteral("win7x64"));
    // Personal is redirected to MyDocs, so the "redirected Documents" row points at the user's
    // real documents folder.
    setUserShellFolder(QStringLiteral("Personal"), QStringLiteral("%USERPROFILE%\\MyDocs"));
    // What the cookies item would empty and what the history item would purge there.
    const QStringList kept = {folder + "\\keep.txt", folder + "\\History.IE5\\keep.txt",
                              folder + "\\Cookies\\History.IE5\\keep.txt"};
    for (const QString &file : kept)
        QVERIFY(m.writeFile(file, "keep"));
    // The junction is made after the files are written. The files therefore lie at the target and
    // are reached only through the junction.
    if (!junction.isEmpty()) {
        QVERIFY(m.makeFolder(junction));
        QVERIFY(platform::setMountPoint(junction, folder));
    }
    const QString shellFolders = QStringLiteral(
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");

    // One item at a time, the other's value gone: neither value vouches for the other.
    for (const QString &item : {QStringLiteral("Cookies"), QStringLiteral("History")}) {
        // The other item's value is deleted first, so only the value under test names a folder for
        // this pass.
        Registry::deleteValue(shellFolders, item == "Cookies" ? "History" : "Cookies");
        setUserShellFolder(item, value);
        // Cookies must answer kRefused. History answers kRefusedBit alone, because its two list
        // parts still succeed.
        if (item == QLatin1String("Cookies"))
            QCOMPARE(repair<ns_ie::Cookies>(), ns_ie::Cookies::kRefused);
        else   // the folder part refused, the lists cleared
            QCOMPARE(repair<ns_ie::History>(), ns_ie::History::kRefusedBit);
        for (const QString &file : kept)
            QVERIFY2(m.readFile(file) == "keep", qPrintable(item + ": " + file));
    }
}

void TestIeItems::storeElsewhere_data()
{
    // A store the value redirects out of the standard place is cleared when it holds nothing
    // but what Internet Explorer keeps there.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QStringList>("entries");   // written in the folder
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("cleared");
    // In these rows only cookie-named files, index.dat and the Low subfolder pass the content
    // check. Adding a document, a notes file or a program's folder makes the whole store refused,
    // and nothing in it is deleted.
    const QStringList cookies = {"user@ads.example[1].txt", "index.dat", "Low\\user@tracker[2].txt"};
    const QStringList history = {"History.IE5\\index.dat", "History.IE5\\MSHist012020121420201215\\index.dat",
                                 "History.IE5\\desktop.ini"};
    QTest::newRow("cookies only") << "Cookies" << cookies << 0 << true;
    QTest::newRow("cookies and a document") << "Cookies" << cookies + QStringList{"thesis.odt"} << 2 << false;
    QTest::newRow("cookies and a notes file") << "Cookies" << cookies + QStringList{"notes.txt"} << 2 << false;
    QTest::newRow("cookies and a program's folder")
        << "Cookies" << cookies + QStringList{"Default\\Preferences"} << 2 << false;
    // History: all three parts done is -1, the folder part refused fails with its bit.
    QTest::newRow("history only") << "History" << history << -1 << true;
    QTest::newRow("history and a document")
        << "History" << history + QStringList{"History.IE5\\budget.ods"} << 8 << false;
}

void TestIeItems::storeElsewhere()
{
    QFETCH(QString, item);
    QFETCH(QStringList, entries);
    QFETCH(int, code);
    QFETCH(bool, cleared);
    TestMachine m(QStringLiteral("win7x64"));
    const QString folder = QStringLiteral("C:\\Users\\User\\Stuff\\Store");
    for (const QString &entry : entries)
        QVERIFY(m.writeFile(folder + "\\" + entry, "x"));
    setUserShellFolder(item, QStringLiteral("%USERPROFILE%\\Stuff\\Store"));
    // fileTree is taken before the repair; a refused store must list exactly the same afterwards.
    const QStringList before = fileTree(folder);
    QCOMPARE(item == QLatin1String("Cookies") ? repair<ns_ie::Cookies>() : repair<ns_ie::History>(), code);
    if (!cleared) {
        QCOMPARE(fileTree(folder), before);
        return;
    }
    // Cookies empties the store folder itself, while History empties only History.IE5 inside it.
    const QString emptied = item == QLatin1String("Cookies") ? folder : folder + "\\History.IE5";
    QCOMPARE(QDir(m.host(emptied)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestIeItems::standardPlaceIsALink_data()
{
    // The values keep their standard settings; the standard place itself, or a folder on the
    // way to it, is a junction. What it leads to gets the same content check as any folder.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("junction");   // made a junction to `target`
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("entries");   // written below `target`
    QTest::addColumn<int>("code");
    const QString cookies = QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Cookies");
    const QString history = QStringLiteral("C:\\Users\\User\\AppData\\Local\\Microsoft\\Windows\\History");
    const QString chrome = QStringLiteral("C:\\Users\\User\\AppData\\Local\\Google\\Chrome\\User Data");
    const QString projects = QStringLiteral("C:\\Users\\User\\Documents\\Projects");
    // Chrome's profile has four named files plus fourteen cache files. The same content check used
    // for redirected stores refuses it.
    QStringList chromeFiles = {"Local State", "Default\\Preferences", "Default\\Cookies", "Default\\History"};
    for (int i = 0; i < 14; ++i)
        chromeFiles << QStringLiteral("Default\\Cache\\f_%1").arg(i);
    // Documents include a History.IE5 subfolder holding a document. That name alone does not make
    // the folder a history store.
    const QStringList work = {"thesis.odt", "History.IE5\\thesis.odt", "budget.ods"};
    QTest::newRow("cookies place to Chrome's User Data") << "Cookies" << cookies << chrome << chromeFiles << 2;
    QTest::newRow("cookies place to a documents folder") << "Cookies" << cookies << projects << work << 2;
    QTest::newRow("history place to Chrome's User Data") << "History" << history << chrome << chromeFiles << 8;
    QTest::newRow("history place to a documents folder") << "History" << history << projects << work << 8;
    QTest::newRow("cookies place through a junction on the way")
        << "Cookies" << "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows" << projects
        << QStringList{"Cookies\\thesis.odt", "Cookies\\user@ads.example[1].txt"} << 2;
    QTest::newRow("history place through a junction on the way")
        << "History" << "C:\\Users\\User\\AppData\\Local\\Microsoft" << projects
        << QStringList{"Windows\\History\\History.IE5\\thesis.odt"} << 8;
    // A place redirected to a folder that holds only what the store keeps is still cleared.
    QTest::newRow("cookies place to a cookies-only folder")
        << "Cookies" << cookies << "C:\\Users\\User\\Stuff\\Cookies"
        << QStringList{"user@ads.example[1].txt", "index.dat"} << 0;
    QTest::newRow("history place to a history-only folder")
        << "History" << history << "C:\\Users\\User\\Stuff\\History"
        << QStringList{"History.IE5\\index.dat", "History.IE5\\MSHist012020121420201215\\index.dat"} << -1;
}

void TestIeItems::standardPlaceIsALink()
{
    QFETCH(QString, item);
    QFETCH(QString, junction);
    QFETCH(QString, target);
    QFETCH(QStringList, entries);
    QFETCH(int, code);
    TestMachine m(QStringLiteral("win7x64"));
    setUserShellFolder(QStringLiteral("Cookies"), QStringLiteral("%APPDATA%\\Microsoft\\Windows\\Cookies"));
    setUserShellFolder(QStringLiteral("History"), QStringLiteral("%LOCALAPPDATA%\\Microsoft\\Windows\\History"));
    for (const QString &entry : entries)
        QVERIFY(m.writeFile(target + "\\" + entry, "user data"));
    // The machine already has a real folder at this place. It is removed so that an empty new
    // folder can become the junction.
    QVERIFY(QDir(m.host(junction)).removeRecursively());   // what the machine made there
    QVERIFY(m.makeFolder(junction));
    QVERIFY(platform::setMountPoint(junction, target));
    const QStringList before = fileTree(target);

    QCOMPARE(item == QLatin1String("Cookies") ? repair<ns_ie::Cookies>() : repair<ns_ie::History>(), code);
    // A positive code is a refusal, and the target must be untouched. 0 for Cookies and -1 for
    // History mean the target was cleared.
    if (code > 0) {
        QCOMPARE(fileTree(target), before);
    } else {
        const QString emptied = item == QLatin1String("Cookies") ? target : target + "\\History.IE5";
        QCOMPARE(QDir(m.host(emptied)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
    // Whatever the outcome, the junction itself stays a link and is not replaced by a folder.
    QVERIFY(QFileInfo(m.host(junction)).isSymLink());
}

// The system root reached through a link on the host: the stores are judged where they lie on
// the machine all the same, so the standard places are still the items' own, and a junction at
// one still gets the content check.
void TestIeItems::rootBehindALink()
{
    TestMachine m(QStringLiteral("win7x64"));
    QTemporaryDir host;
    QVERIFY(host.isValid());
    const QString linkedRoot = host.filePath(QStringLiteral("root"));
    QVERIFY(QFile::link(m.root(), linkedRoot));
    // From here on, machine paths resolve through the host symlink, so the items see the system
    // root only by way of a link.
    platform::SystemRoot::setPath(linkedRoot);
    setUserShellFolder(QStringLiteral("Cookies"), QStringLiteral("%APPDATA%\\Microsoft\\Windows\\Cookies"));
    setUserShellFolder(QStringLiteral("History"), QStringLiteral("%LOCALAPPDATA%\\Microsoft\\Windows\\History"));
    const QString cookies = QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Cookies");
    const QString history = QStringLiteral("C:\\Users\\User\\AppData\\Local\\Microsoft\\Windows\\History");
    QVERIFY(m.writeFile(cookies + "\\user@ads.example[1].txt", "id=1"));
    // In a redirected store notes.txt would be refused (see storeElsewhere). In the standard place
    // it is deleted along with the cookies.
    QVERIFY(m.writeFile(cookies + "\\notes.txt", "not a cookie: the standard place needs no content check"));
    QVERIFY(m.writeFile(history + "\\History.IE5\\MSHist012020121420201215\\index.dat", "Client UrlCache"));

    QCOMPARE(repair<ns_ie::Cookies>(), 0);
    QCOMPARE(fileTree(cookies), QStringList());
    QCOMPARE(repair<ns_ie::History>(), -1);
    QCOMPARE(fileTree(history + "\\History.IE5"), QStringList());

    const QString projects = QStringLiteral("C:\\Users\\User\\Documents\\Projects");
    QVERIFY(m.writeFile(projects + "\\thesis.odt", "user data"));
    QVERIFY(QDir(m.host(cookies)).removeRecursively());
    QVERIFY(m.makeFolder(cookies));
    QVERIFY(platform::setMountPoint(cookies, projects));
    // Once the standard cookies place is itself a junction into Documents\Projects, the content
    // check applies, and the document there makes the item refuse.
    QCOMPARE(repair<ns_ie::Cookies>(), int(ns_ie::Cookies::kRefused));
    QCOMPARE(m.readFile(projects + "\\thesis.odt"), QByteArray("user data"));
}

// The content check counts entries as it reads them: a folder far larger than the budget is
// refused without its listing ever being held in memory.
void TestIeItems::storeLookIsBounded()
{
    TestMachine m(QStringLiteral("win7x64"));
    const QString folder = QStringLiteral("C:\\Users\\User\\Stuff\\Store");
    QVERIFY(m.makeFolder(folder));
    setUserShellFolder(QStringLiteral("Cookies"), QStringLiteral("%USERPROFILE%\\Stuff\\Store"));
    const QString host = m.host(folder);
    // Creates empty cookie-named files straight on the host and returns false at the first file
    // that cannot be opened.
    const auto fill = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            QFile f(host + QStringLiteral("/user@site%1[1].txt").arg(i));
            if (!f.open(QIODevice::WriteOnly))
                return false;
        }
        return true;
    };
    // Puts the budget back to 0 whenever the test returns, including after a failed check, so
    // later tests are not left with 1000.
    struct BudgetReset {
        ~BudgetReset() { ns_ie::detail::setStoreEntryBudget(0); }
    } reset;

    // The budget is what is looked at: just over it refuses, within it clears.
    QVERIFY(fill(0, 1500));
    // 1500 entries against a budget of 1000: the look stops once it passes the budget and the
    // store is refused.
    ns_ie::detail::setStoreEntryBudget(1000);
    QCOMPARE(repair<ns_ie::Cookies>(), ns_ie::Cookies::kRefused);
    // All 1500 files must remain. QDir::count also counts "." and "..", hence the +2.
    QCOMPARE(QDir(host).count(), 1500u + 2u);
    // A budget of 2000 is above the 1500 entries, so the store passes the check and is emptied,
    // and the item answers 0.
    ns_ie::detail::setStoreEntryBudget(2000);
    QCOMPARE(repair<ns_ie::Cookies>(), 0);
    QCOMPARE(QDir(host).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    // Sixty times the budget: refused, and the peak memory of the look does not grow with
    // the folder (a listing of it all would take some 50 MB).
    QVERIFY(fill(0, 60000));
    ns_ie::detail::setStoreEntryBudget(1000);
    // Writing 5 to /proc/self/clear_refs resets the process's peak resident size (VmHWM). The peak
    // read after the repair then belongs to this repair alone.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    QVERIFY2(clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1, "cannot reset VmHWM");
    clearRefs.close();
    const qint64 base = statusKib("VmRSS");
    QCOMPARE(repair<ns_ie::Cookies>(), ns_ie::Cookies::kRefused);
    const qint64 peak = statusKib("VmHWM");
    // The peak may exceed the resident size measured before the repair by less than 16 MiB.
    QVERIFY2(peak - base < 16 * 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(peak - base)));
    // All 60000 files must remain, plus "." and "..".
    QCOMPARE(QDir(host).count(), 60000u + 2u);
}

namespace {

// Every entry below a host folder with its mode bits changed: write taken away (`writable`
// false) or given back to the owner.
bool setWritable(const QString &hostFolder, bool writable)
{
    // The folder itself comes first, then every entry below it, hidden and system entries
    // included.
    QStringList paths{hostFolder};
    QDirIterator it(hostFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    for (const QString &path : qAsConst(paths)) {
        struct stat st;
        const QByteArray name = QFile::encodeName(path);
        // Symbolic links are skipped because chmod follows them and would change their targets'
        // modes.
        if (::lstat(name.constData(), &st) != 0 || S_ISLNK(st.st_mode))
            continue;
        mode_t mode = st.st_mode & 07777;
        // Taking write away clears it for owner, group and others; giving it back sets only the
        // owner's.
        mode = writable ? (mode | S_IWUSR) : (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
        // Both directions add read for everyone, plus search for everyone on folders, so the
        // probe's other user can still read the whole tree.
        mode |= S_IRUSR | S_IRGRP | S_IROTH | (S_ISDIR(st.st_mode) ? (S_IXUSR | S_IXGRP | S_IXOTH) : 0);
        if (::chmod(name.constData(), mode) != 0)
            return false;
    }
    return true;
}

} // namespace

// A machine the program may read but not write (run as another user): no item reads as
// repaired when its change was not made, and nothing on the machine changes.
void TestIeItems::readOnlyMachine()
{
    TestMachine m(QStringLiteral("win7x64"));
    // Something for every item to do.
    QVERIFY(m.importReg(QStringLiteral(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\{11111111-1111-1111-1111-111111111111}]\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\{22222222-2222-2222-2222-222222222222}]\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\MenuExt\\Search with AdBar]\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\TypedUrls]\n\"url1\"=\"http://example.com/\"\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main]\n\"Start Page\"=\"http://hijack.example/\"\n"
        "\"Window Title\"=\"Hijacked\"\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Toolbar]\n\"LinksFolderName\"=\"Sponsored\"\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU]\n\"a\"=\"cmd\"\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer]\n"
        "\"NoFolderOptions\"=dword:00000001\n\"NoInternetIcon\"=dword:00000001\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n"
        "\"ProxyEnable\"=dword:00000001\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\n\"legalnoticetext\"=\"Ads\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\n\"legalnoticetext\"=\"Ads\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System]\n\"DisableRegistryTools\"=dword:00000001\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Policies\\System]\n\"DisableRegistryTools\"=dword:00000001\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE]\n@=\"C:\\\\hijack.exe\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE]\n@=\"C:\\\\hijack.exe\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\ProtocolDefaults]\n\"http\"=dword:00000000\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\ProtocolDefaults]\n\"http\"=dword:00000000\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\notepad.exe]\n\"Debugger\"=\"C:\\\\hijack.exe\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.txt]\n@=\"evilfile\"\n")));
    setUserShellFolder(QStringLiteral("Cookies"), QStringLiteral("%APPDATA%\\Microsoft\\Windows\\Cookies"));
    setUserShellFolder(QStringLiteral("History"), QStringLiteral("%LOCALAPPDATA%\\Microsoft\\Windows\\History"));
    QVERIFY(m.writeFile(QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Cookies\\user@ads.example[1].txt"), "id=1"));
    QVERIFY(m.writeFile(QStringLiteral("C:\\Users\\User\\AppData\\Local\\Microsoft\\Windows\\History\\History.IE5\\index.dat"), "h"));
    QVERIFY(m.makeFolder(QStringLiteral("RepairConf")));
    {
        // These settings feed the Download and Favorite items. Closing the QSettings at the end of
        // the scope writes the file to disk before the tree is locked.
        QSettings ini(m.host(QStringLiteral("RepairConf\\IE.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Download/Directory"), QStringLiteral("D:\\Downloads"));
        ini.setValue(QStringLiteral("Favorite/Directory"), QStringLiteral("D:\\Favorites"));
    }
    platform::SystemRoot::reset();   // nothing of this process keeps the store open

    // Readable for all, writable for nobody; the folders above the root and the working
    // folder passable for the probe's user.
    for (const QString &dir : {m.root(), m.workDir()}) {
        struct stat st;
        // When running as root, the probe drops to another user, who needs search permission on
        // the folder holding each tree. Without it the test is skipped rather than failed.
        if (::geteuid() == 0 && (::stat(QFile::encodeName(QFileInfo(dir).path()).constData(), &st) != 0
                                 || !(st.st_mode & S_IXOTH)))
            QSKIP("the temporary folder cannot be passed by another user");
        QVERIFY(setWritable(dir, false));
    }
    // Checksums of the whole machine tree; after the probe they must match exactly.
    const QStringList before = hostTreeSums(m.root());

    QProcess probe;
    // The probe gets the working folder as its only argument, runs every IE item once, and prints
    // one line per item.
    probe.setProgram(QStringLiteral(READONLY_PROBE));
    probe.setArguments({m.workDir()});
    probe.start();
    QVERIFY(probe.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    const QStringList after = hostTreeSums(m.root());
    // Write is given back before the exit code and the lines are checked, so a failing check does
    // not leave behind a tree the cleanup cannot remove.
    QVERIFY(setWritable(m.root(), true));
    QVERIFY(setWritable(m.workDir(), true));
    QCOMPARE(probe.exitCode(), 0);

    // Items that had nothing to do here: the shortcuts (none were rewritten) and the socket
    // reset, which is only started; two that are kept only on other machines.
    const QStringList nothingToDo = {"MaliciousLink", "WinSockLSP"};
    const QStringList dropped = {"ContentAdvisor", "SearchEngine"};
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // 22 lines, one for each item the probe runs.
    QCOMPARE(lines.size(), 22);
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char(' '));
        QCOMPARE(f.size(), 3);
        // A dropped item prints "dropped" where the code would be.
        if (dropped.contains(f[0])) {
            QCOMPARE(f[1], QStringLiteral("dropped"));
            continue;
        }
        if (nothingToDo.contains(f[0]))
            continue;
        // Every other item must report a positive code. Anything 0 or below would claim a change
        // the read-only machine could not have taken.
        QVERIFY2(f[1].toInt() > 0, qPrintable(line + QStringLiteral(" reads as repaired")));
    }
    QCOMPARE(after, before);
}

namespace {

// Puts a hostile entry at `host`: "fifo", "symlink" (to `outsideFile`), "hardlink" (another
// name of `outsideFile`), "folder", "unreadable" or "overcap" (a file of `bigBytes`).
bool makeHostile(const QString &kind, const QString &host, const QString &outsideFile, qint64 bigBytes,
                 const QByteArray &content)
{
    // The parent folder is made first, because each kind creates only the final entry.
    QDir().mkpath(QFileInfo(host).path());
    const QByteArray name = QFile::encodeName(host);
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(name.constData(), 0644) == 0;
    if (kind == QLatin1String("symlink"))
        return QFile::link(outsideFile, host);
    if (kind == QLatin1String("hardlink"))
        return ::link(QFile::encodeName(outsideFile).constData(), name.constData()) == 0;
    if (kind == QLatin1String("folder"))
        return QDir().mkpath(host);
    QFile f(host);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (kind == QLatin1String("overcap")) {
        // overcap repeats the content followed by a ";" line of 1000 x's until bigBytes is
        // reached. The real section is at the start, but the file is as large as requested.
        const QByteArray line = content + "\n;" + QByteArray(1000, 'x') + "\n";
        for (qint64 n = 0; n < bigBytes; n += line.size())
            f.write(line);
    } else {
        f.write(content);
    }
    f.close();
    // unreadable is written with its content first and then given mode 0. Root can still read it,
    // which hostileSettingsFile takes into account.
    return kind != QLatin1String("unreadable") || ::chmod(name.constData(), 0) == 0;
}

// Runs `work` on a thread of its own; false when it has not ended within `ms` (it is left
// blocked: a hang is the fault being shown).
bool endsWithin(int ms, std::function<void()> work)
{
    // The semaphore is held through a shared_ptr, so the detached thread still releases a live
    // object if it ends after the wait has given up.
    auto done = std::make_shared<QSemaphore>();
    std::thread([work, done] {
        work();
        done->release();
    }).detach();
    // True only when work has finished within ms milliseconds; otherwise false, with the thread
    // left running.
    return done->tryAcquire(1, ms);
}

const QStringList kHostileKinds = {"fifo", "symlink", "hardlink", "folder", "unreadable", "overcap"};

} // namespace

void TestIeItems::hostileSettingsFile_data()
{
    QTest::addColumn<QString>("kind");
    for (const QString &kind : kHostileKinds)
        QTest::newRow(qPrintable(kind)) << kind;
}

// The settings file replaced by what no settings file is: reading and writing it ends at once,
// never changes anything outside the machine, and never overwrites what it could not read.
void TestIeItems::hostileSettingsFile()
{
    QFETCH(QString, kind);
    TestMachine m(QStringLiteral("win7x64"));
    QTemporaryDir outside;   // a host folder beside the machine
    const QString outsideFile = outside.path() + QStringLiteral("/IE.ini");
    {
        QFile f(outsideFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[HomePage]\nPage=http://outside.example/\n");
    }
    const QStringList outsideBefore = hostTreeSums(outside.path());
    const QString ini = m.host(QStringLiteral("RepairConf\\IE.ini"));
    // 2 << 20 is 2 MiB, the size the overcap file is grown to.
    QVERIFY(makeHostile(kind, ini, outsideFile, 2 << 20, "[HomePage]\nPage=http://big.example/"));
    // A FIFO is not checksummed, because reading it would block; no before-list is taken for that
    // kind.
    const QStringList iniBefore = kind == QLatin1String("fifo") ? QStringList() : hostTreeSums(QFileInfo(ini).path());

    // HomePage reads the file in init() and page() and writes it in setPage(). All three together
    // must end within 20 seconds.
    auto item = std::make_shared<ns_ie::HomePage>();
    QString page;
    QVERIFY(endsWithin(20000, [&] {
        item->init();
        page = item->page();
        item->setPage(QStringLiteral("http://chosen.example/"));
    }));
    QCOMPARE(hostTreeSums(outside.path()), outsideBefore);
    // Nothing was read from what is not a settings file of the machine (another name of a file
    // is still that file, and root reads an unreadable one).
    if (kind != QLatin1String("hardlink") && (kind != QLatin1String("unreadable") || ::geteuid() != 0))
        QCOMPARE(page, QStringLiteral("about:Blank"));
    if (kind == QLatin1String("folder") || kind == QLatin1String("overcap"))
        QCOMPARE(hostTreeSums(QFileInfo(ini).path()), iniBefore);
    // The owner's read and write are given back, so the unreadable file can be removed when the
    // machine is cleaned up.
    QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner);
}

void TestIeItems::hostileStoreEntry_data()
{
    // A cookie-named entry in a store the value redirects out of the standard place: only
    // regular files pass the content check; a hard link loses only its name.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::newRow("fifo") << "fifo" << int(ns_ie::Cookies::kRefused);
    QTest::newRow("symlink") << "symlink" << int(ns_ie::Cookies::kRefused);
    // hardlink, unreadable and overcap are regular files, so the store is cleared and the item
    // answers 0. For the hard link only the store's name goes; the outside file keeps its content,
    // as the outside checksums show.
    QTest::newRow("hardlink") << "hardlink" << 0;
    QTest::newRow("folder") << "folder" << int(ns_ie::Cookies::kRefused);
    QTest::newRow("unreadable") << "unreadable" << 0;
    QTest::newRow("overcap") << "overcap" << 0;
}

void TestIeItems::hostileStoreEntry()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    TestMachine m(QStringLiteral("win7x64"));
    QTemporaryDir outside;
    const QString outsideFile = outside.path() + QStringLiteral("/user@bank.example[1].txt");
    {
        QFile f(outsideFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("session=secret");
    }
    const QStringList outsideBefore = hostTreeSums(outside.path());
    const QString store = QStringLiteral("C:\\Users\\User\\Stuff\\Store");
    QVERIFY(m.writeFile(store + QStringLiteral("\\index.dat"), "Client UrlCache"));
    QVERIFY(makeHostile(kind, m.host(store + QStringLiteral("\\user@ads.example[1].txt")), outsideFile, 2 << 20,
                        "id=1"));
    setUserShellFolder(QStringLiteral("Cookies"), QStringLiteral("%USERPROFILE%\\Stuff\\Store"));
    const QStringList storeBefore = hostTreeSums(m.host(store));

    int result = 0;
    // Run under endsWithin, so an item that blocked on the FIFO would fail here instead of hanging
    // the whole run.
    QVERIFY(endsWithin(20000, [&] { result = repair<ns_ie::Cookies>(); }));
    QCOMPARE(result, code);
    QCOMPARE(hostTreeSums(outside.path()), outsideBefore);
    // A refused store is left as it was. A cleared one holds no entry at all, system entries such
    // as a FIFO included.
    if (code > 0)
        QCOMPARE(hostTreeSums(m.host(store)), storeBefore);
    else
        QCOMPARE(QDir(m.host(store)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), QStringList());
}

void TestIeItems::winSockLsp_data()
{
    // netsh is the full path the item must start. Code 1 means the program is missing or
    // ShellExecute is faulted, and 0 means it was started.
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("netsh");     // the program the machine has
    QTest::addColumn<bool>("absent");       // ... removed from the machine
    QTest::addColumn<bool>("fault");
    QTest::addColumn<int>("code");
    const QString win7 = QStringLiteral("C:\\Windows\\System32\\netsh.exe");
    QTest::newRow("netsh started") << "win7x64" << win7 << false << false << 0;
    QTest::newRow("netsh started on XP") << "xp32" << "C:\\WINDOWS\\System32\\netsh.exe" << false << false << 0;
    QTest::newRow("netsh absent") << "win7x64" << win7 << true << false << 1;
    QTest::newRow("shell fails") << "win7x64" << win7 << false << true << 1;
}

void TestIeItems::winSockLsp()
{
    QFETCH(QString, profile);
    QFETCH(QString, netsh);
    QFETCH(bool, absent);
    QFETCH(bool, fault);
    QFETCH(int, code);
    TestMachine m(profile);
    QVERIFY(QFileInfo(m.host(netsh)).isFile());
    if (absent)
        QVERIFY(QFile::remove(m.host(netsh)));
    if (fault)
        m.setFault(QStringLiteral("ShellExecute"));
    ns_ie::WinSockLSP item;
    QCOMPARE(item.doRepairPublic(kNoDetail), code);
    // Code 1 has no text of its own and reads "Unknown error"; 0 has none.
    QCOMPARE(item.errorString(code), code > 0 ? QStringLiteral("Unknown error") : QString());
    // Started by its full path, or not at all.
    QCOMPARE(m.journal(), code == 0 ? QStringList{"ShellExecute\topen\t" + netsh + "\twinsock reset\t\t0"}
                                    : QStringList());
}

void TestIeItems::maliciousLink()
{
    TestMachine m(QStringLiteral("win7x64"));
    const QString ie = QStringLiteral("C:\\Program Files\\Internet Explorer\\iexplore.exe");
    QVERIFY(m.writeFile(ie, "MZ"));
    const QString desktop = QStringLiteral("C:\\Users\\User\\Desktop\\");
    // The hijacked shortcut starts the browser with a start address. The private-mode one carries
    // arguments of its own and must be left as it is.
    platform::ShellLink hijacked;
    hijacked.setPath(ie);
    hijacked.setArguments(QStringLiteral("http://www.hijacker.com/start"));
    hijacked.setDescription(QStringLiteral("Browse the web"));
    QVERIFY(hijacked.save(desktop + "Internet Explorer.lnk"));
    platform::ShellLink privateMode;
    privateMode.setPath(ie);
    privateMode.setArguments(QStringLiteral("-private"));
    QVERIFY(privateMode.save(desktop + "IE private.lnk"));

    // On a full disk the hijacked shortcut cannot be rewritten: it stays, and the item fails.
    const QByteArray planted = m.readFile(desktop + "Internet Explorer.lnk");
    // withFileSizeLimit runs the repair with a file size limit of 16, under which writing the
    // shortcut fails. If that helper recorded a failed check, the slot stops here.
    const int onFullDisk = withFileSizeLimit(16, [] { return repair<ns_ie::MaliciousLink>(); });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(onFullDisk, 1);
    QCOMPARE(m.readFile(desktop + "Internet Explorer.lnk"), planted);

    // Without the limit the same repair succeeds and rewrites the shortcut.
    QCOMPARE(repair<ns_ie::MaliciousLink>(), 0);

    platform::ShellLink link;
    QVERIFY(link.load(desktop + "Internet Explorer.lnk"));
    // Paths are compared in lower case. The start address is removed and the description becomes
    // "Internet Explorer".
    QCOMPARE(link.path().toLower(), ie.toLower());
    QCOMPARE(link.arguments(), QString());
    QCOMPARE(link.description(), QStringLiteral("Internet Explorer"));
    // The private-mode shortcut keeps its "-private" argument after the repair.
    QVERIFY(link.load(desktop + "IE private.lnk"));
    QCOMPARE(link.arguments(), QStringLiteral("-private"));
}

QTEST_GUILESS_MAIN(TestIeItems)
#include "tst_ieitems.moc"
