// fwreg, the reg command of the emulated machine, run as a separate program.

#include "regfixture.h"

#include "platform/regfile.h"
#include "platform/registry.h"

#include <QtTest>

#include <memory>

using namespace platform;

class TestFwreg : public QObject {
    Q_OBJECT

private slots:
    void addQueryDelete();
    void types_data();
    void types();
    void views();
    void importExport();
    void view32ListsSharedKeys();
    void namesWithHalfASurrogatePair();
    void errors_data();
    void errors();
    void querySwitches_data();
    void querySwitches();

private:
    // Made lazily by the first querySwitches row and kept for the rest, so the values are seeded
    // once.
    std::unique_ptr<TempMachine> m_queryMachine;   // one machine for the table: its rows only read
};

void TestFwreg::addQueryDelete()
{
    TempMachine m;
    QByteArray out;
    // runFwreg() starts fwreg in another process; TempMachine passes its root in
    // FIXWRIGHT_SYSROOT, so the Registry calls here read what fwreg wrote.
    QCOMPARE(runFwreg({"add", "HKCU\\Software\\Tool", "/v", "Name", "/d", "some text", "/f"}), 0);
    QCOMPARE(runFwreg({"add", "HKCU\\Software\\Tool", "/ve", "/d", "dflt", "/f"}), 0);
    // Without /f, adding a new key needs no confirmation; only overwriting an existing value asks.
    QCOMPARE(runFwreg({"add", "HKCU\\Software\\Tool\\Sub"}), 0);
    // Query takes any case for the root and path: the header repeats the path as typed after
    // expanding HKCU, while the subkey line keeps its stored case "Sub".
    QCOMPARE(runFwreg({"query", "hkcu\\software\\tool"}, &out), 0);
    // Values come first, four-space indented, in the order they were added (Name before the
    // default value), then a blank line and each subkey's full name.
    QCOMPARE(out, QByteArray("\nHKEY_CURRENT_USER\\software\\tool\n"
                             "    Name    REG_SZ    some text\n"
                             "    (Default)    REG_SZ    dflt\n"
                             "\nHKEY_CURRENT_USER\\software\\tool\\Sub\n\n"));
    // The value name is matched without regard to case: "name" finds Name.
    QCOMPARE(runFwreg({"query", "HKCU\\Software\\Tool", "/v", "name"}, &out), 0);
    QVERIFY(out.contains("Name    REG_SZ    some text"));

    // An existing value is overwritten only when confirmed (or with /f).
    QCOMPARE(runFwreg({"add", "HKCU\\Software\\Tool", "/v", "Name", "/d", "other"}, &out, "n\n"), 1);
    QCOMPARE(Registry::value(QStringLiteral("HKCU\\Software\\Tool"), QStringLiteral("Name")).toString(), QStringLiteral("some text"));
    QCOMPARE(runFwreg({"add", "HKCU\\Software\\Tool", "/v", "Name", "/d", "other"}, &out, "yes\n"), 0);
    QCOMPARE(Registry::value(QStringLiteral("HKCU\\Software\\Tool"), QStringLiteral("Name")).toString(), QStringLiteral("other"));

    QCOMPARE(runFwreg({"delete", "HKCU\\Software\\Tool", "/v", "Name", "/f"}), 0);
    // Deleting the same value a second time fails with reg's not-found message.
    QCOMPARE(runFwreg({"delete", "HKCU\\Software\\Tool", "/v", "Name", "/f"}, &out), 1);
    QVERIFY(out.contains("ERROR: The system was unable to find"));
    // /va removes all values but leaves the key, which the plain delete at 530 then removes.
    QCOMPARE(runFwreg({"delete", "HKCU\\Software\\Tool", "/va", "/f"}), 0);
    QVERIFY(Registry::valueNames(QStringLiteral("HKCU\\Software\\Tool")).isEmpty());
    QCOMPARE(runFwreg({"delete", "HKCU\\Software\\Tool", "/f"}), 0);
    QVERIFY(!Registry::keyExists(QStringLiteral("HKCU\\Software\\Tool")));
}

void TestFwreg::types_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QByteArray>("shown");
    // The shown column is a substring of query output: numbers are printed in lower-case hex
    // whatever form they were given in, binary in upper-case hex.
    QTest::newRow("dword hex") << "REG_DWORD" << "0x2a" << QVariant(uint(42)) << QByteArray("REG_DWORD    0x2a");
    // Type names are case-insensitive and a DWORD may be given in decimal; 4294967295 is the
    // largest 32-bit value and is shown as 0xffffffff.
    QTest::newRow("dword decimal") << "reg_dword" << "4294967295" << QVariant(uint(0xffffffff)) << QByteArray("0xffffffff");
    QTest::newRow("qword") << "REG_QWORD" << "0x100000000" << QVariant(qulonglong(1) << 32) << QByteArray("REG_QWORD    0x100000000");
    QTest::newRow("expand") << "REG_EXPAND_SZ" << "%SystemRoot%\\x" << QVariant(QStringLiteral("%SystemRoot%\\x"))
                            << QByteArray("REG_EXPAND_SZ    %SystemRoot%\\x");
    // The data holds a backslash followed by 0 as text; fwreg splits on it into two strings and
    // prints the same separator back.
    QTest::newRow("multi") << "REG_MULTI_SZ" << "a\\0b" << QVariant(QStringList{"a", "b"}) << QByteArray("REG_MULTI_SZ    a\\0b");
    QTest::newRow("binary") << "REG_BINARY" << "00ff10" << QVariant(QByteArray::fromHex("00ff10")) << QByteArray("REG_BINARY    00FF10");
}

void TestFwreg::types()
{
    QFETCH(QString, type);
    QFETCH(QString, data);
    QFETCH(QVariant, stored);
    QFETCH(QByteArray, shown);
    TempMachine m;
    // /reg:64 on both the add and the query keeps them in the view that Registry::View64 reads.
    QCOMPARE(runFwreg({"add", "HKLM\\SOFTWARE\\T", "/v", "v", "/t", type, "/d", data, "/f", "/reg:64"}), 0);
    QCOMPARE(Registry::value(QStringLiteral("HKLM\\SOFTWARE\\T"), QStringLiteral("v"), Registry::View64), stored);
    QByteArray out;
    QCOMPARE(runFwreg({"query", "HKLM\\SOFTWARE\\T", "/reg:64"}, &out), 0);
    QVERIFY2(out.contains(shown), out.constData());
}

void TestFwreg::views()
{
    TempMachine m;   // 64-bit Windows, 32-bit process
    // Without a switch every command takes the 64-bit view, as reg.exe on 64-bit Windows does.
    QCOMPARE(runFwreg({"add", "HKLM\\SOFTWARE\\Fw", "/v", "v", "/d", "64", "/f"}), 0);
    // /reg:32 writes go under Wow6432Node, so the 64-bit key holds only v ("64") and w.
    QCOMPARE(runFwreg({"add", "HKLM\\SOFTWARE\\Fw", "/v", "v", "/d", "32", "/f", "/reg:32"}), 0);
    QCOMPARE(runFwreg({"add", "HKLM\\SOFTWARE\\Fw", "/v", "w", "/d", "x", "/f", "/reg:64"}), 0);
    QCOMPARE(Registry::value(QStringLiteral("HKLM\\SOFTWARE\\Wow6432Node\\Fw"), QStringLiteral("v"), Registry::View64).toString(),
             QStringLiteral("32"));
    QCOMPARE(Registry::value(QStringLiteral("HKLM\\SOFTWARE\\Fw"), QStringLiteral("v"), Registry::View64).toString(),
             QStringLiteral("64"));
    // The 32-bit v lives in a different key, so the 64-bit key lists just v and w.
    QCOMPARE(Registry::valueNames(QStringLiteral("HKLM\\SOFTWARE\\Fw"), Registry::View64), QStringList({"v", "w"}));
    QByteArray out;
    QCOMPARE(runFwreg({"query", "HKLM\\SOFTWARE\\Fw", "/reg:32"}, &out), 0);
    QVERIFY(out.contains("REG_SZ    32"));
    QCOMPARE(runFwreg({"query", "HKLM\\SOFTWARE\\Fw"}, &out), 0);
    QVERIFY(out.contains("REG_SZ    64"));
    QCOMPARE(runFwreg({"delete", "HKLM\\SOFTWARE\\Fw", "/v", "w", "/f"}), 0);
    // Delete without a switch also takes the 64-bit view, so w is gone from there.
    QVERIFY(!Registry::rawValue(QStringLiteral("HKLM\\SOFTWARE\\Fw"), QStringLiteral("w"), nullptr, Registry::View64));
}

void TestFwreg::importExport()
{
    TempMachine m;
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.reg"));
    QFile f(in);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // CRLF lines with a blank line after the header are accepted; importExport reads the value
    // back as a DWORD of 1.
    f.write("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Imp]\r\n\"a\"=dword:00000001\r\n");
    f.close();
    QCOMPARE(runFwreg({"import", in}), 0);
    QCOMPARE(Registry::value(QStringLiteral("HKCU\\Software\\Imp"), QStringLiteral("a")), QVariant(uint(1)));

    const QString out16 = dir.filePath(QStringLiteral("out16.reg"));
    const QString out8 = dir.filePath(QStringLiteral("out8.reg"));
    // Default export is UTF-16LE with a FF FE byte order mark; /utf8 writes the same text in
    // UTF-8.
    QCOMPARE(runFwreg({"export", "HKCU\\Software\\Imp", out16, "/y"}), 0);
    QCOMPARE(runFwreg({"export", "HKCU\\Software\\Imp", out8, "/y", "/utf8"}), 0);
    QFile a(out16), b(out8);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray wide = a.readAll();
    QVERIFY(wide.startsWith("\xFF\xFE"));
    // Skips the 2-byte mark and decodes (size - 2) / 2 UTF-16 units, so both files must hold
    // identical text.
    QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(wide.constData() + 2), (wide.size() - 2) / 2),
             QString::fromUtf8(b.readAll()));
    // Existing file without /y: asked, refused.
    QCOMPARE(runFwreg({"export", "HKCU\\Software\\Imp", out8}, nullptr, "no\n"), 1);

    QFile bad(dir.filePath(QStringLiteral("bad.reg")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Bad]\n\"x\"=dword:zz\n");
    bad.close();
    QByteArray msg;
    QCOMPARE(runFwreg({"import", bad.fileName()}, &msg), 1);
    QVERIFY2(msg.contains("line 3"), msg.constData());
    QVERIFY(!Registry::keyExists(QStringLiteral("HKCU\\Software\\Bad")));
}

void TestFwreg::view32ListsSharedKeys()
{
    TempMachine m;   // 64-bit Windows
    // Added without a switch, so in the 64-bit view; Policies is shared, so the 32-bit query still
    // sees Fw.
    QCOMPARE(runFwreg({"add", "HKLM\\SOFTWARE\\Policies\\Fw", "/v", "p", "/d", "shared", "/f"}), 0);
    // Written into Wow6432Node directly; because the 32-bit view of Policies is the shared key,
    // Hidden must not appear through it.
    QCOMPARE(runFwreg({"add", "HKLM\\SOFTWARE\\Wow6432Node\\Policies\\Hidden", "/f"}), 0);
    QCOMPARE(runFwreg({"add", "HKLM\\SOFTWARE\\Fw32", "/f", "/reg:32"}), 0);
    QByteArray out;
    QCOMPARE(runFwreg({"query", "HKLM\\SOFTWARE", "/reg:32"}, &out), 0);
    // The 32-bit view lists the shared keys and Fw32 by their plain names; Classes and
    // RegisteredApplications are expected to come from the win7x64 profile.
    for (const char *key : {"Classes", "Fw32", "Policies", "RegisteredApplications"})
        QVERIFY2(out.contains(QByteArray("HKEY_LOCAL_MACHINE\\SOFTWARE\\") + key + '\n'), out.constData());
    // The redirection key itself never shows through the 32-bit view.
    QVERIFY2(!out.contains("Wow6432Node"), out.constData());

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("32.reg"));
    // Export follows the same view: the shared Policies\Fw value and Fw32 appear, and nothing from
    // Hidden or Wow6432Node.
    QCOMPARE(runFwreg({"export", "HKLM\\SOFTWARE", file, "/y", "/utf8", "/reg:32"}), 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY2(text.contains("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Fw]\r\n\"p\"=\"shared\"\r\n"), text.constData());
    QVERIFY2(text.contains("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fw32]"), text.constData());
    QVERIFY2(!text.contains("Hidden") && !text.contains("Wow6432Node"), text.constData());
}

void TestFwreg::namesWithHalfASurrogatePair()
{
    TempMachine m;
    const QString key = QStringLiteral("HKCU\\Software\\Halves");
    // 0xD800 and 0xDBFF are lone high surrogates, so the two names differ only in an unpaired half
    // that UTF-8 cannot encode.
    const QString a = QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y");
    const QString b = QStringLiteral("x") + QChar(0xDBFF) + QStringLiteral("y");
    QCOMPARE(Registry::setValue(key, a, 1), LONG(ERROR_SUCCESS));
    QCOMPARE(Registry::setValue(key, b, 2), LONG(ERROR_SUCCESS));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("halves.reg"));
    // UTF-16 (the default) carries the names; UTF-8 cannot, and says so rather than write others.
    QByteArray out;
    // Exit code 1 with a message pointing to UTF-16, and no file is written at all.
    QCOMPARE(runFwreg({"export", key, dir.filePath(QStringLiteral("halves8.reg")), "/y", "/utf8"}, &out), 1);
    QVERIFY2(out.contains("UTF-16"), out.constData());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("halves8.reg"))));
    QCOMPARE(runFwreg({"export", key, file, "/y"}), 0);
    QCOMPARE(runFwreg({"delete", key, "/f"}), 0);
    // Default UTF-16 export, delete and re-import must give back both names in order with their
    // values 1 and 2.
    QCOMPARE(runFwreg({"import", file}, &out), 0);
    QCOMPARE(Registry::valueNames(key), (QStringList{a, b}));
    QCOMPARE(Registry::value(key, a), QVariant(uint(1)));
    QCOMPARE(Registry::value(key, b), QVariant(uint(2)));
}

void TestFwreg::errors_data()
{
    QTest::addColumn<QStringList>("args");
    // Every row must exit with 1 without creating HKCU\Software\X, so add rows are rejected before
    // the key is made.
    QTest::newRow("no command") << QStringList();
    QTest::newRow("unknown command") << QStringList{"frobnicate"};
    QTest::newRow("unknown root") << QStringList{"query", "HKXX\\Software"};
    QTest::newRow("missing key") << QStringList{"query", "HKCU\\Software\\Missing"};
    QTest::newRow("bad type") << QStringList{"add", "HKCU\\Software\\X", "/v", "a", "/t", "REG_FOO", "/d", "1", "/f"};
    QTest::newRow("bad dword") << QStringList{"add", "HKCU\\Software\\X", "/v", "a", "/t", "REG_DWORD", "/d", "x1", "/f"};
    QTest::newRow("bad binary") << QStringList{"add", "HKCU\\Software\\X", "/v", "a", "/t", "REG_BINARY", "/d", "abc", "/f"};
    // An empty string would end the list: what follows it could never be read back.
    QTest::newRow("multi with an empty string")
        << QStringList{"add", "HKCU\\Software\\X", "/v", "a", "/t", "REG_MULTI_SZ", "/d", "a\\0\\0b", "/f"};
    // An empty /s separator leaves nothing to split the data on.
    QTest::newRow("multi, empty separator")
        << QStringList{"add", "HKCU\\Software\\X", "/v", "a", "/t", "REG_MULTI_SZ", "/s", "", "/d", "ab", "/f"};
    QTest::newRow("v and ve") << QStringList{"query", "HKCU\\Software", "/v", "a", "/ve"};
    QTest::newRow("switch without value") << QStringList{"query", "HKCU\\Software", "/v"};
    QTest::newRow("missing file") << QStringList{"import", "/nonexistent/file.reg"};
    // HKU's top level holds the loaded hives only.
    QTest::newRow("new top-level key under HKU") << QStringList{"add", "HKU\\Anything", "/f"};
}

void TestFwreg::errors()
{
    QFETCH(QStringList, args);
    TempMachine m;
    // Exit code 1 is required; crashes and timeouts from runFwreg() are negative and fail the
    // comparison.
    QCOMPARE(runFwreg(args), 1);
    QVERIFY(!Registry::keyExists(QStringLiteral("HKCU\\Software\\X")));
}

void TestFwreg::querySwitches_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");   // the whole output, or for refusals a part of it
    const QByteArray key = "\nHKEY_CURRENT_USER\\Software\\Q\n";
    const QByteArray sub = "\nHKEY_CURRENT_USER\\Software\\Q\\SysSub\n";
    const QByteArray deep = "\nHKEY_CURRENT_USER\\Software\\Q\\SysSub\\Deep\n";
    const QByteArray name = "    Name    REG_SZ    some SYSTEM text\n";
    const QByteArray num = "    Num    REG_DWORD    0x2a\n";
    const QByteArray multi = "    Multi    REG_MULTI_SZ    a\\0b\n";
    auto end = [](int n) { return QByteArray("End of search: ") + QByteArray::number(n) + " match(es) found.\n"; };

    // A key has its default value, set or not.
    QTest::newRow("/ve, not set") << QStringList{"/ve"} << 0
                                  << key + "    (Default)    REG_SZ    (value not set)\n\n";
    QTest::newRow("/ve /z, not set") << QStringList{"/ve", "/z"} << 0
                                     << key + "    (Default)    REG_SZ (1)    (value not set)\n\n";
    // /f: key names, value names and data; without /s the key and its subkeys' names only.
    QTest::newRow("/f in data") << QStringList{"/f", "system"} << 0 << key + name + end(1);
    QTest::newRow("/f /c miss") << QStringList{"/f", "System", "/c"} << 1 << end(0);
    QTest::newRow("/f /c hit") << QStringList{"/f", "SYSTEM", "/c"} << 0 << key + name + end(1);
    // /k restricts matching to key names, and without /s only the key's direct subkeys, so only
    // SysSub matches.
    QTest::newRow("/f /k") << QStringList{"/f", "sys", "/k"} << 0 << sub + end(1);
    // Data is matched as it is shown: /e needs the whole "0x2a", so the prefix "0x2" at 719 finds
    // nothing.
    QTest::newRow("/f /d /e") << QStringList{"/f", "0x2a", "/d", "/e"} << 0 << key + num + end(1);
    QTest::newRow("/f /d /e, part only") << QStringList{"/f", "0x2", "/d", "/e"} << 1 << end(0);
    // "um" finds the value name Num only when names are searched; with /d at 721 only data is
    // searched, which has no match.
    QTest::newRow("/f /v: value names") << QStringList{"/f", "um", "/v"} << 0 << key + num + end(1);
    QTest::newRow("/f /d: not the names") << QStringList{"/f", "um", "/d"} << 1 << end(0);
    QTest::newRow("/f wildcard") << QStringList{"/f", "so*text", "/e"} << 0 << key + name + end(1);
    QTest::newRow("/f wildcard ?") << QStringList{"/f", "s?me", "/d"} << 0 << key + name + end(1);
    // Only * and ? are wildcards; "(.*)" is taken literally, not as a regular expression.
    QTest::newRow("/f, no pattern syntax") << QStringList{"/f", "(.*)"} << 1 << end(0);
    // Deep is two levels down, so without /s it is not reached.
    QTest::newRow("/f one level") << QStringList{"/f", "deep"} << 1 << end(0);
    // With /s the key name Deep and its value's data "deep" count as two matches, printed under
    // one header.
    QTest::newRow("/f /s") << QStringList{"/f", "deep", "/s"} << 0
                           << deep + "    Name    REG_SZ    deep\n" + end(2);
    QTest::newRow("/f /t") << QStringList{"/f", "a", "/t", "REG_MULTI_SZ"} << 0 << key + multi + end(1);
    // /v with /s searches every key below.
    QTest::newRow("/v /s") << QStringList{"/v", "name", "/s"} << 0
                           << key + name + sub + "    Name    REG_SZ    inner\n" + deep
                                  + "    Name    REG_SZ    deep\n" + end(3);
    QTest::newRow("/v /s, nowhere") << QStringList{"/v", "none", "/s"} << 1 << end(0);
    // /t filters.
    QTest::newRow("/t") << QStringList{"/t", "REG_DWORD"} << 0 << key + num + end(1);
    // A comma list of types, in any case, selects both types: Num and Multi.
    QTest::newRow("/t list /s") << QStringList{"/t", "reg_dword,REG_MULTI_SZ", "/s"} << 0
                                << key + num + multi + end(2);
    QTest::newRow("/t none of that type") << QStringList{"/t", "REG_QWORD", "/s"} << 1 << end(0);
    // A named value of the wrong type is reported as not found.
    QTest::newRow("/v of another type") << QStringList{"/v", "Name", "/t", "REG_DWORD"} << 1
                                        << QByteArray("ERROR: The system was unable to find");
    // A plain /v lookup ends with a blank line instead of the search summary.
    QTest::newRow("/v /t") << QStringList{"/v", "Num", "/t", "REG_DWORD"} << 0 << key + num + "\n";
    // /z and /se change how values are shown.
    QTest::newRow("/z") << QStringList{"/v", "Num", "/z"} << 0 << key + "    Num    REG_DWORD (4)    0x2a\n\n";
    QTest::newRow("/se") << QStringList{"/v", "Multi", "/se", "#"} << 0 << key + "    Multi    REG_MULTI_SZ    a#b\n\n";
    // What query does not take is refused by name.
    QTest::newRow("/k without /f") << QStringList{"/k"} << 1 << QByteArray("/k needs /f");
    QTest::newRow("/d without /f") << QStringList{"/d"} << 1 << QByteArray("/d needs /f");
    QTest::newRow("/e without /f") << QStringList{"/e", "/s"} << 1 << QByteArray("/e needs /f");
    QTest::newRow("/v without a name") << QStringList{"/v"} << 1 << QByteArray("/v needs");
    QTest::newRow("/f with /v name") << QStringList{"/f", "x", "/v", "Name"} << 1 << QByteArray("/v ValueName");
    QTest::newRow("/f with /ve") << QStringList{"/f", "x", "/ve"} << 1 << QByteArray("/ve");
    QTest::newRow("/ve /s") << QStringList{"/ve", "/s"} << 1 << QByteArray("/ve does not combine with /s");
    // A /se separator must be a single character; "ab" is refused.
    QTest::newRow("/se of two") << QStringList{"/se", "ab"} << 1 << QByteArray("/se");
    // One unknown name in the /t list rejects the whole list and is named in the error.
    QTest::newRow("/t unknown") << QStringList{"/t", "REG_DWORD,REG_FOO"} << 1 << QByteArray("REG_FOO");
    QTest::newRow("/va") << QStringList{"/va"} << 1 << QByteArray("/va");
    QTest::newRow("/y") << QStringList{"/y"} << 1 << QByteArray("/y");
}

void TestFwreg::querySwitches()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    // The first row seeds HKCU\Software\Q with three values and two nested keys named Name; later
    // rows only read, so they share the machine.
    if (!m_queryMachine) {
        m_queryMachine.reset(new TempMachine);
        QVERIFY(m_queryMachine->ok);
        const QString q = QStringLiteral("HKCU\\Software\\Q");
        QCOMPARE(Registry::setValue(q, QStringLiteral("Name"), QStringLiteral("some SYSTEM text")), LONG(ERROR_SUCCESS));
        QCOMPARE(Registry::setValue(q, QStringLiteral("Num"), 42u), LONG(ERROR_SUCCESS));
        QCOMPARE(Registry::setValue(q, QStringLiteral("Multi"), QStringList{"a", "b"}), LONG(ERROR_SUCCESS));
        QCOMPARE(Registry::setValue(q + QStringLiteral("\\SysSub"), QStringLiteral("Name"), QStringLiteral("inner")),
                 LONG(ERROR_SUCCESS));
        QCOMPARE(Registry::setValue(q + QStringLiteral("\\SysSub\\Deep"), QStringLiteral("Name"), QStringLiteral("deep")),
                 LONG(ERROR_SUCCESS));
        // Closes the in-process store before fwreg reads the machine, as TempMachine's destructor
        // does at the end of other tests.
        Registry::closeStore();
    }
    QByteArray out;
    QCOMPARE(runFwreg(QStringList{"query", "HKCU\\Software\\Q"} + args, &out), exitCode);
    // Successful runs and empty searches must match exactly; refusals only need to contain the
    // expected text, since their wording around it is not fixed here.
    if (exitCode == 0 || out.startsWith("End of search"))
        QCOMPARE(out, output);
    else
        QVERIFY2(out.contains(output), out.constData());
}

QTEST_GUILESS_MAIN(TestFwreg)
#include "tst_fwreg.moc"
