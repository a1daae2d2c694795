/*
 * Checks commandLineToArgv, which splits a Windows command line into arguments, against a table of
 * lines and expected lists, then its result for an empty line, then the wide CommandLineToArgvW
 * form with its count, terminator, LocalFree and error behaviour. The table pins down the quoting
 * rules: backslashes are literal unless a quote follows, a quote after 2n backslashes gives n
 * backslashes and toggles quoting, after 2n+1 it gives n backslashes and a literal quote. The
 * program name, the first argument, follows simpler rules of its own.
 */
#include "platform/cmdline.h"

#include <QCoreApplication>
#include <QTest>

using namespace platform;

class TestCmdline : public QObject {
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void emptyLineGivesOwnProgram();
    void wideShape();
};

void TestCmdline::split_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("args");

    QTest::newRow("quoted program") << QStringLiteral("\"C:\\Program Files\\a.exe\" -x")
                                    << QStringList{QStringLiteral("C:\\Program Files\\a.exe"), QStringLiteral("-x")};
    QTest::newRow("program only") << QStringLiteral("C:\\a.exe") << QStringList{QStringLiteral("C:\\a.exe")};
    QTest::newRow("blanks and tabs") << QStringLiteral("prog a\t b   c ")
                                     << QStringList{"prog", "a", "b", "c"};
    QTest::newRow("quoted blank") << QStringLiteral("prog \"a b\" c") << QStringList{"prog", "a b", "c"};
    QTest::newRow("quote inside word") << QStringLiteral("prog \"a b\"c d") << QStringList{"prog", "a bc", "d"};
    // Three backslashes followed by b, not by a quote, are kept as they are.
    QTest::newRow("backslashes alone are literal") << QStringLiteral("prog a\\\\\\b")
                                                   << QStringList{"prog", "a\\\\\\b"};
    QTest::newRow("trailing backslash") << QStringLiteral("prog a\\") << QStringList{"prog", "a\\"};
    QTest::newRow("1 backslash + quote") << QStringLiteral("prog a\\\"b") << QStringList{"prog", "a\"b"};
    // Two backslashes then a quote: one backslash is kept and the quote opens a quoted part, which
    // the last quote closes, giving a\b.
    QTest::newRow("2 backslashes + quote") << QStringLiteral("prog a\\\\\"b\"") << QStringList{"prog", "a\\b"};
    QTest::newRow("3 backslashes + quote") << QStringLiteral("prog a\\\\\\\"b") << QStringList{"prog", "a\\\"b"};
    QTest::newRow("4 backslashes + quote") << QStringLiteral("prog \"a\\\\\\\\\" b")
                                           << QStringList{"prog", "a\\\\", "b"};
    QTest::newRow("quoted trailing backslash") << QStringLiteral("prog \"a\\\\\" b") << QStringList{"prog", "a\\", "b"};
    // Inside quotes a doubled quote gives one literal quote and ends the quoted part, so "a""b"
    // gives a, then the quote, then b, with the final quote reopening an unterminated part.
    QTest::newRow("doubled quote inside quotes") << QStringLiteral("prog \"a\"\"b\"")
                                                 << QStringList{"prog", "a\"b"};
    QTest::newRow("doubled quote outside quotes") << QStringLiteral("prog a\"\"b") << QStringList{"prog", "ab"};
    QTest::newRow("triple quotes") << QStringLiteral("prog \"\"\"a\"\"\"") << QStringList{"prog", "\"a\""};
    // Traced by that rule: the first quote opens, the next two give a quote and close, the fourth
    // reopens, so the blank is kept and the unterminated part ends the line as " x.
    QTest::newRow("four quotes") << QStringLiteral("prog \"\"\"\" x") << QStringList{"prog", "\" x"};
    QTest::newRow("empty quoted argument") << QStringLiteral("prog \"\" x") << QStringList{"prog", "", "x"};
    QTest::newRow("unterminated quote") << QStringLiteral("prog \"a b") << QStringList{"prog", "a b"};
    // For the program name the closing quote ends the argument at once, where for later arguments
    // a word after a closing quote would be joined to it.
    QTest::newRow("program ends at its closing quote") << QStringLiteral("\"prog name\"arg")
                                                       << QStringList{"prog name", "arg"};
    // A backslash in a quoted program name never escapes, so the quote after "dir\" still closes
    // it.
    QTest::newRow("backslash before program's quote is literal") << QStringLiteral("\"C:\\dir\\\" x")
                                                                 << QStringList{"C:\\dir\\", "x"};
    // Only a blank or a tab ends an unquoted program name; a newline stays part of it.
    QTest::newRow("only blanks end the program") << QStringLiteral("C:\\a\nb.exe c")
                                                 << QStringList{"C:\\a\nb.exe", "c"};
    // The program name is taken before blanks are skipped, so a leading blank yields an empty
    // first argument.
    QTest::newRow("leading blank gives empty program") << QStringLiteral(" prog a")
                                                       << QStringList{"", "prog", "a"};
    QTest::newRow("browser open command")
        << QStringLiteral("\"C:\\Program Files (x86)\\Mozilla Firefox\\firefox.exe\" -osint -url \"%1\"")
        << QStringList{"C:\\Program Files (x86)\\Mozilla Firefox\\firefox.exe", "-osint", "-url", "%1"};
    QTest::newRow("unquoted program with quote in it") << QStringLiteral("pro\"g a") << QStringList{"pro\"g", "a"};
}

void TestCmdline::split()
{
    QFETCH(QString, line);
    QFETCH(QStringList, args);
    QCOMPARE(commandLineToArgv(line), args);
}

void TestCmdline::emptyLineGivesOwnProgram()
{
    // An empty line splits into no arguments of its own: the result holds just this process's
    // executable path.
    const QStringList args = commandLineToArgv(QString());
    QCOMPARE(args.size(), 1);
    QCOMPARE(args.first(), QCoreApplication::applicationFilePath());
}

void TestCmdline::wideShape()
{
    // Starts at -1 so the check below proves that the call wrote the count.
    int n = -1;
    wchar_t **argv = CommandLineToArgvW(L"\"C:\\x y\\a.exe\" one \"two three\"", &n);
    QVERIFY(argv);
    QCOMPARE(n, 3);
    QCOMPARE(QString::fromWCharArray(argv[0]), QStringLiteral("C:\\x y\\a.exe"));
    QCOMPARE(QString::fromWCharArray(argv[2]), QStringLiteral("two three"));
    // The returned array ends with a null pointer after the n arguments.
    QVERIFY(argv[3] == nullptr);
    // LocalFree returns null when it frees the array.
    QVERIFY(LocalFree(argv) == nullptr);

    // Clears the last error so the value compared below must come from the call with a null count
    // pointer.
    SetLastError(0);
    QVERIFY(CommandLineToArgvW(L"x", nullptr) == nullptr);
    QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
}

QTEST_GUILESS_MAIN(TestCmdline)
#include "tst_cmdline.moc"
