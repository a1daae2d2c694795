/*
 * Tests the process layer: listing processes through ProcessSnapshot, opening them with
 * ProcessHandle to wait on or terminate them, and the token calls that turn SeDebugPrivilege on
 * and off. Two tests run real host processes, a copied sleeper under the current user and one
 * under another user through setpriv. The other tests use processes declared as TestMachine
 * values, whose entry strings carry flags that decide what opening and terminating do. Faults set
 * on the machine make named calls fail, so the error codes can be checked. The helpers take a
 * fresh snapshot on every call, so each check sees the process list as it is at that moment.
 */
#include "platform/processes.h"

#include "tests/support/fixture.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace platform;

namespace {

// Walks a new snapshot from first() until next() reports no more. The image name and the whole
// entry are copied out only through the pointers that are not null. Returns false when the id is
// absent, which includes a snapshot whose first() fails.
bool listed(std::uint32_t pid, QString *name = nullptr, ProcessEntry *entry = nullptr)
{
    ProcessSnapshot snap;
    ProcessEntry e;
    for (bool more = snap.first(&e); more; more = snap.next(&e)) {
        if (e.processId == pid) {
            if (name)
                *name = e.exeFile;
            if (entry)
                *entry = e;
            return true;
        }
    }
    return false;
}

// Image names compare case-insensitively, so "FWPROCESSES.EXE" finds "fwprocesses.exe". Every
// matching id is returned in snapshot order, and the list is empty when none match.
QList<std::uint32_t> pidsNamed(const QString &image)
{
    QList<std::uint32_t> pids;
    ProcessSnapshot snap;
    ProcessEntry e;
    for (bool more = snap.first(&e); more; more = snap.next(&e))
        if (e.exeFile.compare(image, Qt::CaseInsensitive) == 0)
            pids << e.processId;
    return pids;
}

// A failing QVERIFY returns from this helper, not from the calling test, but the failure is still
// recorded. An attribute of 0 turns the privilege off.
void setDebugPrivilege(bool on)
{
    Luid luid;
    AccessToken token;
    QVERIFY(LookupPrivilegeValueW(QStringLiteral("SeDebugPrivilege"), &luid));
    QVERIFY(token.open(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY));
    QVERIFY(token.adjustPrivilege(luid, on ? SE_PRIVILEGE_ENABLED : 0));
}

} // namespace

class TestProcesses : public QObject {
    Q_OBJECT
private slots:
    void findsAndTerminatesHostProcess();
    void anotherUsersProcessNeedsDebugPrivilege();
    void emulatedProcesses_data();
    void emulatedProcesses();
    void debugPrivilege_data();
    void debugPrivilege();
    void failures();
};

void TestProcesses::findsAndTerminatesHostProcess()
{
    // Host processes are seen by every test running beside this one: the image name is one that
    // no other test looks for.
    TestMachine m;
    const QString exe = m.workDir() + QStringLiteral("/fwprocesses.exe");
    QVERIFY(QFile::copy(QStringLiteral(FW_TEST_SLEEPER), exe));
    QProcess browser;
    browser.start(exe, QStringList());
    QVERIFY(browser.waitForStarted());
    const auto pid = std::uint32_t(browser.processId());

    QString name;
    ProcessEntry entry;
    QVERIFY(listed(pid, &name, &entry));
    QCOMPARE(name, QStringLiteral("fwprocesses.exe"));
    QVERIFY(entry.isCurrentUser);
    QVERIFY(!entry.emulated);
    QVERIFY(pidsNamed(QStringLiteral("FWPROCESSES.EXE")).contains(pid));
    QVERIFY(listed(currentProcessId()));

    // SYNCHRONIZE is needed for wait() and PROCESS_TERMINATE for terminate(). The 50 ms wait times
    // out because the sleeper is still running.
    ProcessHandle h = ProcessHandle::open(SYNCHRONIZE | PROCESS_TERMINATE, false, pid);
    QVERIFY(h.isValid());
    QCOMPARE(h.wait(50), WAIT_TIMEOUT);
    QVERIFY(h.terminate(0));
    QCOMPARE(h.wait(2000), WAIT_OBJECT_0);
    h.close();
    // Ended (a zombie until its parent reaps it): no longer listed.
    QVERIFY(!listed(pid));
    // QProcess reaps the ended child here. Because it was killed and did not exit, QProcess
    // reports a crash exit.
    QVERIFY(browser.waitForFinished(2000));
    QCOMPARE(browser.exitStatus(), QProcess::CrashExit);
}

void TestProcesses::anotherUsersProcessNeedsDebugPrivilege()
{
    // Starting a process as another user needs two things: an effective uid of 0 and setpriv on
    // the PATH.
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || setpriv.isEmpty())
        QSKIP("starting a process as another user needs root and setpriv");
    TestMachine m;
    // A folder the other user can reach: the machine's folders are private to us.
    QTemporaryDir bin;
    // Others and the group get read and execute rights, so the other user can run the copy.
    QVERIFY(QFile::setPermissions(bin.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                 | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup
                                                 | QFile::ExeGroup));
    const QString exe = bin.path() + QStringLiteral("/fwprocesses.exe");
    QVERIFY(QFile::copy(QStringLiteral(FW_TEST_SLEEPER), exe));
    QProcess browser;
    // setpriv sets the real and effective ids to 65534, drops the supplementary groups, and then
    // executes the copy.
    browser.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups"), exe});
    QVERIFY(browser.waitForStarted());
    const auto pid = std::uint32_t(browser.processId());
    // Running as the other user once the sleeper itself is executing.
    QString name;
    // This polls because just after start the pid still belongs to setpriv, with another image
    // name and root as owner. Only after the exec do the copy's name and owner 65534 appear.
    QTRY_VERIFY(listed(pid, &name) && name == QLatin1String("fwprocesses.exe")
                && QFileInfo(QStringLiteral("/proc/%1").arg(pid)).ownerId() == 65534u);
    ProcessEntry entry;
    QVERIFY(listed(pid, nullptr, &entry));
    QVERIFY(!entry.isCurrentUser);

    setDebugPrivilege(false);
    // The last error is cleared first, so the compared code is known to come from this open.
    SetLastError(0);
    QVERIFY(!ProcessHandle::open(SYNCHRONIZE | PROCESS_TERMINATE, false, pid).isValid());
    QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);

    setDebugPrivilege(true);
    ProcessHandle h = ProcessHandle::open(SYNCHRONIZE | PROCESS_TERMINATE, false, pid);
    QVERIFY(h.isValid());
    QVERIFY(h.terminate(0));
    QCOMPARE(h.wait(2000), WAIT_OBJECT_0);
    // The privilege is turned off again, so later tests do not start with it enabled.
    setDebugPrivilege(false);
    QVERIFY(browser.waitForFinished(2000));
}

void TestProcesses::emulatedProcesses_data()
{
    // Each entry string is an image name, optionally followed by a comma and a flag. Flags match
    // case-insensitively, as "OTHER-USER" in the last row shows. A "cannot-open" entry is refused
    // even with the privilege.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("debug");          // enable SeDebugPrivilege first
    QTest::addColumn<quint32>("openError");   // 0: opens
    QTest::addColumn<bool>("terminates");
    QTest::addColumn<bool>("currentUser");
    QTest::newRow("plain") << "chrome.exe" << false << 0u << true << true;
    QTest::newRow("cannot open") << "chrome.exe, cannot-open" << true << ERROR_ACCESS_DENIED << false << true;
    QTest::newRow("needs debug privilege, without") << "chrome.exe, needs-debug-privilege" << false
                                                    << ERROR_ACCESS_DENIED << false << true;
    QTest::newRow("needs debug privilege, with") << "chrome.exe, needs-debug-privilege" << true << 0u
                                                 << true << true;
    QTest::newRow("cannot terminate") << "chrome.exe, cannot-terminate" << false << 0u << false << true;
    // Another user's process, like a real one, opens only with the debug privilege.
    QTest::newRow("other user, without") << "chrome.exe, other-user" << false << ERROR_ACCESS_DENIED
                                         << false << false;
    QTest::newRow("other user, with") << "chrome.exe, OTHER-USER" << true << 0u << true << false;
}

void TestProcesses::emulatedProcesses()
{
    QFETCH(QString, entry);
    QFETCH(bool, debug);
    QFETCH(quint32, openError);
    QFETCH(bool, terminates);
    QFETCH(bool, currentUser);
    TestMachine m;
    // The id must match the key's suffix "Processes/5000001" that declares the entry.
    const std::uint32_t pid = 5000001;
    m.setValue(QStringLiteral("Processes/5000001"), entry);
    setDebugPrivilege(debug);

    QCOMPARE(pidsNamed(QStringLiteral("chrome.exe")), QList<std::uint32_t>{pid});
    ProcessEntry listedEntry;
    QVERIFY(listed(pid, nullptr, &listedEntry));
    QVERIFY(listedEntry.emulated);
    QCOMPARE(listedEntry.isCurrentUser, currentUser);
    ProcessHandle h = ProcessHandle::open(SYNCHRONIZE | PROCESS_TERMINATE, false, pid);
    // GetLastError is read only when the handle is invalid, so a valid handle compares as 0
    // against a row expecting it to open.
    QCOMPARE(h.isValid() ? 0u : GetLastError(), openError);
    if (!h.isValid())
        return;
    // An emulated process never ends by itself, so a short wait must time out.
    QCOMPARE(h.wait(20), WAIT_TIMEOUT);
    QCOMPARE(h.terminate(0), terminates);
    if (terminates) {
        QCOMPARE(h.wait(2000), WAIT_OBJECT_0);
        QVERIFY(pidsNamed(QStringLiteral("chrome.exe")).isEmpty());
        // The journal records the termination as tab-separated fields: the call, the process id
        // and the image name.
        QVERIFY(m.journal().contains(QStringLiteral("TerminateProcess\t5000001\tchrome.exe")));
        QVERIFY(!h.terminate(0));    // already gone
    } else {
        // A refused terminate sets ERROR_ACCESS_DENIED and leaves the process listed under its
        // name.
        QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
        QCOMPARE(pidsNamed(QStringLiteral("chrome.exe")), QList<std::uint32_t>{pid});
    }
}

void TestProcesses::debugPrivilege_data()
{
    // The "no fault" row sets no fault, and each other row makes one of the three token steps
    // fail.
    QTest::addColumn<QString>("fault");
    QTest::newRow("no fault") << QString();
    QTest::newRow("token") << QStringLiteral("OpenProcessToken");
    QTest::newRow("lookup") << QStringLiteral("LookupPrivilegeValue");
    QTest::newRow("adjust") << QStringLiteral("AdjustTokenPrivileges");
}

void TestProcesses::debugPrivilege()
{
    QFETCH(QString, fault);
    TestMachine m;
    setDebugPrivilege(false);
    if (!fault.isEmpty())
        m.setFault(fault);
    // The three steps of enabling the debug privilege; each can be made to fail.
    AccessToken token;
    Luid luid;
    const bool ok = token.open(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY)
        && LookupPrivilegeValueW(QStringLiteral("SeDebugPrivilege"), &luid)
        && token.adjustPrivilege(luid, SE_PRIVILEGE_ENABLED);
    QCOMPARE(ok, fault.isEmpty());
    QCOMPARE(isPrivilegeEnabled(QStringLiteral("SeDebugPrivilege")), fault.isEmpty());
    if (!fault.isEmpty())
        QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
}

void TestProcesses::failures()
{
    TestMachine m;
    SetLastError(0);
    // Process id 0 is refused with ERROR_INVALID_PARAMETER rather than opening anything.
    QVERIFY(!ProcessHandle::open(PROCESS_TERMINATE, false, 0).isValid());
    QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);

    // Rights not asked for are not granted.
    m.setValue(QStringLiteral("Processes/5000002"), QStringLiteral("iexplore.exe"));
    // Each handle carries only the rights it asked for. A SYNCHRONIZE-only handle cannot
    // terminate, and a PROCESS_TERMINATE-only handle returns WAIT_FAILED from wait().
    ProcessHandle h = ProcessHandle::open(SYNCHRONIZE, false, 5000002);
    QVERIFY(h.isValid());
    QVERIFY(!h.terminate(0));
    QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
    ProcessHandle t = ProcessHandle::open(PROCESS_TERMINATE, false, 5000002);
    QCOMPARE(t.wait(0), WAIT_FAILED);

    Luid luid;
    // An unknown privilege name fails with ERROR_NO_SUCH_PRIVILEGE. The lower-case lookup that
    // follows succeeds, so privilege names match case-insensitively.
    QVERIFY(!LookupPrivilegeValueW(QStringLiteral("SeNoSuchPrivilege"), &luid));
    QCOMPARE(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);
    AccessToken queryOnly;
    QVERIFY(queryOnly.open(TOKEN_QUERY));
    QVERIFY(LookupPrivilegeValueW(QStringLiteral("sedebugprivilege"), &luid));
    // A token opened with TOKEN_QUERY alone cannot adjust privileges.
    QVERIFY(!queryOnly.adjustPrivilege(luid, SE_PRIVILEGE_ENABLED));

    // With the snapshot call faulted, the snapshot is invalid and first() returns false. listed()
    // and pidsNamed() would therefore see no processes.
    m.setFault(QStringLiteral("CreateToolhelp32Snapshot"));
    ProcessSnapshot snap;
    QVERIFY(!snap.isValid());
    ProcessEntry e;
    QVERIFY(!snap.first(&e));
}

QTEST_GUILESS_MAIN(TestProcesses)
#include "tst_processes.moc"
