// RegSettings: the answers of Qt's native (registry) settings on a registry path.

#include "regfixture.h"

#include "platform/regsettings.h"
#include "platform/security.h"

#include <QtTest>

using namespace platform;

// Each slot builds its own TempMachine first, then checks RegSettings through its QSettings-style
// answers and, where the stored form matters, through Registry directly.
class TestRegSettings : public QObject {
    Q_OBJECT

private slots:
    void valuesAndTypes();
    void groupsAndKeys();
    void removeValueAndSubkey();
    void statusAfterRefusedWrite();
    void views();
};

void TestRegSettings::valuesAndTypes()
{
    TempMachine m;
    // The path spells out the hive and ends in a backslash, while the raw reads below use HKCU and
    // no trailing separator; both are expected to name the same key.
    RegSettings s(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main\\"));
    s.setValue(QStringLiteral("Start Page"), QStringLiteral("about:blank"));
    s.setValue(QStringLiteral("Count"), 3);
    // 2^40 = 1099511627776 needs more than 32 bits, so REG_QWORD is expected here, while the int 3
    // becomes REG_DWORD.
    s.setValue(QStringLiteral("Big"), qlonglong(1) << 40);
    s.setValue(QStringLiteral("List"), QStringList{"a", "b"});
    s.setValue(QStringLiteral("Flag"), true);
    // The name "." stands for the unnamed default value, fetched back raw with an empty name and
    // through RegSettings as "Default".
    s.setValue(QStringLiteral("."), QStringLiteral("default"));
    QCOMPARE(s.status(), QSettings::NoError);

    const QString key = QStringLiteral("HKCU\\Software\\Microsoft\\Internet Explorer\\Main");
    Registry::Value v;
    QVERIFY(Registry::rawValue(key, QStringLiteral("Count"), &v));
    QCOMPARE(v.type, REG_DWORD);
    QVERIFY(Registry::rawValue(key, QStringLiteral("Big"), &v));
    QCOMPARE(v.type, REG_QWORD);
    QVERIFY(Registry::rawValue(key, QStringLiteral("List"), &v));
    QCOMPARE(v.type, REG_MULTI_SZ);
    QVERIFY(Registry::rawValue(key, QString(), &v));
    QCOMPARE(Registry::decodeString(v.data), QStringLiteral("default"));

    // Names match without regard to case: "start page" finds "Start Page", and contains() finds
    // COUNT.
    QCOMPARE(s.value(QStringLiteral("start page")), QVariant(QStringLiteral("about:blank")));
    QCOMPARE(s.value(QStringLiteral("Count")), QVariant(3));
    QCOMPARE(s.value(QStringLiteral("Big")), QVariant(qlonglong(1) << 40));
    QCOMPARE(s.value(QStringLiteral("List")), QVariant(QStringList{"a", "b"}));
    QCOMPARE(s.value(QStringLiteral("Flag")).toString(), QStringLiteral("true"));
    QCOMPARE(s.value(QStringLiteral("Default")), QVariant(QStringLiteral("default")));
    // A missing value yields the given default, or a null QVariant when none is given.
    QCOMPARE(s.value(QStringLiteral("missing"), 42), QVariant(42));
    QVERIFY(s.value(QStringLiteral("missing")).isNull());
    QVERIFY(s.contains(QStringLiteral("COUNT")));
    QVERIFY(!s.contains(QStringLiteral("missing")));
}

void TestRegSettings::groupsAndKeys()
{
    TempMachine m;
    RegSettings s(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Group"));
    s.setValue(QStringLiteral("top"), 1);
    s.setValue(QStringLiteral("b/inner"), 2);
    s.setValue(QStringLiteral("a\\deep\\leaf"), 3);
    s.beginGroup(QStringLiteral("a"));
    s.setValue(QStringLiteral("x"), 4);
    QCOMPARE(s.group(), QStringLiteral("a"));
    QCOMPARE(s.childGroups(), QStringList{"deep"});
    QCOMPARE(s.childKeys(), QStringList{"x"});
    QCOMPARE(s.value(QStringLiteral("deep/leaf")), QVariant(3));
    s.endGroup();
    QCOMPARE(s.childGroups(), (QStringList{"a", "b"}));
    QCOMPARE(s.childKeys(), QStringList{"top"});
    // The expected order runs by depth: the top value, then the values one key down (a, then b),
    // then deep/leaf two keys down.
    QCOMPARE(s.allKeys(), (QStringList{"top", "a/x", "b/inner", "a/deep/leaf"}));
    // The physical key follows the process's view.
    QVERIFY(Registry::keyExists(QStringLiteral("HKLM\\SOFTWARE\\Wow6432Node\\Group\\a\\deep"), Registry::View64));
}

void TestRegSettings::removeValueAndSubkey()
{
    TempMachine m;
    RegSettings s(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer"));
    s.setValue(QStringLiteral("MenuExt"), QStringLiteral("value of the same name"));
    // The trailing "." writes the default value of subkey MenuExt\&Bad, so MenuExt is both a value
    // and a key.
    s.setValue(QStringLiteral("MenuExt/&Bad/."), QStringLiteral("res://evil"));
    s.setValue(QStringLiteral("Other"), 1);
    // Removing MenuExt drops the value and the whole subkey, as the empty childGroups shows;
    // removing a name that is not there keeps NoError.
    s.remove(QStringLiteral("MenuExt"));
    QCOMPARE(s.status(), QSettings::NoError);
    QVERIFY(!s.contains(QStringLiteral("MenuExt")));
    QCOMPARE(s.childGroups(), QStringList());
    s.remove(QStringLiteral("NotThere"));
    QCOMPARE(s.status(), QSettings::NoError);
    s.beginGroup(QStringLiteral("Sub"));
    s.setValue(QStringLiteral("v"), 1);
    // Removing the empty name inside Sub leaves the key Sub itself in place.
    s.remove(QString());
    s.endGroup();
    QCOMPARE(s.childGroups(), QStringList{"Sub"});
    QCOMPARE(s.childKeys(), QStringList{"Other"});
}

void TestRegSettings::statusAfterRefusedWrite()
{
    TempMachine m;
    const QString path = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                                        "Internet Settings\\ZoneMap\\ProtocolDefaults");
    Registry::createKey(path);
    Dacl readOnly;
    QVERIFY(Dacl::fromString(QStringLiteral("allow:Everyone:0x20019:0x0"), &readOnly));
    QCOMPARE(Security::setKeyDacl(path, readOnly), LONG(ERROR_SUCCESS));
    RegSettings s(path);
    QVERIFY(!s.isWritable());
    s.setValue(QStringLiteral("http"), 3);
    // A refused write sets AccessError and stores nothing.
    QCOMPARE(s.status(), QSettings::AccessError);
    s.setValue(QStringLiteral("https"), 3);
    QCOMPARE(s.status(), QSettings::AccessError);   // stays, as QSettings' status does
    QVERIFY(!s.contains(QStringLiteral("http")));
    // A new object on the same key starts at NoError, so the error belongs to the object that saw
    // it, not to the key.
    RegSettings fresh(path);
    QCOMPARE(fresh.status(), QSettings::NoError);
    QVERIFY(fresh.value(QStringLiteral("http")).isNull());
}

void TestRegSettings::views()
{
    TempMachine m;
    // s64 writes where the default view does not look, since for this process that view maps
    // SOFTWARE to SOFTWARE\Wow6432Node, as groupsAndKeys checks.
    RegSettings s64(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\V"), Registry::View64);
    s64.setValue(QStringLiteral("n"), 64);
    RegSettings s32(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\V"));
    QVERIFY(!s32.contains(QStringLiteral("n")));
    QCOMPARE(s64.value(QStringLiteral("n")), QVariant(64));
}

QTEST_GUILESS_MAIN(TestRegSettings)
#include "tst_regsettings.moc"
