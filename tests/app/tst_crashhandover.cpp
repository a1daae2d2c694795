// Dump naming and the start of the crash reporter, without crashing: the reporter is the stub
// that records its arguments beside itself.
#include "crashhandover.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestCrashHandover : public QObject
{
    Q_OBJECT

private slots:
    void dumpName_data();
    void dumpName();
    void dumpFolder();
    void moduleFileNameFits();
    void reporterCommandLine();
    void reporterStartsWithExactArguments();
    void unpreparedLaunchStartsNothing();
};

void TestCrashHandover::dumpName_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("path");   // empty: skipped

    QTest::newRow("plain") << "/opt/fw/Fixwright" << "Fixwright.1700000000"
                           << "/opt/fw/Fixwright.1700000000.dmp";
    QTest::newRow("folder with spaces") << "/tmp/my tools/Fixwright" << "Fixwright.1700000000"
                                        << "/tmp/my tools/Fixwright.1700000000.dmp";
    QTest::newRow("renamed program") << "/opt/fw/Fixwright2" << "Fixwright2.1700000000"
                                     << "/opt/fw/Fixwright2.1700000000.dmp";

    // "/Fixwright.1700000000.dmp" adds 25 characters to the folder. A deep folder still gets its
    // dumps: the path may be as long as the host allows (PATH_MAX, its terminator included).
    const auto folderOf = [](int pathLength) {
        QString folder;
        while (folder.size() < pathLength - 25)
            folder += QLatin1Char('/') + QString(qMin(200, pathLength - 25 - folder.size() - 1), QLatin1Char('d'));
        return folder;
    };
    QTest::newRow("260 characters") << folderOf(260) + "/Fixwright" << "Fixwright.1700000000"
                                    << folderOf(260) + "/Fixwright.1700000000.dmp";
    // The dump path plus its terminator then fills a PATH_MAX buffer exactly.
    const int longest = PATH_MAX - 1;
    QTest::newRow("PATH_MAX - 1 characters") << folderOf(longest) + "/Fixwright" << "Fixwright.1700000000"
                                             << folderOf(longest) + "/Fixwright.1700000000.dmp";
    // One character more leaves no room for the terminator: makeNextDumpPath must fail and leave
    // both id and path empty.
    QTest::newRow("PATH_MAX characters: skipped") << folderOf(longest + 1) + "/Fixwright" << "" << "";
    // A 100-character program name under a short folder must fail as well.
    QTest::newRow("id too long: skipped") << "/x/" + QString(100, QLatin1Char('n')) << "" << "";
}

void TestCrashHandover::dumpName()
{
    QFETCH(QString, module);
    QFETCH(QString, id);
    QFETCH(QString, path);

    const QByteArray mod = module.toUtf8();
    char folder[PATH_MAX];
    // dumpFolderOf succeeds for every row, the skipped ones too, so only makeNextDumpPath decides
    // the outcome.
    QVERIFY(dumpFolderOf(mod.constData(), folder, sizeof folder));
    DumpName name;
    // The fixed time 1700000000 gives ids of the form "<program name>.1700000000"; ok is false
    // exactly on the rows whose expected path is empty.
    const bool ok = makeNextDumpPath(mod.constData(), folder, 1700000000LL, &name);
    QCOMPARE(ok, !path.isEmpty());
    QCOMPARE(QString::fromUtf8(name.id), id);
    QCOMPARE(QString::fromUtf8(name.path), path);
}

void TestCrashHandover::dumpFolder()
{
    // A 16-byte buffer holds "/a/b" but not the 19-character "/a/very/long/folder", and a bare
    // name has no folder at all, so both later calls fail.
    char folder[16];
    QVERIFY(dumpFolderOf("/a/b/Fixwright", folder, sizeof folder));
    QCOMPARE(QByteArray(folder), QByteArray("/a/b"));
    QVERIFY(!dumpFolderOf("Fixwright", folder, sizeof folder));
    QVERIFY(!dumpFolderOf("/a/very/long/folder/Fixwright", folder, sizeof folder));
}

void TestCrashHandover::moduleFileNameFits()
{
    char path[kModulePathChars];
    QVERIFY(moduleFileName(path, sizeof path));
    QCOMPARE(QString::fromLocal8Bit(path), QCoreApplication::applicationFilePath());
    char tiny[4];
    // Four bytes cannot hold the test binary's path; the call fails and leaves an empty string,
    // not a cut one.
    QVERIFY(!moduleFileName(tiny, sizeof tiny));
    QCOMPARE(tiny[0], '\0');
}

void TestCrashHandover::reporterCommandLine()
{
    CrashReporterLaunch launch;
    QVERIFY(!launch.isPrepared());
    // The reporter is the Crashwick beside the given program; only the exe value is quoted.
    launch.prepare(QStringLiteral("/opt/my tools/Fixwright"));
    QVERIFY(launch.isPrepared());
    // No quotes around the program: they would be part of its file name.
    QCOMPARE(launch.program(), QStringLiteral("/opt/my tools/Crashwick"));
    QCOMPARE(launch.arguments(), (QStringList{QStringLiteral("exe=\"/opt/my tools/Fixwright\""),
                                              QStringLiteral("ver=2.0.0"),
                                              QStringLiteral("product=FWT")}));
}

void TestCrashHandover::reporterStartsWithExactArguments()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // A space and quotes in the folder show the arguments reach the stub unchanged.
    const QString folder = tmp.filePath(QStringLiteral("prog \"dir\" x"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(QStringLiteral(FWTEST_STUB_CRASHWICK), folder + QStringLiteral("/Crashwick")));

    CrashReporterLaunch launch;
    launch.prepare(folder + QStringLiteral("/Fixwright"));
    QVERIFY(launch.start());

    QFile args(folder + QStringLiteral("/crashwick.args"));
    // The stub renames its file only after writing both of its files, so once it exists it is
    // whole.
    QTRY_VERIFY_WITH_TIMEOUT(args.exists(), 10000);
    QVERIFY(args.open(QIODevice::ReadOnly));
    QList<QByteArray> received = args.readAll().split('\0');
    // Every argument ends in a NUL, so the split leaves one empty element at the end.
    QCOMPARE(received.takeLast(), QByteArray());
    QCOMPARE(received, (QList<QByteArray>{"exe=\"" + QFile::encodeName(folder) + "/Fixwright\"",
                                          "ver=2.0.0", "product=FWT"}));
}

void TestCrashHandover::unpreparedLaunchStartsNothing()
{
    CrashReporterLaunch launch;
    QVERIFY(!launch.start());
}

QTEST_GUILESS_MAIN(TestCrashHandover)
#include "tst_crashhandover.moc"
