/*
 * Tests the shell calls against a TestMachine that journals each call it carries out:
 * ShellExecuteW, startDetachedCommand, SHChangeNotify and the Open With dialog obtained through
 * resolveSHOpenWithDialog. Each test sets up files, values or faults on the machine, makes one
 * call, and compares the result with the journal, whose lines hold tab-separated fields. Calls
 * that fail or are faulted leave the journal empty, so the journal holds only what was started.
 */
#include "platform/registry.h"
#include "platform/shell.h"

#include "tests/support/fixture.h"

#include <QTest>

using namespace platform;

class TestShell : public QObject {
    Q_OBJECT
private slots:
    void shellExecute_data();
    void shellExecute();
    void startDetachedCommand_data();
    void startDetachedCommand();
    void changeNotify();
    void openWithDialog_data();
    void openWithDialog();
    void openWithDialogMissingBeforeVista();
};

void TestShell::shellExecute_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("fault");
    // An error of 0 means the call must return more than 32. A faulted call returns SE_ERR_FNF
    // even for a system program that exists.
    QTest::addColumn<qintptr>("error");    // 0: started
    QTest::newRow("system program") << "netsh.exe" << false << qintptr(0);
    QTest::newRow("system program by path") << "C:\\Windows\\System32\\netsh.exe" << false << qintptr(0);
    QTest::newRow("existing program") << "C:\\Tools\\tool.exe" << false << qintptr(0);
    QTest::newRow("missing program") << "C:\\Tools\\none.exe" << false << qintptr(SE_ERR_FNF);
    QTest::newRow("missing folder") << "C:\\None\\none.exe" << false << qintptr(SE_ERR_PNF);
    QTest::newRow("web link") << "http://www.kestrune.example/" << false << qintptr(0);
    QTest::newRow("fault") << "netsh.exe" << true << qintptr(SE_ERR_FNF);
}

void TestShell::shellExecute()
{
    QFETCH(QString, file);
    QFETCH(bool, fault);
    QFETCH(qintptr, error);
    TestMachine m;
    // Only this program is written. "none.exe" in C:\Tools is therefore missing, and C:\None does
    // not exist at all, which gives SE_ERR_PNF.
    QVERIFY(m.writeFile(QStringLiteral("C:\\Tools\\tool.exe")));
    if (fault)
        m.setFault(QStringLiteral("ShellExecute"));

    SetLastError(0);
    // Results above 32 mean success. The journal line holds the verb, the file, the parameters, an
    // empty directory, and SW_HIDE written as 0.
    const std::intptr_t r = ShellExecuteW(nullptr, QStringLiteral("open"), file, QStringLiteral("winsock reset"),
                                          QString(), SW_HIDE);
    const QStringList journal = m.journal();
    if (error) {
        QCOMPARE(qintptr(r), error);
        // SE_ERR_PNF pairs with ERROR_PATH_NOT_FOUND, and every other error here pairs with
        // ERROR_FILE_NOT_FOUND.
        QCOMPARE(GetLastError(), error == SE_ERR_PNF ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        QVERIFY(journal.isEmpty());
    } else {
        QVERIFY(r > 32);
        QCOMPARE(journal, QStringList{QStringLiteral("ShellExecute\topen\t%1\twinsock reset\t\t0").arg(file)});
    }
}

void TestShell::startDetachedCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("started");
    QTest::newRow("reinstall command") << "\"C:\\Program Files\\Fox\\uninstall\\helper.exe\" /SetAsDefaultAppGlobal"
                                       << true;
    QTest::newRow("missing program") << "\"C:\\Program Files\\Gone\\helper.exe\" /x" << false;
    QTest::newRow("empty") << "" << false;
}

void TestShell::startDetachedCommand()
{
    QFETCH(QString, command);
    QFETCH(bool, started);
    TestMachine m;
    QVERIFY(m.writeFile(QStringLiteral("C:\\Program Files\\Fox\\uninstall\\helper.exe")));
    QCOMPARE(platform::startDetachedCommand(command), started);
    // A started command is journaled whole after "CreateProcess", arguments included.
    QCOMPARE(m.journal(),
             started ? QStringList{QStringLiteral("CreateProcess\t") + command} : QStringList());
}

void TestShell::changeNotify()
{
    TestMachine m;
    // The journal writes the event and flags in hex. SHCNE_ASSOCCHANGED appears as 0x8000000 with
    // flags 0x0, and SHCNF_PATHW|SHCNF_FLUSH appears as 0x1005, that is 0x5 | 0x1000. The path
    // comes next, and the absent second item is empty.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    SHChangeNotify(0x2, SHCNF_PATHW | SHCNF_FLUSH, L"C:\\x.txt", nullptr);
    QCOMPARE(m.journal(),
             (QStringList{QStringLiteral("SHChangeNotify\t0x8000000\t0x0\t\t"),
                          QStringLiteral("SHChangeNotify\t0x2\t0x1005\tC:\\x.txt\t")}));
}

void TestShell::openWithDialog_data()
{
    // Empty answer and progId values are not set. So the "ok" row, with neither set, still expects
    // S_OK and expects no UserChoice to be written.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("progId");
    QTest::addColumn<bool>("fault");
    QTest::addColumn<int>("result");
    QTest::newRow("ok") << QString() << QString() << false << int(S_OK);
    QTest::newRow("ok with a choice") << "ok" << "FirefoxURL" << false << int(S_OK);
    QTest::newRow("cancel") << "cancel" << "FirefoxURL" << false << int(HRESULT_FROM_WIN32(ERROR_CANCELLED));
    QTest::newRow("fault") << QString() << QString() << true << int(E_FAIL);
}

void TestShell::openWithDialog()
{
    QFETCH(QString, answer);
    QFETCH(QString, progId);
    QFETCH(bool, fault);
    QFETCH(int, result);
    TestMachine m;
    if (!answer.isEmpty())
        m.setValue(QStringLiteral("Shell/OpenWithResult"), answer);
    if (!progId.isEmpty())
        m.setValue(QStringLiteral("Shell/OpenWithProgId"), progId);
    if (fault)
        m.setFault(QStringLiteral("SHOpenWithDialog"));

    OPENASINFO info;
    info.pcszFile = L"http";
    // OAIF_URL_PROTOCOL (0x40), OAIF_FORCE_REGISTRATION (0x08) and OAIF_REGISTER_EXT (0x02)
    // combine to 0x4a, the flags field in the journal line.
    info.oaifInFlags = OAIF_URL_PROTOCOL | OAIF_FORCE_REGISTRATION | OAIF_REGISTER_EXT;
    SHOpenWithDialogFunction dialog = resolveSHOpenWithDialog();
    QVERIFY(dialog);
    QCOMPARE(int(dialog(nullptr, &info)), result);

    const QStringList journal = m.journal();
    if (fault) {
        QVERIFY(journal.isEmpty());
        return;
    }
    // The journaled fields are the file, an empty class and the flags, followed by "ok" or
    // "cancel" according to the result.
    QCOMPARE(journal, QStringList{QStringLiteral("SHOpenWithDialog\thttp\t\t0x4a\t%1")
                                      .arg(result == S_OK ? QStringLiteral("ok") : QStringLiteral("cancel"))});
    // The UserChoice Progid is written only when the dialog returns S_OK. A cancel, or an "ok"
    // with no progId set, leaves it empty.
    const QVariant choice = Registry::value(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\"
                       "UserChoice"),
        QStringLiteral("Progid"));
    QCOMPARE(choice.toString(), result == S_OK ? progId : QString());
}

void TestShell::openWithDialogMissingBeforeVista()
{
    TestMachine m(QStringLiteral("xp32"));
    // On the xp32 machine no dialog function is resolved. Called directly, SHOpenWithDialog
    // returns E_INVALIDARG both for the OPENASINFO declared here and for a null one.
    QVERIFY(resolveSHOpenWithDialog() == nullptr);
    OPENASINFO empty;
    TestMachine w7;
    QCOMPARE(SHOpenWithDialog(nullptr, &empty), E_INVALIDARG);
    QCOMPARE(SHOpenWithDialog(nullptr, nullptr), E_INVALIDARG);
}

QTEST_GUILESS_MAIN(TestShell)
#include "tst_shell.moc"
