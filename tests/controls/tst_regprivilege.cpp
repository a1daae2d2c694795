#include "controls/regsettingwithprivilege.h"

#include "platform/registry.h"
#include "platform/security.h"
#include "platform/systemroot.h"

#include "tests/support/fixture.h"

#include <QtTest>

using namespace platform;

namespace {

const wchar_t kSubKey[] =
    L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";
const QString kKey = QStringLiteral("HKEY_CURRENT_USER\\") + QString::fromWCharArray(kSubKey);

// A protected key: everyone may read, only SYSTEM may write.
const char kProtected[] = "allow:Administrators:0x20019:0x3;allow:Users:0x20019:0x3;"
                          "allow:SYSTEM:0xF003F:0x3";

Dacl daclOf(const QString &key)
{
    Dacl d;
    if (!Security::keyDacl(key, &d))
        qWarning("no such key %s", qPrintable(key));
    return d;
}

int daclChanges()
{
    int n = 0;
    for (const QString &line : SystemRoot::journalLines())
        n += line.startsWith(QLatin1String("SetDacl")) ? 1 : 0;
    return n;
}

} // namespace

class TestRegSettingWithPrivilege : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void objectNames_data();
    void objectNames();
    void unknownRootOrMissingKey();
    void grantAndRestore();
    void failureAfterGrantRestores_data();
    void failureAfterGrantRestores();
    void failureBeforeGrantChangesNothing_data();
    void failureBeforeGrantChangesNothing();
    void nullDaclIsLeftAlone();
    void regSetValueOnProtectedKey();

private:
    std::unique_ptr<TestMachine> m_machine;
    Dacl m_before;
};

void TestRegSettingWithPrivilege::init()
{
    m_machine.reset();
    m_machine.reset(new TestMachine(QStringLiteral("win7x64")));
    QVERIFY(m_machine->isValid());
    QCOMPARE(Registry::setValue(kKey, QStringLiteral("Progid"), QStringLiteral("IE.HTTP")),
             LONG(ERROR_SUCCESS));
    Dacl protectedDacl;
    QVERIFY(Dacl::fromString(QString::fromLatin1(kProtected), &protectedDacl));
    QCOMPARE(Security::setKeyDacl(kKey, protectedDacl), LONG(ERROR_SUCCESS));
    m_before = daclOf(kKey);
    QVERIFY(!m_before.isNull);
    // The protection holds: the user cannot write.
    QVERIFY(Registry::setValue(kKey, QStringLiteral("Progid"), QStringLiteral("x"))
            != LONG(ERROR_SUCCESS));
}

void TestRegSettingWithPrivilege::cleanup()
{
    m_machine.reset();
}

void TestRegSettingWithPrivilege::objectNames_data()
{
    QTest::addColumn<quintptr>("root");
    QTest::addColumn<QString>("expected");
    QTest::newRow("HKCR") << quintptr(HKEY_CLASSES_ROOT) << QStringLiteral("CLASSES_ROOT\\a\\b");
    QTest::newRow("HKCU") << quintptr(HKEY_CURRENT_USER) << QStringLiteral("CURRENT_USER\\a\\b");
    QTest::newRow("HKLM") << quintptr(HKEY_LOCAL_MACHINE) << QStringLiteral("MACHINE\\a\\b");
    QTest::newRow("HKU") << quintptr(HKEY_USERS) << QStringLiteral("USERS\\a\\b");
    QTest::newRow("HKCC") << quintptr(HKEY_CURRENT_CONFIG) << QString();
}

void TestRegSettingWithPrivilege::objectNames()
{
    QFETCH(quintptr, root);
    QFETCH(QString, expected);
    const std::wstring name = RegSettingWithPrivilege::getObjNameFromHkeyAndSubstr(
        reinterpret_cast<HKEY>(root), L"a\\b");
    QCOMPARE(QString::fromStdWString(name), expected);
}

void TestRegSettingWithPrivilege::unknownRootOrMissingKey()
{
    const int changes = daclChanges();
    QVERIFY(!RegSettingWithPrivilege::enableRegPrivilege(HKEY_CURRENT_CONFIG, L"System"));
    QVERIFY(!RegSettingWithPrivilege::enableRegPrivilege(HKEY_CURRENT_USER, L"Software\\NoSuchKey"));
    PACL acl = m_before.toAcl();
    QVERIFY(!RegSettingWithPrivilege::resetRegPrivilege(HKEY_CURRENT_CONFIG, L"System", acl));
    LocalFree(acl);
    QCOMPARE(daclChanges(), changes);
}

void TestRegSettingWithPrivilege::grantAndRestore()
{
    bool openToEveryone = true;
    PACL previous = RegSettingWithPrivilege::enableRegPrivilege(HKEY_CURRENT_USER, kSubKey,
                                                                &openToEveryone);
    QVERIFY(previous);
    QVERIFY(!openToEveryone);
    Dacl returned;
    QVERIFY(Dacl::fromAcl(previous, &returned));
    QCOMPARE(returned, m_before);

    // Both grants are on the key.
    const Dacl during = daclOf(kKey);
    const AccessEntry admins{false, 0xF003F, 0x3, QStringLiteral("Administrators")};
    const AccessEntry user{false, 0xF003F, 0x3, SystemRoot::userName()};
    QVERIFY(during.entries.contains(admins));
    QVERIFY(during.entries.contains(user));
    QCOMPARE(Registry::setValue(kKey, QStringLiteral("Progid"), QStringLiteral("FirefoxURL")),
             LONG(ERROR_SUCCESS));

    QVERIFY(RegSettingWithPrivilege::resetRegPrivilege(HKEY_CURRENT_USER, kSubKey, previous));
    LocalFree(previous);
    QCOMPARE(daclOf(kKey), m_before);
    QCOMPARE(Registry::value(kKey, QStringLiteral("Progid")).toString(), QStringLiteral("FirefoxURL"));
    QVERIFY(Registry::setValue(kKey, QStringLiteral("Progid"), QStringLiteral("x"))
            != LONG(ERROR_SUCCESS));
}

void TestRegSettingWithPrivilege::failureAfterGrantRestores_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("user name") << QStringLiteral("GetUserName");
    QTest::newRow("merge of the user") << QStringLiteral("SetEntriesInAcl.user");
    QTest::newRow("set of the user") << QStringLiteral("SetNamedSecurityInfo.user");
}

void TestRegSettingWithPrivilege::failureAfterGrantRestores()
{
    QFETCH(QString, fault);
    SystemRoot::setFault(fault);
    const int changes = daclChanges();
    QVERIFY(!RegSettingWithPrivilege::enableRegPrivilege(HKEY_CURRENT_USER, kSubKey));
    // The Administrators entry was written and taken back.
    QVERIFY(daclChanges() >= changes + 2);
    QCOMPARE(daclOf(kKey), m_before);
}

void TestRegSettingWithPrivilege::failureBeforeGrantChangesNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("read") << QStringLiteral("GetNamedSecurityInfo");
    QTest::newRow("merge") << QStringLiteral("SetEntriesInAcl");
    QTest::newRow("set") << QStringLiteral("SetNamedSecurityInfo");
}

void TestRegSettingWithPrivilege::failureBeforeGrantChangesNothing()
{
    QFETCH(QString, fault);
    SystemRoot::setFault(fault);
    const int changes = daclChanges();
    QVERIFY(!RegSettingWithPrivilege::enableRegPrivilege(HKEY_CURRENT_USER, kSubKey));
    QCOMPARE(daclChanges(), changes);
    SystemRoot::setFault(fault, false);
    QCOMPARE(daclOf(kKey), m_before);
}

void TestRegSettingWithPrivilege::nullDaclIsLeftAlone()
{
    QCOMPARE(Security::setKeyDacl(kKey, Dacl::null()), LONG(ERROR_SUCCESS));
    const int changes = daclChanges();
    bool openToEveryone = false;
    QVERIFY(!RegSettingWithPrivilege::enableRegPrivilege(HKEY_CURRENT_USER, kSubKey,
                                                         &openToEveryone));
    QVERIFY(openToEveryone);
    QVERIFY(daclOf(kKey).isNull);
    // Nothing to restore: a reset with no list leaves the key open, never narrowed.
    QVERIFY(!RegSettingWithPrivilege::resetRegPrivilege(HKEY_CURRENT_USER, kSubKey, nullptr));
    QVERIFY(daclOf(kKey).isNull);
    QCOMPARE(daclChanges(), changes);

    // A failure is not mistaken for an open key.
    SystemRoot::setFault(QStringLiteral("GetNamedSecurityInfo"));
    QVERIFY(!RegSettingWithPrivilege::enableRegPrivilege(HKEY_CURRENT_USER, kSubKey,
                                                         &openToEveryone));
    QVERIFY(!openToEveryone);
}

void TestRegSettingWithPrivilege::regSetValueOnProtectedKey()
{
    const std::u16string text = u"ChromeHTML";
    QVERIFY(RegSettingWithPrivilege::regSetValue(HKEY_CURRENT_USER, kSubKey, L"Progid",
                                                 text.c_str(), DWORD((text.size() + 1) * 2)));
    QCOMPARE(Registry::value(kKey, QStringLiteral("Progid")).toString(), QStringLiteral("ChromeHTML"));
    QCOMPARE(daclOf(kKey), m_before);

    SystemRoot::setFault(QStringLiteral("GetUserName"));
    QVERIFY(!RegSettingWithPrivilege::regSetValue(HKEY_CURRENT_USER, kSubKey, L"Progid",
                                                  text.c_str(), DWORD((text.size() + 1) * 2)));
    QCOMPARE(daclOf(kKey), m_before);
}

QTEST_MAIN(TestRegSettingWithPrivilege)
#include "tst_regprivilege.moc"
