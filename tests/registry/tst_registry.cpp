// The emulated registry: Windows call shapes, case and order rules, views, HKCR, DACLs, and
// the store's behaviour across threads and processes.

#include "regfixture.h"

#include "hivemark/hivemark.h"
#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/registry_p.h"
#include "platform/regsettings.h"
#include "platform/security.h"
#include "platform/systemroot.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <QSemaphore>
#include <QtTest>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <atomic>
#include <functional>
#include <memory>
#include <sys/types.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// Registry::encodeString's output carries the terminating null. caseInsensitiveKeepsCase stores
// "one" through this helper and then reads back a size of 8 bytes, which is four UTF-16 units:
// three characters and the null.
QByteArray utf16(const QString &s)
{
    return Registry::encodeString(s);
}

// Any failure code becomes a null handle, so callers can only QVERIFY the result. Tests that need
// the exact code, such as ERROR_ACCESS_DENIED or ERROR_FILE_NOT_FOUND, call RegOpenKeyExW
// themselves.
HKEY openKey(HKEY root, const wchar_t *sub, REGSAM sam)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, sub, 0, sam, &h) != ERROR_SUCCESS)
        return nullptr;
    return h;
}

// As the calls give a name back (QString::fromWCharArray would drop a U+FEFF at the start).
QString fromWide(const wchar_t *s, DWORD n)
{
    QString out;
    for (DWORD i = 0; i < n; ++i) {
        // Here a wchar_t can hold a whole code point, since wide() below packs a surrogate pair
        // into one wchar_t. A value of 0x10000 or more is turned back into a pair. Anything lower,
        // a lone surrogate half included, is kept as the single unit it is.
        if (uint(s[i]) >= 0x10000)
            out += QString::fromUcs4(reinterpret_cast<const char32_t *>(s + i), 1);
        else
            out += QChar(ushort(s[i]));
    }
    return out;
}

QStringList enumKeys(HKEY h)
{
    QStringList out;
    // The loop ends at the first answer other than ERROR_SUCCESS. At the end of the list that is
    // ERROR_NO_MORE_ITEMS, but a name of 260 units or more answers ERROR_MORE_DATA and ends the
    // listing there too.
    for (DWORD i = 0;; ++i) {
        wchar_t name[260];
        // cch is set again each round because the call overwrites it with the returned name's
        // length, counted without the null.
        DWORD cch = 260;
        const LONG rc = RegEnumKeyExW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS)
            break;
        out << fromWide(name, cch);
    }
    return out;
}

// A name as the wchar_t calls take it: one wchar_t per character, half a surrogate pair as the
// unit it is.
std::wstring wide(const QString &s)
{
    std::wstring out;
    for (int i = 0; i < s.size(); ++i) {
        // Only a high half directly followed by a low half is joined. A lone half of either kind
        // goes in as its own unit, which is what lets namesKeepEveryUnit store names that are not
        // valid UTF-16.
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            out += wchar_t(QChar::surrogateToUcs4(s[i], s[i + 1]));
            ++i;
        } else {
            out += wchar_t(s[i].unicode());
        }
    }
    return out;
}

QStringList enumValues(HKEY h)
{
    QStringList out;
    // Values come back in the order the store lists them, which is creation order, as
    // enumerationOrder checks; the same stop rule as enumKeys applies.
    for (DWORD i = 0;; ++i) {
        wchar_t name[260];
        DWORD cch = 260;
        if (RegEnumValueW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        out << fromWide(name, cch);
    }
    return out;
}

Dacl dacl(const char *text)
{
    // qFatal aborts the whole run on text that Dacl::fromString refuses. A typo in a test's DACL
    // string therefore cannot pass silently as an empty or default list.
    Dacl d;
    if (!Dacl::fromString(QLatin1String(text), &d))
        qFatal("bad DACL text %s", text);
    return d;
}

} // namespace

// Slots with a matching _data function run once per row that function adds. The rest run once.
class TestRegistry : public QObject {
    Q_OBJECT

private slots:
    void caseInsensitiveKeepsCase();
    void caseFoldingIsPerCharacter();
    void enumerationOrder();
    void emptyStringIsNotAbsent();
    void bufferRules();
    void views_data();
    void views();
    void wow64SharedKeys_data();
    void wow64SharedKeys();
    void listingIn32BitView_data();
    void listingIn32BitView();
    void classesRootMerge();
    void enumerationFollowsChanges_data();
    void enumerationFollowsChanges();
    void namesKeepEveryUnit_data();
    void namesKeepEveryUnit();
    void daclBlocksWritesUntilGranted();
    void accessFollowsEntryOrder_data();
    void accessFollowsEntryOrder();
    void securityCalls();
    void parentPassingNothingGivesCreatorsDacl_data();
    void parentPassingNothingGivesCreatorsDacl();
    void usersTopLevelIsRefused();
    void volatileKeysLastOneBoot();
    void securityFaults_data();
    void securityFaults();
    void deleteRules();
    void deleteTreeKeyByKey_data();
    void deleteTreeKeyByKey();
    void staleHandle();
    void migratesVersion1Store();
    void shellCalls();
    void getValueRules_data();
    void getValueRules();
    void decodeKeepsEveryUnit_data();
    void decodeKeepsEveryUnit();
    void valueMapping_data();
    void valueMapping();
    void otherProcessSeesWrites();
    void killedWriterLeavesNoHalfWrite();
    void concurrentWriters();
    void writerHoldingTheStore();
    void damagedStoreFailsAtOnce_data();
    void damagedStoreFailsAtOnce();
    void pendingCheckAnswersOnlyWhatItFinds_data();
    void pendingCheckAnswersOnlyWhatItFinds();
    void newStoreIsMadeWhole();
    void checkRecordIsWrittenFresh();
    void damagedPagesAreNeverAbsence();
    void storeWithoutItsRootsIsNotRebuilt();
    void failedNestedTransaction();
};

void TestRegistry::caseInsensitiveKeepsCase()
{
    TempMachine m;
    QVERIFY(m.ok);
    HKEY h = nullptr;
    DWORD disp = 0;
    // A fresh key answers REG_CREATED_NEW_KEY. The spelling given here, "MixedCase", is the one
    // the later listings must keep returning.
    QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\MixedCase", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &h, &disp),
             LONG(ERROR_SUCCESS));
    QCOMPARE(disp, REG_CREATED_NEW_KEY);
    const QByteArray v = utf16(QStringLiteral("one"));
    QCOMPARE(RegSetValueExW(h, L"ValueName", 0, REG_SZ, reinterpret_cast<const BYTE *>(v.constData()),
                            DWORD(v.size())),
             LONG(ERROR_SUCCESS));
    RegCloseKey(h);

    // Another spelling opens the same key and value; the stored spelling is kept.
    HKEY h2 = openKey(HKEY_CURRENT_USER, L"SOFTWARE\\mixedcase", KEY_ALL_ACCESS);
    QVERIFY(h2);
    DWORD type = 0, size = 0;
    // A size query with no data buffer. "one" is three characters plus the null, four UTF-16
    // units, so 8 bytes.
    QCOMPARE(RegQueryValueExW(h2, L"VALUENAME", nullptr, &type, nullptr, &size), LONG(ERROR_SUCCESS));
    QCOMPARE(type, REG_SZ);
    QCOMPARE(size, DWORD(8));
    const QByteArray w = utf16(QStringLiteral("two"));
    // A write under another spelling of the name overwrites the existing value instead of adding a
    // second one. The first spelling stays, as the value listing on the next line shows.
    QCOMPARE(RegSetValueExW(h2, L"valuename", 0, REG_SZ, reinterpret_cast<const BYTE *>(w.constData()),
                            DWORD(w.size())),
             LONG(ERROR_SUCCESS));
    QCOMPARE(enumValues(h2), QStringList{QStringLiteral("ValueName")});
    RegCloseKey(h2);
    // The case-insensitive filter keeps the check independent of other keys under Software. It
    // must still find exactly the stored spelling, not the lower-case one used to open it.
    QCOMPARE(Registry::subKeys(QStringLiteral("HKCU\\Software")).filter(QStringLiteral("mixed"), Qt::CaseInsensitive),
             QStringList{QStringLiteral("MixedCase")});
    QCOMPARE(Registry::value(QStringLiteral("hkey_current_user\\software\\MIXEDCASE"), QStringLiteral("valueNAME")),
             QVariant(QStringLiteral("two")));
    // HKCU is the user's hive under HKU.
    QCOMPARE(Registry::value(QStringLiteral("HKEY_USERS\\") + SystemRoot::userSid() + QStringLiteral("\\Software\\MixedCase"),
                             QStringLiteral("ValueName")),
             QVariant(QStringLiteral("two")));
}

void TestRegistry::caseFoldingIsPerCharacter()
{
    TempMachine m;
    // Non-ASCII letters match their capitals; a letter whose capital is two letters ("\u00df")
    // stays a name of its own, as the registry's one-to-one upcase table keeps it.
    const QString key = QStringLiteral("HKCU\\Software\\Fold");
    // The value "été" written in lower case must answer when asked for with its capitals. This
    // shows folding reaches beyond ASCII.
    QCOMPARE(Registry::setValue(key, QStringLiteral("\u00e9t\u00e9"), 1), LONG(ERROR_SUCCESS));
    QCOMPARE(Registry::value(key, QStringLiteral("\u00c9T\u00c9")), QVariant(uint(1)));
    // "straße" (2) and "STRASSE" (3) become two separate values. Reading "Straße" must therefore
    // find 2, not the 3 written later.
    QCOMPARE(Registry::setValue(key, QStringLiteral("stra\u00dfe"), 2), LONG(ERROR_SUCCESS));
    QCOMPARE(Registry::setValue(key, QStringLiteral("STRASSE"), 3), LONG(ERROR_SUCCESS));
    QCOMPARE(Registry::value(key, QStringLiteral("Stra\u00dfe")), QVariant(uint(2)));
    // Three names are stored: "été", "straße" and "STRASSE".
    QCOMPARE(Registry::valueNames(key).size(), 3);
    // Keys follow the same rule: "ß" and "SS" are two subkeys, hence the count of 2 below.
    QCOMPARE(Registry::createKey(key + QStringLiteral("\\\u00df")), LONG(ERROR_SUCCESS));
    QCOMPARE(Registry::createKey(key + QStringLiteral("\\SS")), LONG(ERROR_SUCCESS));
    QCOMPARE(Registry::subKeys(key).size(), 2);
}

void TestRegistry::enumerationOrder()
{
    TempMachine m;
    const QString key = QStringLiteral("HKCU\\Software\\Order");
    // Five subkeys are made out of order. The expected listing sorts them without regard to case,
    // comparing capitals. "_" (0x5F) sorts after "Z" (0x5A), so "_first" comes last, after "Zulu".
    for (const char *k : {"beta", "Alpha", "gamma", "_first", "Zulu"})
        QCOMPARE(Registry::createKey(key + QLatin1Char('\\') + QLatin1String(k)), LONG(ERROR_SUCCESS));
    // Values are listed in creation order, not sorted: c, A, b.
    for (const char *n : {"c", "A", "b"})
        QCOMPARE(Registry::setValue(key, QLatin1String(n), QLatin1String(n)), LONG(ERROR_SUCCESS));
    Registry::setValue(key, QStringLiteral("a"), 5);          // overwrite keeps the position
    Registry::deleteValue(key, QStringLiteral("c"));
    Registry::setValue(key, QStringLiteral("C"), 1);          // re-created: last

    // Trace for the value list. It starts as c, A, b. Writing "a" overwrites "A" in place and
    // keeps that spelling. Deleting "c" and writing "C" puts "C" at the end, giving A, b, C.
    HKEY h = openKey(HKEY_CURRENT_USER, L"Software\\Order", KEY_READ);
    QVERIFY(h);
    QCOMPARE(enumKeys(h), (QStringList{"Alpha", "beta", "gamma", "Zulu", "_first"}));
    QCOMPARE(enumValues(h), (QStringList{"A", "b", "C"}));
    DWORD subKeys = 0, values = 0, maxSub = 0;
    QCOMPARE(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values, nullptr,
                              nullptr, nullptr, nullptr),
             LONG(ERROR_SUCCESS));
    QCOMPARE(subKeys, DWORD(5));
    QCOMPARE(values, DWORD(3));
    // maxSub is the longest subkey name in units, counted without the null: "_first" has 6.
    QCOMPARE(maxSub, DWORD(6));
    RegCloseKey(h);
    // "A" was created with the text "A" and then overwritten with the number 5 under the name "a".
    // The type follows the last write while the name keeps its first spelling.
    QCOMPARE(Registry::value(key, QStringLiteral("A")), QVariant(uint(5)));
}

void TestRegistry::emptyStringIsNotAbsent()
{
    TempMachine m;
    const QString key = QStringLiteral("HKLM\\SOFTWARE\\Empty");
    QCOMPARE(Registry::setValue(key, QStringLiteral("e"), QStringLiteral("")), LONG(ERROR_SUCCESS));
    const QVariant e = Registry::value(key, QStringLiteral("e"));
    // An empty REG_SZ reads as a non-null QVariant holding an empty string. Only a missing value
    // or a missing key gives a null QVariant, as the next two checks show.
    QVERIFY(!e.isNull());
    QCOMPARE(e.toString(), QString());
    QVERIFY(Registry::value(key, QStringLiteral("missing")).isNull());
    QVERIFY(Registry::value(key + QStringLiteral("\\nokey"), QStringLiteral("e")).isNull());

    // A REG_SZ written with zero bytes (as "back to DHCP" writes NameServer) is also empty.
    HKEY h = openKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Empty", KEY_ALL_ACCESS);
    QVERIFY(h);
    // A REG_SZ with no data at all is accepted.
    QCOMPARE(RegSetValueExW(h, L"zero", 0, REG_SZ, nullptr, 0), LONG(ERROR_SUCCESS));
    // size starts at 99 so the check below can see that the call wrote 0 into it.
    DWORD type = 0, size = 99;
    QCOMPARE(RegQueryValueExW(h, L"zero", nullptr, &type, nullptr, &size), LONG(ERROR_SUCCESS));
    QCOMPARE(size, DWORD(0));
    // An absent value answers ERROR_FILE_NOT_FOUND, which is what separates it from the zero-byte
    // one.
    QCOMPARE(RegQueryValueExW(h, L"absent", nullptr, &type, nullptr, &size), LONG(ERROR_FILE_NOT_FOUND));
    RegCloseKey(h);
    Hivemark hm(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Empty"), false);
    // Hivemark reads through its own API and must tell the zero-byte value from a missing one in
    // the same way.
    QVERIFY(!hm.value(QStringLiteral("zero"), QVariant()).isNull());
    QVERIFY(hm.value(QStringLiteral("absent"), QVariant()).isNull());
}

void TestRegistry::bufferRules()
{
    TempMachine m;
    // U+1F600 counts as two UTF-16 units, as Windows counts it.
    const QString text = QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600");
    Registry::setValue(QStringLiteral("HKCU\\Software\\Buf"), QStringLiteral("s"), text);
    HKEY h = openKey(HKEY_CURRENT_USER, L"Software\\Buf", KEY_READ);
    QVERIFY(h);
    DWORD size = 0, type = 0;
    QCOMPARE(RegQueryValueExW(h, L"s", nullptr, &type, nullptr, &size), LONG(ERROR_SUCCESS));
    // "ab" plus U+1F600 makes four UTF-16 units. With the null that is five units, so 10 bytes.
    QCOMPARE(size, DWORD((4 + 1) * 2));
    WCHAR small[2] = {};
    DWORD smallSize = sizeof small;
    // A 4-byte buffer is too small. The call answers ERROR_MORE_DATA and writes the needed 10 into
    // smallSize.
    QCOMPARE(RegQueryValueExW(h, L"s", nullptr, &type, reinterpret_cast<BYTE *>(small), &smallSize),
             LONG(ERROR_MORE_DATA));
    QCOMPARE(smallSize, DWORD(10));
    WCHAR buf[256] = {};
    DWORD bufSize = sizeof buf;
    QCOMPARE(bufSize, DWORD(512));
    QCOMPARE(RegQueryValueExW(h, L"s", nullptr, &type, reinterpret_cast<BYTE *>(buf), &bufSize),
             LONG(ERROR_SUCCESS));
    // With room to spare, the call sets bufSize to the 10 bytes it wrote, not to the buffer's 512.
    QCOMPARE(bufSize, DWORD(10));
    QCOMPARE(QString::fromUtf16(buf), text);
    // A data buffer passed without a size pointer is refused outright.
    QCOMPARE(RegQueryValueExW(h, L"s", nullptr, &type, reinterpret_cast<BYTE *>(buf), nullptr),
             LONG(ERROR_INVALID_PARAMETER));

    // Names: the count includes the null on input and excludes it on output.
    Registry::createKey(QStringLiteral("HKCU\\Software\\Buf\\abcd"));
    wchar_t name[8];
    // cch 4 holds "abcd" but not its null, so the call answers ERROR_MORE_DATA. With 5 it fits,
    // and the call answers 4, the length without the null.
    DWORD cch = 4;
    QCOMPARE(RegEnumKeyExW(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), LONG(ERROR_MORE_DATA));
    cch = 5;
    QCOMPARE(RegEnumKeyExW(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), LONG(ERROR_SUCCESS));
    QCOMPARE(cch, DWORD(4));
    QCOMPARE(QString::fromWCharArray(name), QStringLiteral("abcd"));
    cch = 8;
    // Index 1 is past the only subkey.
    QCOMPARE(RegEnumKeyExW(h, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), LONG(ERROR_NO_MORE_ITEMS));
    // A handle opened for reading cannot write.
    QCOMPARE(RegSetValueExW(h, L"x", 0, REG_SZ, nullptr, 0), LONG(ERROR_ACCESS_DENIED));
    RegCloseKey(h);
    // A second close of the same handle answers ERROR_INVALID_HANDLE.
    QCOMPARE(RegCloseKey(h), LONG(ERROR_INVALID_HANDLE));
    QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\NoSuchKey", 0, KEY_READ, &h),
             LONG(ERROR_FILE_NOT_FOUND));
}

void TestRegistry::views_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("defaultView");   // where HKLM\SOFTWARE\Fw lands without flags
    // The two 64-bit profiles send the flagless HKLM\SOFTWARE\Fw to Wow6432Node. The two 32-bit
    // rows keep it on the plain path.
    QTest::newRow("7 x64, WOW64 process") << "win7x64" << "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Fw";
    QTest::newRow("2008 R2") << "win2008r2" << "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Fw";
    QTest::newRow("7 x86") << "win7x86" << "HKEY_LOCAL_MACHINE\\SOFTWARE\\Fw";
    QTest::newRow("XP") << "xp32" << "HKEY_LOCAL_MACHINE\\SOFTWARE\\Fw";
}

void TestRegistry::views()
{
    QFETCH(QString, profile);
    QFETCH(QString, defaultView);
    TempMachine m(profile);
    QVERIFY(m.ok);
    const bool is64 = SystemRoot::is64BitWindows();
    QCOMPARE(Registry::physicalPath(QStringLiteral("HKLM\\SOFTWARE\\Fw")), defaultView);

    // The first write carries no view flag and lands at defaultView. The second goes to the plain
    // path through View64. On a 32-bit profile both are the same key, so "64" overwrites "32" and
    // every read below answers "64".
    Registry::setValue(QStringLiteral("HKLM\\SOFTWARE\\Fw"), QStringLiteral("v"), QStringLiteral("32"));
    Registry::setValue(QStringLiteral("HKLM\\SOFTWARE\\Fw"), QStringLiteral("v"), QStringLiteral("64"),
                       Registry::View64);
    // defaultView, read as a physical path in View64, is the Wow6432Node key holding "32" on a
    // 64-bit profile. On a 32-bit profile it is the plain key, now holding "64".
    QCOMPARE(Registry::value(defaultView, QStringLiteral("v"), Registry::View64).toString(),
             is64 ? QStringLiteral("32") : QStringLiteral("64"));
    QCOMPARE(Registry::value(QStringLiteral("HKLM\\SOFTWARE\\Fw"), QStringLiteral("v"), Registry::View64).toString(),
             QStringLiteral("64"));
    // View32 is the 32-bit process's view. On 64-bit it reaches the redirected key, "32"; on
    // 32-bit it reaches the only key, "64".
    QCOMPARE(Registry::value(QStringLiteral("HKLM\\SOFTWARE\\Fw"), QStringLiteral("v"), Registry::View32).toString(),
             is64 ? QStringLiteral("32") : QStringLiteral("64"));

    // The same through the Win32 calls, including a handle opened in the 64-bit view.
    HKEY h = openKey(HKEY_LOCAL_MACHINE, L"SOFTWARE", KEY_READ | KEY_WOW64_64KEY);
    QVERIFY(h);
    // The child is opened without flags from a handle opened with KEY_WOW64_64KEY. It still
    // reaches the 64-bit Fw, whose value is "64".
    HKEY sub = openKey(h, L"Fw", KEY_READ);
    QVERIFY(sub);
    WCHAR buf[8] = {};
    DWORD size = sizeof buf;
    QCOMPARE(RegQueryValueExW(sub, L"v", nullptr, nullptr, reinterpret_cast<BYTE *>(buf), &size), LONG(ERROR_SUCCESS));
    QCOMPARE(QString::fromUtf16(buf), QStringLiteral("64"));
    RegCloseKey(sub);
    RegCloseKey(h);

    // HKCU and SOFTWARE\Classes are shared between the views.
    Registry::setValue(QStringLiteral("HKCU\\Software\\Fw"), QStringLiteral("u"), 1);
    // The value was written without flags yet is read in View64: HKCU\Software is the same key in
    // both views.
    QCOMPARE(Registry::value(QStringLiteral("HKCU\\Software\\Fw"), QStringLiteral("u"), Registry::View64), QVariant(uint(1)));
    // The default value, with an empty name, under HKLM\SOFTWARE\Classes is likewise seen the same
    // in View64.
    Registry::setValue(QStringLiteral("HKLM\\SOFTWARE\\Classes\\.fw"), QString(), QStringLiteral("fwfile"));
    QCOMPARE(Registry::value(QStringLiteral("HKLM\\SOFTWARE\\Classes\\.fw"), QString(), Registry::View64).toString(),
             QStringLiteral("fwfile"));

    // SOFTWARE itself: its 32-bit view is the 32-bit keys (with the shared ones: see
    // listingIn32BitView), through a path and a handle alike.
    const QStringList plain = Registry::subKeys(QStringLiteral("HKLM\\SOFTWARE"), Registry::View64);
    const QStringList view32 = Registry::subKeys(QStringLiteral("HKLM\\SOFTWARE"), Registry::View32);
    QVERIFY(plain.contains(QStringLiteral("Fw")) && view32.contains(QStringLiteral("Fw")));
    // A 32-bit machine has one view only, so both listings must match.
    if (!is64)
        QCOMPARE(view32, plain);
    // The 32-bit listing shows Wow6432Node only on a 32-bit machine, and then only if the plain
    // listing has it. On 64-bit the redirection key never shows in its own view.
    QCOMPARE(view32.contains(QStringLiteral("Wow6432Node")), !is64 && plain.contains(QStringLiteral("Wow6432Node")));
    h = openKey(HKEY_LOCAL_MACHINE, L"SOFTWARE", KEY_READ | KEY_WOW64_32KEY);
    QVERIFY(h);
    QCOMPARE(enumKeys(h), view32);
    RegCloseKey(h);
    // SOFTWARE seen through View32 is still a top-level key that deleteTree refuses. The listing
    // after it shows that nothing was removed.
    QCOMPARE(Registry::deleteTree(QStringLiteral("HKLM\\SOFTWARE"), Registry::View32), LONG(ERROR_ACCESS_DENIED));
    QCOMPARE(Registry::subKeys(QStringLiteral("HKLM\\SOFTWARE"), Registry::View32), view32);
}

void TestRegistry::wow64SharedKeys_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("physical");   // where the process's own view lands on 7 x64
    // In the shared rows the physical path equals the logical path. In the others it gains
    // Wow6432Node after SOFTWARE.
    QTest::newRow("registered applications") << "HKLM\\SOFTWARE\\RegisteredApplications"
                                             << "HKEY_LOCAL_MACHINE\\SOFTWARE\\RegisteredApplications";
    QTest::newRow("policies, any case") << "HKLM\\software\\policies\\Microsoft\\Internet Explorer"
                                        << "HKEY_LOCAL_MACHINE\\software\\policies\\Microsoft\\Internet Explorer";
    QTest::newRow("system policies")
        << "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System"
        << "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
    QTest::newRow("app paths") << "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE"
                               << "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
    QTest::newRow("classes") << "HKLM\\SOFTWARE\\Classes\\.txt" << "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.txt";
    // CurrentVersion itself is redirected even though App Paths and Policies\System below it are
    // shared.
    QTest::newRow("parent of a shared key") << "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"
                                            << "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion";
    QTest::newRow("sibling") << "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"
                             << "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
    // "PoliciesX" is redirected, so sharing goes by the whole name and not by the prefix
    // "Policies".
    QTest::newRow("longer name") << "HKLM\\SOFTWARE\\PoliciesX" << "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\PoliciesX";
    QTest::newRow("clients") << "HKLM\\SOFTWARE\\Clients\\StartMenuInternet"
                             << "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Clients\\StartMenuInternet";
}

void TestRegistry::wow64SharedKeys()
{
    QFETCH(QString, path);
    QFETCH(QString, physical);
    TempMachine m;
    // With no view given and with View32 the answers agree: the default profile's process view is
    // the 32-bit one, per the column comment.
    QCOMPARE(Registry::physicalPath(path), physical);
    QCOMPARE(Registry::physicalPath(path, Registry::View32), physical);
    // One value, seen the same through both views exactly when the key is shared.
    QCOMPARE(Registry::setValue(path, QStringLiteral("fw"), QStringLiteral("32")), LONG(ERROR_SUCCESS));
    // A key is shared exactly when its physical path has no Wow6432Node.
    const bool shared = !physical.contains(QLatin1String("Wow6432Node"));
    // On a shared key the 64-bit view sees "32". Otherwise View64 reaches a different key where
    // "fw" is missing, and the null QVariant converts to an empty string.
    QCOMPARE(Registry::value(path, QStringLiteral("fw"), Registry::View64).toString(),
             shared ? QStringLiteral("32") : QString());
    // The physical path read in View64 always finds the value, whichever key it was.
    QCOMPARE(Registry::value(physical, QStringLiteral("fw"), Registry::View64).toString(), QStringLiteral("32"));
}

void TestRegistry::listingIn32BitView_data()
{
    // Listed in the 32-bit view of a 64-bit machine (a new machine has Clients and
    // Microsoft\Windows\CurrentVersion under Wow6432Node, Classes, Policies and
    // RegisteredApplications on the plain path).
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("listed");
    // In the 32-bit view SOFTWARE lists the Wow6432Node children together with the shared keys.
    // Fw64 exists only on the 64-bit side, and Wow6432Node\Wow6432Node is not listed.
    QTest::newRow("SOFTWARE") << "HKLM\\SOFTWARE"
                              << QStringList{"Classes", "Clients", "Fw32", "Microsoft", "Policies", "RegisteredApplications"};
    // Policies is shared, so the 32-bit view lists the plain Policies\Fw.
    // Wow6432Node\Policies\Hidden is not listed.
    QTest::newRow("shared key") << "HKLM\\SOFTWARE\\Policies" << QStringList{"Fw"};
    // Microsoft is redirected, yet OLE, imported only on the plain path, is listed here.
    QTest::newRow("shared keys two levels down") << "HKLM\\SOFTWARE\\Microsoft" << QStringList{"OLE", "Windows"};
    // Under CurrentVersion the list shows the shared App Paths from the plain path and Run from
    // Wow6432Node. The plain-path Run64 is not listed.
    QTest::newRow("CurrentVersion") << "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"
                                    << QStringList{"App Paths", "Run"};
    // Below the shared App Paths only the plain child a.exe is listed. hidden.exe under
    // Wow6432Node is not.
    QTest::newRow("below a shared key") << "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths"
                                        << QStringList{"a.exe"};
}

void TestRegistry::listingIn32BitView()
{
    QFETCH(QString, path);
    QFETCH(QStringList, listed);
    TempMachine m;
    QVERIFY(m.ok);
    // Keys below Wow6432Node named like a shared key open nothing in the 32-bit view (the name
    // opens the shared key): they are not listed there.
    const RegFile::Result r = RegFile::importText(QStringLiteral(
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fw64]\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Fw]\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\OLE]\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\a.exe]\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run64]\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Fw32]\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Policies\\Hidden]\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Wow6432Node]\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\hidden.exe]\n"));
    QVERIFY2(r.ok, qPrintable(r.error));

    QCOMPARE(Registry::subKeys(path, Registry::View32), listed);
    HKEY root = nullptr;
    QStringList logical;
    // parsePath splits the text into a predefined root handle and logical parts. The Win32 open
    // then reaches the same key that the path call listed.
    QVERIFY(regint::parsePath(path, &root, &logical));
    const std::wstring sub = logical.join(QLatin1Char('\\')).toStdWString();
    HKEY h = openKey(root, sub.c_str(), KEY_READ | KEY_WOW64_32KEY);
    QVERIFY(h);
    QCOMPARE(enumKeys(h), listed);
    DWORD count = 0;
    QCOMPARE(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr),
             LONG(ERROR_SUCCESS));
    // RegQueryInfoKeyW counts exactly the listed names, with the hidden keys left out of the count
    // as well.
    QCOMPARE(count, DWORD(listed.size()));
    // Each name listed opens in that view, through the handle that listed it.
    for (const QString &name : listed) {
        HKEY child = openKey(h, name.toStdWString().c_str(), KEY_READ);
        QVERIFY2(child, qPrintable(name));
        RegCloseKey(child);
    }
    RegCloseKey(h);
}

void TestRegistry::classesRootMerge()
{
    TempMachine m;
    // The machine's .txt has the default "txtfile", Content Type and ShellNew. The user's .txt has
    // the default "userfile" and OpenWithList. .ini exists only on the machine side.
    const RegFile::Result r = RegFile::importText(QStringLiteral(
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.txt]\n@=\"txtfile\"\n\"Content Type\"=\"text/plain\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.txt\\ShellNew]\n"
        "[HKEY_CURRENT_USER\\Software\\Classes\\.txt]\n@=\"userfile\"\n"
        "[HKEY_CURRENT_USER\\Software\\Classes\\.txt\\OpenWithList]\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.ini]\n@=\"inifile\"\n"));
    QVERIFY2(r.ok, qPrintable(r.error));

    // Reads: the user's key first, then the machine's; values of both, subkeys merged.
    QCOMPARE(Registry::value(QStringLiteral("HKCR\\.txt"), QString()).toString(), QStringLiteral("userfile"));
    // "Content Type" exists only on the machine's .txt but is still read through HKCR.
    QCOMPARE(Registry::value(QStringLiteral("HKCR\\.txt"), QStringLiteral("Content Type")).toString(),
             QStringLiteral("text/plain"));
    QCOMPARE(Registry::value(QStringLiteral("HKCR\\.ini"), QString()).toString(), QStringLiteral("inifile"));
    // The merged listing is sorted: OpenWithList from the user's key and ShellNew from the
    // machine's.
    QCOMPARE(Registry::subKeys(QStringLiteral("HKCR\\.txt")), (QStringList{"OpenWithList", "ShellNew"}));
    HKEY h = openKey(HKEY_CLASSES_ROOT, L".txt", KEY_READ);
    QVERIFY(h);
    QCOMPARE(enumKeys(h), (QStringList{"OpenWithList", "ShellNew"}));
    RegCloseKey(h);

    // Writes: to the user's key when it exists there, else (and for new keys) to the machine.
    Registry::setValue(QStringLiteral("HKCR\\.txt"), QStringLiteral("PerceivedType"), QStringLiteral("text"));
    // The user's .txt existed, so the new value went there.
    QCOMPARE(Registry::value(QStringLiteral("HKCU\\Software\\Classes\\.txt"), QStringLiteral("PerceivedType")).toString(),
             QStringLiteral("text"));
    // Nothing was written on the machine side.
    QVERIFY(Registry::value(QStringLiteral("HKLM\\SOFTWARE\\Classes\\.txt"), QStringLiteral("PerceivedType")).isNull());
    // .ini has no user key, so this write goes to HKLM.
    Registry::setValue(QStringLiteral("HKCR\\.ini"), QStringLiteral("PerceivedType"), QStringLiteral("text"));
    QCOMPARE(Registry::value(QStringLiteral("HKLM\\SOFTWARE\\Classes\\.ini"), QStringLiteral("PerceivedType")).toString(),
             QStringLiteral("text"));
    // The key is made through Hivemark on an HKCR path that exists on neither side. It is created
    // on the machine side only, and the value comes back as REG_EXPAND_SZ.
    Hivemark hm(QStringLiteral("HKEY_CLASSES_ROOT\\giffile\\shell\\open\\command"), true);
    hm.setValue(QStringLiteral("."), QStringLiteral("%SystemRoot%\\x.exe %1"), true);
    QCOMPARE(hm.status(), QSettings::NoError);
    Registry::Value raw;
    QVERIFY(Registry::rawValue(QStringLiteral("HKLM\\SOFTWARE\\Classes\\giffile\\shell\\open\\command"), QString(), &raw));
    QCOMPARE(raw.type, REG_EXPAND_SZ);
    QVERIFY(!Registry::keyExists(QStringLiteral("HKCU\\Software\\Classes\\giffile")));
}

void TestRegistry::enumerationFollowsChanges_data()
{
    // An enumeration by index read three entries, then the listing changed (or not): the next
    // indexes answer what they would in a new listing, as Windows counts them.
    QTest::addColumn<QString>("path");    // enumerated; "32:" in the 32-bit view
    // Each change text is a verb, a space and a full path: key creates, delete removes a tree,
    // value sets a number, unset deletes a value, fwreg creates through another process.
    QTest::addColumn<QString>("change");
    QTest::newRow("nothing") << "HKCU\\Software\\Enum" << "";
    QTest::newRow("key added before") << "HKCU\\Software\\Enum" << "key HKCU\\Software\\Enum\\A0";
    QTest::newRow("key added after") << "HKCU\\Software\\Enum" << "key HKCU\\Software\\Enum\\Z9";
    QTest::newRow("key deleted before") << "HKCU\\Software\\Enum" << "delete HKCU\\Software\\Enum\\K1";
    QTest::newRow("value added") << "HKCU\\Software\\Enum" << "value HKCU\\Software\\Enum\\v9";
    QTest::newRow("value deleted before") << "HKCU\\Software\\Enum" << "unset HKCU\\Software\\Enum\\v1";
    QTest::newRow("value overwritten") << "HKCU\\Software\\Enum" << "value HKCU\\Software\\Enum\\v2";
    QTest::newRow("another key changed") << "HKCU\\Software\\Enum" << "key HKCU\\Software\\Other\\A0";
    // The change comes from another process, so the old handle must notice a write it did not
    // make.
    QTest::newRow("another process adds a key") << "HKCU\\Software\\Enum" << "fwreg HKCU\\Software\\Enum\\A0";
    QTest::newRow("HKCR, machine key added") << "HKCR\\.enum" << "key HKLM\\SOFTWARE\\Classes\\.enum\\A0";
    // The user's half gains a value named m1, which also exists on the machine's .enum. The merged
    // listing then takes the user's m1=42 in place of the machine's.
    QTest::newRow("HKCR, user value shadows") << "HKCR\\.enum" << "value HKCU\\Software\\Classes\\.enum\\m1";
    // .enum2 has no user half at first. Creating one changes what the merged handle lists.
    QTest::newRow("HKCR, user half appears") << "HKCR\\.enum2" << "key HKCU\\Software\\Classes\\.enum2\\A0";
    // App Paths, a shared key, is created under the plain CurrentVersion, while this view's
    // CurrentVersion is the Wow6432Node one.
    QTest::newRow("32-bit view, shared key added")
        << "32:HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion" << "key HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
}

void TestRegistry::enumerationFollowsChanges()
{
    QFETCH(QString, path);
    QFETCH(QString, change);
    TempMachine m;
    QVERIFY(m.ok);
    // Each of the four keys gets six subkeys K0 to K5. Each subkey holds v<i>=1 and m<i>=2, and
    // the key itself holds v1, m1, v2, v3 and v4 in that order.
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\n\n");
    for (const char *key : {"HKEY_CURRENT_USER\\Software\\Enum", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.enum",
                            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.enum2",
                            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion"}) {
        for (int i = 0; i < 6; ++i)
            text += QStringLiteral("[%1\\K%2]\n\"v%2\"=dword:1\n\"m%2\"=dword:2\n").arg(QLatin1String(key)).arg(i);
        text += QStringLiteral("[%1]\n\"v1\"=dword:3\n\"m1\"=dword:4\n\"v2\"=dword:5\n\"v3\"=dword:6\n\"v4\"=dword:7\n")
                    .arg(QLatin1String(key));
    }
    // The user's half of .enum adds K3, which also exists on the machine side, and U1, plus the
    // values u1 and v3. The merged listing therefore holds both shadowed and user-only entries.
    text += QStringLiteral("[HKEY_CURRENT_USER\\Software\\Classes\\.enum\\K3]\n"
                           "[HKEY_CURRENT_USER\\Software\\Classes\\.enum\\U1]\n"
                           "[HKEY_CURRENT_USER\\Software\\Classes\\.enum]\n\"u1\"=dword:8\n\"v3\"=dword:9\n");
    QVERIFY(RegFile::importText(text).ok);

    // A "32:" prefix selects the 32-bit view and is cut off: "32:HKLM\SOFTWARE\..." becomes
    // "HKLM\SOFTWARE\...".
    const bool view32 = path.startsWith(QLatin1String("32:"));
    const QString keyPath = view32 ? path.mid(3) : path;
    const Registry::View view = view32 ? Registry::View32 : Registry::View64;
    HKEY root = nullptr;
    QStringList logical;
    QVERIFY(regint::parsePath(keyPath, &root, &logical));
    const std::wstring sub = logical.join(QLatin1Char('\\')).toStdWString();
    const REGSAM sam = KEY_READ | (view32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
    HKEY h = openKey(root, sub.c_str(), sam);
    QVERIFY(h);
    // Before any change the handle's listings must agree with the path API's. Otherwise the checks
    // after the change would prove nothing.
    QCOMPARE(enumKeys(h), Registry::subKeys(keyPath, view));
    QCOMPARE(enumValues(h), Registry::valueNames(keyPath, view));

    // Both lambdas answer "<end>" on any failure, so indexes past either list compare equal to the
    // padding in the expected list.
    auto keyAt = [h](DWORD i) {
        wchar_t name[260];
        DWORD cch = 260;
        return RegEnumKeyExW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS
            ? QString::fromWCharArray(name, int(cch)) : QStringLiteral("<end>");
    };
    auto valueAt = [h](DWORD i) {
        wchar_t name[260];
        DWORD cch = 260, type = 0, data = 0, size = sizeof data;
        // Every value in the setup is a dword, so an entry reads as name=number, such as "v1=3".
        return RegEnumValueW(h, i, name, &cch, nullptr, &type, reinterpret_cast<BYTE *>(&data), &size) == ERROR_SUCCESS
            ? QString::fromWCharArray(name, int(cch)) + QLatin1Char('=') + QString::number(data)
            : QStringLiteral("<end>");
    };
    QStringList before;
    // Reads index 0, 1 and 2 of each list. before alternates key and value, so before[4] is the
    // key at index 2.
    for (DWORD i = 0; i < 3; ++i)
        before << keyAt(i) << valueAt(i);
    // A second try at the same index with a larger buffer reads the same entry.
    wchar_t small[1];
    DWORD cch = 1;
    // cch 1 holds only the null, so this answers ERROR_MORE_DATA. The retry with a full buffer
    // must still give the same key at index 2.
    QCOMPARE(RegEnumKeyExW(h, 2, small, &cch, nullptr, nullptr, nullptr, nullptr), LONG(ERROR_MORE_DATA));
    QCOMPARE(keyAt(2), before[4]);

    // For "key HKCU\Software\Enum\A0", target is the text after the first space, parent is
    // everything before its last backslash, and last is "A0".
    const QString target = change.section(QLatin1Char(' '), 1);
    const QString parent = target.section(QLatin1Char('\\'), 0, -2);
    const QString last = target.section(QLatin1Char('\\'), -1);
    // Every change goes through View64. The 32-bit row's target, App Paths, is a shared key and is
    // the same key from either view.
    if (change.startsWith(QLatin1String("key ")))
        QCOMPARE(Registry::createKey(target, Registry::View64), LONG(ERROR_SUCCESS));
    else if (change.startsWith(QLatin1String("delete ")))
        QCOMPARE(Registry::deleteTree(target, Registry::View64), LONG(ERROR_SUCCESS));
    else if (change.startsWith(QLatin1String("value ")))
        QCOMPARE(Registry::setValue(parent, last, 42, Registry::View64), LONG(ERROR_SUCCESS));
    else if (change.startsWith(QLatin1String("unset ")))
        QCOMPARE(Registry::deleteValue(parent, last, Registry::View64), LONG(ERROR_SUCCESS));
    else if (change.startsWith(QLatin1String("fwreg ")))
        QCOMPARE(runFwreg({QStringLiteral("add"), target, QStringLiteral("/f")}), 0);

    // A new handle lists the key as it is now; the old one goes on as that listing would.
    HKEY fresh = openKey(root, sub.c_str(), sam);
    QVERIFY(fresh);
    // The fresh handle's lists give, index by index, what the old handle must now answer.
    QStringList expectedKeys = enumKeys(fresh);
    QStringList expectedValues;
    // The fresh values are read in the same name=number form as valueAt.
    for (DWORD i = 0;; ++i) {
        wchar_t name[260];
        DWORD n = 260, type = 0, data = 0, size = sizeof data;
        if (RegEnumValueW(fresh, i, name, &n, nullptr, &type, reinterpret_cast<BYTE *>(&data), &size) != ERROR_SUCCESS)
            break;
        expectedValues << QString::fromWCharArray(name, int(n)) + QLatin1Char('=') + QString::number(data);
    }
    RegCloseKey(fresh);
    QCOMPARE(expectedKeys, Registry::subKeys(keyPath, view));
    QStringList after, expected;
    // From index 3 on, the old handle must answer what a fresh listing holds at that index. Going
    // two past the longer list checks that both end at the same place. Example: with A0 added, the
    // fresh keys are A0, K0, K1, K2, ..., so index 3 on the old handle answers K2.
    for (DWORD i = 3; i < DWORD(qMax(expectedKeys.size(), expectedValues.size())) + 2; ++i) {
        after << keyAt(i) << valueAt(i);
        expected << expectedKeys.value(int(i), QStringLiteral("<end>"))
                 << expectedValues.value(int(i), QStringLiteral("<end>"));
    }
    QCOMPARE(after, expected);
    // With no change, reading 0 to 2 again through the old handle gives the same entries.
    if (change.isEmpty()) {
        QStringList again;
        for (DWORD i = 0; i < 3; ++i)
            again << keyAt(i) << valueAt(i);
        QCOMPARE(again, before);
    }
    RegCloseKey(h);
}

void TestRegistry::namesKeepEveryUnit_data()
{
    // Windows keeps any UTF-16 units in a name: two names are one only when they fold alike.
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    // The first and last units of the high and low surrogate ranges.
    const QChar d800(0xD800), dbff(0xDBFF), dc00(0xDC00), dfff(0xDFFF);
    QTest::newRow("two high halves") << QString(QStringLiteral("x") + d800 + QStringLiteral("y"))
                                     << QString(QStringLiteral("x") + dbff + QStringLiteral("y")) << false;
    QTest::newRow("two low halves") << QString(QStringLiteral("x") + dc00) << QString(QStringLiteral("x") + dfff) << false;
    QTest::newRow("half against a question mark") << QString(d800) << QStringLiteral("?") << false;
    QTest::newRow("half against U+FFFD") << QString(dfff) << QStringLiteral("\uFFFD") << false;
    // Low then high is two lone halves, not a pair, so it is a different name from the pair.
    QTest::newRow("pair against its halves reversed") << QString(QString(d800) + dc00) << QString(QString(dc00) + d800) << false;
    QTest::newRow("pair against its first half") << QString(QString(d800) + dc00) << QString(d800) << false;
    // A leading U+FEFF is a unit of the name, not a mark to be dropped.
    QTest::newRow("mark at the start") << QStringLiteral("\uFEFFname") << QStringLiteral("name") << false;
    // Lone halves do not stop folding of the letters around them, so these two spell one name.
    QTest::newRow("case still folds") << QString(QStringLiteral("a") + d800 + QStringLiteral("\u00e9"))
                                      << QString(QStringLiteral("A") + d800 + QStringLiteral("\u00c9")) << true;
}

void TestRegistry::namesKeepEveryUnit()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    TempMachine m;
    QVERIFY(m.ok);
    HKEY h = nullptr;
    QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Units", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
             LONG(ERROR_SUCCESS));
    // a gets 1 and b gets 2. When they fold alike, the second write overwrites the first, and
    // reading a answers 2.
    const DWORD one = 1, two = 2;
    QCOMPARE(RegSetValueExW(h, wide(a).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), 4), LONG(ERROR_SUCCESS));
    QCOMPARE(RegSetValueExW(h, wide(b).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&two), 4), LONG(ERROR_SUCCESS));
    // A subkey is made under each name. When the names fold alike, the second RegCreateKeyExW
    // opens the first key.
    for (const QString &k : {a, b}) {
        HKEY c = nullptr;
        QCOMPARE(RegCreateKeyExW(h, wide(k).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &c, nullptr),
                 LONG(ERROR_SUCCESS));
        RegCloseKey(c);
    }
    RegCloseKey(h);

    // Read back from the file too: what the store holds, not what this process remembers.
    for (int pass = 0; pass < 2; ++pass) {
        // In pass 0 the answers come from the open store. closeStore at the end of the pass makes
        // pass 1 read everything from the file again.
        h = openKey(HKEY_CURRENT_USER, L"Software\\Units", KEY_READ);
        QVERIFY(h);
        const QStringList values = enumValues(h);
        QStringList keys = enumKeys(h);
        // Values are listed in write order. Keys are compared as a set, since key listings are
        // sorted rather than kept in creation order.
        QCOMPARE(values, (same ? QStringList{a} : QStringList{a, b}));
        if (same)
            QCOMPARE(keys, QStringList{a});
        else
            QCOMPARE(QSet<QString>(keys.begin(), keys.end()), (QSet<QString>{a, b}));
        DWORD data = 0, size = 4;
        QCOMPARE(RegQueryValueExW(h, wide(a).c_str(), nullptr, nullptr, reinterpret_cast<BYTE *>(&data), &size),
                 LONG(ERROR_SUCCESS));
        QCOMPARE(data, same ? two : one);
        // Every name listed opens what it names.
        for (const QString &k : keys) {
            HKEY c = openKey(h, wide(k).c_str(), KEY_READ);
            QVERIFY(c);
            RegCloseKey(c);
        }
        // The path API's listing must match the Win32 one unit for unit.
        QCOMPARE(Registry::valueNames(QStringLiteral("HKCU\\Software\\Units")), values);
        RegCloseKey(h);
        Registry::closeStore();
    }

    // Names that are valid UTF-16 are stored as the UTF-8 they always were.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(m.root() + QStringLiteral("/registry.db")).constData(), &db,
                             SQLITE_OPEN_READONLY, nullptr),
             SQLITE_OK);
    sqlite3_stmt *q = nullptr;
    // Value names under any key named 'Units', in row order. vals.id follows write order, so row 0
    // is a.
    QCOMPARE(sqlite3_prepare_v2(db, "SELECT v.name FROM vals v JOIN keys k ON v.key=k.id WHERE k.name='Units' ORDER BY v.id",
                                -1, &q, nullptr),
             SQLITE_OK);
    QList<QByteArray> stored;
    while (sqlite3_step(q) == SQLITE_ROW)
        stored << QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(q, 0)), sqlite3_column_bytes(q, 0));
    sqlite3_finalize(q);
    sqlite3_close(db);
    QCOMPARE(stored.size(), same ? 1 : 2);
    for (int i = 0; i < stored.size(); ++i) {
        const QString name = i == 0 ? a : b;
        // A name that is not valid UTF-16 is stored in some other form. The test checks only that
        // its text does not read back as the name.
        if (name.isValidUtf16())
            QCOMPARE(stored[i], name.toUtf8());
        else
            QVERIFY(QString::fromUtf8(stored[i]) != name);
    }
}

void TestRegistry::daclBlocksWritesUntilGranted()
{
    TempMachine m;
    const QString path = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\Shell\\Associations\\"
                                        "UrlAssociations\\http\\UserChoice");
    const wchar_t *sub = L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";
    // The value is written before the key is locked down.
    QCOMPARE(Registry::setValue(path, QStringLiteral("Progid"), QStringLiteral("IE.HTTP")), LONG(ERROR_SUCCESS));
    // Everyone may read; the user is denied setting values; nobody is granted writing.
    const Dacl locked = dacl("deny:User:0x2:0x0;allow:Everyone:0x20019:0x0");
    QCOMPARE(Security::setKeyDacl(path, locked), LONG(ERROR_SUCCESS));

    HKEY h = nullptr;
    // Even opening the key for KEY_SET_VALUE is refused, not only the write itself.
    QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, sub, 0, KEY_SET_VALUE, &h), LONG(ERROR_ACCESS_DENIED));
    QCOMPARE(Registry::setValue(path, QStringLiteral("Progid"), QStringLiteral("ChromeHTML")), LONG(ERROR_ACCESS_DENIED));
    QCOMPARE(Registry::value(path, QStringLiteral("Progid")).toString(), QStringLiteral("IE.HTTP"));
    {
        // Hivemark reports the same denial as QSettings::AccessError.
        Hivemark hm(path, false);
        hm.setValue(QStringLiteral("Progid"), QStringLiteral("ChromeHTML"));
        QCOMPARE(hm.status(), QSettings::AccessError);
    }

    // Read the DACL, keep a copy, grant Administrators: the user's deny entry still wins.
    const std::wstring object = L"CURRENT_USER\\" + std::wstring(sub);
    // old points into the descriptor sd, so it is copied below before LocalFree(sd) releases both.
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    QCOMPARE(GetNamedSecurityInfoW(object.c_str(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                   &old, nullptr, &sd),
             DWORD(ERROR_SUCCESS));
    QVERIFY(old);
    auto *previous = static_cast<PACL>(LocalAlloc(LPTR, old->AclSize));
    std::memcpy(previous, old, old->AclSize);
    LocalFree(sd);

    // grant reads the current DACL, merges one SET_ACCESS entry with KEY_ALL_ACCESS for the
    // trustee, and writes the result back. Each call adds one SetDacl line to the journal.
    auto grant = [&](const wchar_t *trustee) {
        PACL cur = nullptr;
        PSECURITY_DESCRIPTOR d = nullptr;
        QCOMPARE(GetNamedSecurityInfoW(object.c_str(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, &cur, nullptr, &d),
                 DWORD(ERROR_SUCCESS));
        EXPLICIT_ACCESS_W ea;
        std::wstring name(trustee);
        BuildExplicitAccessWithNameW(&ea, name.data(), KEY_ALL_ACCESS, SET_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT);
        PACL merged = nullptr;
        QCOMPARE(SetEntriesInAclW(1, &ea, cur, &merged), DWORD(ERROR_SUCCESS));
        std::wstring obj = object;
        QCOMPARE(SetNamedSecurityInfoW(obj.data(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                       merged, nullptr),
                 DWORD(ERROR_SUCCESS));
        LocalFree(merged);
        LocalFree(d);
    };
    grant(L"Administrators");
    // The user's deny entry still applies after Administrators are granted.
    QCOMPARE(Registry::setValue(path, QStringLiteral("Progid"), QStringLiteral("ChromeHTML")), LONG(ERROR_ACCESS_DENIED));
    wchar_t user[260];
    DWORD userLen = 260;
    QVERIFY(GetUserNameW(user, &userLen));
    // SET_ACCESS for the user by name replaces that trustee's entries, the deny included, so the
    // write now goes through.
    grant(user);
    QCOMPARE(Registry::setValue(path, QStringLiteral("Progid"), QStringLiteral("ChromeHTML")), LONG(ERROR_SUCCESS));

    // Without the deny entry, granting Administrators alone is enough.
    QCOMPARE(Security::setKeyDacl(path, dacl("allow:Everyone:0x20019:0x0")), LONG(ERROR_SUCCESS));
    // Everyone may only read, so the write is refused before the grant.
    QCOMPARE(Registry::setValue(path, QStringLiteral("Progid"), QStringLiteral("x")), LONG(ERROR_ACCESS_DENIED));
    grant(L"Administrators");
    // After Administrators are granted the write succeeds, so the machine's user is let in through
    // that entry.
    QCOMPARE(Registry::setValue(path, QStringLiteral("Progid"), QStringLiteral("x")), LONG(ERROR_SUCCESS));

    // Putting the saved list back restores exactly the previous rights.
    std::wstring obj = object;
    QCOMPARE(SetNamedSecurityInfoW(obj.data(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, previous,
                                   nullptr),
             DWORD(ERROR_SUCCESS));
    LocalFree(previous);
    Dacl now;
    QVERIFY(Security::keyDacl(path, &now));
    // The restored list compares equal to locked, entry for entry.
    QCOMPARE(now, locked);
    QCOMPARE(Registry::setValue(path, QStringLiteral("Progid"), QStringLiteral("y")), LONG(ERROR_ACCESS_DENIED));

    // Every change is in the journal.
    const QStringList setDacl = SystemRoot::journalLines().filter(QStringLiteral("SetDacl"));
    // Six SetDacl lines: setKeyDacl(locked), grant Administrators, grant the user,
    // setKeyDacl(Everyone), grant Administrators again, and the restore. The restore, being last,
    // holds the user's deny.
    QCOMPARE(setDacl.size(), 6);
    QVERIFY(setDacl.last().contains(QStringLiteral("deny:User:0x2")));
}

void TestRegistry::accessFollowsEntryOrder_data()
{
    QTest::addColumn<QString>("keyDacl");
    QTest::addColumn<bool>("grantUser");   // then full control for the user, merged as SET_ACCESS
    QTest::addColumn<bool>("writable");
    // An inheritable deny for Everyone alone, without a later grant, keeps the key closed to
    // writes.
    QTest::newRow("inherited deny") << "deny:Everyone:0x2:0x10;allow:Everyone:0xf003f:0x10" << false << false;
    // The merged explicit full-control entry for the user opens the key despite the inherited
    // deny.
    QTest::newRow("explicit grant over inherited deny")
        << "deny:Everyone:0x2:0x10;allow:Everyone:0xf003f:0x10" << true << true;
    QTest::newRow("inherited deny of the user, granted")
        << "deny:User:0xf003f:0x10;allow:Everyone:0x20019:0x10" << true << true;
    // The explicit deny for Everyone still comes first after the merge and keeps the write
    // refused.
    QTest::newRow("explicit deny stays first when granted")
        << "deny:Everyone:0x2:0x0;allow:Everyone:0x20019:0x0" << true << false;
    // Order alone decides the two rows below: the same deny and allow, in one order refused and in
    // the other allowed.
    QTest::newRow("allow after a deny") << "deny:Users:0x2:0x10;allow:User:0xf003f:0x10" << false << false;
    QTest::newRow("allow before a deny") << "allow:User:0xf003f:0x10;deny:Users:0x2:0x10" << false << true;
    // A deny whose flags apply only to subkeys does not close this key itself.
    QTest::newRow("deny for subkeys only") << "deny:Everyone:0x2:0xa;allow:Everyone:0xf003f:0x0" << false << true;
}

void TestRegistry::accessFollowsEntryOrder()
{
    QFETCH(QString, keyDacl);
    QFETCH(bool, grantUser);
    QFETCH(bool, writable);
    TempMachine m;
    const QString key = QStringLiteral("HKLM\\SOFTWARE\\Policies\\Locked\\ProtocolDefaults");
    QCOMPARE(Registry::createKey(key), LONG(ERROR_SUCCESS));
    Dacl d;
    QVERIFY(Dacl::fromString(keyDacl, &d));
    QCOMPARE(Security::setKeyDacl(key, d), LONG(ERROR_SUCCESS));
    // The merge is the same SET_ACCESS grant for the user as in daclBlocksWritesUntilGranted, done
    // inline on the machine key.
    if (grantUser) {
        std::wstring object = L"MACHINE\\SOFTWARE\\Policies\\Locked\\ProtocolDefaults";
        PACL acl = nullptr;
        PSECURITY_DESCRIPTOR sd = nullptr;
        QCOMPARE(GetNamedSecurityInfoW(object.c_str(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                       &acl, nullptr, &sd),
                 DWORD(ERROR_SUCCESS));
        wchar_t user[260];
        DWORD len = 260;
        QVERIFY(GetUserNameW(user, &len));
        EXPLICIT_ACCESS_W ea;
        BuildExplicitAccessWithNameW(&ea, user, KEY_ALL_ACCESS, SET_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT);
        PACL merged = nullptr;
        QCOMPARE(SetEntriesInAclW(1, &ea, acl, &merged), DWORD(ERROR_SUCCESS));
        LocalFree(sd);
        QCOMPARE(SetNamedSecurityInfoW(object.data(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                       merged, nullptr),
                 DWORD(ERROR_SUCCESS));
        LocalFree(merged);
    }
    // Writing through Registry::setValue and opening for KEY_SET_VALUE must give the same answer.
    const LONG expected = writable ? LONG(ERROR_SUCCESS) : LONG(ERROR_ACCESS_DENIED);
    QCOMPARE(Registry::setValue(key, QStringLiteral("http"), 3), expected);
    HKEY h = nullptr;
    QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Policies\\Locked\\ProtocolDefaults", 0, KEY_SET_VALUE, &h),
             expected);
    RegCloseKey(h);
}

void TestRegistry::parentPassingNothingGivesCreatorsDacl_data()
{
    QTest::addColumn<QString>("parentDacl");
    QTest::addColumn<QString>("childDacl");   // "creator": the user and SYSTEM, full control
    // A null DACL on the parent passes nothing on, so the children still get the creator's
    // default.
    QTest::newRow("null DACL") << "null" << "creator";
    QTest::newRow("nothing inheritable") << "allow:Everyone:0xf003f:0x0" << "creator";
    QTest::newRow("inherit-only for values") << "allow:Everyone:0xf003f:0x1" << "creator";
    // The one inheritable entry reaches the child with changed flags. Only Child is compared
    // exactly; Grandchild is checked only for a non-null DACL.
    QTest::newRow("inheritable entry") << "allow:Everyone:0xf003f:0x2" << "allow:Everyone:0xf003f:0x12";
}

// A new key never gets a null DACL (everyone full control) by default: what the parent passes
// on, else the creating user's default.
void TestRegistry::parentPassingNothingGivesCreatorsDacl()
{
    QFETCH(QString, parentDacl);
    QFETCH(QString, childDacl);
    TempMachine m;
    const QString parent = QStringLiteral("HKLM\\SOFTWARE\\Open");
    QCOMPARE(Registry::createKey(parent), LONG(ERROR_SUCCESS));
    Dacl d;
    QVERIFY(Dacl::fromString(parentDacl, &d));
    QCOMPARE(Security::setKeyDacl(parent, d), LONG(ERROR_SUCCESS));
    HKEY h = nullptr;
    // One call makes both Child and Grandchild, and each must get a DACL by the same rule.
    QCOMPARE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Open\\Child\\Grandchild", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &h, nullptr),
             LONG(ERROR_SUCCESS));
    RegCloseKey(h);
    for (const QString &key : {parent + QStringLiteral("\\Child"), parent + QStringLiteral("\\Child\\Grandchild")}) {
        Dacl got;
        QVERIFY(Security::keyDacl(key, &got));
        QVERIFY(!got.isNull);
        if (childDacl == QLatin1String("creator")) {
            // The creator's default is two allow entries, the current user first and then SYSTEM,
            // each full control with no flags.
            QCOMPARE(got.entries.size(), 2);
            QVERIFY(Security::isCurrentUser(got.entries[0].trustee));
            QCOMPARE(got.entries[1].trustee, QStringLiteral("SYSTEM"));
            for (const AccessEntry &e : got.entries)
                QVERIFY(!e.deny && e.mask == KEY_ALL_ACCESS && e.flags == 0);
        } else if (key.endsWith(QLatin1String("Child"))) {
            QCOMPARE(got.toString(), childDacl);
        }
    }
    // Another user of the machine is no longer let in.
    SystemRoot::setMachineValue(QStringLiteral("User/Name"), QStringLiteral("Other"));
    SystemRoot::setMachineValue(QStringLiteral("User/Sid"), QStringLiteral("S-1-5-21-1-2-3-1002"));
    if (childDacl == QLatin1String("creator"))
        QCOMPARE(Registry::setValue(parent + QStringLiteral("\\Child"), QStringLiteral("v"), 1), LONG(ERROR_ACCESS_DENIED));
}

void TestRegistry::usersTopLevelIsRefused()
{
    TempMachine m;
    HKEY h = nullptr;
    // HKEY_USERS takes no new top-level key, and the output handle stays null.
    QCOMPARE(RegCreateKeyExW(HKEY_USERS, L"Anything", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
             LONG(ERROR_ACCESS_DENIED));
    QVERIFY(!h);
    // A call that would also make the intermediate key is refused as a whole and leaves nothing
    // behind.
    QCOMPARE(Registry::createKey(QStringLiteral("HKU\\Anything\\Sub")), LONG(ERROR_ACCESS_DENIED));
    QVERIFY(!Registry::keyExists(QStringLiteral("HKU\\Anything")));
    // The hives that are there take keys, the user's own through HKCU and HKU alike.
    QCOMPARE(Registry::createKey(QStringLiteral("HKU\\.DEFAULT\\Software\\X")), LONG(ERROR_SUCCESS));
    // The user's hive under HKU is the same key as HKCU, so Y made here is seen through HKCU.
    QCOMPARE(Registry::createKey(QStringLiteral("HKU\\") + SystemRoot::userSid() + QStringLiteral("\\Software\\Y")),
             LONG(ERROR_SUCCESS));
    QVERIFY(Registry::keyExists(QStringLiteral("HKCU\\Software\\Y")));
}

// A global, so the hook lambda can read it without captures and the test can switch boots by
// assigning it.
QString s_bootId;

void TestRegistry::volatileKeysLastOneBoot()
{
    s_bootId = QStringLiteral("boot-1");
    regint::bootIdHook = [] { return s_bootId; };
    // Restore clears the hook on every exit from the slot, the early return of a failed QCOMPARE
    // included.
    struct Restore { ~Restore() { regint::bootIdHook = nullptr; } } restore;
    TempMachine m;
    // create closes the handle at once and returns only the code.
    auto create = [](const wchar_t *sub, DWORD options, DWORD *disposition = nullptr) {
        HKEY h = nullptr;
        const LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, sub, 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &h,
                                        disposition);
        RegCloseKey(h);
        return rc;
    };
    // This one call makes both Vol and Vol\A, and both are volatile. That is why Vol is gone after
    // the next boot.
    QCOMPARE(create(L"Software\\Vol\\A", REG_OPTION_VOLATILE), LONG(ERROR_SUCCESS));
    QCOMPARE(Registry::setValue(QStringLiteral("HKCU\\Software\\Vol\\A"), QStringLiteral("v"), 1), LONG(ERROR_SUCCESS));
    // Every key the call made is volatile, and takes only volatile subkeys.
    for (const wchar_t *sub : {L"Software\\Vol\\B", L"Software\\Vol\\A\\B", L"Software\\Vol\\A\\B\\C"})
        QCOMPARE(create(sub, REG_OPTION_NON_VOLATILE), LONG(ERROR_CHILD_MUST_BE_VOLATILE));
    // Registry::createKey follows the same rule, and none of the refused calls left a key under A.
    QCOMPARE(Registry::createKey(QStringLiteral("HKCU\\Software\\Vol\\A\\Q")), LONG(ERROR_CHILD_MUST_BE_VOLATILE));
    QVERIFY(Registry::subKeys(QStringLiteral("HKCU\\Software\\Vol\\A")).isEmpty());
    // A volatile child under a volatile key is accepted.
    QCOMPARE(create(L"Software\\Vol\\A\\B", REG_OPTION_VOLATILE), LONG(ERROR_SUCCESS));
    // An existing key is opened whatever the options say.
    DWORD disposition = 0;
    // The existing volatile key is opened, not made again, even though NON_VOLATILE was asked for.
    QCOMPARE(create(L"Software\\Vol\\A", REG_OPTION_NON_VOLATILE, &disposition), LONG(ERROR_SUCCESS));
    QCOMPARE(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    // A volatile key under a lasting one.
    QCOMPARE(Registry::setValue(QStringLiteral("HKCU\\Software\\Keep"), QStringLiteral("v"), 2), LONG(ERROR_SUCCESS));
    // Keep is lasting; it takes one volatile and one lasting child.
    QCOMPARE(create(L"Software\\Keep\\Session", REG_OPTION_VOLATILE), LONG(ERROR_SUCCESS));
    QCOMPARE(create(L"Software\\Keep\\Lasting", REG_OPTION_NON_VOLATILE), LONG(ERROR_SUCCESS));

    // The same boot, the store opened again: all there.
    Registry::closeStore();
    // The store was closed and reopened under the same boot id, so the volatile keys are still
    // there.
    QVERIFY(Registry::keyExists(QStringLiteral("HKCU\\Software\\Vol\\A\\B")));
    QVERIFY(Registry::keyExists(QStringLiteral("HKCU\\Software\\Keep\\Session")));

    // A note whose key id has come to stand for another key (not the parent it was made under)
    // does not make that key volatile.
    Registry::closeStore();
    sqlite3 *raw = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(m.root() + QStringLiteral("/registry.db")).constData(), &raw), SQLITE_OK);
    // This plants a record for Lasting's own id in the volatile_keys table with a parent 1000 off.
    // It names Lasting's id but not the parent Lasting sits under.
    QCOMPARE(sqlite3_exec(raw, "INSERT INTO volatile_keys(id, parent, boot)"
                               " SELECT id, parent + 1000, 'boot-1' FROM keys WHERE name = 'Lasting'",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    QCOMPARE(sqlite3_changes(raw), 1);
    sqlite3_close(raw);
    // Creating a lasting child under Lasting must still succeed, so the planted record did not
    // count.
    QCOMPARE(create(L"Software\\Keep\\Lasting\\Sub", REG_OPTION_NON_VOLATILE), LONG(ERROR_SUCCESS));

    // The next boot: the volatile keys are gone with everything in them, the rest stays.
    s_bootId = QStringLiteral("boot-2");
    // The store is reopened under "boot-2", which removes the volatile keys recorded for the
    // earlier boot.
    Registry::closeStore();
    QVERIFY(!Registry::keyExists(QStringLiteral("HKCU\\Software\\Vol\\A")));
    QVERIFY(!Registry::keyExists(QStringLiteral("HKCU\\Software\\Keep\\Session")));
    QVERIFY(!Registry::keyExists(QStringLiteral("HKCU\\Software\\Vol")));   // made by the same call
    // Only Lasting remains under Keep, and its child Sub survived too. The planted record did not
    // make it volatile.
    QCOMPARE(Registry::subKeys(QStringLiteral("HKCU\\Software\\Keep")), QStringList{"Lasting"});
    QVERIFY(Registry::keyExists(QStringLiteral("HKCU\\Software\\Keep\\Lasting\\Sub")));
    QCOMPARE(Registry::value(QStringLiteral("HKCU\\Software\\Keep"), QStringLiteral("v")), QVariant(uint(2)));
    // Vol and A are gone, so the path is now made fresh as lasting keys.
    QCOMPARE(create(L"Software\\Vol\\A\\B", REG_OPTION_NON_VOLATILE), LONG(ERROR_SUCCESS));
}

void TestRegistry::securityCalls()
{
    TempMachine m;
    Registry::createKey(QStringLiteral("HKLM\\SOFTWARE\\Sec\\Child"));
    // Keys inherit the hive's DACL: Administrators, SYSTEM full, Users read.
    Dacl inherited;
    QVERIFY(Security::keyDacl(QStringLiteral("HKLM\\SOFTWARE\\Sec\\Child"), &inherited));
    // An entry for each of the three trustees, as the comment above lists them, all with the same
    // flags.
    QCOMPARE(inherited.toString(), QStringLiteral("allow:Administrators:0xf003f:0x12;allow:SYSTEM:0xf003f:0x12;"
                                                  "allow:Users:0x20019:0x12"));
    Dacl userHive;
    QVERIFY(Security::keyDacl(QStringLiteral("HKCU\\Software"), &userHive));
    // HKCU\Software has three entries, the current user's first. Its effective access covers all
    // of KEY_ALL_ACCESS.
    QVERIFY(userHive.entries.size() == 3 && Security::isCurrentUser(userHive.entries.first().trustee));
    QCOMPARE(userHive.effectiveAccess() & KEY_ALL_ACCESS, KEY_ALL_ACCESS);

    // acl starts non-null so the check below can see that the call wrote null into it.
    PACL acl = reinterpret_cast<PACL>(1);
    PSECURITY_DESCRIPTOR sd = nullptr;
    // A key without DACL (null) differs from one with an empty DACL.
    QCOMPARE(Security::setKeyDacl(QStringLiteral("HKLM\\SOFTWARE\\Sec"), Dacl::null()), LONG(ERROR_SUCCESS));
    QCOMPARE(GetNamedSecurityInfoW(L"MACHINE\\SOFTWARE\\Sec", SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, &acl, nullptr, &sd),
             DWORD(ERROR_SUCCESS));
    // A null DACL is answered with success and a null pointer.
    QVERIFY(!acl);
    LocalFree(sd);
    QCOMPARE(Security::setKeyDacl(QStringLiteral("HKLM\\SOFTWARE\\Sec"), Dacl::empty()), LONG(ERROR_SUCCESS));
    QCOMPARE(GetNamedSecurityInfoW(L"MACHINE\\SOFTWARE\\Sec", SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, &acl, nullptr, &sd),
             DWORD(ERROR_SUCCESS));
    // An empty DACL is a real, valid ACL with no entries.
    QVERIFY(acl);
    QCOMPARE(int(acl->AceCount), 0);
    QVERIFY(IsValidAcl(acl));
    LocalFree(sd);
    // An empty DACL lets nobody in; a null one everybody.
    QCOMPARE(Registry::setValue(QStringLiteral("HKLM\\SOFTWARE\\Sec"), QStringLiteral("v"), 1), LONG(ERROR_ACCESS_DENIED));
    std::wstring obj = L"MACHINE\\SOFTWARE\\Sec";
    // Passing a null DACL to SetNamedSecurityInfoW sets a null DACL, and the write below then goes
    // through.
    QCOMPARE(SetNamedSecurityInfoW(obj.data(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                   nullptr),
             DWORD(ERROR_SUCCESS));
    QCOMPARE(Registry::setValue(QStringLiteral("HKLM\\SOFTWARE\\Sec"), QStringLiteral("v"), 1), LONG(ERROR_SUCCESS));

    // The parts point into the descriptor: asking for the DACL without it is refused, never
    // answered as a null DACL.
    acl = reinterpret_cast<PACL>(1);
    QCOMPARE(GetNamedSecurityInfoW(L"MACHINE\\SOFTWARE\\Sec", SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, &acl, nullptr, nullptr),
             DWORD(ERROR_INVALID_PARAMETER));
    // The output pointer is cleared even though the call is refused.
    QVERIFY(!acl);

    // A hive root's DACL holds for writes through the predefined handle too.
    QCOMPARE(RegSetValueExW(HKEY_CURRENT_USER, L"rootValue", 0, REG_DWORD, reinterpret_cast<const BYTE *>("\1\0\0\0"), 4),
             LONG(ERROR_SUCCESS));
    Dacl hive;
    // The hive's DACL is saved so it can be put back at the end of this step.
    QVERIFY(Security::keyDacl(QStringLiteral("HKEY_CURRENT_USER"), &hive));
    // The hive root is made read-only for Everyone. A write through HKEY_CURRENT_USER itself is
    // then refused.
    QCOMPARE(Security::setKeyDacl(QStringLiteral("HKEY_CURRENT_USER"), dacl("allow:Everyone:0x20019:0x2")),
             LONG(ERROR_SUCCESS));
    QCOMPARE(RegSetValueExW(HKEY_CURRENT_USER, L"rootValue", 0, REG_DWORD, reinterpret_cast<const BYTE *>("\2\0\0\0"), 4),
             LONG(ERROR_ACCESS_DENIED));
    QCOMPARE(Security::setKeyDacl(QStringLiteral("HKEY_CURRENT_USER"), hive), LONG(ERROR_SUCCESS));

    // Missing keys, unknown roots and trustees.
    QCOMPARE(GetNamedSecurityInfoW(L"MACHINE\\SOFTWARE\\NoSuchKey", SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, &acl, nullptr, &sd),
             DWORD(ERROR_FILE_NOT_FOUND));
    // CURRENT_CONFIG is not a root these calls take. They answer ERROR_INVALID_PARAMETER, and
    // objectName returns an empty string.
    QCOMPARE(GetNamedSecurityInfoW(L"CURRENT_CONFIG\\x", SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, &acl, nullptr, &sd),
             DWORD(ERROR_INVALID_PARAMETER));
    QCOMPARE(Security::objectName(QStringLiteral("HKEY_CURRENT_CONFIG\\x")), QString());
    // The object name is the path without its "HKEY_" prefix.
    QCOMPARE(Security::objectName(QStringLiteral("HKEY_CLASSES_ROOT\\.txt")), QStringLiteral("CLASSES_ROOT\\.txt"));
    EXPLICIT_ACCESS_W ea;
    wchar_t nobody[] = L"Nobody Known";
    BuildExplicitAccessWithNameW(&ea, nobody, KEY_ALL_ACCESS, SET_ACCESS, 0);
    PACL merged = nullptr;
    // An unknown trustee name makes the merge fail with ERROR_NONE_MAPPED.
    QCOMPARE(SetEntriesInAclW(1, &ea, nullptr, &merged), DWORD(ERROR_NONE_MAPPED));

    // Merge rules: SET replaces the trustee's entries, GRANT lifts denied rights, canonical order.
    Dacl start = dacl("allow:Users:0x20019:0x0;deny:Everyone:0x4:0x0;deny:User:0x2:0x0");
    PACL startAcl = start.toAcl();
    EXPLICIT_ACCESS_W two[2];
    wchar_t admins[] = L"BUILTIN\\Administrators";
    wchar_t user[] = L"User";
    BuildExplicitAccessWithNameW(&two[0], admins, GENERIC_ALL, SET_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT);
    BuildExplicitAccessWithNameW(&two[1], user, KEY_SET_VALUE, GRANT_ACCESS, 0);
    QCOMPARE(SetEntriesInAclW(2, two, startAcl, &merged), DWORD(ERROR_SUCCESS));
    Dacl result;
    QVERIFY(Dacl::fromAcl(merged, &result));
    // Trace: the start list is allow Users, deny Everyone, deny User. SET adds Administrators;
    // GRANT for User drops its deny and adds an allow. Deny entries go first, then allows, so the
    // deny for Everyone heads the list and the two new allows end it.
    QCOMPARE(result.toString(),
             QStringLiteral("deny:Everyone:0x4:0x0;allow:Users:0x20019:0x0;allow:BUILTIN\\Administrators:0xf003f:0x3;"
                            "allow:User:0x2:0x0"));
    void *ace = nullptr;
    // Entry 2 is Administrators. GENERIC_ALL was stored as KEY_ALL_ACCESS. GetAce on index 4 fails
    // because there are only four entries, 0 to 3.
    QVERIFY(GetAce(merged, 2, &ace));
    QCOMPARE(static_cast<ACCESS_ACE *>(ace)->Mask, KEY_ALL_ACCESS);
    QVERIFY(!GetAce(merged, 4, &ace));
    LocalFree(merged);
    LocalFree(startAcl);

    // Inheritable entries reach new subkeys (not existing ones).
    QCOMPARE(Security::setKeyDacl(QStringLiteral("HKLM\\SOFTWARE\\Sec"),
                                  dacl("allow:Administrators:0xf003f:0x2;allow:Everyone:0x20019:0x0")),
             LONG(ERROR_SUCCESS));
    Registry::createKey(QStringLiteral("HKLM\\SOFTWARE\\Sec\\New"));
    Dacl child;
    QVERIFY(Security::keyDacl(QStringLiteral("HKLM\\SOFTWARE\\Sec\\New"), &child));
    // The new key gets only the inheritable Administrators entry, with its flags changed. The
    // Everyone entry carried no inherit flag and is not passed on.
    QCOMPARE(child.toString(), QStringLiteral("allow:Administrators:0xf003f:0x12"));
    QVERIFY(Security::keyDacl(QStringLiteral("HKLM\\SOFTWARE\\Sec\\Child"), &child));
    // The existing Child keeps what it had before the parent changed.
    QCOMPARE(child, inherited);

    // GetUserNameW buffer rules.
    wchar_t name[2];
    DWORD size = 2;
    QVERIFY(!GetUserNameW(name, &size));
    QCOMPARE(GetLastError(), std::uint32_t(ERROR_INSUFFICIENT_BUFFER));
    // The needed size, 5, counts the terminating null, so the machine's user name has four
    // characters.
    QCOMPARE(size, DWORD(5));
}

void TestRegistry::securityFaults_data()
{
    QTest::addColumn<QString>("fault");
    // The steps are numbered as the run lambda below returns them.
    QTest::addColumn<int>("failingStep");   // 1 read, 2 merge Administrators, 3 set, 4 user name,
                                            // 5 merge user, 6 set user
    QTest::newRow("read") << "GetNamedSecurityInfo" << 1;
    QTest::newRow("merge") << "SetEntriesInAcl" << 2;
    QTest::newRow("set") << "SetNamedSecurityInfo" << 3;
    QTest::newRow("user name") << "GetUserName" << 4;
    QTest::newRow("merge user") << "SetEntriesInAcl.user" << 5;
    QTest::newRow("set user") << "SetNamedSecurityInfo.user" << 6;
}

void TestRegistry::securityFaults()
{
    QFETCH(QString, fault);
    QFETCH(int, failingStep);
    TempMachine m;
    Registry::createKey(QStringLiteral("HKLM\\SOFTWARE\\Guarded"));
    Security::setKeyDacl(QStringLiteral("HKLM\\SOFTWARE\\Guarded"), dacl("allow:Everyone:0x20019:0x0"));
    // setFault makes the named call fail. run returns the number of the first step that fails.
    SystemRoot::setFault(fault);

    // The grant sequence of the registry-rights helper; the first failing step is the fault's.
    std::wstring object = L"MACHINE\\SOFTWARE\\Guarded";
    int step = 0;
    // The same sequence as the grant lambda in daclBlocksWritesUntilGranted, done for
    // Administrators and then for the user, stopping at the first failure.
    auto run = [&]() -> int {
        PACL acl = nullptr;
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (GetNamedSecurityInfoW(object.c_str(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                                  nullptr, &sd) != ERROR_SUCCESS)
            return 1;
        EXPLICIT_ACCESS_W ea;
        wchar_t admins[] = L"Administrators";
        BuildExplicitAccessWithNameW(&ea, admins, KEY_ALL_ACCESS, SET_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT);
        PACL merged = nullptr;
        const DWORD rc = SetEntriesInAclW(1, &ea, acl, &merged);
        // sd is freed only after the merge, since acl points into it.
        LocalFree(sd);
        if (rc != ERROR_SUCCESS)
            return 2;
        const DWORD set = SetNamedSecurityInfoW(object.data(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                                nullptr, merged, nullptr);
        LocalFree(merged);
        if (set != ERROR_SUCCESS)
            return 3;
        wchar_t user[260];
        DWORD len = 260;
        if (!GetUserNameW(user, &len))
            return 4;
        GetNamedSecurityInfoW(object.c_str(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                              nullptr, &sd);
        BuildExplicitAccessWithNameW(&ea, user, KEY_ALL_ACCESS, SET_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT);
        const DWORD rc2 = SetEntriesInAclW(1, &ea, acl, &merged);
        LocalFree(sd);
        if (rc2 != ERROR_SUCCESS)
            return 5;
        const DWORD set2 = SetNamedSecurityInfoW(object.data(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                                 nullptr, merged, nullptr);
        LocalFree(merged);
        return set2 == ERROR_SUCCESS ? 0 : 6;
    };
    step = run();
    QCOMPARE(step, failingStep);
    // With the injected failure turned off, the full sequence goes through on the same key, so the
    // failed attempt left the key usable.
    SystemRoot::setFault(fault, false);
    QCOMPARE(run(), 0);
}

void TestRegistry::deleteRules()
{
    TempMachine m;
    // setValue makes any missing keys along the path, here Del, A and B.
    Registry::setValue(QStringLiteral("HKCU\\Software\\Del\\A\\B"), QStringLiteral("v"), 1);
    Registry::setValue(QStringLiteral("HKCU\\Software\\Del\\C"), QStringLiteral("v"), 1);
    // RegDeleteKeyW refuses a key that still has subkeys.
    QCOMPARE(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Del\\A"), LONG(ERROR_ACCESS_DENIED));   // has subkeys
    QCOMPARE(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Del\\A\\B"), LONG(ERROR_SUCCESS));
    QCOMPARE(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Del\\A\\B"), LONG(ERROR_FILE_NOT_FOUND));
    QCOMPARE(RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Missing"), LONG(ERROR_FILE_NOT_FOUND));

    // A subkey whose DACL forbids deletion stays with the keys above it (and their values); the
    // rest of the tree goes.
    Registry::setValue(QStringLiteral("HKCU\\Software\\Del\\C\\Locked"), QStringLiteral("v"), 1);
    // The deny entry on Locked is what forbids deleting it, while Everyone keeps full access
    // otherwise.
    Security::setKeyDacl(QStringLiteral("HKCU\\Software\\Del\\C\\Locked"), dacl("deny:Everyone:0x10000:0x0;allow:Everyone:0xf003f:0x0"));
    // The call reports the denial yet removes what it can. A goes entirely. C stays with its value
    // because Locked sits below it.
    QCOMPARE(SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Del"), LONG(ERROR_ACCESS_DENIED));
    QVERIFY(!Registry::keyExists(QStringLiteral("HKCU\\Software\\Del\\A")));
    QCOMPARE(Registry::value(QStringLiteral("HKCU\\Software\\Del\\C"), QStringLiteral("v")), QVariant(uint(1)));
    Security::setKeyDacl(QStringLiteral("HKCU\\Software\\Del\\C\\Locked"), Dacl::null());
    // With Locked's DACL made null, nothing refuses, and the whole tree goes.
    QCOMPARE(SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Del"), LONG(ERROR_SUCCESS));
    QVERIFY(!Registry::keyExists(QStringLiteral("HKCU\\Software\\Del")));

    // Hives and their top level stay; HKLM takes no new top-level keys.
    QCOMPARE(Registry::deleteTree(QStringLiteral("HKLM\\SOFTWARE")), LONG(ERROR_ACCESS_DENIED));
    QCOMPARE(Registry::createKey(QStringLiteral("HKLM\\NEWHIVE")), LONG(ERROR_ACCESS_DENIED));
    // Neither goes a predefined key itself, nor a hive emptied by RegDeleteTree(root, NULL).
    QCOMPARE(Registry::deleteTree(QStringLiteral("HKEY_CLASSES_ROOT")), LONG(ERROR_ACCESS_DENIED));
    // A NULL subkey names the hive root itself. The call is refused and the hive's content stays,
    // as the next two checks show.
    QCOMPARE(RegDeleteTreeW(HKEY_LOCAL_MACHINE, nullptr), LONG(ERROR_ACCESS_DENIED));
    QCOMPARE(RegDeleteTreeW(HKEY_USERS, nullptr), LONG(ERROR_ACCESS_DENIED));
    QVERIFY(Registry::keyExists(QStringLiteral("HKLM\\SOFTWARE\\Microsoft"), Registry::View64));
    QVERIFY(Registry::keyExists(QStringLiteral("HKCU\\Software\\Classes")));

    // RegDeleteTree with no subkey empties the key.
    Registry::setValue(QStringLiteral("HKCU\\Software\\Empty\\X"), QStringLiteral("v"), 1);
    Registry::setValue(QStringLiteral("HKCU\\Software\\Empty"), QStringLiteral("v"), 1);
    // ... through a handle holding the rights for it: one opened for reading changes nothing.
    HKEY h = openKey(HKEY_CURRENT_USER, L"Software\\Empty", KEY_READ);
    // A handle opened for reading empties nothing, and its one subkey X is still there afterwards.
    QCOMPARE(RegDeleteTreeW(h, nullptr), LONG(ERROR_ACCESS_DENIED));
    RegCloseKey(h);
    QCOMPARE(Registry::subKeys(QStringLiteral("HKCU\\Software\\Empty")), QStringList{"X"});
    h = openKey(HKEY_CURRENT_USER, L"Software\\Empty", KEY_ALL_ACCESS);
    // With full access the key is emptied: it stays, but its subkeys and values are gone.
    QCOMPARE(RegDeleteTreeW(h, nullptr), LONG(ERROR_SUCCESS));
    RegCloseKey(h);
    QVERIFY(Registry::keyExists(QStringLiteral("HKCU\\Software\\Empty")));
    QVERIFY(Registry::subKeys(QStringLiteral("HKCU\\Software\\Empty")).isEmpty());
    QVERIFY(Registry::valueNames(QStringLiteral("HKCU\\Software\\Empty")).isEmpty());
}

// A tree is removed as RegDeleteTree does on Windows, whichever call removes it: every key that
// may go goes, a key that refuses its deletion stays with the keys above it, and the call answers
// the refusal. Values of the keys that stay are kept.
void TestRegistry::deleteTreeKeyByKey_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("Registry::deleteTree") << "deleteTree";
    QTest::newRow("RegDeleteTreeW") << "RegDeleteTreeW";
    QTest::newRow("SHDeleteKeyW") << "SHDeleteKeyW";
}

void TestRegistry::deleteTreeKeyByKey()
{
    QFETCH(QString, call);
    const auto deleteTree = [&call](const QString &path) -> LONG {
        if (call == QLatin1String("deleteTree"))
            return Registry::deleteTree(path);
        // mid(5) cuts off "HKCU\", five characters, so "HKCU\Software\Tree" becomes
        // "Software\Tree".
        const std::wstring sub = path.mid(5).toStdWString();   // below "HKCU\"
        return call == QLatin1String("RegDeleteTreeW") ? RegDeleteTreeW(HKEY_CURRENT_USER, sub.c_str())
                                                        : SHDeleteKeyW(HKEY_CURRENT_USER, sub.c_str());
    };
    TempMachine m;
    const QString top = QStringLiteral("HKCU\\Software\\Tree");
    // Tree holds A (with A1 and Locked\Deep), B, and C\Child. A also gets a value, to show that a
    // kept key keeps its values.
    for (const char *k : {"A\\A1", "A\\Locked\\Deep", "B", "C\\Child"})
        Registry::setValue(top + QLatin1Char('\\') + QLatin1String(k), QStringLiteral("v"), 1);
    Registry::setValue(top + QStringLiteral("\\A"), QStringLiteral("v"), 1);
    const Dacl noDelete = dacl("deny:Everyone:0x10000:0x0;allow:Everyone:0xf003f:0x0");
    QCOMPARE(Security::setKeyDacl(top + QStringLiteral("\\A\\Locked"), noDelete), LONG(ERROR_SUCCESS));
    QCOMPARE(Security::setKeyDacl(top + QStringLiteral("\\C"), noDelete), LONG(ERROR_SUCCESS));

    // Trace: A1 and Deep go, while Locked refuses and stays, so A stays with its value. B goes.
    // C's Child goes, and C refuses and stays.
    QCOMPARE(deleteTree(top), LONG(ERROR_ACCESS_DENIED));
    QCOMPARE(Registry::subKeys(top), QStringList({"A", "C"}));
    QCOMPARE(Registry::subKeys(top + QStringLiteral("\\A")), QStringList{"Locked"});
    QCOMPARE(Registry::value(top + QStringLiteral("\\A"), QStringLiteral("v")), QVariant(uint(1)));
    QVERIFY(!Registry::keyExists(top + QStringLiteral("\\A\\Locked\\Deep")));
    QVERIFY(Registry::subKeys(top + QStringLiteral("\\C")).isEmpty());

    // Once nothing refuses, the rest goes.
    QCOMPARE(Security::setKeyDacl(top + QStringLiteral("\\A\\Locked"), Dacl::null()), LONG(ERROR_SUCCESS));
    QCOMPARE(Security::setKeyDacl(top + QStringLiteral("\\C"), Dacl::null()), LONG(ERROR_SUCCESS));
    // With both DACLs null, the second pass removes everything, Tree included.
    QCOMPARE(deleteTree(top), LONG(ERROR_SUCCESS));
    QVERIFY(!Registry::keyExists(top));
}

void TestRegistry::staleHandle()
{
    TempMachine m;
    Registry::createKey(QStringLiteral("HKCU\\Software\\Stale"));
    HKEY h = openKey(HKEY_CURRENT_USER, L"Software\\Stale", KEY_ALL_ACCESS);
    QVERIFY(h);
    // The key is deleted while h is still open.
    QCOMPARE(Registry::deleteTree(QStringLiteral("HKCU\\Software\\Stale")), LONG(ERROR_SUCCESS));
    // A key made afterwards is another key, even when it is the newest one as the deleted was.
    QCOMPARE(Registry::createKey(QStringLiteral("HKCU\\Software\\Later")), LONG(ERROR_SUCCESS));
    // A write through the old handle answers ERROR_KEY_DELETED and does not land in Later.
    QCOMPARE(RegSetValueExW(h, L"v", 0, REG_DWORD, reinterpret_cast<const BYTE *>("\1\0\0\0"), 4),
             LONG(ERROR_KEY_DELETED));
    QVERIFY(Registry::valueNames(QStringLiteral("HKCU\\Software\\Later")).isEmpty());
    // Closing a handle to a deleted key still succeeds.
    QCOMPARE(RegCloseKey(h), LONG(ERROR_SUCCESS));

    // A handle belongs to its machine's store: once the process works on another system root
    // (or the store was reopened), it reaches no key there, whatever key has its old id.
    HKEY software = openKey(HKEY_CURRENT_USER, L"Software", KEY_ALL_ACCESS);
    QVERIFY(software);
    // A second TempMachine switches the process to another root. The handle from the first one
    // then answers ERROR_INVALID_HANDLE for writes and creates alike.
    TempMachine other(QStringLiteral("win7x86"));
    QVERIFY(other.ok);
    QCOMPARE(RegSetValueExW(software, L"leak", 0, REG_DWORD, reinterpret_cast<const BYTE *>("\1\0\0\0"), 4),
             LONG(ERROR_INVALID_HANDLE));
    HKEY child = nullptr;
    QCOMPARE(RegCreateKeyExW(software, L"Leak", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
             LONG(ERROR_INVALID_HANDLE));
    QCOMPARE(RegCloseKey(software), LONG(ERROR_SUCCESS));
}

void TestRegistry::migratesVersion1Store()
{
    TempMachine m;
    // The store is closed first so no connection holds the files while they are removed.
    Registry::closeStore();
    const QString db = m.root() + QStringLiteral("/registry.db");
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(db + QLatin1String(suffix));
    // A store as the first version wrote it: reusable key ids, names folded with toUpper().
    sqlite3 *h = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(db).constData(), &h), SQLITE_OK);
    const char *const setup =
        "CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL,"
        " folded TEXT NOT NULL, dacl BLOB);"
        "CREATE UNIQUE INDEX keys_child ON keys(parent, folded);"
        "CREATE TABLE vals(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL, name TEXT NOT NULL,"
        " folded TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);"
        "CREATE UNIQUE INDEX vals_name ON vals(key, folded);"
        "CREATE INDEX vals_order ON vals(key, id);"
        "INSERT INTO keys VALUES(1, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE', NULL);"
        "INSERT INTO keys VALUES(2, 0, 'HKEY_USERS', 'HKEY_USERS', NULL);"
        "INSERT INTO keys VALUES(3, 1, 'SOFTWARE', 'SOFTWARE', NULL);"
        "INSERT INTO keys VALUES(4, 3, 'Stra\xC3\x9F" "e', 'STRASSE', NULL);"
        "INSERT INTO vals(key, name, folded, type, data) VALUES(4, 'Ma\xC3\x9F', 'MASS', 1, x'780000');"
        "PRAGMA user_version=1;";
    // The old layout has root rows with parent 0 and a key and value whose folded text is the full
    // toUpper expansion. user_version=1 marks it as the first version.
    QCOMPARE(sqlite3_exec(h, setup, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(h);

    const QString key = QStringLiteral("HKLM\\SOFTWARE\\STRA\u00dfE");
    // After the store is opened and moved to the current layout, names fold one character at a
    // time, as caseFoldingIsPerCharacter shows. "STRAßE" finds the key and "MAß" its value.
    QCOMPARE(Registry::value(key, QStringLiteral("MA\u00df"), Registry::View64).toString(), QStringLiteral("x"));
    // The old folded spelling "STRASSE" no longer matches the key.
    QVERIFY(!Registry::keyExists(QStringLiteral("HKLM\\SOFTWARE\\STRASSE"), Registry::View64));
    HKEY stale = openKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Stra\u00dfe", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    QVERIFY(stale);
    QCOMPARE(Registry::deleteTree(key, Registry::View64), LONG(ERROR_SUCCESS));
    QCOMPARE(Registry::createKey(QStringLiteral("HKLM\\SOFTWARE\\New"), Registry::View64), LONG(ERROR_SUCCESS));
    // New was made after the deletion. The old handle answers ERROR_KEY_DELETED rather than
    // reaching New.
    QCOMPARE(RegSetValueExW(stale, L"v", 0, REG_DWORD, reinterpret_cast<const BYTE *>("\1\0\0\0"), 4),
             LONG(ERROR_KEY_DELETED));
    RegCloseKey(stale);
}

void TestRegistry::shellCalls()
{
    TempMachine m;
    // The text holds one known variable and one unknown one, to show what expansion does with
    // each.
    Registry::setValue(QStringLiteral("HKLM\\SOFTWARE\\Shell"), QStringLiteral("cmd"),
                       QStringLiteral("%SystemRoot%\\system32\\NOTEPAD.EXE %1 %NoSuchVar%"), Registry::DefaultView, true);
    DWORD type = 0;
    BYTE buf[1040] = {};
    DWORD size = sizeof buf;
    // SHGetValueW expands the text and answers REG_SZ. %SystemRoot% becomes C:\Windows and
    // %NoSuchVar% is left as it was.
    QCOMPARE(SHGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shell", L"cmd", &type, buf, &size), LONG(ERROR_SUCCESS));
    QCOMPARE(type, REG_SZ);
    QCOMPARE(Registry::decodeString(QByteArray(reinterpret_cast<char *>(buf), int(size))),
             QStringLiteral("C:\\Windows\\system32\\NOTEPAD.EXE %1 %NoSuchVar%"));
    const QByteArray progid = utf16(QStringLiteral("ChromeHTML"));
    // SHSetValueW makes the missing keys New and Deep along the way.
    QCOMPARE(SHSetValueW(HKEY_CURRENT_USER, L"Software\\New\\Deep", L"Progid", REG_SZ, progid.constData(),
                         DWORD(progid.size())),
             LONG(ERROR_SUCCESS));
    QCOMPARE(Registry::value(QStringLiteral("HKCU\\Software\\New\\Deep"), QStringLiteral("Progid")).toString(),
             QStringLiteral("ChromeHTML"));
    HKEY h = nullptr;
    QCOMPARE(RegOpenKeyW(HKEY_CURRENT_USER, L"Software\\New", &h), LONG(ERROR_SUCCESS));
    wchar_t name[260];
    DWORD cch = 260;
    // SHEnumKeyExW lists Deep, the only subkey of New, at index 0.
    QCOMPARE(SHEnumKeyExW(h, 0, name, &cch), LONG(ERROR_SUCCESS));
    QCOMPARE(QString::fromWCharArray(name), QStringLiteral("Deep"));
    RegCloseKey(h);
}

void TestRegistry::getValueRules_data()
{
    // The columns are the stored type and bytes, the RRF flags asked for, the expected code, and
    // the returned type and bytes.
    QTest::addColumn<uint>("storedType");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<int>("rc");
    QTest::addColumn<uint>("type");
    QTest::addColumn<QByteArray>("data");
    const QByteArray expand = utf16(QStringLiteral("%SystemRoot%\\x"));
    const QByteArray expanded = utf16(QStringLiteral("C:\\Windows\\x"));
    // Asked for REG_SZ, the stored REG_EXPAND_SZ comes back expanded and typed REG_SZ.
    QTest::newRow("expand as REG_SZ") << uint(REG_EXPAND_SZ) << expand << uint(RRF_RT_REG_SZ)
                                      << int(ERROR_SUCCESS) << uint(REG_SZ) << expanded;
    // Asking for REG_EXPAND_SZ as such while letting it be expanded is a contradiction.
    QTest::newRow("expand sz without noexpand") << uint(REG_EXPAND_SZ) << expand << uint(RRF_RT_REG_EXPAND_SZ)
                                                << int(ERROR_INVALID_PARAMETER) << 0u << QByteArray();
    QTest::newRow("sz or expand sz without noexpand") << uint(REG_SZ) << utf16(QStringLiteral("a"))
                                                      << uint(RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ)
                                                      << int(ERROR_INVALID_PARAMETER) << 0u << QByteArray();
    QTest::newRow("expand, any type") << uint(REG_EXPAND_SZ) << expand << uint(RRF_RT_ANY)
                                      << int(ERROR_SUCCESS) << uint(REG_SZ) << expanded;
    // With RRF_NOEXPAND the stored text and type come back as they are.
    QTest::newRow("no expand") << uint(REG_EXPAND_SZ) << expand << uint(RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND)
                               << int(ERROR_SUCCESS) << uint(REG_EXPAND_SZ) << expand;
    // Unexpanded REG_EXPAND_SZ is not REG_SZ, so a REG_SZ-only request is refused.
    QTest::newRow("no expand, REG_SZ only") << uint(REG_EXPAND_SZ) << expand << uint(RRF_RT_REG_SZ | RRF_NOEXPAND)
                                            << int(ERROR_UNSUPPORTED_TYPE) << 0u << QByteArray();
    QTest::newRow("expand as a number") << uint(REG_EXPAND_SZ) << expand << uint(RRF_RT_REG_DWORD)
                                        << int(ERROR_UNSUPPORTED_TYPE) << 0u << QByteArray();
    // utf16("abc") is 8 bytes with the null. chopped(2) drops the null, and the read adds it back.
    QTest::newRow("unterminated") << uint(REG_SZ) << utf16(QStringLiteral("abc")).chopped(2) << uint(RRF_RT_REG_SZ)
                                  << int(ERROR_SUCCESS) << uint(REG_SZ) << utf16(QStringLiteral("abc"));
    // chopped(3) leaves 5 bytes: a, b and one byte of c. The read still answers the whole "abc"
    // with its null.
    QTest::newRow("odd size") << uint(REG_SZ) << utf16(QStringLiteral("abc")).chopped(3) << uint(RRF_RT_REG_SZ)
                              << int(ERROR_SUCCESS) << uint(REG_SZ) << utf16(QStringLiteral("abc"));
    // Nothing stored reads as a lone null, 2 bytes.
    QTest::newRow("empty") << uint(REG_SZ) << QByteArray() << uint(RRF_RT_REG_SZ)
                           << int(ERROR_SUCCESS) << uint(REG_SZ) << utf16(QString());
    QTest::newRow("unterminated expand") << uint(REG_EXPAND_SZ) << expand.chopped(2) << uint(RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND)
                                         << int(ERROR_SUCCESS) << uint(REG_EXPAND_SZ) << expand;
    // Two strings each with their null but without the list's final null; the read adds it.
    QTest::newRow("list without its end") << uint(REG_MULTI_SZ) << utf16(QStringLiteral("a")) + utf16(QStringLiteral("b"))
                                          << uint(RRF_RT_REG_MULTI_SZ) << int(ERROR_SUCCESS) << uint(REG_MULTI_SZ)
                                          << Registry::encodeMultiString({"a", "b"});
    QTest::newRow("binary as stored") << uint(REG_BINARY) << QByteArray("abc") << uint(RRF_RT_ANY)
                                      << int(ERROR_SUCCESS) << uint(REG_BINARY) << QByteArray("abc");

    // Type restriction: each RRF_RT bit admits its own type; types without a bit only RRF_RT_ANY.
    const QByteArray four = QByteArray::fromHex("01020304"), six = QByteArray::fromHex("010203040506");
    const QByteArray eight = QByteArray::fromHex("0102030405060708");
    // Flags with no type bit at all are refused as a bad parameter, not as a type mismatch.
    QTest::newRow("no type bit") << uint(REG_SZ) << utf16(QStringLiteral("a")) << 0u
                                 << int(ERROR_INVALID_PARAMETER) << 0u << QByteArray();
    QTest::newRow("noexpand alone") << uint(REG_SZ) << utf16(QStringLiteral("a")) << uint(RRF_NOEXPAND)
                                    << int(ERROR_INVALID_PARAMETER) << 0u << QByteArray();
    QTest::newRow("link as sz") << 6u << utf16(QStringLiteral("\\Registry\\x")) << uint(RRF_RT_REG_SZ)
                                << int(ERROR_UNSUPPORTED_TYPE) << 0u << QByteArray();
    // RRF_RT_ANY admits the type of this row, whose name calls it a link, and returns its bytes as
    // stored.
    QTest::newRow("link, any type") << 6u << four << uint(RRF_RT_ANY) << int(ERROR_SUCCESS) << 6u << four;
    QTest::newRow("unknown type as binary") << 0xffff0000u << four << uint(RRF_RT_REG_BINARY)
                                            << int(ERROR_UNSUPPORTED_TYPE) << 0u << QByteArray();
    // Every type bit but RRF_RT_ANY still refuses an unknown type.
    QTest::newRow("unknown type, every bit but any") << 0xffff0000u << four << uint(0x7f | RRF_NOEXPAND)
                                                     << int(ERROR_UNSUPPORTED_TYPE) << 0u << QByteArray();
    QTest::newRow("unknown type, any type") << 0xffff0000u << four << uint(RRF_RT_ANY)
                                            << int(ERROR_SUCCESS) << 0xffff0000u << four;
    QTest::newRow("resource list as binary") << 8u << four << uint(RRF_RT_REG_BINARY)
                                             << int(ERROR_UNSUPPORTED_TYPE) << 0u << QByteArray();
    QTest::newRow("none as none") << uint(REG_NONE) << six << uint(RRF_RT_REG_NONE) << int(ERROR_SUCCESS)
                                  << uint(REG_NONE) << six;
    QTest::newRow("none as binary") << uint(REG_NONE) << six << uint(RRF_RT_REG_BINARY)
                                    << int(ERROR_UNSUPPORTED_TYPE) << 0u << QByteArray();
    QTest::newRow("multi as sz") << uint(REG_MULTI_SZ) << Registry::encodeMultiString({"a"}) << uint(RRF_RT_REG_SZ)
                                 << int(ERROR_UNSUPPORTED_TYPE) << 0u << QByteArray();
    QTest::newRow("sz as multi") << uint(REG_SZ) << utf16(QStringLiteral("a")) << uint(RRF_RT_REG_MULTI_SZ)
                                 << int(ERROR_UNSUPPORTED_TYPE) << 0u << QByteArray();
    // RRF_RT_DWORD / RRF_RT_QWORD: the number type, or REG_BINARY of exactly that size.
    QTest::newRow("dword as dword") << uint(REG_DWORD) << four << uint(RRF_RT_DWORD) << int(ERROR_SUCCESS)
                                    << uint(REG_DWORD) << four;
    // REG_BINARY of exactly 4 bytes counts as a dword. It keeps its own type in the answer.
    QTest::newRow("4-byte binary as dword") << uint(REG_BINARY) << four << uint(RRF_RT_DWORD)
                                            << int(ERROR_SUCCESS) << uint(REG_BINARY) << four;
    // 6 or 8 bytes of binary is a size mismatch for a dword, ERROR_DATATYPE_MISMATCH, not a type
    // refusal.
    QTest::newRow("6-byte binary as dword") << uint(REG_BINARY) << six << uint(RRF_RT_DWORD)
                                            << int(ERROR_DATATYPE_MISMATCH) << 0u << QByteArray();
    QTest::newRow("8-byte binary as dword") << uint(REG_BINARY) << eight << uint(RRF_RT_DWORD)
                                            << int(ERROR_DATATYPE_MISMATCH) << 0u << QByteArray();
    QTest::newRow("8-byte binary as qword") << uint(REG_BINARY) << eight << uint(RRF_RT_QWORD)
                                            << int(ERROR_SUCCESS) << uint(REG_BINARY) << eight;
    QTest::newRow("4-byte binary as qword") << uint(REG_BINARY) << four << uint(RRF_RT_QWORD)
                                            << int(ERROR_DATATYPE_MISMATCH) << 0u << QByteArray();
    // With both bits set, an 8-byte binary passes as a qword.
    QTest::newRow("8-byte binary as dword or qword") << uint(REG_BINARY) << eight << uint(RRF_RT_DWORD | RRF_RT_QWORD)
                                                     << int(ERROR_SUCCESS) << uint(REG_BINARY) << eight;
    QTest::newRow("6-byte binary as binary") << uint(REG_BINARY) << six << uint(RRF_RT_REG_BINARY)
                                             << int(ERROR_SUCCESS) << uint(REG_BINARY) << six;
    // A REG_DWORD is not a qword, nor a REG_QWORD a dword, whatever the bits allow for binaries.
    QTest::newRow("dword as qword") << uint(REG_DWORD) << four << uint(RRF_RT_QWORD)
                                    << int(ERROR_UNSUPPORTED_TYPE) << 0u << QByteArray();
    QTest::newRow("qword as dword") << uint(REG_QWORD) << eight << uint(RRF_RT_DWORD)
                                    << int(ERROR_UNSUPPORTED_TYPE) << 0u << QByteArray();
    QTest::newRow("qword as qword") << uint(REG_QWORD) << eight << uint(RRF_RT_QWORD) << int(ERROR_SUCCESS)
                                    << uint(REG_QWORD) << eight;
    QTest::newRow("sz as dword") << uint(REG_SZ) << utf16(QStringLiteral("1")) << uint(RRF_RT_DWORD)
                                 << int(ERROR_UNSUPPORTED_TYPE) << 0u << QByteArray();
}

void TestRegistry::getValueRules()
{
    QFETCH(uint, storedType);
    QFETCH(QByteArray, stored);
    QFETCH(uint, flags);
    QFETCH(int, rc);
    QFETCH(uint, type);
    QFETCH(QByteArray, data);
    TempMachine m;
    QCOMPARE(Registry::setRawValue(QStringLiteral("HKCU\\Software\\Get"), QStringLiteral("v"), {storedType, stored}),
             LONG(ERROR_SUCCESS));
    DWORD size = 0;
    // The first call asks only for the size. A refusal must come back here already, before any
    // data is read.
    QCOMPARE(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Get", L"v", flags, nullptr, nullptr, &size), LONG(rc));
    if (rc != ERROR_SUCCESS) {
        // Refused alike with a buffer large enough for any of the values.
        QByteArray buf(64, '\0');
        size = DWORD(buf.size());
        QCOMPARE(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Get", L"v", flags, nullptr, buf.data(), &size), LONG(rc));
        return;
    }
    QCOMPARE(int(size), data.size());
    // The buffer is 8 bytes larger than needed and filled with 0x7f. Only the size the call
    // reports is compared, so a wrong size shows as a mismatch.
    QByteArray buf(int(size) + 8, '\x7f');
    DWORD got = 0;
    size = DWORD(buf.size());
    QCOMPARE(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Get", L"v", flags, &got, buf.data(), &size), LONG(rc));
    QCOMPARE(uint(got), type);
    QCOMPARE(buf.left(int(size)), data);
}

void TestRegistry::decodeKeepsEveryUnit_data()
{
    QTest::addColumn<QStringList>("texts");
    const QString feff(QChar(0xFEFF)), fffe(QChar(0xFFFE));
    QTest::newRow("leading U+FEFF") << QStringList{feff + "ab"};
    // U+FFFE followed by the unit 0x6100 must also come back unit for unit.
    QTest::newRow("leading U+FFFE") << QStringList{fffe + QChar(0x6100) + "b"};
    QTest::newRow("only U+FEFF") << QStringList{feff};
    QTest::newRow("list items with marks") << QStringList{"x", feff + "y", fffe + "z"};
}

// Text is stored as UTF-16 units: none of them is taken for a byte order mark.
void TestRegistry::decodeKeepsEveryUnit()
{
    QFETCH(QStringList, texts);
    // The round trip in memory comes first, before any store is involved.
    QCOMPARE(Registry::decodeString(Registry::encodeString(texts.first())), texts.first());
    QCOMPARE(Registry::decodeMultiString(Registry::encodeMultiString(texts)), texts);
    TempMachine m;
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Marks");
    // The same texts are stored and read back, as one REG_SZ and as one list.
    QCOMPARE(Registry::setValue(key, QStringLiteral("sz"), texts.first()), LONG(ERROR_SUCCESS));
    QCOMPARE(Registry::setValue(key, QStringLiteral("multi"), texts), LONG(ERROR_SUCCESS));
    QCOMPARE(Registry::value(key, QStringLiteral("sz")), QVariant(texts.first()));
    QCOMPARE(Registry::value(key, QStringLiteral("multi")), QVariant(texts));
}

void TestRegistry::valueMapping_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<uint>("plain");        // Registry::setValue
    QTest::addColumn<uint>("qtNative");     // RegSettings
    QTest::addColumn<uint>("numbersAndText");   // Hivemark
    // bool and short are the rows where the three writers disagree most: DWORD, text, and DWORD
    // again.
    QTest::newRow("bool") << QVariant(true) << uint(REG_DWORD) << uint(REG_SZ) << uint(REG_DWORD);
    QTest::newRow("short") << QVariant::fromValue(short(-2)) << uint(REG_DWORD) << uint(REG_SZ) << uint(REG_DWORD);
    QTest::newRow("int") << QVariant(-2) << uint(REG_DWORD) << uint(REG_DWORD) << uint(REG_DWORD);
    QTest::newRow("uint") << QVariant(4000000000u) << uint(REG_DWORD) << uint(REG_DWORD) << uint(REG_DWORD);
    // A 64-bit number goes to REG_QWORD for the first two writers but to REG_DWORD for Hivemark.
    QTest::newRow("qlonglong") << QVariant(qlonglong(1) << 40) << uint(REG_QWORD) << uint(REG_QWORD) << uint(REG_DWORD);
    QTest::newRow("list") << QVariant(QStringList{"a", "b"}) << uint(REG_MULTI_SZ) << uint(REG_MULTI_SZ) << uint(REG_SZ);
    QTest::newRow("bytes") << QVariant(QByteArray("ab")) << uint(REG_BINARY) << uint(REG_BINARY) << uint(REG_SZ);
    QTest::newRow("text") << QVariant(QStringLiteral("t")) << uint(REG_SZ) << uint(REG_SZ) << uint(REG_SZ);
    QTest::newRow("double") << QVariant(1.5) << uint(REG_SZ) << uint(REG_SZ) << uint(REG_SZ);
}

// What each writer stores, through its own API, and what it reads back.
void TestRegistry::valueMapping()
{
    QFETCH(QVariant, value);
    QFETCH(uint, plain);
    QFETCH(uint, qtNative);
    QFETCH(uint, numbersAndText);
    TempMachine m;
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Map");
    Registry::Value v;
    QCOMPARE(Registry::setValue(key, QStringLiteral("plain"), value), LONG(ERROR_SUCCESS));
    RegSettings(key).setValue(QStringLiteral("qt"), value);
    Hivemark hm(key, false);
    hm.setValue(QStringLiteral("hm"), value);
    QCOMPARE(hm.status(), QSettings::NoError);
    // The name each writer used, with the type its column expects.
    const struct { const char *name; uint type; } rows[] = {{"plain", plain}, {"qt", qtNative}, {"hm", numbersAndText}};
    for (const auto &r : rows) {
        QVERIFY(Registry::rawValue(key, QLatin1String(r.name), &v));
        QCOMPARE(uint(v.type), r.type);
    }
    // Each reads back its own kind of value.
    const QVariant plainBack = Registry::value(key, QStringLiteral("plain"));
    const QVariant qtBack = RegSettings(key).value(QStringLiteral("qt"));
    // Each reader's conversion is checked against the type its writer stored.
    switch (plain) {
    case REG_DWORD:
        // A REG_DWORD reads back as uint: -2 becomes 4294967294.
        QCOMPARE(plainBack, QVariant(uint(value.toLongLong())));
        break;
    case REG_QWORD:
        QCOMPARE(plainBack, QVariant(value.toULongLong()));
        break;
    default:
        QCOMPARE(plainBack.toString(), value.toString());
        break;
    }
    // RegSettings reads a REG_DWORD as int, so -2 stays -2.
    if (qtNative == REG_DWORD)
        QCOMPARE(qtBack, QVariant(int(value.toLongLong())));
    else if (qtNative == REG_QWORD)
        QCOMPARE(qtBack, QVariant(value.toLongLong()));
    else
        QCOMPARE(qtBack.toString(), value.toString());
    // Hivemark reads back text. For a REG_DWORD that is the number cut to 32 bits: -2 reads
    // "4294967294" and 1<<40 reads "0".
    QCOMPARE(hm.value(QStringLiteral("hm")).toString(),
             numbersAndText == REG_DWORD ? QString::number(quint32(value.toLongLong())) : value.toString());
}

void TestRegistry::otherProcessSeesWrites()
{
    TempMachine m;
    QByteArray out;
    // Another process writes, and this process reads.
    QCOMPARE(runFwreg({"add", "HKCU\\Software\\Kestrune\\FixwrightTool", "/v", "uuid", "/d", "{abc}", "/f"}, &out), 0);
    QCOMPARE(Registry::value(QStringLiteral("HKEY_CURRENT_USER\\Software\\Kestrune\\FixwrightTool"),
                             QStringLiteral("uuid")).toString(),
             QStringLiteral("{abc}"));
    // The other way round: this process writes, and the reg command's query output shows the
    // dword.
    Registry::setValue(QStringLiteral("HKLM\\SOFTWARE\\Cross"), QStringLiteral("n"), 7, Registry::View64);
    QCOMPARE(runFwreg({"query", "HKLM\\SOFTWARE\\Cross", "/v", "n"}, &out), 0);
    QVERIFY2(out.contains("REG_DWORD    0x7"), out.constData());
}

void TestRegistry::killedWriterLeavesNoHalfWrite()
{
    TempMachine m;
    for (int round = 0; round < 3; ++round) {
        QProcess writer;
        // The writer program is given the store's root.
        writer.start(QStringLiteral(REGWRITER), {m.root()});
        QVERIFY(writer.waitForStarted());
        // The first output means the writer is at work, so the kill lands mid-write.
        QVERIFY(writer.waitForReadyRead(20000));
        // The kill comes 100, 170 and 240 ms after that output, over the three rounds.
        QThread::msleep(100 + 70 * round);
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(10000));

        // Each value is whole, and the two values of one import agree.
        Registry::closeStore();
        Registry::Value big;
        QVERIFY(Registry::rawValue(QStringLiteral("HKCU\\Software\\Writer"), QStringLiteral("big"), &big));
        // All 256 KiB hold one repeated byte, so the count of the first byte equals the size.
        QCOMPARE(big.data.size(), 256 * 1024);
        QCOMPARE(big.data.count(big.data.at(0)), big.data.size());
        const QVariant a = Registry::value(QStringLiteral("HKCU\\Software\\Writer"), QStringLiteral("a"));
        const QVariant b = Registry::value(QStringLiteral("HKCU\\Software\\Writer\\Pair"), QStringLiteral("b"));
        QVERIFY(!a.isNull());
        // a and b come from one import. Equal values mean the import landed whole or not at all.
        QCOMPARE(a, b);
    }
}

void TestRegistry::concurrentWriters()
{
    TempMachine m;
    // Two processes and two threads write at once; every write lands.
    QProcess p1, p2;
    // Both processes start without waiting, so they run alongside the threads below.
    p1.start(qEnvironmentVariable("FW_BIN_DIR") + QStringLiteral("/fwreg"),
             {"add", "HKCU\\Software\\Conc", "/v", "p1", "/d", "1", "/f"});
    p2.start(qEnvironmentVariable("FW_BIN_DIR") + QStringLiteral("/fwreg"),
             {"add", "HKCU\\Software\\Conc", "/v", "p2", "/d", "2", "/f"});
    // Each thread writes 50 values named t<thread>_<index>.
    auto work = [](int t) {
        for (int i = 0; i < 50; ++i)
            Registry::setValue(QStringLiteral("HKCU\\Software\\Conc"), QStringLiteral("t%1_%2").arg(t).arg(i), i);
    };
    QThread *t1 = QThread::create(work, 1);
    QThread *t2 = QThread::create(work, 2);
    t1->start();
    t2->start();
    QVERIFY(t1->wait(60000));
    QVERIFY(t2->wait(60000));
    delete t1;
    delete t2;
    QVERIFY(p1.waitForFinished(30000));
    QVERIFY(p2.waitForFinished(30000));
    QCOMPARE(p1.exitCode(), 0);
    QCOMPARE(p2.exitCode(), 0);
    // 102 values: 50 from each thread plus p1 and p2.
    QCOMPARE(Registry::valueNames(QStringLiteral("HKCU\\Software\\Conc")).size(), 102);
}

void TestRegistry::writerHoldingTheStore()
{
    TempMachine m;
    // One value exists before the lock is taken.
    QCOMPARE(Registry::setValue(QStringLiteral("HKCU\\Software\\Held"), QStringLiteral("before"), 1),
             LONG(ERROR_SUCCESS));
    // Opened afresh below, as a process that starts while another one writes.
    Registry::closeStore();

    // Another connection takes the write lock and keeps it.
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(m.root() + QStringLiteral("/registry.db")).constData(), &other),
             SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once and holds it until the ROLLBACK below.
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    // Reading never waits for the writer, in this process or in another one: the lock is held
    // until the end, so a read that waited for it would fail after the busy timeout.
    QCOMPARE(Registry::value(QStringLiteral("HKCU\\Software\\Held"), QStringLiteral("before")), QVariant(uint(1)));
    QByteArray out;
    QCOMPARE(runFwreg({"query", "HKCU\\Software\\Held", "/v", "before"}, &out), 0);

    // A write waits for the busy timeout, then fails cleanly instead of hanging.
    LONG during = -1;
    // The write runs on its own thread so the wait below can only end if the write gives up.
    QThread *writer = QThread::create([&during] {
        during = Registry::setValue(QStringLiteral("HKCU\\Software\\Held"), QStringLiteral("during"), 2);
    });
    writer->start();
    writer->wait();   // ends while the lock is still held: a write that hung would never end
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    delete writer;
    // The write gives up with ERROR_CANTWRITE and leaves no "during" value.
    QCOMPARE(during, LONG(ERROR_CANTWRITE));
    QVERIFY(Registry::value(QStringLiteral("HKCU\\Software\\Held"), QStringLiteral("during")).isNull());

    // Once the lock is gone, writes go through again.
    QCOMPARE(Registry::setValue(QStringLiteral("HKCU\\Software\\Held"), QStringLiteral("after"), 3),
             LONG(ERROR_SUCCESS));
}

namespace {

QByteArray fileDigest(const QString &path)
{
    QFile in(path);
    // An empty result means the file could not be opened.
    return in.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(in.readAll(), QCryptographicHash::Sha1) : QByteArray();
}

// Replaces a file by `bytes` under a new inode, as a copy made by another program would be.
bool replaceFile(const QString &path, const QByteArray &bytes)
{
    // The new content goes to a side file that is then renamed over path. path gets a new inode
    // and is never seen half-written.
    const QString tmp = path + QStringLiteral(".replacing");
    QFile f(tmp);
    // A short write fails the replacement.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) == 0;
}

// Writes the record a sound check leaves beside the store, for the file as it is now.
bool stampAsChecked(const QString &db)
{
    struct stat st;
    if (::stat(QFile::encodeName(db).constData(), &st) != 0)
        return false;
    // The record line holds device, inode, size, and modification and change times in nanoseconds.
    // Any of these differing marks the file as not the one that was checked.
    const QByteArray line = "fixwright-registry-check 1 " + QByteArray::number(quint64(st.st_dev)) + ' '
        + QByteArray::number(quint64(st.st_ino)) + ' ' + QByteArray::number(qint64(st.st_size)) + ' '
        + QByteArray::number(qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec) + ' '
        + QByteArray::number(qint64(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec) + '\n';
    // The record is written through replaceFile, so it too arrives as a new file under its name.
    return replaceFile(db + QStringLiteral("-checked"), line);
}

// Changes `from` to `to` (same length) inside the one page of the store's index `index`: the
// entry then no longer matches its row, while the page itself stays well formed.
bool damageIndexEntry(const QString &db, const char *index, const QByteArray &from, const QByteArray &to,
                      bool inPlace = false)
{
    sqlite3 *raw = nullptr;
    int root = 0;
    // The index's root page comes from sqlite_master.
    if (sqlite3_open_v2(QFile::encodeName(db).constData(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(raw, "SELECT rootpage FROM sqlite_master WHERE name=?1", -1, &s, nullptr);
        sqlite3_bind_text(s, 1, index, -1, SQLITE_STATIC);
        if (sqlite3_step(s) == SQLITE_ROW)
            root = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(raw);
    QFile f(db);
    if (root <= 0 || !f.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = f.readAll();
    f.close();
    // The page size is the big-endian number at offset 16 of the SQLite header, where the value 1
    // stands for 65536.
    const int pageSize = (uchar(bytes[16]) << 8 | uchar(bytes[17])) == 1 ? 65536 : (uchar(bytes[16]) << 8 | uchar(bytes[17]));
    // Page 1 begins after the 100-byte header. Example: root 3 with 4096-byte pages starts at byte
    // 8192.
    const int start = (root - 1) * pageSize + (root == 1 ? 100 : 0);
    // A leaf page of an index (type 10): the whole index is this page.
    if (bytes.size() < root * pageSize || bytes.at(start) != 10)
        return false;
    // The entry is searched from the page's start and must lie wholly inside that page.
    const int at = bytes.indexOf(from, (root - 1) * pageSize);
    if (at < 0 || at + from.size() > root * pageSize)
        return false;
    // Writing in place keeps the file's device and inode.
    if (inPlace) {
        // The same file (device and inode) as the one this process found sound before.
        QFile out(db);
        return out.open(QIODevice::ReadWrite) && out.seek(at) && out.write(to) == to.size();
    }
    // Otherwise the changed bytes replace the file under a new inode.
    bytes.replace(at, to.size(), to);
    return replaceFile(db, bytes);
}

} // namespace

void TestRegistry::damagedStoreFailsAtOnce_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("error");
    // 8192 bytes of one filler byte, no SQLite file at all.
    QTest::newRow("no database") << "garbage" << int(ERROR_BADDB);
    // A missing file is a new machine; an existing empty one is a store that was lost.
    QTest::newRow("empty file") << "empty" << int(ERROR_BADDB);
    // Tables dropped and the version reset to 0: a file that opens but holds no store.
    QTest::newRow("no schema") << "no schema" << int(ERROR_BADDB);
    QTest::newRow("newer schema version") << "version 3" << int(ERROR_BADDB);
    // A version below 1 is refused like a newer one.
    QTest::newRow("schema version below 1") << "version -1" << int(ERROR_BADDB);
    // Switching the journal to WAL would rewrite the file's header before the version is read.
    QTest::newRow("newer schema version, rollback journal") << "rollback version 3" << int(ERROR_BADDB);
    // Entries that no longer match their rows: the key or value would read as absent, and a
    // write would add a second one that hides the original.
    QTest::newRow("damaged key index page") << "keys_child" << int(ERROR_REGISTRY_CORRUPT);
    // The value index entry no longer matches its row.
    QTest::newRow("damaged value index page") << "vals_name" << int(ERROR_REGISTRY_CORRUPT);
    // Written into the file this process (and the check record beside it) found sound: the
    // changed file is checked again.
    QTest::newRow("value index damaged in place") << "vals_name in place" << int(ERROR_REGISTRY_CORRUPT);
}

void TestRegistry::damagedStoreFailsAtOnce()
{
    QFETCH(QString, damage);
    QFETCH(int, error);
    TempMachine m;
    QCOMPARE(Registry::setValue(QStringLiteral("HKCU\\Software\\Victim"), QStringLiteral("Precious"), QStringLiteral("kept")),
             LONG(ERROR_SUCCESS));
    Registry::closeStore();
    const QString db = m.root() + QStringLiteral("/registry.db");
    // No WAL file remains after closeStore, so the main file holds everything and the damage
    // written to it is what the store meets.
    QVERIFY(!QFileInfo::exists(db + QStringLiteral("-wal")));
    // Each branch damages the store in the way its row names.
    if (damage == QLatin1String("garbage")) {
        QVERIFY(replaceFile(db, QByteArray(8192, '\x5a')));
    } else if (damage == QLatin1String("empty")) {
        QVERIFY(replaceFile(db, QByteArray()));
    } else if (damage.contains(QLatin1String("version")) || damage == QLatin1String("no schema")) {
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(db).constData(), &raw), SQLITE_OK);
        // For "version 3", damage.mid(8) is "3"; for "version -1" it is "-1".
        const QByteArray sql = damage == QLatin1String("no schema")
            ? QByteArray("DROP TABLE keys; DROP TABLE vals; PRAGMA user_version=0; VACUUM;")
            : damage.startsWith(QLatin1String("rollback"))
            ? QByteArray("PRAGMA journal_mode=DELETE; PRAGMA user_version=3;")
            : "PRAGMA user_version=" + damage.mid(8).toLatin1();
        QCOMPARE(sqlite3_exec(raw, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
        QFile f(db);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file is rewritten under a new inode, as a copy put in place would be.
        QVERIFY(replaceFile(db, f.readAll()));
    } else if (damage == QLatin1String("keys_child")) {
        // The index holds the folded name, VICTIM, and one letter of it is changed.
        QVERIFY(damageIndexEntry(db, "keys_child", "VICTIM", "VICTIL"));
    } else {
        QVERIFY(damageIndexEntry(db, "vals_name", "PRECIOUS", "PRECIOUR", damage.endsWith(QLatin1String("in place"))));
    }
    // The digest and size are kept to show at the end that nothing wrote to the file.
    const QByteArray before = fileDigest(db);
    const qint64 size = QFileInfo(db).size();

    // Every call fails with a clear code (a call that waited for the store to come right would
    // run into the test's timeout), and nothing reads as absent.
    for (int i = 0; i < 3; ++i) {
        LONG rc = 0;
        // The value read fails with the code and returns null, never a value read as absent with
        // success.
        QVERIFY(Registry::value(QStringLiteral("HKCU\\Software\\Victim"), QStringLiteral("Precious"), Registry::DefaultView, &rc).isNull());
        QCOMPARE(rc, LONG(error));
        QVERIFY(!Registry::keyExists(QStringLiteral("HKCU\\Software\\Victim"), Registry::DefaultView, &rc));
        QCOMPARE(rc, LONG(error));
        // Writes fail with the same code, so no default can be written over the hidden value.
        QCOMPARE(Registry::setValue(QStringLiteral("HKCU\\Software\\X"), QStringLiteral("x"), 1), LONG(error));
        HKEY h = nullptr;
        // Even opening Software fails with the code.
        QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &h), LONG(error));
    }

    // The reg command says so, and writes nothing.
    QByteArray out;
    // Exit code 1 and "corrupt" in the output, for a query and for an add alike.
    QCOMPARE(runFwreg({"query", "HKCU\\Software\\Victim"}, &out), 1);
    QVERIFY2(out.contains("corrupt"), out.constData());
    QCOMPARE(runFwreg({"add", "HKCU\\Software\\Victim", "/v", "Precious", "/d", "default", "/f"}, &out), 1);
    QVERIFY2(out.contains("corrupt"), out.constData());
    QTemporaryDir files;
    QFile reg(files.filePath(QStringLiteral("x.reg")));
    QVERIFY(reg.open(QIODevice::WriteOnly));
    reg.write("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Victim]\n\"Precious\"=\"new\"\n");
    reg.close();
    // An import reports the store as damaged and stops.
    QCOMPARE(runFwreg({"import", reg.fileName()}, &out), 1);
    QVERIFY2(out.contains("damaged"), out.constData());
    // The store is closed before the file is compared, so any pending write would already be on
    // disk.
    Registry::closeStore();
    // The file is left as it was, for whoever looks into it.
    QCOMPARE(QFileInfo(db).size(), size);
    QCOMPARE(fileDigest(db), before);
}

void TestRegistry::pendingCheckAnswersOnlyWhatItFinds_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::newRow("sound copy") << false;
    QTest::newRow("damaged value index") << true;
}

// A store without a verdict (a copy put in place) is opened by a background thread, as the
// start-up warm-up does, and its check is held: what is found answers at once, on any thread;
// what would answer absent, and a write, wait for the verdict and follow it.
void TestRegistry::pendingCheckAnswersOnlyWhatItFinds()
{
    QFETCH(bool, damaged);
    TempMachine m;
    QCOMPARE(Registry::setValue(QStringLiteral("HKCU\\Software\\Victim"), QStringLiteral("Precious"), QStringLiteral("kept")),
             LONG(ERROR_SUCCESS));
    Registry::closeStore();
    const QString db = m.root() + QStringLiteral("/registry.db");
    // Both kinds of file arrive under a new inode, so neither has a check record that matches.
    if (damaged) {
        QVERIFY(damageIndexEntry(db, "vals_name", "PRECIOUS", "PRECIOUR"));
    } else {
        QFile f(db);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(replaceFile(db, f.readAll()));
    }
    const QByteArray before = fileDigest(db);
    // The semaphore is static so the captureless hook can use it. The hook blocks the store's
    // check until a release.
    static QSemaphore s_hold;
    regint::storeCheckHook = [] { s_hold.acquire(); };
    // Release clears the hook and, if the test has not done so, releases the semaphore, so a held
    // check ends when the slot is left early.
    struct Release {
        ~Release()
        {
            regint::storeCheckHook = nullptr;
            if (!released)
                s_hold.release();
        }
        bool released = false;
    } release;
    // inThread starts body on a new thread. The returned pointer waits for the thread before
    // deleting it, so leaving the scope or reset() joins it.
    auto inThread = [](std::function<void()> body) {
        QThread *t = QThread::create(std::move(body));
        t->start();
        return std::unique_ptr<QThread, void (*)(QThread *)>(t, [](QThread *p) { p->wait(); delete p; });
    };

    std::atomic<bool> warmed{false};
    // The warm-up reads an existing key on another thread. It is what opens the store while the
    // check is held.
    auto warmup = inThread([&warmed] {
        Registry::keyExists(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE"));
        warmed = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(warmed.load(), 60000);
    std::atomic<bool> found{false};
    LONG foundRc = -1;
    // A key that is found answers at once, on another thread, while the check is still held.
    auto present = inThread([&found, &foundRc] {
        found = Registry::keyExists(QStringLiteral("HKCU\\Software\\Victim"), Registry::DefaultView, &foundRc);
    });
    QTRY_VERIFY_WITH_TIMEOUT(found.load(), 60000);
    QCOMPARE(foundRc, LONG(ERROR_SUCCESS));

    std::atomic<bool> over{false};
    LONG absentRc = -1;
    // The value read may depend on the damaged index, so it must wait for the verdict.
    auto absent = inThread([&over, &absentRc] {
        Registry::value(QStringLiteral("HKCU\\Software\\Victim"), QStringLiteral("Precious"), Registry::DefaultView, &absentRc);
        over = true;
    });
    // Still held: the value (absent through the damaged index, or found) waits or answers, but
    // never answers absent before the verdict.
    if (damaged)
        QVERIFY(!QTest::qWaitFor([&over] { return over.load(); }, 200));
    // The check is let go: a damaged store ends it with corruption, a sound copy with success.
    s_hold.release();
    release.released = true;
    QTRY_VERIFY_WITH_TIMEOUT(over.load(), 60000);
    // reset() joins the thread, so absentRc is final when it is read.
    absent.reset();
    QCOMPARE(absentRc, LONG(damaged ? ERROR_REGISTRY_CORRUPT : ERROR_SUCCESS));
    // The write follows the verdict too: it is refused on a damaged store and lands on a sound
    // one.
    const LONG written = Registry::setValue(QStringLiteral("HKCU\\Software\\X"), QStringLiteral("x"), 1);
    QCOMPARE(written, LONG(damaged ? ERROR_REGISTRY_CORRUPT : ERROR_SUCCESS));
    Registry::closeStore();
    // A damaged file is left exactly as it was.
    if (damaged)
        QCOMPARE(fileDigest(db), before);
}

// A missing store is a new machine: several processes making it at once each find a whole
// store (none meets the file half made), and no side file stays.
void TestRegistry::newStoreIsMadeWhole()
{
    TempMachine m;
    Registry::closeStore();
    const QString db = m.root() + QStringLiteral("/registry.db");
    // The database and its WAL and shared-memory files are all removed, as on a new machine.
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(db + QLatin1String(suffix));
    // Six processes each add one value while all of them race to make the store.
    constexpr int kProcesses = 6;
    QList<QProcess *> procs;
    for (int i = 0; i < kProcesses; ++i) {
        auto *p = new QProcess(this);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(qEnvironmentVariable("FW_BIN_DIR") + QStringLiteral("/fwreg"),
                 {"add", "HKCU\\Software\\Made", "/v", QStringLiteral("v%1").arg(i), "/d", "x", "/f"});
        procs << p;
    }
    for (QProcess *p : procs) {
        QVERIFY(p->waitForFinished(60000));
        QVERIFY2(p->exitCode() == 0, p->readAll().constData());
        delete p;
    }
    // All six values landed, so no process lost its write to another's making of the store.
    QCOMPARE(Registry::valueNames(QStringLiteral("HKCU\\Software\\Made")).size(), kProcesses);
    // A standard key exists, so the store was made whole.
    QVERIFY(Registry::keyExists(QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"), Registry::View64));
    // No side file named registry.db.* is left beside the store.
    QCOMPARE(QDir(m.root()).entryList({QStringLiteral("registry.db.*")}, QDir::Files | QDir::Hidden), QStringList());
}

// The record of a sound check beside the store is only a hint: whatever stands at its name
// is replaced, never written through or waited on.
void TestRegistry::checkRecordIsWrittenFresh()
{
    TempMachine m;
    const QString db = m.root() + QStringLiteral("/registry.db");
    const QString record = db + QStringLiteral("-checked");
    QTemporaryDir outside;
    const QString victim = outside.filePath(QStringLiteral("victim"));
    // A write, a read, and a close; the record is expected beside the store afterwards, after the
    // close.
    auto writeAndClose = [] {
        QCOMPARE(Registry::setValue(QStringLiteral("HKCU\\Software\\Stamp"), QStringLiteral("n"), 1), LONG(ERROR_SUCCESS));
        QCOMPARE(Registry::value(QStringLiteral("HKCU\\Software\\Stamp"), QStringLiteral("n")).toInt(), 1);
        Registry::closeStore();
    };
    // Each kind puts something other than a plain record at the record's name. A link or hard link
    // would lead a write through into victim; a fifo would block a reader.
    for (const char *kind : {"link", "hard link", "fifo", "garbage", "folder"}) {
        const QByteArray name = kind;
        QFile::remove(record);
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly | QIODevice::Truncate));
        v.write("kept\n");
        v.close();
        if (name == "link")
            QVERIFY(QFile::link(victim, record));
        else if (name == "hard link")
            QCOMPARE(::link(QFile::encodeName(victim).constData(), QFile::encodeName(record).constData()), 0);
        else if (name == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(record).constData(), 0644), 0);
        else if (name == "folder")
            QVERIFY(QDir().mkdir(record));
        else
            QVERIFY(replaceFile(record, "fixwright-registry-check 1 x y z\n\xff"));
        writeAndClose();
        // A QCOMPARE inside the lambda returns only from the lambda. currentTestFailed catches it
        // and names the kind.
        QVERIFY2(!QTest::currentTestFailed(), kind);
        QFile back(victim);
        QVERIFY(back.open(QIODevice::ReadOnly));
        // victim still holds its own text, so nothing wrote through the link.
        QCOMPARE(back.readAll(), QByteArray("kept\n"));
        // A folder at the name is left alone, and then there is no record.
        if (name == "folder") {
            QVERIFY(QFileInfo(record).isDir());   // left as it is; no record then
            QVERIFY(QDir().rmdir(record));
            continue;
        }
        const QFileInfo info(record);
        // In every other case the name now holds a plain file starting with the record's line.
        QVERIFY2(info.isFile() && !info.isSymLink(), kind);
        QFile rec(record);
        QVERIFY(rec.open(QIODevice::ReadOnly));
        QVERIFY2(rec.readAll().startsWith("fixwright-registry-check 1 "), kind);
    }
    // No temporary record file is left beside the store.
    QCOMPARE(QDir(m.root()).entryList({QStringLiteral("registry.db-checked-*")}, QDir::Files | QDir::System), QStringList());
}

void TestRegistry::damagedPagesAreNeverAbsence()
{
    TempMachine m;
    // 250 keys of 40 values with 100 characters each: about 650 pages.
    constexpr int kKeys = 250;
    constexpr int kValues = 40;
    // Each value is "k-v-" padded to 100 characters with 'x'.
    auto text = [](int k, int v) { return QStringLiteral("%1-%2-").arg(k).arg(v).leftJustified(100, QLatin1Char('x')); };
    QString reg = QStringLiteral("Windows Registry Editor Version 5.00\n");
    for (int k = 0; k < kKeys; ++k) {
        reg += QStringLiteral("[HKEY_CURRENT_USER\\Software\\Big\\Key%1]\n").arg(k);
        for (int v = 0; v < kValues; ++v)
            reg += QStringLiteral("\"v%1\"=\"%2\"\n").arg(v).arg(text(k, v));
    }
    const RegFile::Result imported = RegFile::importText(reg);
    QVERIFY2(imported.ok, qPrintable(imported.error));
    Registry::closeStore();   // the last connection folds the log into registry.db

    // Overwrite 20 pages spread over the file; the first 16 (schema, the tables' root pages,
    // the standard keys) stay, so that the store opens and the damage is met key by key.
    const QString db = m.root() + QStringLiteral("/registry.db");
    // No WAL remains, so the whole store is in registry.db.
    QVERIFY(!QFileInfo::exists(db + QStringLiteral("-wal")));
    QFile f(db);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const QByteArray header = f.read(100);
    const int pageSize = (uchar(header[16]) << 8 | uchar(header[17])) == 1 ? 65536 : (uchar(header[16]) << 8 | uchar(header[17]));
    const qint64 pages = f.size() / pageSize;
    // The page count comes from the file's size. It must be large enough that 20 damaged pages
    // leave most reads sound.
    QVERIFY2(pages > 500, QByteArray::number(pages).constData());
    // A fixed seed damages the same pages on each run.
    QRandomGenerator rng(20261214);
    for (int i = 0; i < 20; ++i) {
        QByteArray junk(pageSize, '\0');
        for (char &c : junk)
            c = char(rng.bounded(256));
        // Page i lands in the i-th twentieth of the pages after the first 16. With 660 pages the
        // stride is 32, so the first falls in pages 16 to 47 and the second in 48 to 79.
        QVERIFY(f.seek((16 + i * (pages - 16) / 20 + rng.bounded(int((pages - 16) / 20))) * pageSize));
        QCOMPARE(f.write(junk), qint64(pageSize));
    }
    f.close();
    // Pages gone bad on the disk after the store was found sound leave the file's times as they
    // were, so the store opens without a new check: stamped here as that check would have.
    QVERIFY(stampAsChecked(db));
    // digest reads the whole file as it is now, for the comparison at the end.
    auto digest = [&db] {
        QFile in(db);
        return in.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(in.readAll(), QCryptographicHash::Sha1) : QByteArray();
    };
    const QByteArray damaged = digest();

    // Every read answers the stored data or a damaged-store code; never "absent" or "no more".
    QStringList wrong;
    int failures = 0;
    int answers = 0;   // right answers: the store opened and the damage is partial
    QString damagedKey;     // a value whose own read fails
    QString damagedValue;
    // A damaged-store code counts as a failure. Any other non-success code, or a success with the
    // wrong answer, is listed in wrong.
    auto check = [&](const QString &what, LONG rc, bool right) {
        if (rc == LONG(ERROR_REGISTRY_CORRUPT) || rc == LONG(ERROR_BADDB)) {
            ++failures;
            return;
        }
        if (rc != ERROR_SUCCESS || !right)
            wrong << QStringLiteral("%1: %2").arg(what).arg(rc);
        else
            ++answers;
    };
    LONG rc = 0;
    const QStringList keys = Registry::subKeys(QStringLiteral("HKCU\\Software\\Big"), Registry::DefaultView, &rc);
    check(QStringLiteral("subKeys"), rc, keys.size() == kKeys);
    HKEY big = nullptr;
    check(QStringLiteral("open Big"), RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Big", 0, KEY_READ, &big), true);
    for (int k = 0; k < kKeys; ++k) {
        const QString path = QStringLiteral("HKCU\\Software\\Big\\Key%1").arg(k);
        const std::wstring sub = QStringLiteral("Software\\Big\\Key%1").arg(k).toStdWString();
        // The expected bytes for v7, which the shell, query and get calls below read.
        const QByteArray expected = Registry::encodeString(text(k, 7));
        for (int i = 0; i < kValues; ++i) {
            Registry::Value v;
            rc = 0;
            const QString value = QStringLiteral("v%1").arg(i);
            const bool got = Registry::rawValue(path, value, &v, Registry::DefaultView, &rc);
            check(path + QStringLiteral(" rawValue ") + value, rc, got && v.data == Registry::encodeString(text(k, i)));
            // The first value whose read failed is kept, for the write attempts at the end.
            if (!got && damagedValue.isEmpty() && (rc == LONG(ERROR_REGISTRY_CORRUPT) || rc == LONG(ERROR_BADDB))) {
                damagedKey = path;
                damagedValue = value;
            }
        }
        Registry::value(path, QStringLiteral("v8"), Registry::DefaultView, &rc);
        check(path + QStringLiteral(" value"), rc, true);
        Registry::keyExists(path, Registry::DefaultView, &rc);
        check(path + QStringLiteral(" keyExists"), rc, true);
        const QStringList names = Registry::valueNames(path, Registry::DefaultView, &rc);
        check(path + QStringLiteral(" valueNames"), rc, names.size() == kValues);
        wchar_t name[64];
        DWORD cch = 64;
        // Index k of Big must be Key<k>'s place, or the call must fail with a damaged-store code.
        if (big)
            check(path + QStringLiteral(" RegEnumKeyExW"),
                  RegEnumKeyExW(big, DWORD(k), name, &cch, nullptr, nullptr, nullptr, nullptr), true);
        BYTE buf[512];
        DWORD size = sizeof buf;
        rc = SHGetValueW(HKEY_CURRENT_USER, sub.c_str(), L"v7", nullptr, buf, &size);
        check(path + QStringLiteral(" SHGetValueW"), rc, QByteArray(reinterpret_cast<char *>(buf), int(size)) == expected);
        HKEY h = nullptr;
        rc = RegOpenKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, KEY_READ, &h);
        check(path + QStringLiteral(" RegOpenKeyExW"), rc, true);
        if (rc == ERROR_SUCCESS) {
            size = sizeof buf;
            rc = RegQueryValueExW(h, L"v7", nullptr, nullptr, buf, &size);
            check(path + QStringLiteral(" RegQueryValueExW"), rc, QByteArray(reinterpret_cast<char *>(buf), int(size)) == expected);
            size = sizeof buf;
            rc = RegGetValueW(h, nullptr, L"v7", RRF_RT_REG_SZ, nullptr, buf, &size);
            check(path + QStringLiteral(" RegGetValueW"), rc, QByteArray(reinterpret_cast<char *>(buf), int(size)) == expected);
            DWORD count = 0;
            rc = RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                                  nullptr, nullptr);
            check(path + QStringLiteral(" RegQueryInfoKeyW"), rc, count == DWORD(kValues));
            for (DWORD i = 0; i < DWORD(kValues); ++i) {
                cch = 64;
                check(path + QStringLiteral(" RegEnumValueW %1").arg(i),
                      RegEnumValueW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr), true);
            }
            RegCloseKey(h);
        }
    }
    if (big)
        RegCloseKey(big);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 10).join(QLatin1Char('\n'))));
    QVERIFY2(failures > 0 && !damagedValue.isEmpty(), "no read met a damaged page");
    // More right answers than failures: the damage stayed partial.
    QVERIFY(answers > failures);
    QString why;
    // The export returns nothing and says why.
    QVERIFY(RegFile::exportKey(QStringLiteral("HKCU\\Software\\Big"), RegFile::Utf8, Registry::View64, &why).isEmpty());
    QVERIFY2(why.contains(QLatin1String("damaged")), qPrintable(why));

    // A caller that took a failed read for an absent value cannot write a default over it:
    // a store found damaged takes no writes.
    Hivemark hm(damagedKey, false);
    // A caller that takes the failed read for absence gets null here, yet its write of a default
    // is still refused.
    QVERIFY(hm.value(damagedValue, QVariant()).isNull());
    hm.setValue(damagedValue, QStringLiteral("default"));
    QCOMPARE(hm.status(), QSettings::AccessError);
    rc = Registry::setValue(QStringLiteral("HKCU\\Software\\Elsewhere"), QStringLiteral("x"), 1);
    // Any write to the store is refused, even to an untouched key.
    QVERIFY2(rc == LONG(ERROR_REGISTRY_CORRUPT) || rc == LONG(ERROR_BADDB), QByteArray::number(rc).constData());

    // The reg command says so too, and changes nothing.
    QByteArray out;
    QCOMPARE(runFwreg({"query", "HKCU\\Software\\Big", "/s"}, &out), 1);
    QVERIFY2(out.contains("corrupt"), out.constData());
    QCOMPARE(runFwreg({"add", damagedKey, "/v", damagedValue, "/d", "default", "/f"}, &out), 1);
    QVERIFY2(out.contains("corrupt"), out.constData());
    Registry::closeStore();
    // The file is exactly as damaged as before the reads and writes.
    QCOMPARE(digest(), damaged);
}

void TestRegistry::storeWithoutItsRootsIsNotRebuilt()
{
    TempMachine m;
    QCOMPARE(Registry::setValue(QStringLiteral("HKLM\\SOFTWARE\\Kept"), QStringLiteral("v"), 1, Registry::View64),
             LONG(ERROR_SUCCESS));
    Registry::closeStore();
    // The hive root's row unreadable (gone here): the store must not make a new, empty hive.
    const QByteArray db = QFile::encodeName(m.root() + QStringLiteral("/registry.db"));
    sqlite3 *raw = nullptr;
    QCOMPARE(sqlite3_open(db.constData(), &raw), SQLITE_OK);
    // The HKLM root row's folded name is changed, so a lookup of HKLM finds no root.
    QCOMPARE(sqlite3_exec(raw, "UPDATE keys SET folded='LOST' WHERE parent=0 AND folded='HKEY_LOCAL_MACHINE'",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(raw);
    QFile f(QString::fromLocal8Bit(db));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    // A write answers ERROR_BADDB rather than making a new, empty HKLM.
    QCOMPARE(Registry::setValue(QStringLiteral("HKLM\\SOFTWARE\\New"), QStringLiteral("v"), 1), LONG(ERROR_BADDB));
    LONG rc = 0;
    // Kept reads as an error, not as absent.
    QVERIFY(!Registry::keyExists(QStringLiteral("HKLM\\SOFTWARE\\Kept"), Registry::View64, &rc));
    QCOMPARE(rc, LONG(ERROR_BADDB));
    Registry::closeStore();
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file is byte for byte as it was.
    QCOMPARE(f.readAll(), before);
}

void TestRegistry::failedNestedTransaction()
{
    TempMachine m;
    const QString key = QStringLiteral("HKCU\\Software\\Nested");
    {
        regint::Txn outer(true);
        QCOMPARE(outer.error(), LONG(ERROR_SUCCESS));
        // The write joins the outer transaction instead of committing by itself.
        QCOMPARE(Registry::setValue(key, QStringLiteral("a"), 1), LONG(ERROR_SUCCESS));   // joins the outer one
        {
            regint::Txn inner(true);   // left without commit: the whole transaction fails
        }
        // After the inner one was left, every later write in the transaction fails, and so does
        // the outer commit.
        QCOMPARE(Registry::setValue(key, QStringLiteral("b"), 2), LONG(ERROR_CANTWRITE));
        QCOMPARE(outer.commit(), LONG(ERROR_CANTWRITE));
    }
    // Nothing of it stays, and the store takes writes again, from this process and others.
    QVERIFY(Registry::value(key, QStringLiteral("a")).isNull());
    QCOMPARE(Registry::setValue(key, QStringLiteral("c"), 3), LONG(ERROR_SUCCESS));
    // Another process writes too, so the failed transaction left no lock behind.
    QCOMPARE(runFwreg({"add", "HKCU\\Software\\Nested", "/v", "d", "/d", "4", "/f"}), 0);
    // Only c and d are stored.
    QCOMPARE(Registry::valueNames(key), (QStringList{"c", "d"}));
}

// QTEST_GUILESS_MAIN runs the slots with a QCoreApplication. The moc include is needed because a
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
