// The folder chooser of the settings panels: it walks the machine's drives, named as Windows
// names them, and answers Windows paths; host folders are neither shown nor answered.

#include "tests/support/fixture.h"

#include "controls/machinefolderdialog.h"
#include "platform/winpath.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include <sys/stat.h>

// Tests MachineFolderDialog's static path checks and the dialog itself, each time on a fresh
// TestMachine whose drives C: and D: are backed by host folders.
class TestFolderDialog : public QObject
{
    Q_OBJECT

private slots:
    void normalized_data();
    void normalized();
    void treeShowsTheDrives();
    void chosenFolderIsAWindowsPath();
    void folderRules_data();
    void folderRules();
};

// Each row pairs typed text with the path normalized() must return; an empty expected path means
// the text is refused.
void TestFolderDialog::normalized_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("path");
    QTest::newRow("Windows path") << "D:\\ChromeData" << "D:\\ChromeData";
    // Slashes become backslashes, the drive letter is raised and a trailing separator is dropped.
    // A drive root is the exception and keeps its backslash, as the next two rows show.
    QTest::newRow("slashes, lower case drive, trailing separator") << "d:/ChromeData/" << "D:\\ChromeData";
    QTest::newRow("drive alone") << "C:" << "C:\\";
    QTest::newRow("drive root") << "c:\\" << "C:\\";
    QTest::newRow("spaces kept inside") << "  C:\\Program Files\\x  " << "C:\\Program Files\\x";
    // Refused because the test machine has only C: and D:.
    QTest::newRow("drive the machine lacks") << "E:\\Data" << "";
    QTest::newRow("host path") << "/home/user/Data" << "";
    QTest::newRow("rooted without drive") << "\\Users" << "";
    QTest::newRow("relative") << "Data\\x" << "";
    // C:Data is relative to the drive's current folder, so it is refused like the other relative
    // forms.
    QTest::newRow("drive-relative") << "C:Data" << "";
    QTest::newRow("UNC") << "\\\\server\\share\\x" << "";
    QTest::newRow("device") << "\\\\?\\C:\\x" << "";
    // A .. component is refused, not resolved.
    QTest::newRow("dot dot") << "C:\\Users\\..\\Windows" << "";
    QTest::newRow("colon in a name") << "C:\\a:b" << "";
    QTest::newRow("wildcard") << "C:\\a*" << "";
    QTest::newRow("trailing dot") << "C:\\Data." << "";
    QTest::newRow("control character") << QString("C:\\a") + QChar(1) << "";
}

void TestFolderDialog::normalized()
{
    QFETCH(QString, text);
    QFETCH(QString, path);
    // normalized() checks the text against the machine's drives, so a machine has to exist for the
    // call.
    TestMachine m;
    QVERIFY(m.isValid());
    QCOMPARE(MachineFolderDialog::normalized(text), path);
}

void TestFolderDialog::treeShowsTheDrives()
{
    TestMachine m;
    QVERIFY(m.isValid());
    MachineFolderDialog dialog(nullptr, "Move to");
    dialog.show();
    auto *tree = dialog.findChild<QTreeView *>("folderTree");
    QVERIFY(tree);
    QVERIFY(tree->rootIndex().isValid());
    // QTRY_COMPARE keeps polling, because the model may fill in its rows after the dialog is
    // shown.
    QTRY_COMPARE(tree->model()->rowCount(tree->rootIndex()), 2);
    QCOMPARE(tree->model()->index(0, 0, tree->rootIndex()).data().toString(), QStringLiteral("C:"));
    QCOMPARE(tree->model()->index(1, 0, tree->rootIndex()).data().toString(), QStringLiteral("D:"));
    // Folders only: a file on the drive is not listed.
    QVERIFY(m.writeFile("D:\\notes.txt", "x"));
    QVERIFY(m.makeFolder("D:\\ChromeData"));
    // Indexes of the sorted model move as folders arrive: asked for anew each time.
    const auto driveD = [tree] { return tree->model()->index(1, 0, tree->rootIndex()); };
    tree->expand(driveD());
    // Exactly one row: the new folder, with notes.txt left out.
    QTRY_COMPARE(tree->model()->rowCount(driveD()), 1);
    QCOMPARE(tree->model()->index(0, 0, driveD()).data().toString(), QStringLiteral("ChromeData"));
}

void TestFolderDialog::chosenFolderIsAWindowsPath()
{
    TestMachine m;
    QVERIFY(m.isValid());
    QVERIFY(m.makeFolder("D:\\ChromeData"));
    // The third argument is the starting folder; because it exists on the machine, it is the
    // dialog's first answer.
    MachineFolderDialog dialog(nullptr, "Move to", "D:\\ChromeData");
    dialog.show();
    auto *line = dialog.findChild<QLineEdit *>("folderPath");
    auto *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    QVERIFY(line && ok);
    QCOMPARE(dialog.windowsPath(), QStringLiteral("D:\\ChromeData"));
    QVERIFY(ok->isEnabled());

    // A folder picked in the tree: its Windows path.
    auto *tree = dialog.findChild<QTreeView *>("folderTree");
    const auto driveC = [tree] { return tree->model()->index(0, 0, tree->rootIndex()); };
    tree->expand(driveC());
    // Looks up Users under C: afresh on every call, fetching more children when the model can.
    // QTRY_VERIFY re-runs it until the folder appears; value(0) gives an invalid index while
    // nothing matches.
    const auto users = [&] {
        if (tree->model()->canFetchMore(driveC()))
            tree->model()->fetchMore(driveC());
        return tree->model()->match(tree->model()->index(0, 0, driveC()), Qt::DisplayRole, "Users", 1,
                                    Qt::MatchExactly).value(0);
    };
    QTRY_VERIFY(users().isValid());
    // Selecting the folder in the tree writes its Windows path into the line edit.
    tree->setCurrentIndex(users());
    QCOMPARE(line->text(), QStringLiteral("C:\\Users"));

    // A host path is never answered.
    line->setText("d:/ChromeData/");
    // Host-style spelling of a machine path is normalized as it is typed, so OK stays enabled and
    // the answer is the clean Windows path.
    QVERIFY(ok->isEnabled());
    QCOMPARE(dialog.windowsPath(), QStringLiteral("D:\\ChromeData"));
    // The host folder behind drive D: exists on disk, yet it is refused because it is not a
    // Windows path.
    line->setText(m.root() + "/drive_d");
    QVERIFY(!ok->isEnabled());
    QCOMPARE(dialog.windowsPath(), QString());

    // Opened on something that is no folder of the machine: on the drives, with an empty line.
    MachineFolderDialog elsewhere(nullptr, QString(), "/tmp");
    QCOMPARE(elsewhere.windowsPath(), QString());
}

void TestFolderDialog::folderRules_data()
{
    // Existing folders only, unless the caller's item creates the folder it is given; a file,
    // or a path through one, never.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("existing");   // answered under ExistingFolder
    QTest::addColumn<bool>("newAllowed"); // answered under NewFolderAllowed
    QTest::newRow("an existing folder") << "D:\\Data" << true << true;
    QTest::newRow("a drive root") << "D:\\" << true << true;
    QTest::newRow("a missing folder") << "C:\\NoSuchDir" << false << true;
    // Under NewFolderAllowed even a chain of missing folders is accepted.
    QTest::newRow("a missing folder in a missing one") << "D:\\Data\\a\\b" << false << true;
    QTest::newRow("a program file") << "C:\\Windows\\System32\\netsh.exe" << false << false;
    QTest::newRow("a text file") << "D:\\notes.txt" << false << false;
    // A path that passes through a file is refused under both rules, since no folder can be
    // created there.
    QTest::newRow("a path through a file") << "D:\\notes.txt\\sub" << false << false;
    // Links are followed: a link to a folder counts as that folder, while a link to a file, or to
    // nothing, does not.
    QTest::newRow("a link to a folder") << "D:\\ToData" << true << true;
    QTest::newRow("a link to a file") << "D:\\ToNotes" << false << false;
    QTest::newRow("a dangling link") << "D:\\Gone" << false << false;
    // A FIFO is neither a folder nor a regular file and is refused under both rules.
    QTest::newRow("a FIFO") << "D:\\pipe" << false << false;
}

void TestFolderDialog::folderRules()
{
    QFETCH(QString, typed);
    QFETCH(bool, existing);
    QFETCH(bool, newAllowed);
    TestMachine m;
    QVERIFY(m.isValid());
    QVERIFY(m.makeFolder("D:\\Data"));
    QVERIFY(m.writeFile("D:\\notes.txt", "x"));
    QVERIFY(m.writeFile("C:\\Windows\\System32\\netsh.exe", "MZ"));
    // QFile::link makes a symbolic link inside the host tree, using the paths that
    // TestMachine::host maps from the Windows names.
    QVERIFY(QFile::link(TestMachine::host("D:\\Data"), TestMachine::host("D:\\ToData")));
    QVERIFY(QFile::link(TestMachine::host("D:\\notes.txt"), TestMachine::host("D:\\ToNotes")));
    // D:\Missing is never created, so this link dangles.
    QVERIFY(QFile::link(TestMachine::host("D:\\Missing"), TestMachine::host("D:\\Gone")));
    // mkfifo returns 0 on success; mode 0600 gives read and write to the owner only.
    QCOMPARE(::mkfifo(QFile::encodeName(TestMachine::host("D:\\pipe")).constData(), 0600), 0);

    // Each rule is checked three ways: the static allows(), the OK button's state once the text is
    // typed, and whether accept() really accepts.
    for (const auto rule : {MachineFolderDialog::ExistingFolder, MachineFolderDialog::NewFolderAllowed}) {
        const bool answered = rule == MachineFolderDialog::ExistingFolder ? existing : newAllowed;
        QCOMPARE(MachineFolderDialog::allows(typed, rule), answered);
        MachineFolderDialog dialog(nullptr, QString(), QString(), rule);
        dialog.show();
        dialog.findChild<QLineEdit *>("folderPath")->setText(typed);
        QCOMPARE(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->isEnabled(), answered);
        // An accepted path comes back in the form normalized() gives, not as typed.
        QCOMPARE(dialog.windowsPath(), answered ? MachineFolderDialog::normalized(typed) : QString());
        // OK by the keyboard (or a caller) does not close on what the rule refuses.
        dialog.accept();
        // The result is Accepted only when the rule allows the typed text.
        QCOMPARE(dialog.result() == QDialog::Accepted, answered);
    }
}

QTEST_MAIN(TestFolderDialog)
#include "tst_folderdialog.moc"
