// The real program with its real plug-ins on a machine with FIFOs where files are read at start:
// a FIFO at Firefox's prefs.js, at Chrome's "Local State" or at the item-selection file never
// makes a plug-in or an engine wait, so the window shows and the program ends when it is closed.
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
};

void TestFifoStartup::fifosAtStartFiles_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("selectionFolder");
    QTest::newRow("browser files") << QStringList({"prefs.js", "Local State"}) << QString();
    // Relative to the program's folder on the machine, where the program runs.
    QTest::newRow("selection file") << QStringList()
                                    << QStringLiteral("/drive_c/Program Files/Kestrune/Fixwright/RepairConf");
}

void TestFifoStartup::fifosAtStartFiles()
{
    QFETCH(QStringList, names);
    QFETCH(QString, selectionFolder);
    ProgramCopy copy;
    QVERIFY(copy.ok());
    // The real plug-ins beside the test page, which comes first among the pages of its type.
    const QString plugins = qEnvironmentVariable("FW_BIN_DIR") + QStringLiteral("/ExtenedDll");
    for (const QString &lib : QDir(plugins).entryList({QStringLiteral("lib*.so")}, QDir::Files))
        QVERIFY(QFile::copy(plugins + QLatin1Char('/') + lib, copy.dir() + QStringLiteral("/ExtenedDll/") + lib));
    QString error;
    QVERIFY2(fwmachine::make(copy.sysroot(), QStringLiteral("win7x64"), fwmachine::fullContents(), &error),
             qPrintable(error));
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
    if (!selectionFolder.isEmpty()) {
        QVERIFY(QDir().mkpath(copy.sysroot() + selectionFolder));
        const QString path = copy.sysroot() + selectionFolder + QStringLiteral("/Selection.ini");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        ++fifos;
    }
    QVERIFY(fifos >= qMax(1, names.size()));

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
}

QTEST_GUILESS_MAIN(TestFifoStartup)
#include "tst_fifostartup.moc"
