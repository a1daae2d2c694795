/*
 * Tests CommFunc's browser listing, default-browser lookup and default-browser switching against a
 * simulated TestMachine whose registry and files are seeded from .reg fixtures. Most tests build a
 * fresh machine through vistaMachine or xpMachine, call CommFunc, and check the outcome in three
 * places: registry values, key DACLs, and SystemRoot's journal of system calls.
 * SystemRoot::setFault makes a chosen call fail, and SystemRoot::setMachineValue scripts what the
 * shell reports. cleanup drops the machine after every test function, so no state carries over
 * except CommFunc's static member, which otherBrowserBaseName clears itself.
 */
#include "controls/commfunc.h"

#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/systemroot.h"

#include "tests/support/fixture.h"

#include <QFile>
#include <QtTest>

using namespace platform;

namespace {

// The per-user key whose Progid value names the http handler. The tests write it to set up a
// starting default, read it back to see what a switch wrote, and narrow or null its DACL.
const QString kUserChoice = QStringLiteral(
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice");

// These are the paths the fixtures register, as the comparisons in vistaList and xpList expect.
// The machine builders write them as files so the listing treats the programs as present.
const QString kFirefox = QStringLiteral("C:\\Program Files\\Mozilla Firefox\\firefox.exe");
const QString kChrome =
    QStringLiteral("C:\\Users\\User\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe");
const QString kIe = QStringLiteral("C:\\Program Files\\Internet Explorer\\iexplore.exe");
// The reinstall command expected from Firefox's XP registration. setDefaultXp looks for a
// CreateProcess journal line carrying exactly this text.
const QString kFirefoxReinstall = QStringLiteral(
    "\"C:\\Program Files\\Mozilla Firefox\\uninstall\\helper.exe\" /SetAsDefaultAppGlobal");

// Vista and later registrations, as plain SOFTWARE paths.
QString vistaRegistrations()
{
    // If the resource cannot be opened, this returns an empty string, and the import is then given
    // empty text.
    QFile file(QStringLiteral(":/fixtures/browsers_vista.reg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Reads the XP-era registrations from the same resource set. xpMachine imports this text through
// the machine's importReg rather than RegFile with a view.
QString xpRegistrations()
{
    QFile file(QStringLiteral(":/fixtures/browsers_xp.reg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Chrome's per-user path in the XP profile layout. It replaces kChrome on XP machines.
const QString kXpChrome = QStringLiteral(
    "C:\\Documents and Settings\\User\\Local Settings\\Application Data\\Google\\Chrome\\Application\\chrome.exe");

// Counts journal lines whose first tab-separated field is exactly the action. The appended tab
// keeps "SetDacl" from also counting a longer action that begins with it. For example, the line
// "SHChangeNotify\t..." counts once for "SHChangeNotify".
int journalCount(const QString &action)
{
    int n = 0;
    for (const QString &line : SystemRoot::journalLines())
        n += line.startsWith(action + QLatin1Char('\t')) ? 1 : 0;
    return n;
}

} // namespace

// m_machine owns the simulated machine. Everything the tests read through Registry, Security or
// SystemRoot is that machine's state.
class TestBrowsers : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after every test function. Dropping the machine there means the next test
    // starts with no registry, files or journal left over.
    void cleanup();

    void vistaList_data();
    void vistaList();
    void vistaListFollowsProcessView();
    void xpList();
    void checkInstalled_data();
    void checkInstalled();
    void defaultBrowserVista_data();
    void defaultBrowserVista();
    void defaultBrowserXp_data();
    void defaultBrowserXp();
    void setDefaultVista();
    void setDefaultVistaProtectedKey();
    void setDefaultVistaProtectedKeyFails();
    void setDefaultVistaWithoutComObject();
    void setDefaultVistaHostileAssociations_data();
    void setDefaultVistaHostileAssociations();
    void setDefaultXp();
    void openWithDialog();
    void otherBrowserBaseName();

private:
    // The profile names a Windows version and bitness, such as "win7x64". The helper imports the
    // Vista fixture the way a program of this process's kind would.
    void vistaMachine(const QString &profile);
    // XP with the start-menu clients of the fixture and the programs they name.
    void xpMachine();
    std::unique_ptr<TestMachine> m_machine;
};

void TestBrowsers::cleanup()
{
    m_machine.reset();
}

void TestBrowsers::vistaMachine(const QString &profile)
{
    // Destroys the old machine before the new one is built. A plain reset(new ...) would construct
    // the new one first and delete the old one afterwards.
    m_machine.reset();
    m_machine.reset(new TestMachine(profile));
    // A failed QVERIFY here returns only from this helper and marks the test failed; the calling
    // test still runs on.
    QVERIFY(m_machine->isValid());
    // Installed as a program of this process's own kind would install them: in its own view
    // (under Wow6432Node on 64-bit Windows, except for the keys both views share).
    const RegFile::Result imported = RegFile::importText(vistaRegistrations(), Registry::DefaultView);
    QVERIFY2(imported.ok, qPrintable(imported.error));
    // The fourth path is the program of the "Second Firefox" registration, as vistaList shows.
    for (const QString &exe : {kFirefox, kChrome, kIe, QStringLiteral("D:\\Apps\\Firefox\\firefox.exe")})
        QVERIFY(m_machine->writeFile(exe));
}

void TestBrowsers::xpMachine()
{
    m_machine.reset();
    // "xp32" is the XP profile. checkInstalled and defaultBrowserXp rely on it having no
    // UserChoice mechanism.
    m_machine.reset(new TestMachine(QStringLiteral("xp32")));
    QVERIFY(m_machine->isValid());
    QVERIFY(m_machine->importReg(xpRegistrations()));
    // Opera's program exists, yet checkInstalled still expects opera.exe to be reported as not
    // installed.
    for (const QString &exe : {kFirefox, kIe, kXpChrome, QStringLiteral("C:\\Program Files\\Opera\\opera.exe")})
        QVERIFY(m_machine->writeFile(exe));
}

// Three Vista-era profiles, both bitnesses. The listing must come out the same on each.
void TestBrowsers::vistaList_data()
{
    QTest::addColumn<QString>("profile");
    QTest::newRow("7 32-bit") << "win7x86";
    QTest::newRow("7 64-bit") << "win7x64";
    QTest::newRow("8 64-bit") << "win8x64";
}

void TestBrowsers::vistaList()
{
    QFETCH(QString, profile);
    vistaMachine(profile);
    const QList<ST_Reg_Browser_Info_Win7> list = CommFunc::getInstalledBrowserList();
    QStringList names;
    for (const auto &info : list)
        names << info.strRegAppName;
    // Registration order; no mail program, no start-menu client without a reinstall command,
    // no browser whose program is missing.
    QCOMPARE(names, QStringList({"Firefox", "Google Chrome", "Internet Explorer", "Portable",
                                 "Second Firefox"}));

    // Checks how each registration's fields map onto the struct: display name, program path,
    // ProgId and registry key name.
    QCOMPARE(list[0].strBrowserName, QStringLiteral("Mozilla Firefox"));
    QCOMPARE(list[0].strExePath, kFirefox);
    QCOMPARE(list[0].strProgId, QStringLiteral("FirefoxURL"));
    QCOMPARE(list[0].strRegKeyName, QStringLiteral("Firefox"));
    QCOMPARE(list[1].strBrowserName, QStringLiteral("Google Chrome"));
    QCOMPARE(list[1].strExePath, kChrome);
    // An indirect resource reference is kept as it is.
    QCOMPARE(list[2].strBrowserName,
             QStringLiteral("@C:\\Program Files\\Internet Explorer\\iexplore.exe,-706"));
    QCOMPARE(list[2].strExePath, kIe);
    // An empty open command gives an empty path; an unquoted one is split like a command line.
    QCOMPARE(list[3].strExePath, QString());
    QCOMPARE(list[4].strExePath, QStringLiteral("D:\\Apps\\Firefox\\firefox.exe"));
}

void TestBrowsers::vistaListFollowsProcessView()
{
    // A 32-bit process on 64-bit Windows reads the 32-bit registrations; those made only in the
    // 64-bit view are not its own.
    m_machine.reset();
    m_machine.reset(new TestMachine(QStringLiteral("win7x64")));
    QVERIFY(m_machine->isValid());
    // A precondition: without a WOW64 process, the empty list below would prove nothing about
    // views.
    QVERIFY(SystemRoot::isWow64Process());
    // Unlike the DefaultView import in vistaMachine, importReg writes the fixture paths as given.
    // Per the comment above, they then belong only to the 64-bit view.
    QVERIFY(m_machine->importReg(vistaRegistrations()));
    for (const QString &exe : {kFirefox, kChrome, kIe})
        QVERIFY(m_machine->writeFile(exe));
    QVERIFY(CommFunc::getInstalledBrowserList().isEmpty());
}

void TestBrowsers::xpList()
{
    xpMachine();
    const QList<ST_Reg_Browser_Info_XP> list = CommFunc::getInstalledBrowserList_XP();
    // Four programs were written, but only three entries are expected.
    QCOMPARE(list.size(), 3);
    // Key order; the key name stands in for a missing default value; an unquoted command with
    // arguments is one (missing) path; a client without a reinstall command is left out.
    QCOMPARE(list[0].strBrowserName, QStringLiteral("  Mozilla Firefox"));
    QCOMPARE(list[0].strExePath, kFirefox);
    QCOMPARE(list[0].strReinstallCmd, kFirefoxReinstall);
    QCOMPARE(list[1].strBrowserName, QStringLiteral("  Google Chrome"));
    QCOMPARE(list[1].strExePath, kXpChrome);
    QCOMPARE(list[2].strBrowserName, QStringLiteral("  Internet Explorer"));
    QCOMPARE(list[2].strExePath, kIe);

    // No clients key at all.
    QCOMPARE(Registry::deleteTree(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients")), LONG(ERROR_SUCCESS));
    QVERIFY(CommFunc::getInstalledBrowserList_XP().isEmpty());
}

// The path column is what the out parameter should hold afterwards. "untouched" means the function
// must not write to it.
void TestBrowsers::checkInstalled_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("exe");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("path");
    // The file name is upper-case, yet it matches Firefox's registration, so the lookup ignores
    // case.
    QTest::newRow("7, capitals") << "win7x64" << "FIREFOX.EXE" << true << kFirefox;
    QTest::newRow("7, chrome") << "win7x64" << "chrome.exe" << true << kChrome;
    QTest::newRow("7, not installed") << "win7x64" << "opera.exe" << false << "untouched";
    QTest::newRow("7, missing program") << "win7x64" << "missing.exe" << false << "untouched";
    QTest::newRow("XP, firefox") << "xp32" << "firefox.exe" << true << kFirefox;
    QTest::newRow("XP, unquoted with arguments") << "xp32" << "opera.exe" << false << "untouched";
}

void TestBrowsers::checkInstalled()
{
    QFETCH(QString, profile);
    QFETCH(QString, exe);
    QFETCH(bool, installed);
    QFETCH(QString, path);
    if (profile == QLatin1String("xp32"))
        xpMachine();
    else
        vistaMachine(profile);
    // Preset with the sentinel, so the comparison below can tell whether the function wrote
    // anything.
    QString found = QStringLiteral("untouched");
    QCOMPARE(CommFunc::checkBrowserInstalled(exe, found), installed);
    // When two entries name the same file, the first in list order wins.
    QCOMPARE(found, path);
}

void TestBrowsers::defaultBrowserVista_data()
{
    QTest::addColumn<QString>("profile");
    // Rows with "-" leave UserChoice unwritten, which tests the case where no user choice exists.
    QTest::addColumn<QString>("choice");   // "-": no UserChoice
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("7, chrome") << "win7x64" << "ChromeHTML" << "Google Chrome" << kChrome;
    QTest::newRow("7, case") << "win7x86" << "firefoxurl" << "Mozilla Firefox" << kFirefox;
    QTest::newRow("8, firefox") << "win8x64" << "FirefoxURL" << "Mozilla Firefox" << kFirefox;
    // A ProgId that no registration claims yields empty name and path, but the ProgId itself is
    // still returned.
    QTest::newRow("7, unknown ProgId") << "win7x64" << "OperaStable" << "" << "";
    QTest::newRow("7, no choice") << "win7x64" << "-" << "" << "";
}

void TestBrowsers::defaultBrowserVista()
{
    QFETCH(QString, profile);
    QFETCH(QString, choice);
    QFETCH(QString, name);
    QFETCH(QString, path);
    vistaMachine(profile);
    if (choice != QLatin1String("-"))
        QCOMPARE(Registry::setValue(kUserChoice, QStringLiteral("Progid"), choice), LONG(ERROR_SUCCESS));
    const Default_Browser_Info info = CommFunc::getCurDefaultBrowserInfo();
    // The ProgId comes back exactly as stored, case included ("firefoxurl"), even though the name
    // lookup matched it regardless of case.
    QCOMPARE(info.strProgId, choice == QLatin1String("-") ? QString() : choice);
    QCOMPARE(info.strBrowserName, name);
    QCOMPARE(info.strExePath, path);
    // The ProgId-only call must agree with the full lookup in every row.
    QCOMPARE(CommFunc::getCurDefaultBrowserProgId(), info.strProgId);
}

// On XP the default comes from the http open command. A program with no Clients registration still
// has its path extracted, but gets an empty name.
void TestBrowsers::defaultBrowserXp_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("firefox") << "\"C:\\PROGRAM FILES\\Mozilla Firefox\\firefox.exe\" -requestPending -osint -url \"%1\""
                             << "  Mozilla Firefox" << "C:\\PROGRAM FILES\\Mozilla Firefox\\firefox.exe";
    QTest::newRow("unknown program") << "\"C:\\Other\\browser.exe\" \"%1\"" << "" << "C:\\Other\\browser.exe";
    QTest::newRow("empty") << "" << "" << "";
}

void TestBrowsers::defaultBrowserXp()
{
    QFETCH(QString, command);
    QFETCH(QString, name);
    QFETCH(QString, path);
    xpMachine();
    // An empty value name addresses the key's default value.
    QCOMPARE(Registry::setValue(QStringLiteral("HKEY_CLASSES_ROOT\\http\\shell\\open\\command"),
                                QString(), command),
             LONG(ERROR_SUCCESS));
    const Default_Browser_Info info = CommFunc::getCurDefaultBrowserInfo();
    QCOMPARE(info.strProgId, QString());
    QCOMPARE(info.strBrowserName, name);
    QCOMPARE(info.strExePath, path);
    // No association object before Vista.
    QCOMPARE(CommFunc::getCurDefaultBrowserProgId(), QString());
}

// Starts from an IE default. Firefox is taken as the first listed browser, per the registration
// order shown in vistaList.
void TestBrowsers::setDefaultVista()
{
    vistaMachine(QStringLiteral("win7x64"));
    QCOMPARE(Registry::setValue(kUserChoice, QStringLiteral("Progid"), QStringLiteral("IE.HTTP")),
             LONG(ERROR_SUCCESS));
    const ST_Reg_Browser_Info_Win7 firefox = CommFunc::getInstalledBrowserList().first();
    QVERIFY(CommFunc::setDefaultBrowser_Win7(firefox));
    QCOMPARE(Registry::value(kUserChoice, QStringLiteral("Progid")).toString(), QStringLiteral("FirefoxURL"));
    // Exactly one association call and one shell notification. Repeating either would raise these
    // counts.
    QCOMPARE(journalCount(QStringLiteral("SetAppAsDefaultAll")), 1);
    QCOMPARE(journalCount(QStringLiteral("SHChangeNotify")), 1);
    // The association object made the change: the key's rights were never touched.
    QCOMPARE(journalCount(QStringLiteral("SetDacl")), 0);
    QCOMPARE(CommFunc::getCurDefaultBrowserInfo().strBrowserName, QStringLiteral("Mozilla Firefox"));
}

// The key is given a narrowed DACL. The switch must still land, and afterwards the DACL must match
// what was there before.
void TestBrowsers::setDefaultVistaProtectedKey()
{
    vistaMachine(QStringLiteral("win7x64"));
    QCOMPARE(Registry::setValue(kUserChoice, QStringLiteral("Progid"), QStringLiteral("IE.HTTP")),
             LONG(ERROR_SUCCESS));
    Dacl protectedDacl;
    // The string form Dacl::fromString parses: a deny entry for the current user, then an allow
    // entry for Everyone.
    QVERIFY(Dacl::fromString(QStringLiteral("deny:%1:0x2:0x0;allow:Everyone:0x20019:0x3")
                                 .arg(SystemRoot::userName()),
                             &protectedDacl));
    QCOMPARE(Security::setKeyDacl(kUserChoice, protectedDacl), LONG(ERROR_SUCCESS));
    Dacl before;
    // Captured after setKeyDacl, so the comparison checks that the key's rights are restored
    // exactly.
    QVERIFY(Security::keyDacl(kUserChoice, &before));

    const ST_Reg_Browser_Info_Win7 chrome = CommFunc::getInstalledBrowserList().at(1);
    QVERIFY(CommFunc::setDefaultBrowser_Win7(chrome));
    QCOMPARE(Registry::value(kUserChoice, QStringLiteral("Progid")).toString(), QStringLiteral("ChromeHTML"));
    Dacl after;
    QVERIFY(Security::keyDacl(kUserChoice, &after));
    QCOMPARE(after, before);
    // At least two DACL writes, combined with after == before, means the rights were changed and
    // then put back.
    QVERIFY(journalCount(QStringLiteral("SetDacl")) >= 2);
    QCOMPARE(journalCount(QStringLiteral("SHChangeNotify")), 1);
}

// With SetNamedSecurityInfo failing, the switch reports false. The old ProgId, the protected DACL
// and the absence of a shell notification all survive unchanged.
void TestBrowsers::setDefaultVistaProtectedKeyFails()
{
    vistaMachine(QStringLiteral("win7x64"));
    QCOMPARE(Registry::setValue(kUserChoice, QStringLiteral("Progid"), QStringLiteral("IE.HTTP")),
             LONG(ERROR_SUCCESS));
    Dacl protectedDacl;
    QVERIFY(Dacl::fromString(QStringLiteral("allow:Everyone:0x20019:0x3"), &protectedDacl));
    QCOMPARE(Security::setKeyDacl(kUserChoice, protectedDacl), LONG(ERROR_SUCCESS));
    SystemRoot::setFault(QStringLiteral("SetNamedSecurityInfo"));

    QVERIFY(!CommFunc::setDefaultBrowser_Win7(CommFunc::getInstalledBrowserList().first()));
    QCOMPARE(Registry::value(kUserChoice, QStringLiteral("Progid")).toString(), QStringLiteral("IE.HTTP"));
    QCOMPARE(journalCount(QStringLiteral("SHChangeNotify")), 0);
    Dacl after;
    QVERIFY(Security::keyDacl(kUserChoice, &after));
    QCOMPARE(after, protectedDacl);
}

// The association object cannot be created here, so the switch falls back to a direct write and
// still notifies the shell.
void TestBrowsers::setDefaultVistaWithoutComObject()
{
    vistaMachine(QStringLiteral("win7x86"));
    QCOMPARE(Registry::setValue(kUserChoice, QStringLiteral("Progid"), QStringLiteral("IE.HTTP")),
             LONG(ERROR_SUCCESS));
    // A key without a DACL is open to everyone.
    QCOMPARE(Security::setKeyDacl(kUserChoice, Dacl::null()), LONG(ERROR_SUCCESS));
    // A baseline, because the setKeyDacl call above may already have journalled a SetDacl. Only
    // later writes should count.
    const int daclChanges = journalCount(QStringLiteral("SetDacl"));
    SystemRoot::setFault(QStringLiteral("CoCreateInstance.ApplicationAssociationRegistration"));
    const ST_Reg_Browser_Info_Win7 chrome = CommFunc::getInstalledBrowserList().at(1);
    // The direct write still happens and the shell is told, but the answer is false.
    QVERIFY(!CommFunc::setDefaultBrowser_Win7(chrome));
    QCOMPARE(Registry::value(kUserChoice, QStringLiteral("Progid")).toString(), QStringLiteral("ChromeHTML"));
    QCOMPARE(journalCount(QStringLiteral("SHChangeNotify")), 1);
    QCOMPARE(journalCount(QStringLiteral("SetAppAsDefaultAll")), 0);
    // Its rights were left alone: still no DACL, never narrowed to two entries.
    QCOMPARE(journalCount(QStringLiteral("SetDacl")), daclChanges);
    Dacl after;
    QVERIFY(Security::keyDacl(kUserChoice, &after));
    QVERIFY(after.isNull);
}

// Malformed URL associations in .reg syntax are added to Firefox's Capabilities. The listing and
// the switch must tolerate them.
void TestBrowsers::setDefaultVistaHostileAssociations_data()
{
    QTest::addColumn<QString>("entry");   // added to Firefox's URL associations
    QTest::newRow("a number for a protocol") << "\"ftp\"=dword:00000005";
    // The doubled backslashes are .reg escaping inside a C++ string. The value name itself
    // contains "..\" segments.
    QTest::newRow("a protocol name climbing to other keys")
        << "\"x\\\\..\\\\..\\\\..\\\\..\\\\Policies\\\\Evil\"=\"FirefoxURL\"";
    QTest::newRow("a number for http") << "\"http\"=dword:00000005";
}

// Only strings are ProgIds, and a protocol is one key name: the choices made for Firefox are its
// http and https, whatever else its registration holds.
void TestBrowsers::setDefaultVistaHostileAssociations()
{
    QFETCH(QString, entry);
    vistaMachine(QStringLiteral("win7x64"));
    const RegFile::Result imported = RegFile::importText(
        QStringLiteral("Windows Registry Editor Version 5.00\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet\\FIREFOX.EXE\\Capabilities\\URLAssociations]\n")
            + entry + QLatin1Char('\n'),
        Registry::DefaultView);
    QVERIFY2(imported.ok, qPrintable(imported.error));
    const QString associations =
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations");

    const QList<ST_Reg_Browser_Info_Win7> list = CommFunc::getInstalledBrowserList();
    // A dword for http leaves Firefox without an http ProgId, so it must not be listed at all.
    if (entry.startsWith(QLatin1String("\"http\""))) {
        // No ProgId for http: no browser to choose.
        for (const ST_Reg_Browser_Info_Win7 &info : list)
            QVERIFY(info.strRegAppName != QLatin1String("Firefox"));
        return;
    }
    QCOMPARE(list.first().strRegAppName, QStringLiteral("Firefox"));
    QVERIFY(CommFunc::setDefaultBrowser_Win7(list.first()));
    // Only http and https get keys under UrlAssociations. A stray entry neither adds a protocol
    // key nor reaches keys outside this tree.
    QCOMPARE(Registry::subKeys(associations), QStringList({"http", "https"}));
    QCOMPARE(Registry::value(kUserChoice, QStringLiteral("Progid")).toString(), QStringLiteral("FirefoxURL"));
}

// The helper program must exist for the launch to succeed. The second half shows that a reinstall
// command naming a missing program makes the call return false.
void TestBrowsers::setDefaultXp()
{
    xpMachine();
    QVERIFY(m_machine->writeFile(QStringLiteral("C:\\Program Files\\Mozilla Firefox\\uninstall\\helper.exe")));
    const ST_Reg_Browser_Info_XP firefox = CommFunc::getInstalledBrowserList_XP().first();
    QVERIFY(CommFunc::setDefaultBrowser_XP(firefox));
    QVERIFY(SystemRoot::journalLines().contains(QStringLiteral("CreateProcess\t") + kFirefoxReinstall));

    ST_Reg_Browser_Info_XP missing = firefox;
    missing.strReinstallCmd = QStringLiteral("\"C:\\Nowhere\\helper.exe\" /SetAsDefaultAppGlobal");
    QVERIFY(!CommFunc::setDefaultBrowser_XP(missing));
}

void TestBrowsers::openWithDialog()
{
    m_machine.reset();
    // A bare XP machine: the dialog is unavailable there, so the call returns false without
    // opening it.
    m_machine.reset(new TestMachine(QStringLiteral("xp32")));
    QVERIFY(m_machine->isValid());
    QVERIFY(!CommFunc::LaunchSelectDefaultProtocolHandlerDialog());
    QCOMPARE(journalCount(QStringLiteral("SHOpenWithDialog")), 0);

    vistaMachine(QStringLiteral("win8x64"));
    // These machine values script the dialog's answer. With "cancel", the call returns false and
    // the shell is not notified.
    SystemRoot::setMachineValue(QStringLiteral("Shell/OpenWithResult"), QStringLiteral("cancel"));
    QVERIFY(!CommFunc::LaunchSelectDefaultProtocolHandlerDialog());
    QCOMPARE(journalCount(QStringLiteral("SHChangeNotify")), 0);

    SystemRoot::setMachineValue(QStringLiteral("Shell/OpenWithResult"), QStringLiteral("ok"));
    SystemRoot::setMachineValue(QStringLiteral("Shell/OpenWithProgId"), QStringLiteral("ChromeHTML"));
    QVERIFY(CommFunc::LaunchSelectDefaultProtocolHandlerDialog());
    const QStringList journal = SystemRoot::journalLines();
    // The journal line records the protocol, flags and result. It is matched ignoring case.
    QVERIFY(journal.contains(QStringLiteral("SHOpenWithDialog\thttp\t\t0x4a\tok"), Qt::CaseInsensitive));
    QCOMPARE(journalCount(QStringLiteral("SHChangeNotify")), 1);
    // The ProgId picked in the scripted dialog now resolves as the default browser.
    QCOMPARE(CommFunc::getCurDefaultBrowserInfo().strBrowserName, QStringLiteral("Google Chrome"));
}

// CommFunc::m_strCurOtherBrowserFullName is static, so it persists across tests and must be
// cleared at the end. Empty input gives an empty result. For "opera.launcher.exe" the expected
// "opera" shows everything from the first dot is dropped.
void TestBrowsers::otherBrowserBaseName()
{
    QCOMPARE(CommFunc::getOtherBrowserBaseName(), QString());
    CommFunc::m_strCurOtherBrowserFullName = QStringLiteral("C:\\Program Files\\Opera\\opera.launcher.exe");
    QCOMPARE(CommFunc::getOtherBrowserBaseName(), QStringLiteral("opera"));
    CommFunc::m_strCurOtherBrowserFullName.clear();
}

// QTEST_MAIN supplies main(). The moc include is needed because this Q_OBJECT class is declared in
// a .cpp file.
QTEST_MAIN(TestBrowsers)
#include "tst_browsers.moc"
