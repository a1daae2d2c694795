// Hivemark, the registry-settings class, as its callers use it.

#include "regfixture.h"

#include "hivemark/hivemark.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/systemroot.h"

#include <QtTest>

using namespace platform;

// Each slot creates its own TempMachine before it touches Hivemark or Registry. It then checks
// Hivemark only through its public calls: the constructor's path and flag, value, setValue,
// remove, childKeys and status.
class TestHivemark : public QObject {
    Q_OBJECT

private slots:
    void valueAbsentEmptyAndDefault();
    void setValueTypes_data();
    void setValueTypes();
    void viewFlag_data();
    void viewFlag();
    void removeValueOrSubkey();
    void childKeysAreValueNames();
    void statusOnRefusal();
    void survivesTheProcess();
};

// A missing name returns the caller's default, whether that is a null QVariant or "def". A value
// written as a null QString reads back as a non-null empty string. The name "." addresses the
// key's unnamed default value.
void TestHivemark::valueAbsentEmptyAndDefault()
{
    TempMachine m;
    Hivemark h(QStringLiteral("HKEY_CURRENT_USER\\Software\\Kestrune\\FixwrightTool"), false);
    QVERIFY(h.value(QStringLiteral("uuid"), QVariant()).isNull());
    QCOMPARE(h.value(QStringLiteral("uuid"), QStringLiteral("def")), QVariant(QStringLiteral("def")));
    // With false as the third argument the value is written as a plain string. setValueTypes shows
    // this lands as REG_SZ, while true gives REG_EXPAND_SZ.
    h.setValue(QStringLiteral("uuid"), QStringLiteral("{0a1b2c3d-0000-0000-0000-000000000000}"), false);
    QCOMPARE(h.status(), QSettings::NoError);
    // Writing a null QString must not delete the value or leave it unreadable: the read below
    // tells an empty value from a missing one.
    h.setValue(QStringLiteral("empty"), QString(), false);
    const QVariant e = h.value(QStringLiteral("empty"), QVariant());
    QVERIFY(!e.isNull());
    QCOMPARE(e.toString(), QString());
    h.setValue(QStringLiteral("."), QStringLiteral("the default"), false);
    QCOMPARE(h.value(QStringLiteral("."), QVariant()).toString(), QStringLiteral("the default"));
    // Registry::value takes the short HKCU root and an empty name for the unnamed value. Reading
    // "the default" there shows that "." was mapped to the key's default value and not to a value
    // literally named ".".
    QCOMPARE(Registry::value(QStringLiteral("HKCU\\Software\\Kestrune\\FixwrightTool"), QString()).toString(),
             QStringLiteral("the default"));
    // A trailing backslash in the path is the same key.
    Hivemark again(QStringLiteral("HKEY_CURRENT_USER\\Software\\Kestrune\\FixwrightTool\\"), false);
    // The second object's path ends in a backslash and the name is asked in upper case. Finding
    // the value written as "uuid" shows that both the path and the value name are matched without
    // regard to those differences.
    QCOMPARE(again.value(QStringLiteral("UUID"), QVariant()).toString(),
             QStringLiteral("{0a1b2c3d-0000-0000-0000-000000000000}"));
}

// Each row gives the QVariant passed to setValue, the expand flag, the registry type the raw value
// must have, and what value() returns. Every integer-like input (int, uint, qlonglong, bool) is
// stored as REG_DWORD and reads back as uint. For example, -1 keeps its 32-bit pattern and reads
// as 0xffffffff, and true reads as 1.
void TestHivemark::setValueTypes_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("expand");
    QTest::addColumn<DWORD>("type");
    QTest::addColumn<QVariant>("readBack");
    QTest::newRow("text") << QVariant(QStringLiteral("LINKS")) << false << REG_SZ << QVariant(QStringLiteral("LINKS"));
    QTest::newRow("command") << QVariant(QStringLiteral("%SystemRoot%\\system32\\NOTEPAD.EXE %1")) << true << REG_EXPAND_SZ
                             << QVariant(QStringLiteral("%SystemRoot%\\system32\\NOTEPAD.EXE %1"));
    QTest::newRow("int") << QVariant(3) << false << REG_DWORD << QVariant(uint(3));
    QTest::newRow("negative int") << QVariant(-1) << false << REG_DWORD << QVariant(uint(0xffffffff));
    QTest::newRow("uint") << QVariant(uint(7)) << false << REG_DWORD << QVariant(uint(7));
    QTest::newRow("longlong") << QVariant(qlonglong(5)) << false << REG_DWORD << QVariant(uint(5));
    QTest::newRow("bool") << QVariant(true) << false << REG_DWORD << QVariant(uint(1));
    // The expand flag only matters for strings: a number written with expand true is still a
    // REG_DWORD.
    QTest::newRow("int with flag") << QVariant(0) << true << REG_DWORD << QVariant(uint(0));
}

void TestHivemark::setValueTypes()
{
    QFETCH(QVariant, value);
    QFETCH(bool, expand);
    QFETCH(DWORD, type);
    QFETCH(QVariant, readBack);
    TempMachine m;
    // The flag true makes the object reach the plain path, which is why the raw read below uses
    // Registry::View64.
    Hivemark h(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Internet Explorer\\Toolbar\\"), true);
    h.setValue(QStringLiteral("v"), value, expand);
    QCOMPARE(h.status(), QSettings::NoError);
    // rawValue skips Hivemark's conversions, so the stored type can be compared directly. The
    // value() call after it then checks the converted read-back.
    Registry::Value raw;
    QVERIFY(Registry::rawValue(QStringLiteral("HKLM\\Software\\Microsoft\\Internet Explorer\\Toolbar"), QStringLiteral("v"),
                               &raw, Registry::View64));
    QCOMPARE(raw.type, type);
    QCOMPARE(h.value(QStringLiteral("v"), QVariant()), readBack);
}

void TestHivemark::viewFlag_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("falseLandsAt");
    // falseLandsAt is where an object built with false lands for an HKLM\SOFTWARE path. On a
    // 64-bit profile that is the Wow6432Node copy; on a 32-bit profile the path is unchanged.
    QTest::newRow("64-bit Windows") << "win7x64" << "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Internet Explorer\\X";
    QTest::newRow("32-bit Windows") << "win7x86" << "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer\\X";
}

void TestHivemark::viewFlag()
{
    QFETCH(QString, profile);
    QFETCH(QString, falseLandsAt);
    TempMachine m(profile);
    const QString path = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer\\X");
    {
        // Both objects are created and destroyed inside this scope, so the checks below cover
        // values whose writer no longer exists.
        Hivemark own(path, false);
        own.setValue(QStringLiteral("who"), QStringLiteral("own"));
        Hivemark wide(path, true);
        wide.setValue(QStringLiteral("who64"), QStringLiteral("64"));
    }
    // true always reaches the plain path; false the process's view.
    QCOMPARE(Registry::value(path, QStringLiteral("who64"), Registry::View64).toString(), QStringLiteral("64"));
    QCOMPARE(Registry::value(falseLandsAt, QStringLiteral("who"), Registry::View64).toString(), QStringLiteral("own"));
    // HKCU is the same key in both views.
    Hivemark a(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer"), false);
    // The int 1 written through the false object is read back as uint 1 through the true object.
    // This matches the integer rows of setValueTypes.
    a.setValue(QStringLiteral("x"), 1);
    Hivemark b(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer"), true);
    QCOMPARE(b.value(QStringLiteral("x"), QVariant()), QVariant(uint(1)));
}

// remove takes a single name and deletes either the subkey of that name (together with the subkey
// below it) or the value of that name. A name matching neither, or an object whose own key does
// not exist, still leaves status() at NoError.
void TestHivemark::removeValueOrSubkey()
{
    TempMachine m;
    const QString path = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\");
    Registry::createKey(path + QStringLiteral("Browser Helper Objects\\{11111111-0000-0000-0000-000000000000}"), Registry::View64);
    Registry::setValue(path, QStringLiteral("NoDriveTypeAutoRun"), 145, Registry::View64);
    Hivemark h(path, true);
    h.remove(QStringLiteral("Browser Helper Objects"));
    QCOMPARE(h.status(), QSettings::NoError);
    QVERIFY(!Registry::keyExists(path + QStringLiteral("Browser Helper Objects"), Registry::View64));
    h.remove(QStringLiteral("NoDriveTypeAutoRun"));
    QCOMPARE(h.status(), QSettings::NoError);
    QVERIFY(h.value(QStringLiteral("NoDriveTypeAutoRun"), QVariant()).isNull());
    h.remove(QStringLiteral("Never There"));
    QCOMPARE(h.status(), QSettings::NoError);
    Hivemark missing(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\No\\Such\\Key"), true);
    missing.remove(QStringLiteral("Ratings"));
    QCOMPARE(missing.status(), QSettings::NoError);
}

void TestHivemark::childKeysAreValueNames()
{
    TempMachine m;
    Registry::setValue(QStringLiteral("HKLM\\SOFTWARE\\RegisteredApplications"), QStringLiteral("Zeta Browser"),
                       QStringLiteral("Software\\Zeta\\Capabilities"), Registry::View64);
    Registry::setValue(QStringLiteral("HKLM\\SOFTWARE\\RegisteredApplications"), QStringLiteral("Alpha Browser"),
                       QStringLiteral("Software\\Alpha\\Capabilities"), Registry::View64);
    Registry::setValue(QStringLiteral("HKLM\\SOFTWARE\\RegisteredApplications"), QString(), QStringLiteral("unnamed"),
                       Registry::View64);
    Registry::createKey(QStringLiteral("HKLM\\SOFTWARE\\RegisteredApplications\\NotAValue"), Registry::View64);
    Hivemark h(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\RegisteredApplications"), true);
    QCOMPARE(h.childKeys(), (QStringList{"Zeta Browser", "Alpha Browser"}));
    QVERIFY(Hivemark(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Nothing"), true).childKeys().isEmpty());
}

// status() reports only the most recent call. A refused remove gives AccessError, and the next
// successful setValue puts it back to NoError. An unknown root and the injected "Hivemark.write"
// fault both give AccessError too.
void TestHivemark::statusOnRefusal()
{
    TempMachine m;
    const QString path = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Policies\\Microsoft\\Internet Explorer\\Restrictions");
    Registry::setValue(path, QStringLiteral("NoBrowserOptions"), 1, Registry::View64);
    Dacl noDelete;
    // The DACL is built from text by Dacl::fromString. Only the outcome matters here: the remove
    // of Restrictions through its parent must be refused.
    QVERIFY(Dacl::fromString(QStringLiteral("deny:Everyone:0x10000:0x0;allow:Everyone:0xf003f:0x0"), &noDelete));
    QCOMPARE(Security::setKeyDacl(path, noDelete, Registry::View64), LONG(ERROR_SUCCESS));
    Hivemark parent(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Policies\\Microsoft\\Internet Explorer\\"), true);
    parent.remove(QStringLiteral("Restrictions"));
    QCOMPARE(parent.status(), QSettings::AccessError);
    parent.setValue(QStringLiteral("ok"), 1);
    QCOMPARE(parent.status(), QSettings::NoError);   // the status is the last call's

    Hivemark bad(QStringLiteral("HKEY_NOWHERE\\x"), true);
    bad.setValue(QStringLiteral("v"), 1);
    QCOMPARE(bad.status(), QSettings::AccessError);

    // The named fault makes Hivemark's write fail without any change to the key's DACL. The
    // earlier value 1 must therefore survive the failed write of 2.
    SystemRoot::setFault(QStringLiteral("Hivemark.write"));
    parent.setValue(QStringLiteral("ok"), 2);
    QCOMPARE(parent.status(), QSettings::AccessError);
    QCOMPARE(parent.value(QStringLiteral("ok"), QVariant()), QVariant(uint(1)));
}

// The value is written and its object destroyed. runFwreg then queries the key, must exit with 0,
// and must print the GUID, so the value is readable after this writer is gone.
void TestHivemark::survivesTheProcess()
{
    TempMachine m;
    {
        Hivemark h(QStringLiteral("HKEY_CURRENT_USER\\Software\\Kestrune\\FixwrightTool"), false);
        h.setValue(QStringLiteral("uuid"), QStringLiteral("{12345678-1234-1234-1234-123456789abc}"), false);
    }
    QByteArray out;
    QCOMPARE(runFwreg({"query", "HKCU\\Software\\Kestrune\\FixwrightTool", "/v", "uuid"}, &out), 0);
    QVERIFY(out.contains("{12345678-1234-1234-1234-123456789abc}"));
}

QTEST_GUILESS_MAIN(TestHivemark)
#include "tst_hivemark.moc"
