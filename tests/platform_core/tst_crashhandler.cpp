/*
 * Runs a crashing helper program in a forked child and checks what its crash handler leaves
 * behind: the way the child died, the dump file's place, name, permissions and sections, and the
 * line the callback writes to a marker file. `run()` wires the child's stdout to a pipe, and the
 * tests parse the "dump <path>" and "tid <n>" lines it prints from that pipe. The marker file must
 * read "called tid=… ok=… id=… context=ok", and its id must match the dump's file name. A final
 * in-process test installs `platform::CrashHandler` objects directly to check naming, renaming,
 * takeover by a newer handler and restoring the signal actions.
 */
#include "platform/crashhandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class TestCrashHandler : public QObject {
    Q_OBJECT

private slots:
    void crashLeavesDumpAndDiesBySignal_data();
    void crashLeavesDumpAndDiesBySignal();
    void callbackRunsWhateverTheDump_data();
    void callbackRunsWhateverTheDump();
    void somethingAtTheDumpNameIsLeftAlone_data();
    void somethingAtTheDumpNameIsLeftAlone();
    void uninstalledHandlerLeavesNothing();
    void namingAndRenaming();

private:
    // Result of one helper run: the raw `waitpid` status, left at -1 if the pipe could not be
    // made, and everything the child wrote to stdout.
    struct Run {
        int status = -1;
        QString out;
    };
    // Starts the helper with three arguments (dump folder, marker path, crash mode), blocks until
    // the child exits and returns its status and output.
    static Run run(const QString &folder, const QString &marker, const QString &how);
};

TestCrashHandler::Run TestCrashHandler::run(const QString &folder, const QString &marker, const QString &how)
{
    Run r;
    int out[2];
    if (::pipe(out) != 0)
        return r;
    const QByteArray prog = FW_CRASHER;
    const QByteArray a1 = QFile::encodeName(folder);
    const QByteArray a2 = QFile::encodeName(marker);
    const QByteArray a3 = how.toUtf8();
    // The arguments are encoded before the fork, so the child only has to build `argv` and exec.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        // No core files from the deliberate crashes.
        ::signal(SIGABRT, SIG_DFL);
        // If `execv` fails, the child leaves with status 127 by `_exit`, so the parent's test sees
        // a normal exit rather than a signal.
        char *argv[] = {const_cast<char *>(prog.constData()), const_cast<char *>(a1.constData()),
                        const_cast<char *>(a2.constData()), const_cast<char *>(a3.constData()), nullptr};
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    ::close(out[1]);
    QByteArray text;
    char buf[512];
    ssize_t n;
    // Reads until EOF, which comes once the child and whatever it spawned have closed the write
    // end, so the output is complete before `waitpid`.
    while ((n = ::read(out[0], buf, sizeof(buf))) > 0)
        text.append(buf, int(n));
    ::close(out[0]);
    ::waitpid(pid, &r.status, 0);
    r.out = QString::fromUtf8(text);
    return r;
}

// Each row pairs a helper crash mode with the signal the process must finally die by, so the
// handler has to re-raise the original signal.
void TestCrashHandler::crashLeavesDumpAndDiesBySignal_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("sig");
    QTest::newRow("null dereference") << "segv" << SIGSEGV;
    QTest::newRow("abort") << "abort" << SIGABRT;
    QTest::newRow("division by zero") << "fpe" << SIGFPE;
    // A stack overflow must still be handled and end in SIGSEGV, which needs the handler to run on
    // a stack of its own.
    QTest::newRow("stack overflow") << "overflow" << SIGSEGV;
    QTest::newRow("worker thread") << "thread" << SIGSEGV;
    QTest::newRow("broken stack") << "smashed" << SIGSEGV;
    // A fatal library error ends in SIGTRAP rather than SIGSEGV.
    QTest::newRow("library's fatal error (GLib)") << "glib" << SIGTRAP;
}

void TestCrashHandler::crashLeavesDumpAndDiesBySignal()
{
    QFETCH(QString, how);
    QFETCH(int, sig);
    QTemporaryDir dir;
    // The folder name holds a space so that the dump path is checked to survive it unsplit.
    QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/Program Folder")));
    const QString folder = dir.path() + QStringLiteral("/Program Folder");
    const QString marker = dir.path() + QStringLiteral("/marker");
    const Run r = run(folder, marker, how);

    // On failure the helper's output is shown, since it holds the dump and tid lines.
    QVERIFY2(WIFSIGNALED(r.status), qPrintable(r.out));
    QCOMPARE(WTERMSIG(r.status), sig);

    // The dump lies where the path named at installation says.
    const QRegularExpressionMatch dumpLine = QRegularExpression(QStringLiteral("^dump (.*)$"),
                                                                QRegularExpression::MultilineOption).match(r.out);
    QVERIFY(dumpLine.hasMatch());
    const QString dumpPath = dumpLine.captured(1);
    // The dump must sit directly in the folder given at installation; its name is checked below to
    // be "fw_core_crasher.<digits>.dmp".
    QCOMPARE(QFileInfo(dumpPath).absolutePath(), folder);
    QVERIFY(QRegularExpression(QStringLiteral("^fw_core_crasher\\.\\d+\\.dmp$")).match(QFileInfo(dumpPath).fileName()).hasMatch());
    QFile dump(dumpPath);
    QVERIFY(dump.open(QIODevice::ReadOnly));
    // Registers, stack words and memory maps: for the user alone.
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(dumpPath).constData(), &st), 0);
    // Only the permission bits are compared: the user may read and write, and group and others get
    // nothing.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    const QString text = QString::fromUtf8(dump.readAll());
    QVERIFY(text.startsWith(QLatin1String("FWDUMP 1\n")));
    QVERIFY(text.contains(QStringLiteral("\nsignal: %1 ").arg(sig)));
    if (how == QLatin1String("segv"))
        QVERIFY(text.contains(QLatin1String("\naddress: 0x0000000000000000\n")));
    // Register, stack, backtrace and memory-map sections must all be present, in the dump's text
    // layout after the "FWDUMP 1" header.
    for (const char *section : {"\nregisters:\n  rip 0x", "\nstack:\n", "\nbacktrace:\n", "\nmaps:\n"})
        QVERIFY2(text.contains(QLatin1String(section)), section);
    // After a stack overflow the stack pointer lies in the guard page: no words to show.
    if (how != QLatin1String("overflow"))
        QVERIFY(text.contains(QLatin1String("\nstack:\n  0x")));
    // The memory maps must list the helper's own executable.
    QVERIFY(text.section(QLatin1String("\nmaps:\n"), 1).contains(QLatin1String("fw_core_crasher")));
    // The crashed stack's frames, placed in their modules; the crashing code is among them.
    const QString frames = text.section(QLatin1String("\nbacktrace:\n"), 1).section(QLatin1String("\nmaps:\n"), 0, 0);
    // Each frame line reads "  #<n> 0x<16 hex digits> <module>+0x<16 hex digits>", and at least
    // one frame must fall in the helper itself.
    QVERIFY2(QRegularExpression(QStringLiteral("^  #\\d+ 0x[0-9a-f]{16} \\S*fw_core_crasher\\+0x[0-9a-f]{16}$"),
                                QRegularExpression::MultilineOption).match(frames).hasMatch(),
             qPrintable(frames));

    // The callback ran, with the dump written, on a thread other than the crashing one.
    const QRegularExpressionMatch tid = QRegularExpression(QStringLiteral("^tid (\\d+)$"),
                                                           QRegularExpression::MultilineOption).match(r.out);
    QVERIFY(tid.hasMatch());
    QFile m(marker);
    QVERIFY(m.open(QIODevice::ReadOnly));
    const QString called = QString::fromUtf8(m.readAll()).trimmed();
    const QRegularExpressionMatch cm = QRegularExpression(QStringLiteral("^called tid=(\\d+) ok=1 id=(\\S+) context=ok$")).match(called);
    QVERIFY2(cm.hasMatch(), qPrintable(called));
    // The callback's thread id must differ from the crashing thread's id printed by the helper.
    QVERIFY(cm.captured(1) != tid.captured(1));
    // The callback's id is the dump's file name without ".dmp", e.g. id "fw_core_crasher.4711" for
    // "fw_core_crasher.4711.dmp".
    QCOMPARE(cm.captured(2) + QStringLiteral(".dmp"), QFileInfo(dumpPath).fileName());
}

void TestCrashHandler::callbackRunsWhateverTheDump_data()
{
    // `folder` is appended to the temporary directory: "/missing" names a folder that does not
    // exist, and "" uses the directory itself.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("written");
    // No dump can be written: the callback still runs, told so.
    QTest::newRow("unwritable folder") << "/missing" << "segv" << false;
    // A callback that never returns (a lock the crashed thread held): the process still dies
    // by its signal once the wait limit passes.
    QTest::newRow("stuck callback") << "" << "hang" << true;
}

// Whether or not the dump was written, the callback must report it through ok=1 or ok=0, and the
// process must still die by SIGSEGV.
void TestCrashHandler::callbackRunsWhateverTheDump()
{
    QFETCH(QString, folder);
    QFETCH(QString, how);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString marker = dir.path() + QStringLiteral("/marker");
    const Run r = run(dir.path() + folder, marker, how);
    QVERIFY(WIFSIGNALED(r.status));
    QCOMPARE(WTERMSIG(r.status), SIGSEGV);
    QFile m(marker);
    QVERIFY(m.open(QIODevice::ReadOnly));
    QVERIFY(m.readAll().contains(written ? " ok=1 " : " ok=0 "));
}

void TestCrashHandler::somethingAtTheDumpNameIsLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("hard link to a file outside") << "hard link";
    QTest::newRow("fifo") << "fifo";
}

// Puts a hard link or a FIFO at the exact name the dump will get, then makes the helper crash, to
// check that the handler neither writes through nor blocks on what it finds there.
void TestCrashHandler::somethingAtTheDumpNameIsLeftAlone()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Program Folder"));
    QVERIFY(QDir().mkpath(folder));
    const QString marker = dir.filePath(QStringLiteral("marker"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    {
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("a file outside the folder");
    }

    // The crasher names its dump, waits until something lies at that name, then crashes.
    int in[2];
    int out[2];
    QVERIFY(::pipe(in) == 0 && ::pipe(out) == 0);
    const QByteArray prog = FW_CRASHER;
    const QByteArray a1 = QFile::encodeName(folder);
    const QByteArray a2 = QFile::encodeName(marker);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[1]);
        ::close(out[0]);
        char *argv[] = {const_cast<char *>(prog.constData()), const_cast<char *>(a1.constData()),
                        const_cast<char *>(a2.constData()), const_cast<char *>("wait"), nullptr};
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    QByteArray text;
    char buf[512];
    ssize_t n;
    // Reads only until the "tid" line has arrived; the helper is then blocked on stdin, so reading
    // on to EOF here would hang.
    while (!text.contains("\ntid ") && (n = ::read(out[0], buf, sizeof(buf))) > 0)
        text.append(buf, int(n));
    // The first line is "dump <path>", and `mid(5)` strips the "dump " prefix.
    const QString dumpPath = QString::fromUtf8(text).section(QLatin1Char('\n'), 0, 0).mid(5);
    const QByteArray planned = QFile::encodeName(dumpPath);
    const bool planted = kind == QLatin1String("fifo") ? ::mkfifo(planned.constData(), 0666) == 0
                                                       : ::link(QFile::encodeName(outside).constData(), planned.constData()) == 0;
    // The crash is released only after the plant was tried, whatever its outcome.
    QCOMPARE(::write(in[1], "c", 1), ssize_t(1));
    ::close(in[1]);
    // Drains the rest of the output so that the child never blocks on a full pipe before dying.
    while ((n = ::read(out[0], buf, sizeof(buf))) > 0) {
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Checked only after the child was released and reaped, because an early QVERIFY return would
    // leave the helper waiting on stdin.
    QVERIFY2(planted, qPrintable(dumpPath));
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGSEGV);

    // What lay at the name is as it was...
    struct stat st;
    QCOMPARE(::lstat(planned.constData(), &st), 0);
    if (kind == QLatin1String("fifo")) {
        QVERIFY(S_ISFIFO(st.st_mode));
    } else {
        // A link count of 2 shows that the link at the dump name still shares the outside file,
        // whose contents are checked next.
        QCOMPARE(st.st_nlink, nlink_t(2));
        QFile f(outside);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("a file outside the folder"));
    }
    // ...and the dump went to a name of its own, which the callback was given.
    QFile m(marker);
    QVERIFY(m.open(QIODevice::ReadOnly));
    const QString called = QString::fromUtf8(m.readAll()).trimmed();
    const QRegularExpressionMatch cm = QRegularExpression(QStringLiteral("^called tid=\\d+ ok=1 id=(\\S+) context=ok$")).match(called);
    QVERIFY2(cm.hasMatch(), qPrintable(called));
    const QString written = folder + QLatin1Char('/') + cm.captured(1) + QStringLiteral(".dmp");
    // The fallback name puts ".1" before the extension: "…/fw_core_crasher.4711.dmp" becomes
    // "…/fw_core_crasher.4711.1.dmp".
    QCOMPARE(written, dumpPath.left(dumpPath.size() - 4) + QStringLiteral(".1.dmp"));
    QCOMPARE(::lstat(QFile::encodeName(written).constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    // A fresh regular file with a single link and mode 0600 shows that the handler created its own
    // file instead of reusing the planted one.
    QCOMPARE(st.st_nlink, nlink_t(1));
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    QFile dump(written);
    QVERIFY(dump.open(QIODevice::ReadOnly));
    QVERIFY(dump.readAll().startsWith("FWDUMP 1\n"));
}

// In "none" mode the helper exits with 0 and leaves no file at all in the folder, the marker
// included.
void TestCrashHandler::uninstalledHandlerLeavesNothing()
{
    QTemporaryDir dir;
    const Run r = run(dir.path(), dir.path() + QStringLiteral("/marker"), QStringLiteral("none"));
    QVERIFY(WIFEXITED(r.status));
    QCOMPARE(WEXITSTATUS(r.status), 0);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

void TestCrashHandler::namingAndRenaming()
{
    QTemporaryDir dir;
    struct sigaction before;
    ::sigaction(SIGSEGV, nullptr, &before);
    int calls = 0;
    {
        // The naming callback gets the folder and fills in an id and a path with a backslash
        // separator; it is called once when the handler is installed and again on each folder
        // change.
        platform::CrashHandler h(dir.path(), nullptr, nullptr, [&calls](const QString &folder, QString *id, QString *path) {
            ++calls;
            *id = QStringLiteral("n%1").arg(calls);
            *path = folder + QStringLiteral("\\") + *id + QStringLiteral(".dmp");
        });
        QVERIFY(h.isInstalled());
        QCOMPARE(calls, 1);
        QCOMPARE(h.dumpId(), QStringLiteral("n1"));
        // `hostDumpPath()` answers with "/" in place of the callback's backslash.
        QCOMPARE(h.hostDumpPath(), dir.path() + QStringLiteral("/n1.dmp"));
        h.setDumpFolder(dir.path() + QStringLiteral("/other"));
        QCOMPARE(calls, 2);
        QCOMPARE(h.hostDumpPath(), dir.path() + QStringLiteral("/other/n2.dmp"));
        struct sigaction during;
        ::sigaction(SIGSEGV, nullptr, &during);
        // While installed, the SIGSEGV action runs on an alternate signal stack.
        QVERIFY(during.sa_flags & SA_ONSTACK);
        {
            // A newer handler takes over; the older one reports itself uninstalled.
            platform::CrashHandler newer(dir.path(), nullptr, nullptr);
            QVERIFY(newer.isInstalled());
            QVERIFY(!h.isInstalled());
            // Without a naming callback the id is 36 characters of lowercase hex digits and
            // dashes, and the dump file is named after it.
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f-]{36}$")).match(newer.dumpId()).hasMatch());
            QCOMPARE(newer.hostDumpPath(), dir.path() + QLatin1Char('/') + newer.dumpId() + QStringLiteral(".dmp"));
        }
    }
    // The signal actions are back to what they were before any handler.
    struct sigaction after;
    ::sigaction(SIGSEGV, nullptr, &after);
    // Compared after both handlers are gone, the newer one destroyed first, so the chain of
    // restores ends at the original action.
    QCOMPARE(reinterpret_cast<void *>(after.sa_handler), reinterpret_cast<void *>(before.sa_handler));
    QCOMPARE(after.sa_flags, before.sa_flags);
}

QTEST_GUILESS_MAIN(TestCrashHandler)
#include "tst_crashhandler.moc"
