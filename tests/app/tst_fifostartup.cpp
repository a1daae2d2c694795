// The real program with its real plug-ins on a machine with FIFOs where files are read at start:
// a FIFO at Firefox's prefs.js, at Chrome's "Local State", at the item-selection file or at the
// program's own mainConfig.ini never makes a plug-in or an engine wait, so the window shows and
// the program ends when it is closed. Damaged plug-ins are left out the same way.
#include "programcopy.h"

#include "machine/machinemaker.h"

#include <QDirIterator>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TestFifoStartup : public QObject
{
    Q_OBJECT

private slots:
    void fifosAtStartFiles_data();
    void fifosAtStartFiles();
    void damagedPlugins();

private:
    // The real plug-ins beside the test page (which comes first among the pages of its type) on
    // a machine with browsers.
    void layRealProgram(ProgramCopy &copy);
    // Starts the program, waits for its window, closes it and waits for the process to end;
    // its error output goes to `errors` when given.
    void showAndClose(ProgramCopy &copy, QString *errors = nullptr);
};

void TestFifoStartup::layRealProgram(ProgramCopy &copy)
{
    QVERIFY(copy.ok());
    const QString plugins = qEnvironmentVariable("FW_BIN_DIR") + QStringLiteral("/ExtenedDll");
    for (const QString &lib : QDir(plugins).entryList({QStringLiteral("lib*.so")}, QDir::Files))
        QVERIFY(QFile::copy(plugins + QLatin1Char('/') + lib, copy.dir() + QStringLiteral("/ExtenedDll/") + lib));
    QString error;
    QVERIFY2(fwmachine::make(copy.sysroot(), QStringLiteral("win7x64"), fwmachine::fullContents(), &error),
             qPrintable(error));
}

void TestFifoStartup::showAndClose(ProgramCopy &copy, QString *errors)
{
    if (errors)
        copy.captureErrors();
    const QString marker = copy.file(QStringLiteral("first.log"));
    const QString quit = copy.file(QStringLiteral("quit.now"));
    auto a = copy.start({QStringLiteral("FWTEST_ACTION=quitwhen=") + quit, QStringLiteral("FWTEST_MARKER=") + marker});
    QTRY_VERIFY_WITH_TIMEOUT(lines(marker).contains(QStringLiteral("shown")), kStartMs);
    QFile now(quit);
    QVERIFY(now.open(QIODevice::WriteOnly));
    now.close();
    QVERIFY(a->waitForFinished(kStartMs));
    QCOMPARE(a->exitStatus(), QProcess::NormalExit);
    QCOMPARE(a->exitCode(), 0);
    if (errors)
        *errors = QString::fromLocal8Bit(a->readAllStandardError());
}

void TestFifoStartup::fifosAtStartFiles_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("fifoFile");
    QTest::newRow("browser files") << QStringList({"prefs.js", "Local State"}) << QString();
    // Relative to the program's folder on the machine, where the program runs.
    QTest::newRow("selection file") << QStringList()
                                    << QStringLiteral("/drive_c/Program Files/Kestrune/Fixwright/RepairConf/Selection.ini");
    // The one-click page reads the last scan time from it while the plug-ins load.
    QTest::newRow("main settings file")
        << QStringList() << QStringLiteral("/drive_c/Users/User/AppData/Local/Kestrune/fixwright/mainConfig.ini");
}

void TestFifoStartup::fifosAtStartFiles()
{
    QFETCH(QStringList, names);
    QFETCH(QString, fifoFile);
    ProgramCopy copy;
    layRealProgram(copy);
    if (QTest::currentTestFailed())
        return;
    int fifos = 0;
    QDirIterator files(copy.sysroot(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString name = files.fileName();
        for (const QString &wanted : names) {
            if (name.compare(wanted, Qt::CaseInsensitive) == 0) {
                QVERIFY(QFile::remove(path));
                QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
                ++fifos;
            }
        }
    }
    const QString fifoPath = copy.sysroot() + fifoFile;
    if (!fifoFile.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(fifoPath).path()));
        QCOMPARE(::mkfifo(QFile::encodeName(fifoPath).constData(), 0644), 0);
        ++fifos;
    }
    QVERIFY(fifos >= qMax(1, names.size()));
    showAndClose(copy);
    if (!fifoFile.isEmpty()) {
        // Left as it was: never replaced by a file.
        struct stat st;
        QVERIFY(::lstat(QFile::encodeName(fifoPath).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    }
}

// An update cut short and a link to a FIFO among the real plug-ins: both are logged and left out,
// the window shows with the other plug-ins' pages and the program ends when it is closed.
void TestFifoStartup::damagedPlugins()
{
    ProgramCopy copy;
    layRealProgram(copy);
    if (QTest::currentTestFailed())
        return;
    const QString plugins = copy.dir() + QStringLiteral("/ExtenedDll/");
    QFile ie(plugins + QStringLiteral("libPallix.so"));
    QVERIFY(ie.resize(3000));
    QCOMPARE(::mkfifo(QFile::encodeName(plugins + QStringLiteral("x.tmp")).constData(), 0600), 0);
    QVERIFY(QFile::link(QStringLiteral("x.tmp"), plugins + QStringLiteral("b.so")));
    QString errors;
    showAndClose(copy, &errors);
    QVERIFY2(errors.contains(QLatin1String("plug-in libPallix.so skipped: damaged or no library"))
                 && errors.contains(QLatin1String("plug-in b.so skipped: a FIFO")),
             qPrintable(errors));
    QVERIFY2(!errors.contains(QLatin1String("plug-in libTapwell.so")) && !errors.contains(QLatin1String("plug-in libLustrel.so")),
             qPrintable(errors));
}

QTEST_GUILESS_MAIN(TestFifoStartup)
#include "tst_fifostartup.moc"
