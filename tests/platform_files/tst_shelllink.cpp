/*
 * Exercises ShellLink, which reads and writes Windows shortcut files, against a shortcut captured
 * from Windows, a hand-built byte buffer, links it writes itself and damaged input. Most tests
 * build a TestMachine whose Windows paths m.host() maps to host files. load() and save() go
 * through those paths, while loadFromData() and toData() work on bytes in memory. A parsed link is
 * checked through its accessors, the signatures of its extra blocks and, where installed, the
 * external lnkinfo tool reading a saved file. Failure tests require an error string, an empty path
 * after a refused load, and an untouched old file after a refused save.
 */
#include "platform/shelllink.h"

#include "pipewatch.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/fixture.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>

using namespace platform;

namespace {

// Backslash form, as path() returns it; symLinkTarget() gives the same target with forward
// slashes.
const QString kTarget = QStringLiteral("C:\\Program Files (x86)\\Mozilla Firefox\\firefox.exe");
const QString kDesktopLink = QStringLiteral("C:\\Users\\User\\Desktop\\Mozilla Firefox.lnk");

// Returns the captured shortcut's bytes, or an empty array if the fixture cannot be opened;
// callers check isEmpty() so a missing fixture fails loudly instead of parsing nothing.
QByteArray windowsFixture()
{
    QFile f(QStringLiteral(FW_LNK_FIXTURES "/firefox-win7.lnk"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lists the signature of each extra data block in file order, so a test can compare which blocks
// survived a load and save.
QVector<quint32> signatures(const ShellLink &l)
{
    QVector<quint32> s;
    for (const ShellLink::ExtraBlock &b : l.extraBlocks())
        s << b.signature;
    return s;
}

// lnkinfo's "Name : value" lines.
QMap<QString, QString> lnkinfo(const QString &hostFile)
{
    // lnkinfo runs on the host file, not the emulated path; a run that exceeds 10 s is not treated
    // as an error here, only a non-zero exit code is.
    QProcess p;
    p.start(QStringLiteral("lnkinfo"), {hostFile});
    p.waitForFinished(10000);
    QMap<QString, QString> fields;
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Field name is everything before the first colon or tab with surrounding blanks trimmed; at
    // most one space after the colon is dropped, so values keep their own leading spaces beyond
    // that.
    static const QRegularExpression re(QStringLiteral("^\\s*([^:\\t]+?)\\s*:\\s?(.*)$"));
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = re.match(line);
        // Only the first line giving a name is kept, so a later line using the same name cannot
        // overwrite it.
        if (m.hasMatch() && !fields.contains(m.captured(1)))
            fields.insert(m.captured(1), m.captured(2));
    }
    // A failed run adds an "error" entry holding stderr, which the test prints as its failure
    // message.
    if (p.exitCode() != 0)
        fields.insert(QStringLiteral("error"), QString::fromUtf8(p.readAllStandardError()));
    return fields;
}

} // namespace

// Each slot sets up its own TestMachine, so no emulated file carries over between tests.
class TestShellLink : public QObject {
    Q_OBJECT
private slots:
    void readsLinkWrittenByWindows();
    void setArgumentsKeepsTheRestOfAWindowsLink();
    void newTargetDropsOldTargetData();
    void environmentTarget();
    void roundTrip_data();
    void roundTrip();
    void lnkinfoReadsOurLinks_data();
    void lnkinfoReadsOurLinks();
    void failures();
    void shortWriteKeepsOldFile();
    void targetWithoutRootRefused_data();
    void targetWithoutRootRefused();
    void garbageNeverCrashes();
};

void TestShellLink::readsLinkWrittenByWindows()
{
    TestMachine m;
    const QByteArray data = windowsFixture();
    QVERIFY(!data.isEmpty());
    QVERIFY(m.writeFile(kDesktopLink, data));

    // Every text field, the show command, the ID list and both extra blocks must come through
    // unchanged from the shortcut Windows wrote.
    ShellLink l;
    QVERIFY2(l.load(kDesktopLink), qPrintable(l.errorString()));
    QCOMPARE(l.path(), kTarget);
    QCOMPARE(l.path(SLGP_UNCPRIORITY), kTarget);
    QCOMPARE(l.arguments(), QStringLiteral("http://www.hijack.com"));
    QCOMPARE(l.description(), QStringLiteral("Mozilla Firefox"));
    QCOMPARE(l.workingDirectory(), QStringLiteral("C:\\Program Files (x86)\\Mozilla Firefox"));
    QCOMPARE(l.iconLocation(), kTarget);
    // Only the tail of the relative path is compared; its leading part is not checked.
    QVERIFY(l.relativePath().endsWith(QLatin1String("\\Mozilla Firefox\\firefox.exe")));
    QCOMPARE(l.showCommand(), SW_SHOWNORMAL);
    QVERIFY(l.hasIdList());
    QCOMPARE(signatures(l), (QVector<quint32>{0xA0000003u, 0xA000000Bu}));
    QCOMPARE(ShellLink::symLinkTarget(kDesktopLink),
             QStringLiteral("C:/Program Files (x86)/Mozilla Firefox/firefox.exe"));
}

// Changing one field of a Windows link must not rewrite the parts that did not change.
void TestShellLink::setArgumentsKeepsTheRestOfAWindowsLink()
{
    TestMachine m;
    QVERIFY(m.writeFile(kDesktopLink, windowsFixture()));
    ShellLink l;
    QVERIFY(l.load(kDesktopLink));
    l.setArguments(QString());
    QVERIFY2(l.save(kDesktopLink), qPrintable(l.errorString()));

    ShellLink again;
    QVERIFY(again.load(kDesktopLink));
    QCOMPARE(again.arguments(), QString());
    QCOMPARE(again.path(), kTarget);
    QCOMPARE(again.description(), QStringLiteral("Mozilla Firefox"));
    QVERIFY(again.hasIdList());
    QCOMPARE(signatures(again), (QVector<quint32>{0xA0000003u, 0xA000000Bu}));
    // The unchanged parts are byte for byte what Windows wrote: header to link info end.
    const QByteArray original = windowsFixture();
    const QByteArray saved = m.readFile(kDesktopLink);
    // The byte pattern found here follows the link info section, so its offset bounds the region
    // compared below.
    const int linkInfoEnd = original.indexOf(QByteArray("\x0f\x00M\x00o\x00z", 7));
    QVERIFY(linkInfoEnd > 0);
    // Comparison starts at 0x18: the 4-byte header size and 16-byte class id end at 0x14, and the
    // flags at 0x14..0x17 may legitimately change once the arguments are removed.
    QCOMPARE(saved.mid(0x18, linkInfoEnd - 0x18), original.mid(0x18, linkInfoEnd - 0x18));
}

void TestShellLink::newTargetDropsOldTargetData()
{
    TestMachine m;
    // The new target exists on the emulated machine as a 1234-byte file before setPath() is
    // called.
    QVERIFY(m.writeFile(QStringLiteral("C:\\Apps\\chrome.exe"), QByteArray(1234, 'x')));
    ShellLink l;
    QVERIFY(l.loadFromData(windowsFixture()));
    // Forward slashes are accepted; the reloaded path at 133 comes back with backslashes.
    l.setPath(QStringLiteral("C:/Apps/chrome.exe"));
    ShellLink again;
    QVERIFY(again.loadFromData(l.toData()));
    QCOMPARE(again.path(), QStringLiteral("C:\\Apps\\chrome.exe"));
    // A new target drops the old ID list and extra blocks but keeps the other fields, such as the
    // arguments.
    QVERIFY(!again.hasIdList());
    QVERIFY(signatures(again).isEmpty());    // tracker and known-folder data named the old target
    QCOMPARE(again.arguments(), QStringLiteral("http://www.hijack.com"));
}

void TestShellLink::environmentTarget()
{
    TestMachine m;
    // Internet Explorer's own shortcuts: no link info, the target in the environment block.
    const QString raw = QStringLiteral("%ProgramFiles%\\Internet Explorer\\iexplore.exe");
    // Little-endian fields written into the buffers byte by byte.
    const auto put = [](QByteArray &b, int at, quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    // 0x4C-byte header with its size field at 0 and the class id at 4; there is no ID list or link
    // info, so the extra block follows the header directly.
    QByteArray d(0x4C, '\0');
    put(d, 0, 0x4C, 4);
    const QByteArray clsid = QByteArray::fromHex("0114020000000000c000000000000046");
    d.replace(4, 16, clsid);
    put(d, 0x14, (1u << 7) | (1u << 9), 4);    // IsUnicode, HasExpString
    put(d, 0x3C, 1, 4);
    // Block size 0x314 = 4 (size) + 4 (signature) + 260 ANSI bytes + 520 bytes for 260 UTF-16
    // units; the zero fill supplies both terminators.
    QByteArray block(0x314, '\0');
    put(block, 0, 0x314, 4);
    put(block, 4, 0xA0000001u, 4);
    // The 45-character raw target goes in once as ANSI at offset 8 and once as UTF-16 at 8 + 260.
    block.replace(8, raw.size(), raw.toLatin1());
    for (int k = 0; k < raw.size(); ++k)
        put(block, 8 + 260 + 2 * k, raw.at(k).unicode(), 2);
    // Four zero bytes after the block end the extra data.
    d += block + QByteArray(4, '\0');

    ShellLink l;
    QVERIFY2(l.loadFromData(d), qPrintable(l.errorString()));
    // SLGP_RAWPATH keeps %ProgramFiles% unexpanded, while the default path() expands it on the
    // emulated machine.
    QCOMPARE(l.path(SLGP_RAWPATH), raw);
    QVERIFY(l.path().endsWith(QLatin1String("\\Internet Explorer\\iexplore.exe")));
    QVERIFY(l.path().startsWith(QLatin1String("C:\\Program Files")));
    // A shortcut that does not exist yields an empty target, not an error.
    QCOMPARE(ShellLink::symLinkTarget(QStringLiteral("C:\\none.lnk")), QString());
}

void TestShellLink::roundTrip_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("workingDir");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<int>("iconIndex");

    // Empty strings and icon index 0 must round-trip as empty, not be dropped or replaced.
    QTest::newRow("target only") << kTarget << QString() << QString() << QString() << QString() << 0;
    QTest::newRow("all texts") << kTarget << QStringLiteral("-osint -url \"%1\"") << QStringLiteral("Firefox")
                               << QStringLiteral("C:\\Program Files (x86)\\Mozilla Firefox") << kTarget << 2;
    // Non-Latin-1 text can only survive if the link is written as Unicode, which roundTrip checks
    // through the 0x80 flag.
    QTest::newRow("non-ANSI path") << QStringLiteral("C:\\Users\\Jörg\\Программы\\браузер.exe")
                                   << QStringLiteral("–ärg") << QStringLiteral("描述") << QString() << QString()
                                   << 0;
    QTest::newRow("network share") << QStringLiteral("\\\\server\\share\\apps\\x.exe") << QStringLiteral("a b")
                                   << QString() << QString() << QString() << 0;
    // 2047 characters of arguments must come back whole.
    QTest::newRow("long arguments") << kTarget << QString(2047, QLatin1Char('a')) << QString() << QString()
                                    << QString() << 0;
}

void TestShellLink::roundTrip()
{
    QFETCH(QString, target);
    QFETCH(QString, arguments);
    QFETCH(QString, description);
    QFETCH(QString, workingDir);
    QFETCH(QString, icon);
    QFETCH(int, iconIndex);
    TestMachine m;
    // The desktop folder must exist first; save() into a missing folder fails, as failures()
    // shows.
    QVERIFY(m.makeFolder(QStringLiteral("C:\\Users\\User\\Desktop")));

    ShellLink l;
    l.setPath(target);
    l.setArguments(arguments);
    l.setDescription(description);
    l.setWorkingDirectory(workingDir);
    l.setIconLocation(icon, iconIndex);
    // A show command other than the default SW_SHOWNORMAL proves the field is really written.
    l.setShowCommand(SW_SHOWMAXIMIZED);
    QVERIFY2(l.save(kDesktopLink), qPrintable(l.errorString()));

    ShellLink r;
    QVERIFY2(r.load(kDesktopLink), qPrintable(r.errorString()));
    QCOMPARE(r.path(), target);
    QCOMPARE(r.arguments(), arguments);
    QCOMPARE(r.description(), description);
    QCOMPARE(r.workingDirectory(), workingDir);
    QCOMPARE(r.iconLocation(), icon);
    QCOMPARE(r.iconIndex(), iconIndex);
    QCOMPARE(r.showCommand(), SW_SHOWMAXIMIZED);
    QVERIFY(r.linkFlags() & 0x80);    // IsUnicode
}

void TestShellLink::lnkinfoReadsOurLinks_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("field");
    // The second column names the lnkinfo field where the target must appear: a local target is
    // expected under "Local path", a share under "Network path".
    QTest::newRow("local") << kTarget << QStringLiteral("Local path");
    QTest::newRow("network") << QStringLiteral("\\\\server\\share\\apps\\x.exe") << QStringLiteral("Network path");
}

void TestShellLink::lnkinfoReadsOurLinks()
{
    QFETCH(QString, target);
    QFETCH(QString, field);
    // Skipped rather than failed on machines without the external tool.
    if (QStandardPaths::findExecutable(QStringLiteral("lnkinfo")).isEmpty())
        QSKIP("lnkinfo (liblnk-utils) is not installed");
    TestMachine m;
    QVERIFY(m.makeFolder(QStringLiteral("C:\\Users\\User\\Desktop")));
    ShellLink l;
    l.setPath(target);
    l.setArguments(QStringLiteral("--new-window http://example.com"));
    l.setDescription(QStringLiteral("Browser"));
    l.setWorkingDirectory(QStringLiteral("C:\\Program Files (x86)\\Mozilla Firefox"));
    l.setIconLocation(kTarget, 0);
    QVERIFY(l.save(kDesktopLink));

    const QMap<QString, QString> info = lnkinfo(m.host(kDesktopLink));
    QVERIFY2(!info.contains(QStringLiteral("error")), qPrintable(info.value(QStringLiteral("error"))));
    // The target must read back from the field named in this row, checked through lnkinfo's own
    // parser.
    QCOMPARE(info.value(field), target);
    QCOMPARE(info.value(QStringLiteral("Command line arguments")), QStringLiteral("--new-window http://example.com"));
    QCOMPARE(info.value(QStringLiteral("Description")), QStringLiteral("Browser"));
    QCOMPARE(info.value(QStringLiteral("Working directory")), QStringLiteral("C:\\Program Files (x86)\\Mozilla Firefox"));
    QCOMPARE(info.value(QStringLiteral("Icon location")), kTarget);
}

void TestShellLink::failures()
{
    TestMachine m;
    ShellLink l;
    QVERIFY(!l.load(QStringLiteral("C:\\nowhere\\missing.lnk")));
    QVERIFY(!l.errorString().isEmpty());

    // A folder named like a shortcut is no shortcut.
    QVERIFY(m.makeFolder(QStringLiteral("C:\\Users\\User\\Desktop\\folder.lnk")));
    // load() must fail on a directory, and symLinkTarget() must return an empty string for it.
    QVERIFY(!l.load(QStringLiteral("C:\\Users\\User\\Desktop\\folder.lnk")));
    QCOMPARE(ShellLink::symLinkTarget(QStringLiteral("C:\\Users\\User\\Desktop\\folder.lnk")), QString());

    // Nor is a pipe named like one, and it is not read: that would wait for a writer.
    const QString pipe = m.host(QStringLiteral("C:\\Users\\User\\Desktop\\pipe.lnk"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Starts true, so the check at 276 cannot pass unless load() actually ran and returned false.
    bool pipeLoaded = true;
    // returnsWithoutWaitingOnPipe() opens the FIFO's other end if needed, so a load that blocks on
    // the pipe fails the check instead of hanging the run.
    QVERIFY(returnsWithoutWaitingOnPipe(pipe, [&] {
        pipeLoaded = l.load(QStringLiteral("C:\\Users\\User\\Desktop\\pipe.lnk"));
    }));
    QVERIFY(!pipeLoaded);
    QVERIFY(!l.errorString().isEmpty());

    // A text file is no shortcut.
    QVERIFY(m.writeFile(QStringLiteral("C:\\x.lnk"), QByteArray("[InternetShortcut]\r\nURL=http://x.com\r\n")));
    QVERIFY(!l.load(QStringLiteral("C:\\x.lnk")));
    // A failed load clears what an earlier load or setPath left, so path() is empty.
    QCOMPARE(l.path(), QString());

    // Saving into a missing folder fails and creates nothing.
    l.setPath(kTarget);
    QVERIFY(!l.save(QStringLiteral("C:\\missing\\a.lnk")));
    // Not even the missing parent folder is created.
    QVERIFY(!m.exists(QStringLiteral("C:\\missing")));

    // A failed save leaves the old file as it was.
    QVERIFY(m.writeFile(kDesktopLink, windowsFixture()));
    // A description of 70000 characters makes save() fail; the file on disk must still match the
    // fixture byte for byte.
    l.setDescription(QString(70000, QLatin1Char('d')));
    QVERIFY(!l.save(kDesktopLink));
    QCOMPARE(m.readFile(kDesktopLink), windowsFixture());
}

void TestShellLink::shortWriteKeepsOldFile()
{
    TestMachine m;
    QVERIFY(m.writeFile(kDesktopLink, windowsFixture()));
    ShellLink l;
    l.setPath(kTarget);
    l.setDescription(QStringLiteral("Mozilla Firefox"));

    // Every write past 16 bytes fails (EFBIG) after a short first write, whoever runs the test.
    const bool saved = withFileSizeLimit(16, [&] { return l.save(kDesktopLink); });
    // The helper reports its own setup problems as test failures; nothing after it is meaningful
    // then.
    if (QTest::currentTestFailed())
        return;

    QVERIFY(!saved);
    QVERIFY(!l.errorString().isEmpty());
    QCOMPARE(m.readFile(kDesktopLink), windowsFixture());
    // No temporary file is left beside it.
    const QString desktop = m.host(QStringLiteral("C:\\Users\\User\\Desktop"));
    // QDir::Hidden is included so a leftover dot-named temporary file would also show up.
    QCOMPARE(QDir(desktop).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("Mozilla Firefox.lnk")}));
}

void TestShellLink::targetWithoutRootRefused_data()
{
    QTest::addColumn<QString>("target");
    // Every row lacks a drive or share root, or names a variable the machine does not define, so
    // it cannot be resolved to an absolute target.
    QTest::newRow("rooted without drive") << QStringLiteral("\\Program Files\\Internet Explorer\\iexplore.exe");
    QTest::newRow("relative") << QStringLiteral("iexplore.exe");
    QTest::newRow("drive-relative") << QStringLiteral("C:iexplore.exe");
    QTest::newRow("undefined variable") << QStringLiteral("%NOPE%\\iexplore.exe");
    QTest::newRow("server without share") << QStringLiteral("\\\\server");
}

void TestShellLink::targetWithoutRootRefused()
{
    // Written, such a target would leave a shortcut with no target at all.
    QFETCH(QString, target);
    TestMachine m;
    QVERIFY(m.writeFile(kDesktopLink, windowsFixture()));
    ShellLink l;
    QVERIFY(l.load(kDesktopLink));
    l.setPath(target);
    // An empty toData() signals refusal; save() then fails too, names the target in errorString()
    // and leaves the loaded file unchanged.
    QVERIFY(l.toData().isEmpty());
    QVERIFY(!l.save(kDesktopLink));
    QVERIFY(l.errorString().contains(target));
    QCOMPARE(m.readFile(kDesktopLink), windowsFixture());
}

void TestShellLink::garbageNeverCrashes()
{
    const QByteArray good = windowsFixture();
    QVERIFY(!good.isEmpty());
    ShellLink l;
    // Every cut of a real link before its extra data fails cleanly; the whole link loads.
    const int stringDataEnd = good.size() - (0x60 + 0x1C + 4);
    for (int n = 0; n < stringDataEnd; ++n) {
        QVERIFY2(!l.loadFromData(good.left(n)), qPrintable(QString::number(n)));
        QVERIFY(!l.errorString().isEmpty());
        QCOMPARE(l.path(), QString());
    }
    // Cuts inside the extra data may load or fail; only the absence of a crash is checked.
    for (int n = stringDataEnd; n < good.size(); ++n)
        l.loadFromData(good.left(n));
    QVERIFY(l.loadFromData(good));

    // Random damage to the real link, deterministically seeded.
    QRandomGenerator rng(20140709);
    for (int round = 0; round < 3000; ++round) {
        QByteArray d = good;
        // bounded(8) yields 0..7, so each round overwrites 1 to 8 random bytes.
        const int flips = 1 + int(rng.bounded(8));
        for (int k = 0; k < flips; ++k)
            d[int(rng.bounded(d.size()))] = char(rng.bounded(256));
        // Return values are ignored: the link may load or not, and toData() is called on whatever
        // state is left.
        l.loadFromData(d);
        l.toData();
    }
    // Section sizes pointing far outside the data: ID list, link info, first string.
    const int linkInfo = 0x4E + qFromLittleEndian<quint16>(good.constData() + 0x4C);
    const int strings = linkInfo + int(qFromLittleEndian<quint32>(good.constData() + linkInfo));
    for (int offset : {0x4C, linkInfo, linkInfo + 1, strings}) {
        QByteArray d = good;
        // Writing 0xFFFF into two adjacent size bytes makes the ID list size, the low or middle
        // bytes of the link info size, or the first string's count point past the end.
        d[offset] = char(0xFF);
        d[offset + 1] = char(0xFF);
        QVERIFY2(!l.loadFromData(d), qPrintable(QString::number(offset)));
    }
}

QTEST_GUILESS_MAIN(TestShellLink)
#include "tst_shelllink.moc"
