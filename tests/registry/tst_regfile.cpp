// .reg import and export: round trips of every value type, both encodings, the text forms
// regedit writes, deletions, and garbage that must change nothing.

#include "regfixture.h"

#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/registry_p.h"
#include "platform/security.h"

#include <QCryptographicHash>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

// Tests for .reg import and export, each run against a fresh TempMachine. Most round trips write
// values through Registry, export them with RegFile, delete the tree, import the text back and
// compare the bytes. Other cases feed text in the shapes regedit writes, ANSI or UTF-8 without a
// byte order mark, deletions, and malformed or refused input. A failed import must leave the store
// as it was, down to an SHA-1 of its file on disk. Pipes, /dev/zero, regint's pass hook and
// lowered regint limits drive the chunked reading, the spool and the size limits, and some cases
// run the fwreg binary from FW_BIN_DIR as a child process. The metatype declaration lets
// Registry::Value serve as a QTest data column.
Q_DECLARE_METATYPE(platform::Registry::Value)

namespace {

// Parent key for the round-trip rows and the name checks: each row writes below it, exports it,
// then deletes the whole tree, so only the import can bring the values back.
const char kKey[] = "HKEY_CURRENT_USER\\Software\\RoundTrip";

// Encodes text as little-endian UTF-16 after the FF FE mark, one QChar at a time, so a lone
// surrogate passes through as its own code unit; for example "A" becomes FF FE 41 00.
QByteArray toUtf16WithBom(const QString &text)
{
    QByteArray out("\xFF\xFE", 2);
    for (QChar c : text) {
        // Low byte first, then high: U+00E9 gives E9 then 00, U+4E2D gives 2D then 4E.
        out.append(char(c.unicode() & 0xff));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// Builds a value from any type number and exact bytes, so a row can hold data the typed setters
// would not produce, such as a string without its null or a type Windows does not define.
Registry::Value raw(DWORD type, const QByteArray &data)
{
    Registry::Value v;
    v.type = type;
    v.data = data;
    return v;
}

} // namespace

// QtTest runs these slots in the order declared here and pairs each _data slot with the test of
// the same name, wherever that test stands in the list.
class TestRegFile : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void regeditText();
    void regedit4AnsiStrings();
    void utf16Input();
    void textWithoutByteOrderMark_data();
    void textWithoutByteOrderMark();
    void classesRootExportsMergedView();
    void deletions();
    void garbageChangesNothing_data();
    void garbageChangesNothing();
    void refusedWriteChangesNothing();
    void largeFileFailingAtTheEndChangesNothing_data();
    void endlessRefusedInputEnds_data();
    void endlessRefusedInputEnds();
    void fileTornDuringImportChangesNothing();
    void importFollowsExportPathRule();
    void largeFileFailingAtTheEndChangesNothing();
    void largeFileEncodingIsDecidedWhole();
    void importFromPipe();
    void exportLayout();
    void namesExportWholeOrNotAtAll_data();
    void namesExportWholeOrNotAtAll();
    void exportIn32BitView();
    void largeValuesRoundTrip_data();
    void largeValuesRoundTrip();
    void endlessValidInputIsRefused_data();
    void endlessValidInputIsRefused();
    void exportStaysWithinWhatImportReads();
    void valueLimitIsOneForWritesAndImports();
};

// Every value is paired with both encodings, giving twice as many rows as values, each tagged with
// the value's name and the encoding.
void TestRegFile::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Registry::Value>("value");
    QTest::addColumn<QString>("encoding");

    // Several rows hold data that is not what its type promises: NoTerminator lacks the trailing
    // null, LoneSurrogate holds half a pair, ShortDword has two bytes for a four-byte type, and
    // Type 0x20 is no known type. The empty name is the key's default value. All of these must
    // come back as the same raw bytes.
    const QList<QPair<const char *, Registry::Value>> values = {
        {"Plain", raw(REG_SZ, Registry::encodeString(QStringLiteral("hello world")))},
        {"Quotes and backslashes", raw(REG_SZ, Registry::encodeString(QStringLiteral("\"C:\\Program Files\\x.exe\" \"%1\"")))},
        {"Unicode \u00e9\u4e2d", raw(REG_SZ, Registry::encodeString(QStringLiteral("caf\u00e9 \u4e2d\u6587")))},
        {"", raw(REG_SZ, Registry::encodeString(QStringLiteral("the default value")))},
        {"EmptyString", raw(REG_SZ, Registry::encodeString(QString()))},
        {"Newline", raw(REG_SZ, Registry::encodeString(QStringLiteral("two\r\nlines")))},
        {"NoTerminator", raw(REG_SZ, QByteArray("a\0b\0", 4))},
        {"LoneSurrogate", raw(REG_SZ, QByteArray("\x00\xD8" "a\0\0\0", 6))},
        {"Expand", raw(REG_EXPAND_SZ, Registry::encodeString(QStringLiteral("%SystemRoot%\\system32\\NOTEPAD.EXE %1")))},
        {"Multi", raw(REG_MULTI_SZ, Registry::encodeMultiString({"one", "two", "three"}))},
        {"EmptyMulti", raw(REG_MULTI_SZ, Registry::encodeMultiString({}))},
        {"Binary", raw(REG_BINARY, QByteArray::fromHex("00ff10203040506070809aabbccddeeff00112233445566778899aabbccddeeff0011223344"))},
        {"EmptyBinary", raw(REG_BINARY, QByteArray())},
        {"Dword", raw(REG_DWORD, Registry::encodeDword(0xdeadbeef))},
        {"ShortDword", raw(REG_DWORD, QByteArray("\x01\x02", 2))},
        {"Qword", raw(REG_QWORD, Registry::encodeQword(0x0123456789abcdefull))},
        {"None", raw(REG_NONE, QByteArray("\x01", 1))},
        {"Type 0x20", raw(0x20, QByteArray("xyz"))},
    };
    // The encodings form the outer loop, so all utf16 rows come before all utf8 rows.
    for (const char *enc : {"utf16", "utf8"}) {
        for (const auto &v : values)
            QTest::addRow("%s %s", v.first, enc) << QString::fromUtf8(v.first) << v.second << QString::fromLatin1(enc);
    }
}

// Writes one value under a subkey, exports the parent, deletes the tree and imports the file
// again. It then requires the same type, the same bytes and no other value name.
void TestRegFile::roundTrip()
{
    QFETCH(QString, name);
    QFETCH(Registry::Value, value);
    QFETCH(QString, encoding);
    TempMachine m;
    const QString key = QLatin1String(kKey);
    QCOMPARE(Registry::setRawValue(key + QStringLiteral("\\Sub"), name, value), LONG(ERROR_SUCCESS));
    // Gives the parent key a value of its own as well, so the file carries values at two levels of
    // the tree.
    Registry::setValue(key, QStringLiteral("marker"), 1);

    // Only the UTF-16 export begins with the FF FE mark; the check below requires that the UTF-8
    // one has none.
    const QByteArray file = RegFile::exportKey(key, encoding == QLatin1String("utf8") ? RegFile::Utf8 : RegFile::Utf16);
    QVERIFY(!file.isEmpty());
    QCOMPARE(file.startsWith("\xFF\xFE"), encoding == QLatin1String("utf16"));
    // validate runs before anything is deleted, so a file it would reject fails here and not later
    // at the import.
    QVERIFY(RegFile::validate(file).ok);
    // The whole tree is deleted, not just the value, so the import must recreate both keys before
    // it can write the value.
    QCOMPARE(Registry::deleteTree(key), LONG(ERROR_SUCCESS));

    const RegFile::Result r = RegFile::importData(file);
    QVERIFY2(r.ok, qPrintable(r.error));
    Registry::Value back;
    QVERIFY(Registry::rawValue(key + QStringLiteral("\\Sub"), name, &back));
    QCOMPARE(back.type, value.type);
    // Comparing the hex forms makes a failure print the bytes in readable form.
    QCOMPARE(back.data.toHex(), value.data.toHex());
    // Exactly one name: the import must neither add a value nor split or alter the name, even the
    // empty default name.
    QCOMPARE(Registry::valueNames(key + QStringLiteral("\\Sub")), QStringList{name});
}

// Imports text in the shape regedit writes, then checks each value's type and decoded content.
void TestRegFile::regeditText()
{
    TempMachine m;
    // The forms regedit writes, with continuation lines, comments, CRLF and spacing.
    const QString text = QStringLiteral(
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; a comment\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\txtfile\\shell\\open\\command]\r\n"
        "@=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,00,25,\\\r\n"
        "  00,5c,00,78,00,00,00\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Reg]\r\n"
        "\"Num\" = dword:0000002A\r\n"
        "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
        "\"Big\"=hex(b):01,00,00,00,00,00,00,00\r\n"
        "\"Bin\"=hex:de,ad,\\\r\n"
        "    be,ef\r\n"
        "\"Esc\"=\"a\\\"b\\\\c\"\r\n");
    // Two key sections and six value lines give counts of 2 and 6. Spaces around the equals sign
    // on Num and backslash-newline continuations with indented next lines must all be accepted.
    const RegFile::Result r = RegFile::importText(text);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.keys, 2);
    QCOMPARE(r.values, 6);
    Registry::Value v;
    // The file names HKEY_LOCAL_MACHINE\SOFTWARE\Classes, yet the value is read through HKCR, so
    // the write must land where the merged classes view finds it.
    QVERIFY(Registry::rawValue(QStringLiteral("HKCR\\txtfile\\shell\\open\\command"), QString(), &v));
    QCOMPARE(v.type, REG_EXPAND_SZ);
    // The continued hex(2) line is joined before decoding: the bytes on the second line supply the
    // end of the string.
    QCOMPARE(Registry::decodeString(v.data), QStringLiteral("%SystemRoot%\\x"));
    const QString key = QStringLiteral("HKCU\\Software\\Reg");
    // The digits after dword: are hex, so 0000002A reads back as the unsigned 42.
    QCOMPARE(Registry::value(key, QStringLiteral("Num")), QVariant(uint(42)));
    QCOMPARE(Registry::value(key, QStringLiteral("List")), QVariant(QStringList{"a", "b"}));
    // hex(b) is the qword type: eight little-endian bytes with only the lowest set give 1.
    QCOMPARE(Registry::value(key, QStringLiteral("Big")), QVariant(qulonglong(1)));
    QCOMPARE(Registry::value(key, QStringLiteral("Bin")).toByteArray(), QByteArray::fromHex("deadbeef"));
    // Inside quotes, a backslash escapes a quote or another backslash, so each escaped pair
    // becomes one character of the stored text.
    QCOMPARE(Registry::value(key, QStringLiteral("Esc")).toString(), QStringLiteral("a\"b\\c"));
}

// Under the REGEDIT4 header, hex(2) and hex(7) data is one byte per character in the ANSI code
// page. The import must widen each byte to UTF-16, while plain hex: data stays as bytes.
void TestRegFile::regedit4AnsiStrings()
{
    TempMachine m;
    // The older format's hex string data is in the ANSI code page, one byte per character.
    const RegFile::Result r = RegFile::importData(
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Old]\r\n"
        "\"Path\"=hex(2):25,41,50,50,44,41,54,41,25,5c,e9,00\r\n"
        "\"List\"=hex(7):61,00,62,63,00,00\r\n"
        "\"Bin\"=hex:61,00\r\n"
        "\"Text\"=\"plain\"\r\n");
    QVERIFY2(r.ok, qPrintable(r.error));
    const QString key = QStringLiteral("HKCU\\Software\\Old");
    Registry::Value v;
    QVERIFY(Registry::rawValue(key, QStringLiteral("Path"), &v));
    QCOMPARE(v.type, REG_EXPAND_SZ);
    // The expected bytes are the widened text in UTF-16 with its null, so the E9 byte must arrive
    // as U+00E9 and not as two separate bytes.
    QCOMPARE(v.data, Registry::encodeString(QStringLiteral("%APPDATA%\\\u00e9")));
    // The nulls in the one-byte hex(7) data separate the strings, which gives exactly the two
    // strings of the expected list.
    QCOMPARE(Registry::value(key, QStringLiteral("List")), QVariant(QStringList{"a", "bc"}));
    // hex: is binary in both formats, so the null byte stays as data and nothing is widened.
    QCOMPARE(Registry::value(key, QStringLiteral("Bin")).toByteArray(), QByteArray("a\0", 2));
    QCOMPARE(Registry::value(key, QStringLiteral("Text")).toString(), QStringLiteral("plain"));
}

// Writes the file to disk as UTF-16 with its mark and imports it by path. It then imports the same
// text as UTF-8 with its own mark, from memory.
void TestRegFile::utf16Input()
{
    TempMachine m;
    const QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                        "[HKEY_CURRENT_USER\\Software\\Wide]\r\n\"Name\"=\"\u00fcml\u00e4ut\"\r\n");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.reg"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(toUtf16WithBom(text));
    f.close();
    const RegFile::Result r = RegFile::importFile(path);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(Registry::value(QStringLiteral("HKCU\\Software\\Wide"), QStringLiteral("Name")).toString(),
             QStringLiteral("\u00fcml\u00e4ut"));
    // UTF-8 with a byte order mark too.
    QVERIFY(RegFile::importData("\xEF\xBB\xBF" + text.toUtf8().replace("Wide", "Utf8")).ok);
    // Only the second import, with the UTF-8 mark, could have created Utf8; the first one created
    // Wide.
    QVERIFY(Registry::keyExists(QStringLiteral("HKCU\\Software\\Utf8")));
}

// Rows of files without a mark: bytes that are not valid UTF-8 are read as Windows-1252, and text
// that is valid UTF-8 is read as UTF-8.
void TestRegFile::textWithoutByteOrderMark_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("text");   // the value "n" of HKCU\Software\Ansi
    // The first row checks the Windows-1252 mapping beyond Latin-1: 0x80, 0x93 and 0x94 become the
    // euro sign and the curly quotes, while 0x81, which is unassigned there, passes through as
    // U+0081.
    const QByteArray v5 = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Ansi]\r\n";
    const QByteArray v4 = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Ansi]\r\n";
    // Without a byte order mark a file is ANSI (Windows-1252) as regedit reads it ...
    QTest::newRow("5.00, ANSI") << v5 + "\"n\"=\"caf\xE9 \x80 \x93q\x94 \x81\"\r\n"
                                << QStringLiteral("caf\u00e9 \u20ac \u201cq\u201d \u0081");
    QTest::newRow("REGEDIT4, ANSI") << v4 + "\"n\"=\"Gr\xFC\xDF\x65\"\r\n" << QStringLiteral("Gr\u00fc\u00dfe");
    // Here the only byte that is not UTF-8 is in a key name and the value is ASCII, so the
    // subkey's name is what shows which encoding was chosen.
    QTest::newRow("ANSI key name") << QByteArray("REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Ansi\\Caf\xE9]\r\n"
                                                 "[HKEY_CURRENT_USER\\Software\\Ansi]\r\n\"n\"=\"x\"\r\n")
                                   << QStringLiteral("x");
    // ... except text that is valid UTF-8, which files written on Linux are.
    QTest::newRow("5.00, UTF-8") << v5 + "\"n\"=\"caf\xC3\xA9\"\r\n" << QStringLiteral("caf\u00e9");
    // The three bytes would be three separate characters in Windows-1252, but because they form
    // valid UTF-8 they must give one character.
    QTest::newRow("REGEDIT4, UTF-8") << v4 + "\"n\"=\"\xE2\x82\xAC\"\r\n" << QStringLiteral("\u20ac");
    // Pure ASCII reads the same under either choice.
    QTest::newRow("ASCII") << v5 + "\"n\"=\"plain\"\r\n" << QStringLiteral("plain");
}

void TestRegFile::textWithoutByteOrderMark()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, text);
    TempMachine m;
    const RegFile::Result r = RegFile::importData(file);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(Registry::value(QStringLiteral("HKCU\\Software\\Ansi"), QStringLiteral("n")).toString(), text);
    // Only the ANSI key name row checks the subkey's name, because that is where its one non-ASCII
    // byte is.
    if (QTest::currentDataTag() == QLatin1String("ANSI key name"))
        QCOMPARE(Registry::subKeys(QStringLiteral("HKCU\\Software\\Ansi")), QStringList{QStringLiteral("Caf\u00e9")});
}

// An export of HKCR must merge the machine and user class trees. Where both halves set the default
// value, only the user's is written; the machine-only value m is kept; subkeys from both halves
// appear in name order.
void TestRegFile::classesRootExportsMergedView()
{
    TempMachine m;
    // The same class in both halves: values of both (the user's first), subkeys of both.
    Registry::setValue(QStringLiteral("HKLM\\SOFTWARE\\Classes\\fwfile"), QString(), QStringLiteral("machine"));
    Registry::setValue(QStringLiteral("HKLM\\SOFTWARE\\Classes\\fwfile"), QStringLiteral("m"), 1);
    Registry::setValue(QStringLiteral("HKLM\\SOFTWARE\\Classes\\fwfile\\shell\\open"), QString(), QStringLiteral("Open"));
    Registry::setValue(QStringLiteral("HKCU\\Software\\Classes\\fwfile"), QString(), QStringLiteral("user"));
    Registry::setValue(QStringLiteral("HKCU\\Software\\Classes\\fwfile\\DefaultIcon"), QString(), QStringLiteral("i.ico"));
    // exportText returns the text before any encoding, so it can be compared with the UTF-8 file
    // the command writes.
    const QString text = RegFile::exportText(QStringLiteral("HKCR\\fwfile"));
    // The key shell has no values, yet it still gets its own empty section before its child open.
    QCOMPARE(text, QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                  "[HKEY_CLASSES_ROOT\\fwfile]\r\n@=\"user\"\r\n\"m\"=dword:00000001\r\n\r\n"
                                  "[HKEY_CLASSES_ROOT\\fwfile\\DefaultIcon]\r\n@=\"i.ico\"\r\n\r\n"
                                  "[HKEY_CLASSES_ROOT\\fwfile\\shell]\r\n\r\n"
                                  "[HKEY_CLASSES_ROOT\\fwfile\\shell\\open]\r\n@=\"Open\"\r\n\r\n"));
    // The reg command writes the same.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("hkcr.reg"));
    // The exit code must be 0 before the file is read back.
    QCOMPARE(runFwreg({"export", "HKCR\\fwfile", file, "/y", "/utf8"}), 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The command's file, decoded as UTF-8, must match the library's text character for character.
    QCOMPARE(QString::fromUtf8(f.readAll()), text);
}

// The first import builds a tree. The second deletes a subtree with [-key], deletes values with
// =-, and also names a key and a value that never existed; the checks below require that import to
// succeed.
void TestRegFile::deletions()
{
    TempMachine m;
    QVERIFY(RegFile::importText(QStringLiteral("Windows Registry Editor Version 5.00\n"
                                               "[HKEY_CURRENT_USER\\Software\\Del\\Sub\\Deeper]\n\"x\"=\"1\"\n"
                                               "[HKEY_CURRENT_USER\\Software\\Del]\n\"keep\"=\"1\"\n\"drop\"=\"1\"\n@=\"d\"\n"))
                .ok);
    const RegFile::Result r = RegFile::importText(QStringLiteral("Windows Registry Editor Version 5.00\n"
                                                                 "[-HKEY_CURRENT_USER\\Software\\Del\\Sub]\n"
                                                                 "[-HKEY_CURRENT_USER\\Software\\NeverWas]\n"
                                                                 "[HKEY_CURRENT_USER\\Software\\Del]\n\"drop\"=-\n@=-\n\"absent\"=-\n"));
    QVERIFY2(r.ok, qPrintable(r.error));
    // Deleting Sub also takes its child Deeper with it.
    QVERIFY(!Registry::keyExists(QStringLiteral("HKCU\\Software\\Del\\Sub")));
    // Only keep remains: drop and the default value, removed through @=-, are gone.
    QCOMPARE(Registry::valueNames(QStringLiteral("HKCU\\Software\\Del")), QStringList{"keep"});
}

// Each row pairs bad input with the line the error must name. Rows that expect 0 fail on the file
// as a whole, through its encoding or its bytes, and name no line.
void TestRegFile::garbageChangesNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    // Three good lines come first, so a bad fourth line also shows that the earlier good lines
    // were not applied.
    const QByteArray head = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\G]\n\"ok\"=\"1\"\n";
    // Without the header, the first line is already the error.
    QTest::newRow("no header") << QByteArray("[HKEY_CURRENT_USER\\Software\\G]\n\"ok\"=\"1\"\n") << 1;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("binary junk") << QByteArray("\x00\x01\x02\xff\xfe\x80", 6) << 0;
    QTest::newRow("unknown root") << head + "[HKEY_NOWHERE\\x]\n" << 4;
    QTest::newRow("unclosed key") << head + "[HKEY_CURRENT_USER\\Software\\G\n" << 4;
    // Nine hex digits do not fit in 32 bits.
    QTest::newRow("bad dword") << head + "\"n\"=dword:123456789\n" << 4;
    QTest::newRow("dword not hex") << head + "\"n\"=dword:xyz\n" << 4;
    QTest::newRow("bad hex") << head + "\"n\"=hex:0g,01\n" << 4;
    // Three digits where each byte takes two.
    QTest::newRow("hex triple") << head + "\"n\"=hex:123\n" << 4;
    QTest::newRow("bad hex type") << head + "\"n\"=hex(zz):00\n" << 4;
    // The value line ends in a continuation backslash, with no line after it.
    QTest::newRow("continuation at end") << head + "\"n\"=hex:00,\\\n" << 4;
    QTest::newRow("unterminated string") << head + "\"n\"=\"abc\n" << 4;
    QTest::newRow("bad escape") << head + "\"n\"=\"a\\qb\"\n" << 4;
    QTest::newRow("text after string") << head + "\"n\"=\"a\" junk\n" << 4;
    QTest::newRow("no equals") << head + "\"n\" \"a\"\n" << 4;
    QTest::newRow("unknown form") << head + "\"n\"=word:1\n" << 4;
    QTest::newRow("stray line") << head + "hello\n" << 4;
    // A value with no key section above it fails on its own line, the second.
    QTest::newRow("value before key") << QByteArray("Windows Registry Editor Version 5.00\n\"n\"=\"1\"\n") << 2;
    // The mark plus three bytes leaves an odd count, so the last UTF-16 code unit is cut short.
    QTest::newRow("odd UTF-16") << QByteArray("\xFF\xFE\x57\x00\x69", 5) << 0;
    // The big-endian mark is refused as an encoding and is not read as text.
    QTest::newRow("big-endian UTF-16") << QByteArray("\xFE\xFF\x00W", 4) << 0;
    // The mark promises UTF-8, so one invalid sequence fails the whole file instead of falling
    // back to ANSI.
    QTest::newRow("UTF-8 mark, not UTF-8") << "\xEF\xBB\xBF" + head + "\"n\"=\"\xC3\x28\"\n" << 0;
    // The explicit length keeps the NUL inside the byte array; a NUL in unmarked text refuses the
    // whole file.
    QTest::newRow("NUL byte in ANSI text") << head + QByteArray("\"n\"=\"a\0b\"\n", 10) << 0;
}

void TestRegFile::garbageChangesNothing()
{
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    TempMachine m;
    const RegFile::Result r = RegFile::importData(file);
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(r.line, line);
    // Errors tied to a line must begin with "line N:", using the row's number.
    if (line > 0)
        QVERIFY2(r.error.startsWith(QStringLiteral("line %1:").arg(line)), qPrintable(r.error));
    // G would exist if the good lines before the error had been applied.
    QVERIFY(!Registry::keyExists(QStringLiteral("HKCU\\Software\\G")));
}

// A first section the store accepts is followed by one it refuses, so the refusal must also keep
// the first section from being written.
void TestRegFile::refusedWriteChangesNothing()
{
    TempMachine m;
    // Creates the key in the 64-bit view and sets a DACL with one allow entry, under which the
    // import's write to that key is denied.
    Registry::createKey(QStringLiteral("HKLM\\SOFTWARE\\Locked"), Registry::View64);
    Dacl readOnly;
    QVERIFY(Dacl::fromString(QStringLiteral("allow:Everyone:0x20019:0x0"), &readOnly));
    QCOMPARE(Security::setKeyDacl(QStringLiteral("HKLM\\SOFTWARE\\Locked"), readOnly, Registry::View64), LONG(ERROR_SUCCESS));
    const RegFile::Result r = RegFile::importText(QStringLiteral("Windows Registry Editor Version 5.00\n"
                                                                 "[HKEY_CURRENT_USER\\Software\\First]\n\"a\"=\"1\"\n"
                                                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Locked]\n\"b\"=\"2\"\n"));
    QVERIFY(!r.ok);
    // The refusal is reported on the value line b, the fifth, and not on the section header above
    // it.
    QCOMPARE(r.line, 5);
    QVERIFY2(r.error.contains(QStringLiteral("access denied")), qPrintable(r.error));
    // First comes before Locked in the file, but it must not exist: the import applies all or
    // nothing.
    QVERIFY(!Registry::keyExists(QStringLiteral("HKCU\\Software\\First")));
}

namespace {

// Many keys of two values each: several of the reader's chunks, so that an import applies
// the start of the file before it reads the end.
QByteArray largeFile(int keys, const QByteArray &header = "Windows Registry Editor Version 5.00\r\n")
{
    // Each key adds a blank line, its header and two values. Count is written in hex, so key 255
    // writes dword:ff and reads back as 255.
    QByteArray out = header;
    for (int i = 0; i < keys; ++i) {
        out += "\r\n[HKEY_CURRENT_USER\\Software\\Large\\Key" + QByteArray::number(i) + "]\r\n\"Name\"=\"value "
            + QByteArray::number(i) + "\"\r\n\"Count\"=dword:" + QByteArray::number(i, 16) + "\r\n";
    }
    return out;
}

// Counts newlines plus one, so for text ending in a newline it gives the number of the line after
// the last, which is where a row's appended bad line falls.
int lineCount(const QByteArray &text)
{
    return text.count('\n') + 1;
}

// Closes the store before hashing its file, so the hash compares what is on disk. An empty array
// stands for a file that cannot be opened.
QByteArray storeDigest(const QString &root)
{
    Registry::closeStore();
    QFile f(root + QStringLiteral("/registry.db"));
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1) : QByteArray();
}

} // namespace

void TestRegFile::largeFileFailingAtTheEndChangesNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("message");
    const QByteArray body = largeFile(6000);   // 370 KB: two chunks, three in UTF-16
    // The bad line follows the body directly, so its number is lineCount(body).
    QTest::newRow("bad line") << body + "\"n\"=dword:xyz\r\n" << lineCount(body) << "dword:";
    // The last value ends in a continuation with nothing after it; the error names the line where
    // that value began.
    QTest::newRow("continued value at the end") << body + "\"n\"=hex:00,\\\r\n01,\\" << lineCount(body) << "continued";
    // The text is valid and only the store refuses it, yet nothing the body would write may
    // remain.
    QTest::newRow("refused key") << body + "[HKEY_LOCAL_MACHINE\\NewTopLevel]\r\n" << lineCount(body) << "access denied";
    // The NUL and encoding rows fail on the file as a whole, so their line is 0.
    QTest::newRow("NUL byte") << body + QByteArray("\"n\"=\"a\0b\"\r\n", 11) << 0 << "NUL";
    QTest::newRow("UTF-8 mark, not UTF-8 at the end") << "\xEF\xBB\xBF" + body + "\"n\"=\"\xC3\x28\"\r\n" << 0 << "UTF-8";
    // The same body in UTF-16 doubles its bytes, so the failing line has the same number but lies
    // further into the file.
    const QString wide = QString::fromUtf8(body) + QStringLiteral("[HKEY_NOWHERE\\x]\r\n");
    QTest::newRow("UTF-16, bad line") << toUtf16WithBom(wide) << lineCount(body) << "unknown root";
    // One extra byte after the UTF-16 text makes the byte count odd.
    QTest::newRow("odd UTF-16") << toUtf16WithBom(wide) + "x" << 0 << "UTF-16";
}

void TestRegFile::largeFileFailingAtTheEndChangesNothing()
{
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QString, message);
    TempMachine m;
    // Key7 is also written by the file. It is set beforehand so the checks can show the failed
    // import left it untouched.
    QCOMPARE(Registry::setValue(QStringLiteral("HKCU\\Software\\Large\\Key7"), QStringLiteral("Name"), QStringLiteral("before")),
             LONG(ERROR_SUCCESS));
    // A digest of the whole store file, taken before the import; an equal digest afterwards means
    // no byte of the store changed.
    const QByteArray before = storeDigest(m.root());
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("large.reg")));
    // The file is written to disk and imported by path, as a user's file would be.
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
    f.close();
    const RegFile::Result r = RegFile::importFile(f.fileName());
    QVERIFY(!r.ok);
    QCOMPARE(r.line, line);
    QVERIFY2(r.error.contains(message), qPrintable(r.error));
    QCOMPARE(Registry::value(QStringLiteral("HKCU\\Software\\Large\\Key7"), QStringLiteral("Name")).toString(), QStringLiteral("before"));
    // Only the file could create Key8.
    QVERIFY(!Registry::keyExists(QStringLiteral("HKCU\\Software\\Large\\Key8")));
    QCOMPARE(storeDigest(m.root()), before);
}

// Input that is refused from its first line (or first chunk) is not read on: from an endless
// pipe the import ends at once, with the refusal, and its spool holds no more than a chunk.
void TestRegFile::endlessRefusedInputEnds_data()
{
    // producer is a shell command whose output is piped into fwreg's import; message is the text
    // that output must contain.
    QTest::addColumn<QString>("producer");
    QTest::addColumn<QString>("message");
    QTest::newRow("garbage lines") << "yes" << "line 1: not a registry file";
    // yes repeats its argument for ever; here it is a word holding a byte that is not UTF-8.
    QTest::newRow("garbage, not UTF-8") << "yes \"$(printf '\\377')\"" << "line 1: not a registry file";
    // A UTF-16 mark followed by endless zero bytes.
    QTest::newRow("UTF-16 NULs") << "printf '\\377\\376'; cat /dev/zero" << "NUL";
    QTest::newRow("NULs after a good start")
        << "printf 'Windows Registry Editor Version 5.00\\n[HKEY_CURRENT_USER\\\\Software\\\\Endless]\\n'; cat /dev/zero"
        << "NUL";
}

void TestRegFile::endlessRefusedInputEnds()
{
    QFETCH(QString, producer);
    QFETCH(QString, message);
    TempMachine m;
    QTemporaryDir spoolDir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // TMPDIR points the import's spool at a fresh directory, which must be empty again when the
    // import ends.
    env.insert(QStringLiteral("TMPDIR"), spoolDir.path());
    p.setProcessEnvironment(env);
    // Merging the channels puts the tool's message in the output read below, whichever stream it
    // is printed on.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The producer's own standard error (a broken pipe once the import ends) is not the import's.
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("{ %1; } 2>/dev/null | \"$0\" import /dev/stdin").arg(producer),
                                        qEnvironmentVariable("FW_BIN_DIR") + QStringLiteral("/fwreg")});
    // The script gets the fwreg path as $0 and pipes the producer, with its own errors dropped,
    // into an import of /dev/stdin.
    QVERIFY(p.waitForStarted(10000));
    // Two minutes at most. A tool that keeps reading endless input never finishes, so it is killed
    // and the check below fails.
    const bool ended = p.waitForFinished(120000);
    if (!ended) {
        p.kill();
        p.waitForFinished(10000);
    }
    QVERIFY2(ended, "the import went on reading refused input");
    const QByteArray out = p.readAll();
    // Exit code 1 is the refusal, and the output must name its reason.
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(out.contains(message.toUtf8()), out.constData());
    // The spool is removed even though the input was never read to its end.
    QVERIFY(QDir(spoolDir.path()).isEmpty());
    QVERIFY(!Registry::keyExists(QStringLiteral("HKCU\\Software\\Endless")));
}

// The file is rewritten in place at the same size while it is applied: the start was read as it
// was, the end as it is now. Neither is imported.
void TestRegFile::fileTornDuringImportChangesNothing()
{
    TempMachine m;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("torn.reg"));
    const QByteArray body = largeFile(6000);   // two chunks
    const QByteArray first = "\"Name\"=\"value 0\"";
    const QByteArray last = "\"Name\"=\"value 5999\"";
    // The values to change lie in the first and last kilobyte, and so in the file's first and last
    // chunks.
    QVERIFY(body.indexOf(first) < 1000 && body.lastIndexOf(last) > body.size() - 1000);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(body) == body.size());
    f.close();
    // The hook lambda captures nothing, so the data it needs reaches it through these statics.
    static QString s_path;
    static QByteArray s_body;
    static QByteArray s_first;
    static QByteArray s_last;
    s_path = path;
    s_body = body;
    s_first = first;
    s_last = last;
    // After the applying pass read its first chunk: both values change, the file keeps its size.
    regint::importPassHook = [](int pass, qint64 bytesRead) {
        // Acts once: in pass 2, just after the first 256 KiB (262144 bytes), or the whole file if
        // it is smaller, has been read.
        if (pass != 2 || bytesRead != qMin<qint64>(256 * 1024, s_body.size()))
            return;
        QByteArray changed = s_body;
        // Each replacement has the same length, so the file keeps its size and only its content
        // reveals the change.
        changed.replace(changed.indexOf(s_first), s_first.size(), QByteArray(s_first).replace("value", "VALUE"));
        changed.replace(changed.lastIndexOf(s_last), s_last.size(), QByteArray(s_last).replace("value", "VALUE"));
        QFile out(s_path);
        // ReadWrite opens without truncating, so the new bytes overwrite the old ones in place.
        if (out.open(QIODevice::ReadWrite))
            out.write(changed);
    };
    const RegFile::Result r = RegFile::importFile(path);
    // Cleared straight away, so later imports run without the hook.
    regint::importPassHook = nullptr;
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(QLatin1String("changed while")), qPrintable(r.error));
    // No key of the file remains, neither those from the chunk read before the change nor the
    // rest.
    QVERIFY(!Registry::keyExists(QStringLiteral("HKCU\\Software\\Large")));
}

// A path on the machine is read only on the machine, as an export writes only there: a link on
// the way that leads off it is refused both ways; one that stays on it is followed both ways.
void TestRegFile::importFollowsExportPathRule()
{
    TempMachine m;
    QTemporaryDir host;
    const QByteArray file = "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\Linked]\r\n\"v\"=dword:1\r\n";
    // The same file is written once outside the machine's root and once inside it, under
    // drive_c/real.
    for (const QString &folder : {host.path(), m.root() + QStringLiteral("/drive_c/real")}) {
        QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/x.reg"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
    }
    const QString off = m.root() + QStringLiteral("/drive_c/off");
    const QString on = m.root() + QStringLiteral("/drive_c/on");
    // A directory link inside drive_c that leads out of the machine.
    QVERIFY(QFile::link(host.path(), off));
    // A directory link that stays inside the machine.
    QVERIFY(QFile::link(m.root() + QStringLiteral("/drive_c/real"), on));
    // A file link inside drive_c that points at the copy outside.
    QVERIFY(QFile::link(host.path() + QStringLiteral("/x.reg"), m.root() + QStringLiteral("/drive_c/offfile.reg")));
    // Both paths lead off the machine, one through a directory link and one through a file link,
    // and import and export must each refuse them with the same reason.
    for (const QString &path : {off + QStringLiteral("/x.reg"), m.root() + QStringLiteral("/drive_c/offfile.reg")}) {
        const RegFile::Result r = RegFile::importFile(path);
        QVERIFY2(!r.ok && r.error.contains(QLatin1String("outside the machine")), qPrintable(path + r.error));
        QVERIFY(!Registry::keyExists(QStringLiteral("HKCU\\Software\\Linked")));
        QString error;
        // The export to the same path fails too, so nothing can be written through the link.
        QVERIFY(!RegFile::exportFile(QStringLiteral("HKCU\\Software"), path, RegFile::Utf8, Registry::View64, &error));
        QVERIFY2(error.contains(QLatin1String("outside the machine")), qPrintable(error));
    }
    // The link that stays inside is followed for the import and for the export after it.
    const RegFile::Result r = RegFile::importFile(on + QStringLiteral("/x.reg"));
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(Registry::keyExists(QStringLiteral("HKCU\\Software\\Linked")));
    QVERIFY(RegFile::exportFile(QStringLiteral("HKCU\\Software\\Linked"), on + QStringLiteral("/y.reg")));
}

// Without a byte order mark the file is UTF-8 only when all of it is: one byte at the end that
// is not UTF-8 makes the whole file ANSI, the entries read before it too.
void TestRegFile::largeFileEncodingIsDecidedWhole()
{
    TempMachine m;
    const QByteArray utf8Pair = "\xC3\xA9";   // "é" in UTF-8, "Ã©" in Windows-1252
    // The UTF-8 pair is in the first value, and a lone E9, which is not valid UTF-8, is in the
    // last, after the whole large body.
    const QByteArray file = "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\Enc]\r\n\"first\"=\""
        + utf8Pair + "\"\r\n" + largeFile(6000, QByteArray()) + "[HKEY_CURRENT_USER\\Software\\Enc]\r\n\"last\"=\"\xE9\"\r\n";
    const RegFile::Result r = RegFile::importData(file);
    QVERIFY2(r.ok, qPrintable(r.error));
    // The first value reads as two Windows-1252 characters, because the file as a whole is not
    // UTF-8.
    QCOMPARE(Registry::value(QStringLiteral("HKCU\\Software\\Enc"), QStringLiteral("first")).toString(), QStringLiteral("\u00C3\u00A9"));
    QCOMPARE(Registry::value(QStringLiteral("HKCU\\Software\\Enc"), QStringLiteral("last")).toString(), QStringLiteral("\u00E9"));
    // 6000 Large keys plus the Enc section twice, since a repeated section counts again; two
    // values per key plus first and last give 12002.
    QCOMPARE(r.keys, 6002);
    QCOMPARE(r.values, 12002);
}

// A pipe can be read once only: the import still validates all of it before applying any.
void TestRegFile::importFromPipe()
{
    TempMachine m;
    QTemporaryDir dir;
    // A named pipe: the reader sees its data once, in order, and cannot seek back.
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("pipe.reg")));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    const QByteArray good = largeFile(6000);
    // First the body with a bad last line, then the same body alone.
    for (const QByteArray &content : {good + "\"bad\"=dword:xyz\r\n", good}) {
        // The writer needs its own thread, because opening a FIFO for writing blocks until the
        // import opens it for reading.
        QThread *writer = QThread::create([&fifo, content] {
            QFile out(QString::fromLocal8Bit(fifo));
            if (out.open(QIODevice::WriteOnly))
                out.write(content);
        });
        writer->start();
        const RegFile::Result r = RegFile::importFile(QString::fromLocal8Bit(fifo));
        // If the import stopped reading early, the writer would stay blocked; the 60-second wait
        // turns that into a failure.
        QVERIFY(writer->wait(60000));
        delete writer;
        if (content == good) {
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(Registry::value(QStringLiteral("HKCU\\Software\\Large\\Key5999"), QStringLiteral("Count")), QVariant(uint(5999)));
        } else {
            // The bad line is reported at its number after the whole body, and nothing of the body
            // was applied.
            QCOMPARE(r.line, lineCount(good));
            QVERIFY(!Registry::keyExists(QStringLiteral("HKCU\\Software\\Large")));
        }
    }
    // An endless device of NUL bytes is refused at its first chunk, not read on for ever.
    const RegFile::Result zeros = RegFile::importFile(QStringLiteral("/dev/zero"));
    // /dev/zero never ends, so the import must stop and fail on its NUL bytes.
    QVERIFY(!zeros.ok);
    QVERIFY2(zeros.error.contains(QLatin1String("NUL")), qPrintable(zeros.error));
}

void TestRegFile::exportLayout()
{
    TempMachine m;
    Registry::setValue(QStringLiteral("HKCU\\Software\\Lay"), QStringLiteral("s"), QStringLiteral("text"));
    Registry::setValue(QStringLiteral("HKCU\\Software\\Lay"), QStringLiteral("d"), 0x2a);
    Registry::setValue(QStringLiteral("HKCU\\Software\\Lay\\b"), QString(), QStringLiteral("x"));
    Registry::setValue(QStringLiteral("HKCU\\Software\\Lay\\A"), QStringLiteral("bin"), QByteArray(40, '\x11'));
    // The path is given in lower case. The expected header spells out the root, keeps software as
    // typed, and shows Lay in its stored case.
    const QString text = QString::fromUtf8(RegFile::exportKey(QStringLiteral("hkcu\\software\\lay"), RegFile::Utf8));
    // Values appear in the order they were written and subkeys sorted without regard to case, A
    // before b. Each section ends with a blank line, and the 40 bytes of hex wrap onto an indented
    // continuation line.
    const QString expected = QStringLiteral(
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\software\\Lay]\r\n"
        "\"s\"=\"text\"\r\n"
        "\"d\"=dword:0000002a\r\n\r\n"
        "[HKEY_CURRENT_USER\\software\\Lay\\A]\r\n"
        "\"bin\"=hex:11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,\\\r\n"
        "  11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11\r\n\r\n"
        "[HKEY_CURRENT_USER\\software\\Lay\\b]\r\n"
        "@=\"x\"\r\n\r\n");
    QCOMPARE(text, expected);
    QString error;
    // A key that does not exist exports as an empty array and sets an error.
    QVERIFY(RegFile::exportKey(QStringLiteral("HKCU\\Software\\Nothing"), RegFile::Utf8, Registry::View64, &error).isEmpty());
    QVERIFY(!error.isEmpty());
}

void TestRegFile::namesExportWholeOrNotAtAll_data()
{
    QTest::addColumn<QString>("subKey");
    QTest::addColumn<QString>("valueName");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<bool>("exportable");
    // A line break would end the name's line, so the file would import as something else.
    QTest::newRow("line break in a value name")
        << "Sub" << "a\r\n[-HKEY_CLASSES_ROOT]" << "utf16" << false;
    // Written out raw, the line breaks in this key name would add a section and a value of their
    // own.
    QTest::newRow("line break in a key name")
        << "x]\r\n[HKEY_CURRENT_USER]\r\n\"Injected\"=\"1\"\r\n[HKEY_CURRENT_USER" << "v" << "utf8" << false;
    // Characters that look like syntax but stay within one line export and import back unchanged.
    QTest::newRow("brackets, quotes, at sign") << "x]y[" << "\"q\" \\ @" << "utf8" << true;
    // Windows keeps half a surrogate pair in a name: UTF-16 carries it, UTF-8 has no form for it.
    const QString half = QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y");
    QTest::newRow("half a pair in a value name, UTF-16") << "Sub" << half << "utf16" << true;
    QTest::newRow("half a pair in a key name, UTF-16") << QString(QStringLiteral("k") + QChar(0xDC00)) << "v" << "utf16" << true;
    QTest::newRow("half a pair in a value name, UTF-8") << "Sub" << half << "utf8" << false;
    QTest::newRow("half a pair in a key name, UTF-8") << QString(QChar(0xDBFF)) << "v" << "utf8" << false;
    // A U+FEFF at the start of a name must survive the round trip and not be taken for a byte
    // order mark.
    QTest::newRow("mark at the start of names") << QStringLiteral("\uFEFFk") << QStringLiteral("\uFEFFv") << "utf8" << true;
}

void TestRegFile::namesExportWholeOrNotAtAll()
{
    QFETCH(QString, subKey);
    QFETCH(QString, valueName);
    QFETCH(QString, encoding);
    QFETCH(bool, exportable);
    TempMachine m;
    const QString key = QLatin1String(kKey);
    QCOMPARE(Registry::setValue(key + QLatin1Char('\\') + subKey, valueName, QStringLiteral("data")),
             LONG(ERROR_SUCCESS));
    QString error;
    const QByteArray file = RegFile::exportKey(key, encoding == QLatin1String("utf8") ? RegFile::Utf8 : RegFile::Utf16,
                                               Registry::View64, &error);
    // Exportable means a non-empty file. Otherwise the error must be set, and exportFile must
    // leave no file at the path.
    QCOMPARE(!file.isEmpty(), exportable);
    if (!exportable) {
        QVERIFY(!error.isEmpty());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.reg"));
        QVERIFY(!RegFile::exportFile(key, path, encoding == QLatin1String("utf8") ? RegFile::Utf8 : RegFile::Utf16,
                                     Registry::View64, &error));
        QVERIFY(!QFile::exists(path));
        return;
    }
    QCOMPARE(Registry::deleteTree(key), LONG(ERROR_SUCCESS));
    const RegFile::Result r = RegFile::importData(file);
    QVERIFY2(r.ok, qPrintable(r.error));
    // Exactly the one subkey and the one value name: nothing was injected, and no name was
    // altered.
    QCOMPARE(Registry::subKeys(key), QStringList{subKey});
    QCOMPARE(Registry::valueNames(key + QLatin1Char('\\') + subKey), QStringList{valueName});
}

void TestRegFile::exportIn32BitView()
{
    TempMachine m;   // 64-bit Windows
    QVERIFY(m.ok);
    // These keys are written where the 64-bit view finds them, as the deletes in that view below
    // show, including two directly under Wow6432Node.
    QVERIFY(RegFile::importText(QStringLiteral(
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Fw]\n\"p\"=dword:1\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\RegisteredApplications]\n\"Fw\"=\"Software\\\\Fw\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\fw.exe]\n@=\"fw\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run64]\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Fw32]\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Policies\\Hidden]\n")).ok);
    // The keys that open in the 32-bit view, each once: the shared ones from the plain path.
    QString error;
    // Only key headers are compared. Each key appears once, Fw32 appears without Wow6432Node in
    // its path, and neither Run64 nor Hidden is listed.
    const QByteArray file = RegFile::exportKey(QStringLiteral("HKLM\\SOFTWARE"), RegFile::Utf8, Registry::View32, &error);
    QVERIFY2(!file.isEmpty(), qPrintable(error));
    QStringList sections;
    // Collects the bracketed header lines in the order they appear in the file.
    for (const QByteArray &line : file.split('\n')) {
        if (line.startsWith('['))
            sections << QString::fromUtf8(line.trimmed());
    }
    const QString s = QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE");
    QCOMPARE(sections, (QStringList{s + "]", s + "\\Classes]", s + "\\Clients]", s + "\\Clients\\StartMenuInternet]",
                                    s + "\\Fw32]", s + "\\Microsoft]", s + "\\Microsoft\\Windows]",
                                    s + "\\Microsoft\\Windows\\CurrentVersion]",
                                    s + "\\Microsoft\\Windows\\CurrentVersion\\App Paths]",
                                    s + "\\Microsoft\\Windows\\CurrentVersion\\App Paths\\fw.exe]",
                                    s + "\\Policies]", s + "\\Policies\\Fw]", s + "\\RegisteredApplications]"}));
    // Imported in the same view, it puts them back where they were.
    QCOMPARE(Registry::deleteTree(QStringLiteral("HKLM\\SOFTWARE\\Policies\\Fw"), Registry::View64), LONG(ERROR_SUCCESS));
    // Removed in the 64-bit view, so the import in the 32-bit view has to put them back there.
    QCOMPARE(Registry::deleteValue(QStringLiteral("HKLM\\SOFTWARE\\RegisteredApplications"), QStringLiteral("Fw"),
                                   Registry::View64),
             LONG(ERROR_SUCCESS));
    // Imported in the same 32-bit view the export used.
    const RegFile::Result r = RegFile::importData(file, Registry::View32);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(Registry::value(QStringLiteral("HKLM\\SOFTWARE\\Policies\\Fw"), QStringLiteral("p"), Registry::View64),
             QVariant(uint(1)));
    QCOMPARE(Registry::value(QStringLiteral("HKLM\\SOFTWARE\\RegisteredApplications"), QStringLiteral("Fw"),
                             Registry::View64).toString(),
             QStringLiteral("Software\\Fw"));
    // The shared key went back to its plain path and not under Wow6432Node.
    QVERIFY(!Registry::keyExists(QStringLiteral("HKLM\\SOFTWARE\\Wow6432Node\\Policies\\Fw"), Registry::View64));
}

namespace {

// Runs build/bin/fwreg with the machine of this process: its exit code (-1 when it did not
// end by itself), its output and its peak resident memory in KiB.
int runFwregMeasured(const QStringList &args, QByteArray *output, long *maxRssKiB)
{
    // The temporary file receives both output streams of the child.
    QTemporaryFile out;
    if (!out.open())
        return -1;
    // The first word is the tool's full path, because execv does not search PATH.
    QList<QByteArray> words{QFile::encodeName(qEnvironmentVariable("FW_BIN_DIR") + QStringLiteral("/fwreg"))};
    for (const QString &a : args)
        words << a.toLocal8Bit();
    std::vector<char *> argv;
    // argv holds pointers into words, so words must outlive the execv call.
    for (QByteArray &w : words)
        argv.push_back(w.data());
    // execv needs a null-terminated argument list.
    argv.push_back(nullptr);
    const int fd = out.handle();
    // fork and wait4 are used here so that the kernel's resource usage of this one child gives its
    // peak resident memory.
    const pid_t pid = ::fork();
    // The child points its output and error at the file and runs the tool; _exit(127) runs only if
    // execv fails, without the parent's exit handlers.
    if (pid == 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reaps the child and fills usage; a failed fork or wait returns -1 and leaves the
    // outputs untouched.
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid)
        return -1;
    *maxRssKiB = usage.ru_maxrss;
    // Rewinds to the start, because the child's writes moved the shared file offset to the end.
    out.seek(0);
    *output = out.readAll();
    // A child ended by a signal gives -1, just as one that did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The sanitizers' builds run unoptimised, and their allocator keeps freed memory back for a
// while, so a peak there says nothing about the code.
#if defined(__SANITIZE_ADDRESS__)
#define FW_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FW_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef FW_ADDRESS_SANITIZER
// Used to skip the largest rows and the memory bound in such builds.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

} // namespace

// A backup restores: what the reg command exports it imports again, for values far longer than
// a line may be (a binary value as wrapped hex lines, a text as one quoted line), and the
// import's memory grows with the value, not with its text.
void TestRegFile::largeValuesRoundTrip_data()
{
    QTest::addColumn<DWORD>("type");
    QTest::addColumn<int>("mebibytes");
    QTest::addColumn<bool>("utf8");
    // The row name gives the size; the type decides whether the export uses wrapped hex or a
    // quoted line; utf8 adds /utf8 to the export.
    QTest::newRow("binary, 6 MiB") << DWORD(REG_BINARY) << 6 << false;
    QTest::newRow("binary, 16 MiB") << DWORD(REG_BINARY) << 16 << false;
    QTest::newRow("binary, 64 MiB") << DWORD(REG_BINARY) << 64 << false;
    QTest::newRow("text, 16 MiB") << DWORD(REG_SZ) << 16 << false;
    QTest::newRow("text, 64 MiB, UTF-8") << DWORD(REG_SZ) << 64 << true;
}

void TestRegFile::largeValuesRoundTrip()
{
    QFETCH(DWORD, type);
    QFETCH(int, mebibytes);
    QFETCH(bool, utf8);
    if (kSanitized && mebibytes > 16)
        QSKIP("minutes in a sanitized build: the smaller rows take the same paths");
    TempMachine m;
    // For example, 64 MiB is 67108864 bytes.
    const qint64 size = qint64(mebibytes) * 1024 * 1024;
    Registry::Value value;
    value.type = type;
    if (type == REG_BINARY) {
        value.data.resize(int(size));
        // A byte pattern that varies with position, so a shifted or repeated block would change
        // the bytes compared below.
        for (int i = 0; i < value.data.size(); ++i)
            value.data[i] = char((uint(i) * 7919u) >> 3);
    } else {
        // One quoted line, with quotes, backslashes and letters beyond Latin-1, so that escapes
        // fall on the reader's piece boundaries too; the text ends with its null.
        const QString pattern = QStringLiteral("ab\"c\\\u00e9\u4e2d ");
        QString text;
        text.reserve(int(size / 2));
        // size/2 - 1 characters plus the null make exactly size bytes in UTF-16: 16 MiB gives
        // 8388607 characters, or 16777214 bytes, plus 2 for the null.
        while (text.size() < size / 2 - 1)
            text += pattern;
        // The last copy of the pattern may run over, so the text is cut to the exact count.
        text.truncate(int(size / 2 - 1));
        value.data = Registry::encodeString(text);
    }
    const QString key = QStringLiteral("HKCU\\Software\\Backup");
    QCOMPARE(Registry::setRawValue(key, QStringLiteral("big"), value), LONG(ERROR_SUCCESS));
    QCOMPARE(Registry::setValue(key + QStringLiteral("\\After"), QStringLiteral("marker"), 7), LONG(ERROR_SUCCESS));
    // Closed before fwreg runs against the same store.
    Registry::closeStore();

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("backup.reg"));
    QStringList exportArgs{QStringLiteral("export"), key, file};
    if (utf8)
        exportArgs << QStringLiteral("/utf8");
    QByteArray out;
    long exportKiB = 0;
    // The export runs in a child process, so the peak memory measured is its own.
    QCOMPARE(runFwregMeasured(exportArgs, &out, &exportKiB), 0);
    QCOMPARE(Registry::deleteTree(key), LONG(ERROR_SUCCESS));
    Registry::closeStore();
    long importKiB = 0;
    const int rc = runFwregMeasured({QStringLiteral("import"), file}, &out, &importKiB);
    QVERIFY2(rc == 0, out.constData());

    Registry::Value back;
    QVERIFY(Registry::rawValue(key, QStringLiteral("big"), &back));
    QCOMPARE(back.type, value.type);
    QCOMPARE(back.data.size(), value.data.size());
    // Compared whole rather than with QCOMPARE, which would print megabytes on failure.
    QVERIFY(back.data == value.data);
    // The key written after the large value came through as well.
    QCOMPARE(Registry::value(key + QStringLiteral("\\After"), QStringLiteral("marker")), QVariant(7));
    // The text of the value is 3.2 (hex) or up to 2 (quoted) times its size, twice that in
    // UTF-16; the import holds the value and the store's copies of it, never the text.
    qInfo("%d MiB: file %lld MiB, peak memory of the export %ld MiB, of the import %ld MiB", mebibytes,
          QFileInfo(file).size() >> 20, exportKiB >> 10, importKiB >> 10);
    if (!kSanitized)
        QVERIFY2(importKiB / 1024 < 4 * mebibytes + 160, qPrintable(QString::number(importKiB >> 10)));
}

// An import reads no more than an export can write: from an endless pipe of lines that are all
// right it stops at that limit and refuses, its spool never larger, nothing applied and the
// spool gone. The limit is lowered here so the row ends in a moment.
void TestRegFile::endlessValidInputIsRefused_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("repeated");
    const QByteArray header = "Windows Registry Editor Version 5.00\r\n";
    const QByteArray key = "[HKEY_CURRENT_USER\\Software\\Endless]\r\n";
    // Each row repeats text that keeps the file valid however far it goes: value lines, key
    // headers, hex continuations, or the inside of one quoted string.
    QTest::newRow("a value line") << header + key << QByteArray("\"a\"=\"b\"\n");
    QTest::newRow("a key line") << header << key;
    QTest::newRow("a continued hex value") << header + key + "\"h\"=hex:00,\\\r\n" << QByteArray("  01,02,03,\\\r\n");
    QTest::newRow("one quoted text") << header + key + "\"s\"=\"" << QByteArray("text without an end ");
}

void TestRegFile::endlessValidInputIsRefused()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, repeated);
    TempMachine m;
    QTemporaryDir dir;
    QTemporaryDir spoolDir;
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("pipe.reg")));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(spoolDir.path()));
    // The import limit is 4 MiB for this test, and the old one is put back afterwards.
    const qint64 limit = 4 * 1024 * 1024;
    const qint64 oldLimit = regint::importByteLimit;
    regint::importByteLimit = limit;
    // With SIGPIPE ignored, the writer's write fails with an error when the import closes the
    // pipe, instead of killing the test process.
    void (*oldPipe)(int) = ::signal(SIGPIPE, SIG_IGN);

    // The writer goes on until the import closes the pipe; past 16 times the limit the import
    // is taken to read for ever, and the pipe is ended so that the test ends.
    qint64 written = 0;
    QThread *writer = QThread::create([&] {
        const int fd = ::open(fifo.constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        // Blocks of about 64 KiB made of whole repeats: an 8-byte line gives 8192 copies.
        const QByteArray block = repeated.repeated(64 * 1024 / repeated.size());
        // The head goes out once, in front of the first block only.
        QByteArray pending = head + block;
        // The loop stops at 16 times the limit, 64 MiB here, or as soon as a write fails because
        // the reader is gone.
        for (int at = 0; written < 16 * limit;) {
            const ssize_t n = ::write(fd, pending.constData() + at, size_t(pending.size() - at));
            if (n <= 0)
                break;
            written += n;
            at += int(n);
            // Once the pending buffer is fully written, the writer goes on with plain blocks.
            if (at == pending.size()) {
                pending = block;
                at = 0;
            }
        }
        ::close(fd);
    });
    writer->start();
    static QString s_spoolDir;
    static qint64 s_spoolMax;
    static int s_lastPass;
    s_spoolDir = spoolDir.path();
    s_spoolMax = 0;
    s_lastPass = 0;
    // The spool is open in this process (and may have no name): its size through /proc.
    regint::importPassHook = [](int pass, qint64) {
        s_lastPass = pass;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QByteArray path = QFile::encodeName(fds.filePath(fd));
            char target[4096];
            // readlink does not end the target with a null, so its length n is used.
            const ssize_t n = ::readlink(path.constData(), target, sizeof target);
            struct stat st {};
            // stat through /proc/self/fd follows the link to the open file, so a spool already
            // unlinked from its directory is still measured.
            if (n > 0 && QFile::decodeName(QByteArray(target, int(n))).startsWith(s_spoolDir)
                && ::stat(path.constData(), &st) == 0)
                s_spoolMax = qMax<qint64>(s_spoolMax, st.st_size);
        }
    };
    const RegFile::Result r = RegFile::importFile(QString::fromLocal8Bit(fifo));
    regint::importPassHook = nullptr;
    // The import has closed the pipe by now, so the writer's next write fails and its thread ends.
    const bool writerEnded = writer->wait(120000);
    ::signal(SIGPIPE, oldPipe);
    regint::importByteLimit = oldLimit;
    qputenv("TMPDIR", oldTmp);
    QVERIFY(writerEnded);
    delete writer;

    // Written stayed below 16 times the limit only if the import stopped reading and closed the
    // pipe.
    QVERIFY2(written < 16 * limit, "the import read on past its limit");
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(QStringLiteral("longer than %1 bytes").arg(limit)), qPrintable(r.error));
    // The last pass reached was 1: the refusal came before any applying pass.
    QCOMPARE(s_lastPass, 1);
    // The spool was used, but it never grew past the limit.
    QVERIFY2(s_spoolMax > 0 && s_spoolMax <= limit, qPrintable(QString::number(s_spoolMax)));
    QVERIFY(QDir(spoolDir.path()).isEmpty());
    QVERIFY(!Registry::keyExists(QStringLiteral("HKCU\\Software\\Endless")));
}

// The limit holds both ways: an export that would be longer than an import reads fails whole
// and writes no file; one within it imports again.
void TestRegFile::exportStaysWithinWhatImportReads()
{
    TempMachine m;
    const qint64 oldLimit = regint::importByteLimit;
    const auto restore = qScopeGuard([oldLimit] { regint::importByteLimit = oldLimit; });
    // At about 3.2 hex characters per byte, a 100 KiB binary value's text is about 320K
    // characters, some 640 KiB in UTF-16. That is above 512 KiB, as checked below, so one such
    // value fits under 1 MiB and two do not.
    regint::importByteLimit = 1024 * 1024;
    QTemporaryDir dir;
    const QString key = QStringLiteral("HKCU\\Software\\Limit");
    QCOMPARE(Registry::setRawValue(key, QStringLiteral("v"), raw(REG_BINARY, QByteArray(100 * 1024, '\x5a'))),
             LONG(ERROR_SUCCESS));
    // Exported while the key still holds only the one value.
    const QByteArray within = RegFile::exportKey(key);
    QCOMPARE(Registry::setRawValue(key + QStringLiteral("\\Sub"), QStringLiteral("v"), raw(REG_BINARY, QByteArray(100 * 1024, '\x5a'))),
             LONG(ERROR_SUCCESS));
    QString error;
    const QString path = dir.filePath(QStringLiteral("out.reg"));
    // With the second value in Sub as well, this export would pass the limit.
    const bool exported = RegFile::exportFile(key, path, RegFile::Utf16, Registry::View64, &error);
    QCOMPARE(Registry::deleteTree(key), LONG(ERROR_SUCCESS));
    // The file exported before the second value still imports under the same limit.
    const RegFile::Result r = RegFile::importData(within);

    QVERIFY(!exported);
    QVERIFY2(error.contains(QLatin1String("longer than 1048576 bytes")), qPrintable(error));
    QVERIFY(!QFile::exists(path));
    QVERIFY(within.size() > 512 * 1024);
    QVERIFY2(r.ok, qPrintable(r.error));
    Registry::Value back;
    QVERIFY(Registry::rawValue(key, QStringLiteral("v"), &back));
    QCOMPARE(back.data.size(), 100 * 1024);
}

// One limit for a value, whichever way it comes: a write and an import refuse the same sizes,
// so a value the store holds always has an export that imports again.
void TestRegFile::valueLimitIsOneForWritesAndImports()
{
    TempMachine m;
    const qint64 oldLimit = regint::maxValueBytes;
    const auto restore = qScopeGuard([oldLimit] { regint::maxValueBytes = oldLimit; });
    // A 64 KiB value limit: a value of exactly that size is accepted, and one byte more is
    // refused.
    regint::maxValueBytes = 64 * 1024;
    const QString key = QStringLiteral("HKCU\\Software\\ValueLimit");
    const QByteArray most(64 * 1024, '\x11');
    const QByteArray tooMany(64 * 1024 + 1, '\x11');

    QCOMPARE(Registry::setRawValue(key, QStringLiteral("most"), raw(REG_BINARY, most)), LONG(ERROR_SUCCESS));
    // The library's setter and RegSetValueExW below must both refuse the larger value with
    // ERROR_INVALID_PARAMETER.
    QCOMPARE(Registry::setRawValue(key, QStringLiteral("more"), raw(REG_BINARY, tooMany)), LONG(ERROR_INVALID_PARAMETER));
    HKEY h = nullptr;
    // Opened with set-value access only, which is all the write needs.
    QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\ValueLimit", 0, KEY_SET_VALUE, &h), LONG(ERROR_SUCCESS));
    QCOMPARE(RegSetValueExW(h, L"more", 0, REG_BINARY, reinterpret_cast<const BYTE *>(tooMany.constData()),
                            DWORD(tooMany.size())),
             LONG(ERROR_INVALID_PARAMETER));
    RegCloseKey(h);
    // Neither refused write left a value behind.
    QVERIFY(!Registry::valueNames(key).contains(QStringLiteral("more")));

    // The largest value exports and imports again; one byte more is refused by the import.
    const QByteArray file = RegFile::exportKey(key);
    QVERIFY(!file.isEmpty());
    QCOMPARE(Registry::deleteTree(key), LONG(ERROR_SUCCESS));
    const RegFile::Result back = RegFile::importData(file);
    QVERIFY2(back.ok, qPrintable(back.error));
    Registry::Value v;
    QVERIFY(Registry::rawValue(key, QStringLiteral("most"), &v));
    QCOMPARE(v.data, most);
    // Written by hand, because the store will not hold a value of this size to export.
    QByteArray longer = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\ValueLimit]\r\n"
                        "\"more\"=hex:";
    // Only the first byte has no comma before it, so 65537 bytes are written as 11,11,...,11.
    for (int i = 0; i < tooMany.size(); ++i)
        longer += i ? ",11" : "11";
    longer += "\r\n";
    const RegFile::Result refused = RegFile::importData(longer);
    QVERIFY(!refused.ok);
    // The import must refuse with the same byte count that the write limit uses.
    QVERIFY2(refused.error.contains(QStringLiteral("larger than %1 bytes").arg(64 * 1024)), qPrintable(refused.error));
}

// QTEST_GUILESS_MAIN provides main() with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestRegFile)
#include "tst_regfile.moc"
