/*
 * Tests how CommFunc repairs browser shortcuts whose arguments plant a start address. The parser
 * decides which arguments count as planted, and fixBrowserLinks rewrites matching .lnk files in
 * the user's and all users' shell folders. Shortcuts are written through ShellLink, or byte by
 * byte by craftedLink for targets ShellLink will not produce. Whether a file was touched is judged
 * from its raw bytes before and after. ReplaceWatcher uses inotify to record the order in which
 * shortcuts are replaced. Each test that needs a machine builds it in m_machine, and cleanup drops
 * it.
 */
#include "controls/commfunc.h"

#include "platform/knownfolders.h"
#include "platform/shelllink.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"

#include "tests/support/filesizelimit.h"
#include "tests/support/fixture.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <QtTest>

#include <sys/inotify.h>
#include <unistd.h>

using namespace platform;

namespace {

// Browser target; fixBrowserLinks is called with its file name.
const QString kChrome =
    QStringLiteral("C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe");
// A target that is not the browser; its shortcuts must be left alone even with planted-looking
// arguments.
const QString kNotepad = QStringLiteral("C:\\Windows\\notepad.exe");

// Warns when the folder has no path, so an empty result shows in the log before any comparison
// fails on it.
QString folder(int csidl)
{
    const QString path = knownFolderPath(csidl, true);
    if (path.isEmpty())
        qWarning("no folder for %s", qPrintable(csidlName(csidl)));
    return path;
}

// The pinned start menu folder under the user's application data. mkpath creates it on the host so
// that shortcuts can be placed in it.
QString pinnedFolder()
{
    const QString path = folder(CSIDL_APPDATA)
        + QStringLiteral("\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\StartMenu");
    QDir().mkpath(toHost(path));
    return path;
}

// Writes a shortcut with the given arguments and working folder, the fixed description "planted"
// and the target as its icon. A repaired link must lose the arguments, working folder and icon and
// carry its own description instead.
bool makeLink(const QString &linkPath, const QString &target, const QString &arguments,
              const QString &workingDir = QString())
{
    ShellLink link;
    link.setPath(target);
    link.setArguments(arguments);
    link.setWorkingDirectory(workingDir);
    link.setDescription(QStringLiteral("planted"));
    link.setIconLocation(target, 0);
    return link.save(linkPath);
}

// A shortcut as other programs write it, with a target our writer refuses to produce: in the
// link info's local base path, or (no link info) in the environment-variable block.
QByteArray craftedLink(const QString &target, bool inLinkInfo, const QString &arguments)
{
    // Little-endian writers: u16 and u32 give 2 and 4 bytes, and utf16 gives two bytes per
    // character with no terminator.
    const auto u16 = [](quint16 v) { QByteArray b(2, '\0'); qToLittleEndian(v, b.data()); return b; };
    const auto u32 = [](quint32 v) { QByteArray b(4, '\0'); qToLittleEndian(v, b.data()); return b; };
    const auto utf16 = [&](const QString &t) {
        QByteArray b;
        for (QChar c : t)
            b += u16(c.unicode());
        return b;
    };
    const quint32 flags = 0x20 | 0x80 | (inLinkInfo ? 0x2 : 0x200);   // arguments, Unicode, target
    // The header begins with its own size, a class identifier and the flags. It is zero-padded so
    // the show command lands at offset 0x3C and the header ends at 0x4C.
    QByteArray d = u32(0x4C) + QByteArray::fromHex("0114020000000000c000000000000046") + u32(flags);
    d += QByteArray(0x3C - d.size(), '\0') + u32(1);   // SW_SHOWNORMAL
    d += QByteArray(0x4C - d.size(), '\0');
    if (inLinkInfo) {
        // Link info: a 0x1C-byte header, a volume record, then the target as Latin-1 text with its
        // null. One more null byte follows, which the last offset points at as an empty string.
        const QByteArray volume = u32(0x11) + u32(3) + u32(0) + u32(0x10) + QByteArray(1, '\0');
        const QByteArray base = target.toLatin1() + '\0';
        // Offset of the base path from the start of the block: the header plus the 17-byte volume
        // record, so 0x1C + 17 = 45.
        const quint32 lbp = 0x1C + volume.size();
        const QByteArray body = volume + base + QByteArray(1, '\0');
        // Writes the block size, header size and flag value 1, then offsets to the volume record,
        // the base path, a zero, and the byte just after the base path.
        d += u32(0x1C + body.size()) + u32(0x1C) + u32(1) + u32(0x1C) + u32(lbp) + u32(0)
            + u32(lbp + base.size()) + body;
    }
    // Argument string: a 16-bit character count followed by UTF-16 units with no terminator.
    d += u16(quint16(arguments.size())) + utf16(arguments);
    if (!inLinkInfo) {
        // The environment block is 0x314 bytes: an 8-byte size and signature, the target as
        // Latin-1 text padded to 260 bytes, then the UTF-16 copy in 520 bytes.
        QByteArray block = u32(0x314) + u32(0xA0000001u) + target.toLatin1();
        block += QByteArray(8 + 260 - block.size(), '\0') + utf16(target);
        d += block + QByteArray(0x314 - block.size(), '\0');
    }
    // A zero 32-bit value ends the extra data.
    return d + u32(0);
}

// Raw bytes of the file, or empty if it cannot be opened. Comparing them shows whether a file was
// rewritten at all.
QByteArray bytesOf(const QString &windowsPath)
{
    QFile f(toHost(windowsPath));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Records the order in which shortcut files are replaced in a set of folders.
class ReplaceWatcher
{
public:
    // The descriptor is non-blocking, so events() drains what is queued without waiting.
    ReplaceWatcher() : m_fd(inotify_init1(IN_NONBLOCK)) {}
    ~ReplaceWatcher() { ::close(m_fd); }
    void watch(const QString &windowsFolder)
    {
        // Watches for files moved into the folder or closed after writing, the two ways a
        // replacement can finish. The watch descriptor maps each event back to its Windows folder.
        const int wd = inotify_add_watch(m_fd, QFile::encodeName(toHost(windowsFolder)).constData(),
                                         IN_MOVED_TO | IN_CLOSE_WRITE);
        m_folders[wd] = windowsFolder;
    }
    // "folder\name" of every file finished in the watched folders, in order.
    QStringList events()
    {
        QStringList out;
        // Aligned for inotify_event, because records are read in place from this buffer.
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof(buffer));
            // Once the queue is empty, the non-blocking read returns -1 and draining stops.
            if (n <= 0)
                break;
            for (char *p = buffer; p < buffer + n;) {
                auto *e = reinterpret_cast<inotify_event *>(p);
                // Events about the watched folder itself carry no name (len 0).
                const QString name = QFile::decodeName(e->len ? e->name : "");
                if (name.endsWith(QLatin1String(".lnk")))
                    out << joinWindowsPath(m_folders.value(e->wd), name);
                // Each record is the fixed header followed by len bytes of padded name.
                p += sizeof(inotify_event) + e->len;
            }
        }
        // A file closed after writing and also moved in shows up more than once. removeDuplicates
        // keeps the first occurrence, so the order is preserved.
        out.removeDuplicates();
        return out;
    }

private:
    int m_fd;
    QHash<int, QString> m_folders;
};

} // namespace

class TestCommFunc : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void fixedItems_data();
    void fixedItems();
    void hijackedLinksRewritten_data();
    void hijackedLinksRewritten();
    void folderOrderAndCommonFolders();
    void unreadableFoldersSkipped();
    void failedWriteKeepsOldLink();
    void linkKeepsTargetOrStaysAlone_data();
    void linkKeepsTargetOrStaysAlone();
    void folderNotReadWholeReported();

private:
    // A machine with one hijacked Chrome shortcut on the user's desktop.
    void hijackedDesktopLink(QString *link, QByteArray *before);
    std::unique_ptr<TestMachine> m_machine;
};

void TestCommFunc::cleanup()
{
    m_machine.reset();
}

void TestCommFunc::fixedItems_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<bool>("fixed");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("bare address") << "hao123.com" << true;
    QTest::newRow("www prefix") << "www.hijack.com" << true;
    QTest::newRow("scheme and www") << "http://www.hijack.net/" << true;
    QTest::newRow("https, path") << "https://hijack.org/start?id=7" << true;
    QTest::newRow("upper-case domain") << "HIJACK.COM" << true;
    // Mixed case is not taken as an address, although all upper case is.
    QTest::newRow("mixed-case domain") << "hijack.Com" << false;
    // A sub-domain, or a top-level domain outside the accepted ones, is not taken as planted.
    QTest::newRow("sub-domain") << "start.hijack.com" << false;
    QTest::newRow("other top-level domain") << "hijack.cn" << false;
    QTest::newRow("switch") << "--profile-directory=Default" << false;
    // An address counts wherever it appears among the words.
    QTest::newRow("switch then address") << "--new-window www.hijack.com" << true;
    QTest::newRow("quoted address") << "\"http://hijack.com\"" << true;
    // A dotted IP on its own counts, but not one with an octet above 255, nor one inside a scheme
    // and path.
    QTest::newRow("dotted IP") << "123.45.67.89" << true;
    QTest::newRow("IP out of range") << "256.1.1.1" << false;
    QTest::newRow("scheme, IP and path") << "http://1.2.3.4/x" << false;
    QTest::newRow("non-ASCII word") << "h\u00e9llo.com" << false;
}

void TestCommFunc::fixedItems()
{
    QFETCH(QString, args);
    QFETCH(bool, fixed);
    QCOMPARE(CommFunc::parseIfLinkArgsContainsFixedItem(args), fixed);
}

void TestCommFunc::hijackedLinksRewritten_data()
{
    QTest::addColumn<QString>("profile");
    QTest::newRow("Windows 7") << QStringLiteral("win7x64");
    QTest::newRow("Windows XP") << QStringLiteral("xp32");
}

void TestCommFunc::hijackedLinksRewritten()
{
    QFETCH(QString, profile);
    // Reset first, so the machine from the previous row is gone before the next one is built.
    m_machine.reset();
    m_machine.reset(new TestMachine(profile));
    QVERIFY(m_machine->isValid());
    const QString desktop = folder(CSIDL_DESKTOP);
    const QString commonDesktop = folder(CSIDL_COMMON_DESKTOPDIRECTORY);
    const QString programs = folder(CSIDL_PROGRAMS);
    const QString group = programs + QStringLiteral("\\Google Chrome");
    QDir().mkpath(toHost(group));
    // The same folder with the executable name in upper case, to check that the name match ignores
    // case.
    const QString chromeUpper = kChrome.left(kChrome.lastIndexOf(QLatin1Char('\\'))) + QStringLiteral("\\CHROME.EXE");

    struct Case {
        QString path, target, args;
        bool rewritten;
        QString description;
    };
    // Rewritten rows must come back with no arguments, working folder or icon, and with the listed
    // description. All other rows must keep every byte.
    const QList<Case> cases = {
        {desktop + "\\Google Chrome.lnk", kChrome, "http://www.hijack.com", true, "Google Chrome"},
        {desktop + "\\Chrome.Beta.Channel.lnk", kChrome, "hijack.net", true, "Chrome"},
        {desktop + "\\Upper.lnk", chromeUpper, "123.45.67.89", true, "Upper"},
        {desktop + "\\Switch.lnk", kChrome, "--profile-directory=Default", false, ""},
        {desktop + "\\Clean.lnk", kChrome, "", false, ""},
        {desktop + "\\Notes.lnk", kNotepad, "www.hijack.com", false, ""},
        {commonDesktop + "\\Chrome.lnk", kChrome, "www.hijack.com --flag", true, "Chrome"},
        {programs + "\\Chrome.lnk", kChrome, "hijack.org", true, "Chrome"},
        {group + "\\Chrome.lnk", kChrome, "hijack.org", false, ""},   // groups are not visited
    };
    QHash<QString, QByteArray> before;
    for (const Case &c : cases) {
        QVERIFY(makeLink(c.path, c.target, c.args, QStringLiteral("C:\\Work")));
        before[c.path] = bytesOf(c.path);
    }
    // A folder named like a shortcut is left alone.
    QVERIFY(QDir().mkpath(toHost(desktop + "\\Folder.lnk")));
    // Something that is not a shortcut at all.
    QVERIFY(m_machine->writeFile(desktop + "\\Broken.lnk", "not a link"));

    // The executable name selects which shortcuts are candidates for repair.
    CommFunc::fixBrowserLinks(QStringLiteral("chrome.exe"));

    for (const Case &c : cases) {
        if (!c.rewritten) {
            QVERIFY2(bytesOf(c.path) == before[c.path], qPrintable(c.path));
            continue;
        }
        ShellLink link;
        QVERIFY2(link.load(c.path), qPrintable(c.path));
        QCOMPARE(link.path(), c.target);
        QCOMPARE(link.arguments(), QString());
        QCOMPARE(link.description(), c.description);
        QCOMPARE(link.workingDirectory(), QString());
        QCOMPARE(link.iconLocation(), QString());
    }
    QVERIFY(QFileInfo(toHost(desktop + "\\Folder.lnk")).isDir());
    // A .lnk file that does not parse as a shortcut is left untouched, as is a folder with a .lnk
    // name.
    QCOMPARE(bytesOf(desktop + "\\Broken.lnk"), QByteArray("not a link"));
    // No temporary files are left behind.
    const QStringList left = QDir(toHost(desktop)).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : left)
        QVERIFY2(name.endsWith(QLatin1String(".lnk")), qPrintable(name));
}

void TestCommFunc::folderOrderAndCommonFolders()
{
    m_machine.reset();
    m_machine.reset(new TestMachine(QStringLiteral("win7x64")));
    QVERIFY(m_machine->isValid());
    // The alternate startup folders exist only when configured: make the common one the same
    // folder as the user's desktop in another case, and the user's one the same as the common
    // desktop. The common one is dropped as a repeat; the user's one is visited anyway.
    const QString desktop = folder(CSIDL_DESKTOP);
    const QString commonDesktop = folder(CSIDL_COMMON_DESKTOPDIRECTORY);
    // Upper case still counts as the same folder as the desktop, so folder repeats are detected
    // regardless of case.
    SystemRoot::setMachineValue(QStringLiteral("KnownFolders/CSIDL_COMMON_ALTSTARTUP"), desktop.toUpper());
    SystemRoot::setMachineValue(QStringLiteral("KnownFolders/CSIDL_ALTSTARTUP"), commonDesktop);

    // The order in which the repair must visit folders; each folder gets its own watch to check
    // it.
    const QStringList order = {
        pinnedFolder(),
        folder(CSIDL_COMMON_APPDATA),
        folder(CSIDL_PROGRAMS),
        folder(CSIDL_COMMON_PROGRAMS),
        desktop,
        commonDesktop,
        folder(CSIDL_STARTUP),
        folder(CSIDL_COMMON_STARTUP),
    };
    ReplaceWatcher watcher;
    QStringList expected;
    for (const QString &dir : order) {
        // Two per folder, to see the name order inside a folder too.
        for (const QString &name : {QStringLiteral("b.lnk"), QStringLiteral("A.lnk")})
            QVERIFY(makeLink(joinWindowsPath(dir, name), kChrome, QStringLiteral("hijack.com")));
        // Created as b then A but expected as A then b, so within a folder the repair goes by
        // name, not by creation order.
        expected << joinWindowsPath(dir, QStringLiteral("A.lnk"))
                 << joinWindowsPath(dir, QStringLiteral("b.lnk"));
        watcher.watch(dir);
    }
    // Creating the links raised events too; reading them here keeps them out of the comparison.
    watcher.events();   // drop the set-up

    CommFunc::fixBrowserLinks(QStringLiteral("chrome.exe"));
    QCOMPARE(watcher.events(), expected);

    // Each visited once: a second run finds nothing left to do.
    CommFunc::fixBrowserLinks(QStringLiteral("chrome.exe"));
    QCOMPARE(watcher.events(), QStringList());
}

// QVERIFY inside a helper only marks the test failed, so each caller checks
// QTest::currentTestFailed and returns.
void TestCommFunc::hijackedDesktopLink(QString *link, QByteArray *before)
{
    m_machine.reset();
    m_machine.reset(new TestMachine(QStringLiteral("win7x64")));
    QVERIFY(m_machine->isValid());
    *link = folder(CSIDL_DESKTOP) + QStringLiteral("\\Chrome.lnk");
    QVERIFY(makeLink(*link, kChrome, QStringLiteral("hijack.com")));
    *before = bytesOf(*link);
}

void TestCommFunc::unreadableFoldersSkipped()
{
    QString link;
    QByteArray before;
    hijackedDesktopLink(&link, &before);
    if (QTest::currentTestFailed())
        return;

    // An empty configured desktop path makes the repair skip the desktop; the link keeps its
    // bytes.
    SystemRoot::setMachineValue(QStringLiteral("KnownFolders/CSIDL_DESKTOP"), QString());
    CommFunc::fixBrowserLinks(QStringLiteral("chrome.exe"));
    QCOMPARE(bytesOf(link), before);

    SystemRoot::removeMachineValue(QStringLiteral("KnownFolders/CSIDL_DESKTOP"));
    // Every folder lookup fails here, and the link still keeps its bytes.
    SystemRoot::setFault(QStringLiteral("SHGetFolderPath"));
    CommFunc::fixBrowserLinks(QStringLiteral("chrome.exe"));
    QCOMPARE(bytesOf(link), before);

    SystemRoot::setFault(QStringLiteral("SHGetFolderPath"), false);
    CommFunc::fixBrowserLinks(QStringLiteral("chrome.exe"));
    // Once lookups work again the same link is rewritten, showing that the earlier runs skipped it
    // rather than finding nothing to fix.
    QVERIFY(bytesOf(link) != before);
}

void TestCommFunc::failedWriteKeepsOldLink()
{
    QString link;
    QByteArray before;
    hijackedDesktopLink(&link, &before);
    if (QTest::currentTestFailed())
        return;

    // Writes past 16 bytes fail (EFBIG), whoever runs the test.
    const bool repaired = withFileSizeLimit(16, [] {
        return CommFunc::fixBrowserLinks(QStringLiteral("chrome.exe"));
    });
    // The helper's own checks may have failed the test; stop before judging its result.
    if (QTest::currentTestFailed())
        return;

    // The repair reports failure, the old link keeps its bytes, and only the original shortcut
    // remains, with no partial temporary file.
    QVERIFY(!repaired);
    QCOMPARE(bytesOf(link), before);
    QCOMPARE(QDir(toHost(folder(CSIDL_DESKTOP))).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("Chrome.lnk")}));
}

void TestCommFunc::linkKeepsTargetOrStaysAlone_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("inLinkInfo");
    QTest::addColumn<QString>("written");   // the repaired link's target; empty: left alone

    const QString ie = QStringLiteral("C:\\Program Files\\Internet Explorer\\iexplore.exe");
    const QString rooted = QStringLiteral("\\Program Files\\Internet Explorer\\iexplore.exe");
    const QString undefined = QStringLiteral("%NOPE%\\Internet Explorer\\iexplore.exe");
    QTest::newRow("drive, link info") << ie << true << ie;
    // A target without a drive letter or a share is not written back, so the shortcut stays as it
    // was and the repair reports false.
    QTest::newRow("rooted, link info") << rooted << true << QString();
    QTest::newRow("relative, link info") << "iexplore.exe" << true << QString();
    // %SystemDrive% expands to C: on this machine, so the rewritten target is the full path on C:.
    QTest::newRow("defined variable") << "%SystemDrive%\\Program Files\\Internet Explorer\\iexplore.exe" << false << ie;
    QTest::newRow("undefined variable") << undefined << false << QString();
    QTest::newRow("rooted, environment") << rooted << false << QString();
    QTest::newRow("relative, environment") << "iexplore.exe" << false << QString();
    // A share path is kept as written.
    QTest::newRow("share") << "\\\\server\\apps\\iexplore.exe" << true << "\\\\server\\apps\\iexplore.exe";
}

void TestCommFunc::linkKeepsTargetOrStaysAlone()
{
    QFETCH(QString, target);
    QFETCH(bool, inLinkInfo);
    QFETCH(QString, written);
    m_machine.reset(new TestMachine(QStringLiteral("win7x64")));
    QVERIFY(m_machine->isValid());
    const QString link = folder(CSIDL_DESKTOP) + QStringLiteral("\\Internet Explorer.lnk");
    const QByteArray before = craftedLink(target, inLinkInfo, QStringLiteral("http://www.hijack.com"));
    QVERIFY(m_machine->writeFile(link, before));
    ShellLink planted;
    // The crafted bytes must load as a shortcut with the browser target before the repair is
    // judged.
    QVERIFY2(planted.load(link), qPrintable(planted.errorString()));
    QVERIFY(planted.path().endsWith(QLatin1String("iexplore.exe")));

    const bool repaired = CommFunc::fixBrowserLinks(QStringLiteral("iexplore.exe"));
    if (written.isEmpty()) {
        QCOMPARE(bytesOf(link), before);
        QVERIFY(!repaired);   // the hijack stays: the repair says so
        return;
    }
    QVERIFY(repaired);
    ShellLink clean;
    QVERIFY(clean.load(link));
    // SLGP_UNCPRIORITY asks for the UNC form where there is one, so the share row compares its
    // \\server path.
    QCOMPARE(clean.path(SLGP_UNCPRIORITY), written);
    QCOMPARE(clean.arguments(), QString());
    // Flag 0x2 is the link-info flag used by craftedLink, so the rewritten target sits in link
    // info even when the planted one used the environment block.
    QVERIFY(clean.linkFlags() & 0x2);   // link info
}

void TestCommFunc::folderNotReadWholeReported()
{
    QString link;
    QByteArray before;
    hijackedDesktopLink(&link, &before);
    if (QTest::currentTestFailed())
        return;
    // More entries than the listing reads: the hijacked shortcut may be among those not read.
    const QString desktop = toHost(folder(CSIDL_DESKTOP));
    for (int i = 0; i < 20000; ++i)
        QVERIFY(QFile(desktop + QStringLiteral("/filler%1.txt").arg(i)).open(QIODevice::WriteOnly));
    // False whether or not the shortcut was among the entries read: an incomplete listing alone
    // makes the run report failure.
    QVERIFY(!CommFunc::fixBrowserLinks(QStringLiteral("chrome.exe")));
}

QTEST_MAIN(TestCommFunc)
#include "tst_links.moc"
