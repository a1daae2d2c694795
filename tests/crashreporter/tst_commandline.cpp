// The reporter's argument parser (argument list and raw command line) and the product
// information that "product.ini" and the command line give.
#include "crashreporter/commandline.h"
#include "crashreporter/productinfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void arguments_data();
    void arguments();
    void keysIgnoreCase();
    void rawCommandLine_data();
    void rawCommandLine();
    void trueAndFalse();
    void productInfo_data();
    void productInfo();
};

// Lists the rules a list of arguments is parsed by. A leading "/" or single "-" is dropped and
// keys fold to lower case. The value ends at a second "=". An entry without "=" is stored as
// "true". Quotes stay part of the value, and an empty entry adds nothing.
void TestCommandLine::arguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    const QString path = QStringLiteral("/opt/fixwright/Crashwick");
    QTest::newRow("plain") << QStringList{path, "exe=C:/A/B.exe"} << "exe" << "C:/A/B.exe";
    QTest::newRow("slash") << QStringList{path, "/exe=C:/A/B.exe"} << "exe" << "C:/A/B.exe";
    QTest::newRow("dash, upper case") << QStringList{path, "-EXE=C:/A/B.exe"} << "exe" << "C:/A/B.exe";
    // Only one dash is dropped, so "--exe" is stored under "-exe" and nothing lands under "exe",
    // as the next row checks.
    QTest::newRow("double dash keeps one") << QStringList{path, "--exe=C:/A/B.exe"} << "-exe" << "C:/A/B.exe";
    QTest::newRow("double dash changes nothing") << QStringList{path, "--exe=C:/A/B.exe"} << "exe" << "";
    QTest::newRow("empty value") << QStringList{path, "exe="} << "exe" << "";
    QTest::newRow("last wins") << QStringList{path, "ver=1.0", "ver=2.5"} << "ver" << "2.5";
    // "C:/x=y/B.exe" yields "C:/x" because everything from the second "=" on is lost.
    QTest::newRow("second equals cuts") << QStringList{path, "exe=C:/x=y/B.exe"} << "exe" << "C:/x";
    QTest::newRow("no equals") << QStringList{path, "debug"} << "DEBUG" << "true";
    // The first entry is not skipped as the program's path. Its leading "/" is taken for a switch
    // prefix, so the path minus that slash becomes a key with the value "true".
    QTest::newRow("own path") << QStringList{path} << "opt/fixwright/Crashwick" << "true";
    QTest::newRow("quotes kept") << QStringList{path, "exe=\"/opt/my app/Fixwright\""} << "exe"
                                 << "\"/opt/my app/Fixwright\"";
    QTest::newRow("empty entry skipped") << QStringList{path, "", "product=FWT"} << "product" << "FWT";
    QTest::newRow("case of values kept") << QStringList{path, "product=MiXeD"} << "product" << "MiXeD";
    // A key never given reads as an empty string, and arguments() also checks that this string is
    // not null.
    QTest::newRow("never given") << QStringList{path} << "ver" << "";
}

void TestCommandLine::arguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const CommandLine parser(args);
    QCOMPARE(parser.value(key), value);
    // Every row, including "never given" and "empty value", must give a non-null string. This lets
    // callers test with isEmpty alone.
    QVERIFY(!parser.value(key).isNull());
}

// The key is written as "Exe" but found under any case, so lookups fold case too and not only
// stored keys.
void TestCommandLine::keysIgnoreCase()
{
    const CommandLine parser(QStringList{"x", "Exe=/a/b"});
    QCOMPARE(parser.value("Exe"), QStringLiteral("/a/b"));
    QCOMPARE(parser.value("EXE"), QStringLiteral("/a/b"));
    QCOMPARE(parser.value("exe"), QStringLiteral("/a/b"));
}

// Checks how a raw command line is split. A length of -1 takes the whole text. Spaces, tabs and
// newlines separate tokens, and double or single quotes group words, even when they open
// mid-token. The quotes themselves are removed, a backslash escapes only a quote, and an unclosed
// quote runs to the end.
void TestCommandLine::rawCommandLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("spaces between") << "  prog   exe=/a/b  ver=1 " << -1 << "ver" << "1";
    QTest::newRow("quoted token") << "prog \"exe=/my dir/B\" ver=1" << -1 << "exe" << "/my dir/B";
    QTest::newRow("single quotes") << "prog 'product=My Product'" << -1 << "product" << "My Product";
    QTest::newRow("quote inside token") << "prog exe=\"/my dir/B\" ver=1" << -1 << "exe" << "/my dir/B";
    QTest::newRow("after quote inside") << "prog exe=\"/my dir/B\" ver=1" << -1 << "ver" << "1";
    // After the closing quote the token goes on until whitespace, so "exe=/a" followed by "bc"
    // gives "/abc".
    QTest::newRow("closing quote then text") << "prog \"exe=/a\"bc d=1" << -1 << "exe" << "/abc";
    QTest::newRow("escaped quote") << "prog exe=a\\\"b" << -1 << "exe" << "a\"b";
    QTest::newRow("escaped quote in quotes") << "prog \"exe=a \\\" b\"" << -1 << "exe" << "a \" b";
    // A backslash before anything but a quote is kept, so Windows paths come through whole.
    QTest::newRow("other backslash stays") << "prog exe=C:\\A\\B.exe" << -1 << "exe" << "C:\\A\\B.exe";
    QTest::newRow("other quote inside quotes") << "prog \"product=it's\"" << -1 << "product" << "it's";
    QTest::newRow("slash removed") << "prog /ver=3 -product=P" << -1 << "product" << "P";
    QTest::newRow("unterminated quote") << "prog \"exe=/a b" << -1 << "exe" << "/a b";
    // Only the first 11 characters, "prog ver=12", are parsed, so the value is "12" and not
    // "12345".
    QTest::newRow("length cuts") << "prog ver=12345" << 11 << "ver" << "12";
    QTest::newRow("tabs and newlines") << "prog\tver=7\nexe=/x" << -1 << "exe" << "/x";
    // The key sits in the eighteenth token, so tokens that far along must still be read.
    QTest::newRow("many tokens") << "a1 a2 a3 a4 a5 a6 a7 a8 a9 a10 a11 a12 a13 a14 a15 a16 a17 k=v" << -1 << "k" << "v";
    QTest::newRow("empty quoted token") << "prog \"\" ver=2" << -1 << "ver" << "2";
}

void TestCommandLine::rawCommandLine()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const CommandLine parser(text, length);
    QCOMPARE(parser.value(key), value);
}

// A bare "debug" counts as true. "FALSE" and "tRuE" match whatever their case, and "B" finds key
// "b". "no" and a missing key are neither true nor false.
void TestCommandLine::trueAndFalse()
{
    const CommandLine parser(QStringList{"prog", "debug", "a=FALSE", "b=tRuE", "c=no"});
    QVERIFY(parser.isTrue("debug"));
    QVERIFY(!parser.isFalse("debug"));
    QVERIFY(parser.isFalse("a"));
    QVERIFY(parser.isTrue("B"));
    QVERIFY(!parser.isTrue("c") && !parser.isFalse("c"));
    QVERIFY(!parser.isTrue("missing") && !parser.isFalse("missing"));
}

// With no usable file the defaults are "<dir>/Fixwright", "FWT" and "1.0.0". Only the
// [ProductInfo] group is read, and a relative mainExe there is resolved against the folder.
// Non-empty exe, product and ver arguments override the file. An argument's exe is kept as given,
// relative or quoted.
void TestCommandLine::productInfo_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mainExe"); // "<dir>" stands for the reporter's folder
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    const QStringList none{"prog"};
    QTest::newRow("no file") << QByteArray() << none << "<dir>/Fixwright" << "FWT" << "1.0.0";
    QTest::newRow("other group only") << QByteArray("[Other]\nproductName=X\n") << none << "<dir>/Fixwright" << "FWT"
                                      << "1.0.0";
    QTest::newRow("all keys") << QByteArray("[ProductInfo]\nmainExe=/usr/bin/true\nproductName=Fix\nproductVersion=3.1\n")
                              << none << "/usr/bin/true" << "Fix" << "3.1";
    QTest::newRow("relative path") << QByteArray("[ProductInfo]\nmainExe=bin/App\n") << none << "<dir>/bin/App" << "FWT"
                                   << "1.0.0";
    QTest::newRow("command line wins") << QByteArray("[ProductInfo]\nmainExe=bin/App\nproductVersion=3.1\n")
                                       << QStringList{"prog", "exe=\"/opt/my app/Fixwright\"", "ver=2.0.0", "product=FWT2"}
                                       << "\"/opt/my app/Fixwright\"" << "FWT2" << "2.0.0";
    QTest::newRow("empty arguments keep the file") << QByteArray("[ProductInfo]\nproductName=Fix\n")
                                                   << QStringList{"prog", "exe=", "product=", "ver="} << "<dir>/Fixwright"
                                                   << "Fix" << "1.0.0";
    QTest::newRow("relative exe argument unchanged") << QByteArray() << QStringList{"prog", "exe=bin/App"} << "bin/App"
                                                     << "FWT" << "1.0.0";
    // The explicit length of 10 keeps the leading NUL byte from ending the array, so the file
    // really holds a zero byte and a 0xff byte.
    QTest::newRow("garbage file") << QByteArray("\x00\xff[[[=\n\n=x", 10) << none << "<dir>/Fixwright" << "FWT" << "1.0.0";
}

void TestCommandLine::productInfo()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, args);
    QFETCH(QString, mainExe);
    QFETCH(QString, name);
    QFETCH(QString, version);
    QTemporaryDir dir;
    // A null array means no "product.ini" is written at all. The "no file" row therefore differs
    // from a file that exists but is empty.
    if (!ini.isNull()) {
        QFile f(dir.filePath("product.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    const ProductInfo info = ProductInfo::read(dir.path(), CommandLine(args));
    // The expected path uses the folder's absolute form, so a relative temporary path would still
    // compare equal.
    QCOMPARE(info.mainExe, QString(mainExe).replace("<dir>", QDir(dir.path()).absolutePath()));
    QCOMPARE(info.productName, name);
    QCOMPARE(info.productVersion, version);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
