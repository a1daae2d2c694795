// Flash local shared objects: the header check, the walk over every AMF0 value kind, the change
// of one number or boolean in place, and that anything else leaves the bytes as they were.

#include "soledit.h"

#include "firefoxtest.h"
#include "tests/support/procstatus.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

using namespace firefoxtest;

namespace {

// Stores n as two big-endian bytes after casting to 16 bits, so values above 65535 wrap; be16(14)
// gives 00 0E.
QByteArray be16(int n)
{
    QByteArray b(2, '\0');
    qToBigEndian<quint16>(quint16(n), b.data());
    return b;
}

// Stores n as four big-endian bytes; be32(7) gives 00 00 00 07.
QByteArray be32(quint32 n)
{
    QByteArray b(4, '\0');
    qToBigEndian<quint32>(n, b.data());
    return b;
}

// An AMF0 name is a 16-bit length followed by the bytes, so name("gain") is 00 04 g a i n and
// name("") is 00 00, the start of every end marker.
QByteArray name(const QByteArray &n)
{
    return be16(n.size()) + n;
}

// Copies the double's bit pattern into an integer with memcpy and writes it high byte first, so
// number(50) begins 40 49 and six zero bytes follow.
QByteArray number(double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, 8);
    QByteArray b(8, '\0');
    qToBigEndian<quint64>(bits, b.data());
    return b;
}

// Top-level values end with one byte; members of objects do not.
QByteArray topBool(const QByteArray &n, bool v) { return name(n) + '\x01' + char(v) + '\0'; }
// Markers used below: 0x00 number, 0x01 boolean, 0x03 object, 0x08 ECMA array with a 32-bit count,
// and an empty name followed by 0x09 to end an object.
QByteArray topNumber(const QByteArray &n, double d) { return name(n) + '\x00' + number(d) + '\0'; }
QByteArray memberBool(const QByteArray &n, bool v) { return name(n) + '\x01' + char(v); }
QByteArray objectStart(const QByteArray &n) { return name(n) + '\x03'; }
QByteArray arrayStart(const QByteArray &n, quint32 count) { return name(n) + '\x08' + be32(count); }
QByteArray memberEnd() { return be16(0) + '\x09'; }
// A top-level object closes with the end marker plus the top-level terminator byte; objects nested
// in another close with memberEnd alone.
QByteArray objectEnd() { return memberEnd() + '\0'; }

// A file with the encoding version `version` (0 AMF0, 3 AMF3).
QByteArray sol(const QByteArray &items, const QByteArray &object = "settings", quint32 version = 0)
{
    // The header is 00 BF at bytes 0-1, the 32-bit size of everything after it at bytes 2-5, TCSO
    // at bytes 6-9, six fixed bytes at 10-15, then the object name, the 32-bit version and the
    // items.
    const QByteArray rest = QByteArray("TCSO") + QByteArray::fromHex("000400000000") + name(object)
        + be32(version) + items;
    return QByteArray::fromHex("00bf") + be32(quint32(rest.size())) + rest;
}

// Every other kind of value Flash may store, each skipped by its own rule.
QByteArray otherValues()
{
    // Covers string 0x02, null 0x05, undefined 0x06, reference 0x07 with a 16-bit index, date 0x0b
    // with a double and a 16-bit zone, and XML 0x0f with a 32-bit length (7 for the seven bytes
    // "<a/>xyz"). It ends with a boolean whose name is empty.
    return name("str") + '\x02' + name("a string") + '\0'
        + name("nul") + '\x05' + '\0'
        + name("undef") + '\x06' + '\0'
        + name("ref") + '\x07' + be16(1) + '\0'
        + name("when") + '\x0b' + number(1386668571000.0) + be16(0) + '\0'
        + name("xml") + '\x0f' + be32(7) + "<a/>xyz" + '\0'
        + name("") + '\x01' + '\x01' + '\0';
}

} // namespace

class TestFirefoxSol : public QObject
{
    Q_OBJECT

private slots:
    void setValue_data();
    void setValue();
    void numberWrittenAsDouble();
    void file();
    void deepNestingInBoundedMemory();
};

// Each row gives the file bytes, a dotted target name and a type (1 boolean, 0 number, 2 string).
// The last column is the bytes expected after a write of true or 7; a null array means the call
// must refuse and leave the input untouched.
void TestFirefoxSol::setValue_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("expected");   // null: refused, data unchanged

    // Placing a number and every other kind before the target means a boolean is reached only if
    // the walk skips each kind by its right length.
    const QByteArray head = topNumber("gain", 50) + otherValues();
    QTest::newRow("boolean after every other kind")
        << sol(head + topBool("safefullscreen", false) + topBool("after", false)) << "safefullscreen" << 1
        << sol(head + topBool("safefullscreen", true) + topBool("after", false));
    QTest::newRow("member of an object by parent.member")
        << sol(objectStart("trusted") + memberBool("safefullscreen", false) + objectEnd())
        << "trusted.safefullscreen" << 1
        << sol(objectStart("trusted") + memberBool("safefullscreen", true) + objectEnd());
    QTest::newRow("a member never matches by its own name")
        << sol(objectStart("trusted") + memberBool("safefullscreen", false) + objectEnd()) << "safefullscreen"
        << 1 << QByteArray();
    QTest::newRow("member of an ECMA array")
        << sol(arrayStart("list", 1) + memberBool("on", false) + objectEnd()) << "list.on" << 1
        << sol(arrayStart("list", 1) + memberBool("on", true) + objectEnd());
    // "x" appears both as an object member and at top level, so only the top-level one may turn
    // true while the member's bytes stay as they were.
    QTest::newRow("top level again after an object's end")
        << sol(objectStart("o") + memberBool("x", true) + objectEnd() + topBool("x", false)) << "x" << 1
        << sol(objectStart("o") + memberBool("x", true) + objectEnd() + topBool("x", true));
    // Nesting: containers inside containers, each kind with its own layout.
    const QByteArray nested = objectStart("o") + objectStart("inner") + memberBool("x", false)
        + name("s") + '\x02' + name("text") + memberEnd() + memberBool("flag", false) + objectEnd();
    QTest::newRow("top-level item after nested objects")
        << sol(nested + topBool("safefullscreen", false)) << "safefullscreen" << 1
        << sol(nested + topBool("safefullscreen", true));
    QTest::newRow("member of a top-level object after a nested one")
        << sol(nested + topBool("safefullscreen", false)) << "o.flag" << 1
        << sol(objectStart("o") + objectStart("inner") + memberBool("x", false) + name("s") + '\x02' + name("text")
               + memberEnd() + memberBool("flag", true) + objectEnd() + topBool("safefullscreen", false));
    QTest::newRow("members nested deeper are never matched")
        << sol(nested) << "o.inner.x" << 1 << QByteArray();
    // A strict array (0x0a) of three unnamed elements: a false boolean, an object holding "x", and
    // an empty strict array, then the top-level terminator.
    const QByteArray strict = name("list") + '\x0a' + be32(3) + '\x01' + '\x00' + '\x03' + memberBool("x", false)
        + memberEnd() + '\x0a' + be32(0) + '\0';
    QTest::newRow("after a strict array holding an object and an empty array")
        << sol(strict + topBool("safefullscreen", false)) << "safefullscreen" << 1
        << sol(strict + topBool("safefullscreen", true));
    QTest::newRow("elements of a strict array have no names")
        << sol(strict) << "list." << 1 << QByteArray();
    // A typed object (0x10) carries a class name before its members and closes like a plain
    // object.
    const QByteArray typed = name("t") + '\x10' + name("flash.Prefs") + memberBool("x", false);
    QTest::newRow("member of a typed object")
        << sol(typed + objectEnd() + topBool("y", false)) << "t.x" << 1
        << sol(name("t") + '\x10' + name("flash.Prefs") + memberBool("x", true) + objectEnd() + topBool("y", false));
    // A number row: type 0 writes 7 in place of 1, after an ECMA array nested in an object has
    // closed with memberEnd.
    QTest::newRow("ECMA array inside an object")
        << sol(objectStart("o") + arrayStart("a", 1) + memberBool("on", false) + memberEnd() + objectEnd()
               + topNumber("n", 1))
        << "n" << 0
        << sol(objectStart("o") + arrayStart("a", 1) + memberBool("on", false) + memberEnd() + objectEnd()
               + topNumber("n", 7));
    // Read one byte off after a nested end (as a walk without depth would), "banner"'s name
    // length and first letter make a name of 0x0662 bytes that ends inside the text, where
    // the text then holds what looks like the item.
    QByteArray text(2000, 'x');
    // The 21-byte replacement takes the place of 20 bytes, so the text grows to 2001 bytes; its
    // length prefix is taken afterwards and still matches.
    text.replace(1634 - 8, 20, QByteArray("\x05\x00", 2) + name("safefullscreen") + '\x01' + '\x00' + '\x00');
    const QByteArray banner = objectStart("o") + objectStart("inner") + memberEnd() + name("banner") + '\x02'
        + be16(text.size()) + text + objectEnd();
    QTest::newRow("bytes of a text in a nested object are never written")
        << sol(banner + topBool("safefullscreen", false)) << "safefullscreen" << 1
        << sol(banner + topBool("safefullscreen", true));
    QTest::newRow("object end at top level") << sol(objectEnd() + topBool("safefullscreen", false))
                                             << "safefullscreen" << 1 << QByteArray();
    QTest::newRow("object end with a name")
        << sol(objectStart("o") + name("e") + '\x09' + '\0' + topBool("safefullscreen", false)) << "safefullscreen"
        << 1 << QByteArray();
    QTest::newRow("object never ended") << sol(objectStart("o") + memberBool("safefullscreen", false))
                                        << "safefullscreen" << 1 << QByteArray();
    // AMF3: names are variable-length strings, true and false are markers of their own. Such a
    // file is refused, also when its bytes happen to read as AMF0.
    QTest::newRow("AMF3 file")
        << sol(QByteArray("\x1dsafefullscreen\x02\x00\x09gain\x04\x32\x00", 25), "settings", 3)
        << "safefullscreen" << 1 << QByteArray();
    // The version field alone decides: AMF0 items under version 3 are still refused.
    QTest::newRow("AMF3 version over AMF0 items") << sol(topBool("safefullscreen", false), "settings", 3)
                                                  << "safefullscreen" << 1 << QByteArray();
    // The name matches, but the stored value is a number and a boolean was asked for, so nothing
    // is written.
    QTest::newRow("same name, other type: only read") << sol(topNumber("safefullscreen", 0)) << "safefullscreen"
                                                       << 1 << QByteArray();
    QTest::newRow("name compared with case") << sol(topBool("SafeFullScreen", false)) << "safefullscreen" << 1
                                             << QByteArray();
    // Marker 0x04 has no skipping rule here, so the walk cannot get past it to the boolean that
    // follows.
    QTest::newRow("unknown marker before the item")
        << sol(name("odd") + '\x04' + topBool("safefullscreen", false)) << "safefullscreen" << 1 << QByteArray();
    QTest::newRow("cut inside the value") << sol(name("safefullscreen") + '\x01') << "safefullscreen" << 1
                                          << QByteArray();
    // Only two of the eight bytes of the number are present.
    QTest::newRow("number cut short") << sol(name("n") + '\x00' + "\x40\x49") << "n" << 0 << QByteArray();
    QTest::newRow("string longer than the file")
        << sol(name("s") + '\x02' + be16(500) + "short" + topBool("safefullscreen", false)) << "safefullscreen" << 1
        << QByteArray();
    QTest::newRow("strings are not written") << sol(name("s") + '\x02' + name("x") + '\0') << "s" << 2
                                             << QByteArray();
    // Byte 1 of the 00 BF signature.
    QByteArray wrongStart = sol(topBool("safefullscreen", false));
    wrongStart[1] = '\xbe';
    QTest::newRow("first bytes not 00 BF") << wrongStart << "safefullscreen" << 1 << QByteArray();
    QByteArray wrongTag = sol(topBool("safefullscreen", false));
    // Byte 6 is the T of TCSO.
    wrongTag[6] = 'X';
    QTest::newRow("no TCSO") << wrongTag << "safefullscreen" << 1 << QByteArray();
    QByteArray wrongVersion = sol(topBool("safefullscreen", false));
    // Byte 11 lies inside the six fixed bytes at offsets 10-15.
    wrongVersion[11] = '\x03';
    QTest::newRow("bytes 10-15 differ") << wrongVersion << "safefullscreen" << 1 << QByteArray();
    QTest::newRow("header only") << sol(QByteArray()) << "safefullscreen" << 1 << QByteArray();
    // Nine bytes: the signature, a size of 4 and a cut-off tag.
    QTest::newRow("shorter than a header") << QByteArray::fromHex("00bf00000004544353") << "x" << 1 << QByteArray();
    QTest::newRow("empty") << QByteArray() << "x" << 1 << QByteArray();
}

// On success both the return value and item.written are true and the bytes equal the expected row;
// on refusal both are false and the bytes must match the input exactly.
void TestFirefoxSol::setValue()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, target);
    QFETCH(int, type);
    QFETCH(QByteArray, expected);
    ST_SOL_ITEM item;
    item.name = target;
    item.type = type;
    // Boolean rows write true, and every other row writes the integer 7, which number rows expect
    // as the double 7.
    item.value = type == 1 ? QVariant(true) : QVariant(7);
    QByteArray bytes = data;
    SolEdit edit;
    QCOMPARE(edit.setSolItemValue(bytes, item), !expected.isNull());
    QCOMPARE(item.written, !expected.isNull());
    QCOMPARE(bytes, expected.isNull() ? data : expected);
}

// An integer value of 250 replaces the 8-byte double 100.75 with the double 250, and the booleans
// on either side keep their bytes.
void TestFirefoxSol::numberWrittenAsDouble()
{
    const QByteArray data = sol(topBool("a", true) + topNumber("defaultklimit", 100.75) + topBool("b", true));
    ST_SOL_ITEM item;
    item.name = "defaultklimit";
    item.type = 0;
    item.value = 250;
    QByteArray bytes = data;
    QVERIFY(SolEdit().setSolItemValue(bytes, item));
    QCOMPARE(bytes, sol(topBool("a", true) + topNumber("defaultklimit", 250) + topBool("b", true)));
}

// Uses the overload that takes a path. It reads and rewrites a file held by TestMachine.
void TestFirefoxSol::file()
{
    TestMachine m;
    const QString path = "C:\\Users\\User\\AppData\\Roaming\\Settings.sol";
    const QByteArray data = sol(topNumber("gain", 50) + topBool("safefullscreen", false));
    QVERIFY(m.writeFile(path, data));
    ST_SOL_ITEM item{"safefullscreen", 1, true, false};
    QVERIFY(SolEdit().setSolItemValue(path, item));
    QVERIFY(item.written);
    QCOMPARE(m.readFile(path), sol(topNumber("gain", 50) + topBool("safefullscreen", true)));

    ST_SOL_ITEM missing{"nothere", 1, true, false};
    QVERIFY(!SolEdit().setSolItemValue(path, missing));
    // For a path that does not exist the call returns false, resets written on an item that was
    // written before, and creates no file.
    QVERIFY(!SolEdit().setSolItemValue(QString("C:\\none.sol"), item));
    QVERIFY(!item.written);
    QVERIFY(!m.exists("C:\\none.sol"));
}

void TestFirefoxSol::deepNestingInBoundedMemory()
{
    // 100,000 nested objects (a 700 KB file) and the item after them. The walk's peak resident
    // memory stays within a bound that is linear in the file's size, far below the tens of
    // gigabytes a dotted name per level would take.
    const int depth = 100000;
    // One outer object, then 99,999 more nested inside it, each closed by memberEnd. At 4 bytes to
    // open and 3 to close, each level is about 7 bytes.
    QByteArray items = objectStart("o");
    for (int i = 1; i < depth; ++i)
        items += objectStart("o");
    for (int i = 1; i < depth; ++i)
        items += memberEnd();
    items += objectEnd() + topBool("safefullscreen", false);
    const QByteArray data = sol(items);
    // The last two bytes of items are the boolean's value and its terminator, so the expected file
    // changes only that value byte from 00 to 01.
    const QByteArray expected = sol(items.left(items.size() - 2) + QByteArray("\x01\0", 2));

    QByteArray bytes = data;
    ST_SOL_ITEM item{"safefullscreen", 1, true, false};
    // Resets the peak resident size (VmHWM) to the current one.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    QVERIFY2(clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1, "cannot reset VmHWM");
    clearRefs.close();
    // The resident size is taken after the reset, so the peak minus it measures growth during the
    // call alone.
    const qint64 before = statusKib("VmRSS");
    QVERIFY(before > 0);
    QVERIFY(SolEdit().setSolItemValue(bytes, item));
    const qint64 peak = statusKib("VmHWM");
    QCOMPARE(bytes, expected);
    // 64 MiB, expressed in KiB.
    const qint64 boundKib = 64 * 1024;   // about 90 times the file's size
    QVERIFY2(peak - before < boundKib,
             qPrintable(QStringLiteral("peak grew by %1 KiB").arg(peak - before)));
}

QTEST_GUILESS_MAIN(TestFirefoxSol)
#include "tst_firefox_sol.moc"
