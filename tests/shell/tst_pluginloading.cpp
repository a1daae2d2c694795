// Plug-in loading end to end: a host program and the shared libraries are copied into a
// temporary program folder, test plug-ins into its ExtenedDll under chosen names, and the host
// runs there with LD_LIBRARY_PATH unset, so everything is found through RUNPATH alone.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include "shell/pluginloader.h"

#include <sys/stat.h>
#include <unistd.h>

// Each test builds a fresh program folder in a temporary directory and runs the host there as a
// child process. It then reads the host's key=value report from standard output and its log from
// standard error.
class TestPluginLoading : public QObject
{
    Q_OBJECT

private slots:
    void loading_data();
    void loading();
    void noPluginFolder();
    void refusalsAreLogged();
    void damagedPlugins_data();
    void damagedPlugins();
    void folderWritableByOthers();
    void everyCutIsRefused_data();
    void everyCutIsRefused();

private:
    // Copies the host and the program folder's libraries into `dir`.
    bool layProgramFolder(const QString &dir);
    // Returns the host's report. On a crash, a kill after a timeout or a nonzero exit, the map
    // holds only "failed" with the log, which the tests show as the failure message.
    QMap<QString, QString> runHost(const QString &dir, QString *errors);
};

bool TestPluginLoading::layProgramFolder(const QString &dir)
{
    // FW_BIN_DIR names the build folder whose lib*.so files are copied. If it is unset, QDir("")
    // lists the current directory instead.
    const QString binDir = QString::fromLocal8Bit(qgetenv("FW_BIN_DIR"));
    // The test-pages and dependency libraries come from compile-time paths and are copied beside
    // the host with the others.
    QStringList sources{QStringLiteral(HELMRIG_TEST_PAGES_LIB),
                        QStringLiteral(HELMRIG_TEST_DEP_LIB)};
    const QFileInfoList libs =
        QDir(binDir).entryInfoList(QStringList{QStringLiteral("lib*.so")}, QDir::Files);
    for (const QFileInfo &lib : libs)
        sources << lib.absoluteFilePath();
    // QFile::copy does not overwrite, so `dir` must not already hold these names; the first failed
    // copy ends the function with false.
    if (!QFile::copy(QStringLiteral(HELMRIG_TEST_HOST), dir + QStringLiteral("/helmrig_host")))
        return false;
    for (const QString &source : sources) {
        if (!QFile::copy(source, dir + QLatin1Char('/') + QFileInfo(source).fileName()))
            return false;
    }
    return true;
}

QMap<QString, QString> TestPluginLoading::runHost(const QString &dir, QString *errors)
{
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With it removed, no library can be found through the environment, so a missing RUNPATH entry
    // cannot be masked.
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    // The offscreen platform lets the host build its widgets with no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(env);
    host.setWorkingDirectory(dir);
    host.start(dir + QStringLiteral("/helmrig_host"), QStringList());
    // A host still running after 60 s is killed. A killed host does not exit normally, so the
    // check below reports it as failed.
    if (!host.waitForFinished(60000)) {
        host.kill();
        host.waitForFinished();
    }
    *errors = QString::fromLocal8Bit(host.readAllStandardError());
    QMap<QString, QString> result;
    if (host.exitStatus() != QProcess::NormalExit || host.exitCode() != 0) {
        result.insert(QStringLiteral("failed"), *errors);
        return result;
    }
    const QStringList lines =
        QString::fromLocal8Bit(host.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // Lines with no '=' or with it at the start are ignored; a repeated key keeps its last
        // value, since QMap::insert replaces.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            result.insert(line.left(eq), line.mid(eq + 1));
    }
    return result;
}

void TestPluginLoading::loading_data()
{
    // files: "<name in ExtenedDll>=<pool plug-in>" ("junk" = a text file, "dir" = a folder).
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("mainPages");
    QTest::addColumn<QString>("settingPages");
    QTest::addColumn<QString>("rejected");
    QTest::addColumn<QString>("mapped");

    // Plug-in files are taken in case-insensitive name order, A.so before b.so, and the main pages
    // are then sorted by descending type. A:49 precedes B:49 because equal types keep that load
    // order.
    QTest::newRow("name order ignores case; equal types keep load order")
        << QStringList{"b.so=shelltp_b", "A.so=shelltp_a"}
        << "A:50 A:49 B:49 B:48" << "A:99 B:98 B:95" << "" << "A.so b.so";
    // Page tags come from the plug-in, not the file name: here a.so holds the B pages and loads
    // first, so B:49 now precedes A:49.
    QTest::newRow("the other way round")
        << QStringList{"a.so=shelltp_b", "B.so=shelltp_a"}
        << "A:50 B:49 A:49 B:48" << "A:99 B:98 B:95" << "" << "B.so a.so";
    // F's ExportPages answers false, yet its pages are still placed.
    QTest::newRow("a plug-in answering false still contributes")
        << QStringList{"A.so=shelltp_a", "F.so=shelltp_false"}
        << "A:50 A:49 F:47" << "A:99 F:97" << "" << "A.so F.so";
    // Out-of-range types go to the rejected list rather than the columns; "destroyed" stays 0
    // below, so rejected pages are not deleted.
    QTest::newRow("types outside the ranges are rejected and kept alive")
        << QStringList{"A.so=shelltp_a", "R.so=shelltp_rejected"}
        << "A:50 A:49 R:46" << "A:99" << "R:96 R:44 R:51" << "A.so R.so";
    // plugin.txt holds a real plug-in and is still ignored for its name. noexport.so counts as
    // mapped even though it gives no pages.
    QTest::newRow("junk, folders, other names and pages without button or widget are skipped")
        << QStringList{"junk.so=junk",        "dir.so=dir",
                       "noexport.so=shelltp_noexport", "A.so=shelltp_a",
                       "plugin.txt=shelltp_b", "null.so=shelltp_null"}
        << "A:50 A:49 N:45" << "A:99" << "N:46 N:48 N:100" << "A.so noexport.so null.so";
    // The unresolved plug-in never maps, so it is absent from "mapped" and its skip must be
    // logged.
    QTest::newRow("a plug-in calling a function no library defines is not loaded")
        << QStringList{"A.so=shelltp_a", "U.so=shelltp_unresolved"}
        << "A:50 A:49" << "A:99" << "" << "A.so";
}

void TestPluginLoading::loading()
{
    QFETCH(QStringList, files);
    QFETCH(QString, mainPages);
    QFETCH(QString, settingPages);
    QFETCH(QString, rejected);
    QFETCH(QString, mapped);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // A space in the program folder must not matter.
    const QString dir = tmp.path() + QStringLiteral("/Program Folder");
    // mkpath also creates the program folder itself.
    QVERIFY(QDir().mkpath(dir + QStringLiteral("/ExtenedDll")));
    QVERIFY(layProgramFolder(dir));
    for (const QString &file : files) {
        const QString name = file.section(QLatin1Char('='), 0, 0);
        const QString kind = file.section(QLatin1Char('='), 1);
        const QString target = dir + QStringLiteral("/ExtenedDll/") + name;
        // Each entry is made by its kind: a folder, a text file, or a copy of the named plug-in
        // from the pool.
        if (kind == QLatin1String("dir")) {
            QVERIFY(QDir().mkpath(target));
        } else if (kind == QLatin1String("junk")) {
            QFile junk(target);
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("not a library\n");
        } else {
            QVERIFY(QFile::copy(QStringLiteral(HELMRIG_TEST_POOL "/lib") + kind
                                    + QStringLiteral(".so"),
                                target));
        }
    }

    QString errors;
    const QMap<QString, QString> out = runHost(dir, &errors);
    QVERIFY2(!out.contains(QStringLiteral("failed")), qPrintable(errors));

    QCOMPARE(out.value("main"), mainPages);
    QCOMPARE(out.value("settings"), settingPages);
    QCOMPARE(out.value("rejected"), rejected);
    // No page object is destroyed during the run, rejected ones included.
    QCOMPARE(out.value("destroyed"), QStringLiteral("0"));
    QCOMPARE(out.value("mapped"), mapped);
    // The plug-ins bound to the copies beside the host, not to the build tree; the library that
    // only the plug-ins need was found through their RUNPATH.
    QCOMPARE(out.value("helmrig"), dir + QStringLiteral("/libHelmrig.so"));
    QCOMPARE(out.value("dep"), dir + QStringLiteral("/libHelmrigTestDep.so"));

    // Start-up: the first tab of each column is selected, only the first main page was entered,
    // and the host reported once that its pages are ready.
    const QString firstMain = mainPages.section(QLatin1Char(' '), 0, 0);
    QCOMPARE(out.value("selectedMain"), firstMain);
    // "entered" pairs each entered page with its count; only the first main page appears, and only
    // once.
    QCOMPARE(out.value("entered"), firstMain + QStringLiteral("=1"));
    QCOMPARE(out.value("selectedSetting"), settingPages.section(QLatin1Char(' '), 0, 0));
    QCOMPARE(out.value("pagesInitOk"), QStringLiteral("1"));
    QCOMPARE(out.value("checkToExit"), QStringLiteral("1"));
    QCOMPARE(out.value("settingsOpened"), QStringLiteral("1"));

    // Every file left out is named in the log.
    for (const QString &file : files) {
        const QString name = file.section(QLatin1Char('='), 0, 0);
        // Only .so names are checked; files that mapped need no log line.
        if (name.endsWith(QLatin1String(".so")) && !mapped.split(QLatin1Char(' ')).contains(name))
            QVERIFY2(errors.contains(QStringLiteral("plug-in %1 skipped").arg(name)), qPrintable(errors));
    }
}

void TestPluginLoading::noPluginFolder()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // No ExtenedDll folder is made here: the host still starts, shows no pages and reports ready
    // once.
    QVERIFY(layProgramFolder(tmp.path()));
    QString errors;
    const QMap<QString, QString> out = runHost(tmp.path(), &errors);
    QVERIFY2(!out.contains(QStringLiteral("failed")), qPrintable(errors));
    QCOMPARE(out.value("main"), QString());
    QCOMPARE(out.value("settings"), QString());
    QCOMPARE(out.value("selectedMain"), QString());
    QCOMPARE(out.value("pagesInitOk"), QStringLiteral("1"));
    QCOMPARE(out.value("checkToExit"), QStringLiteral("1"));
    // With no settings pages the settings dialog never opens.
    QCOMPARE(out.value("settingsOpened"), QStringLiteral("0"));
}

// Every plug-in or page the host leaves out is named in the log with the reason.
void TestPluginLoading::refusalsAreLogged()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.path();
    QVERIFY(QDir().mkpath(dir + QStringLiteral("/ExtenedDll")));
    QVERIFY(layProgramFolder(dir));
    // One file for each kind of refusal, so a single run checks every log line below.
    for (const char *file : {"F.so=shelltp_false", "R.so=shelltp_rejected", "N.so=shelltp_null",
                             "U.so=shelltp_unresolved"}) {
        const QString name = QString::fromLatin1(file).section(QLatin1Char('='), 0, 0);
        const QString kind = QString::fromLatin1(file).section(QLatin1Char('='), 1);
        QVERIFY(QFile::copy(QStringLiteral(HELMRIG_TEST_POOL "/lib") + kind + QStringLiteral(".so"),
                            dir + QStringLiteral("/ExtenedDll/") + name));
    }
    QString errors;
    const QMap<QString, QString> out = runHost(dir, &errors);
    QVERIFY2(!out.contains(QStringLiteral("failed")), qPrintable(errors));
    // Lines are matched as substrings, so the text after each colon may go on with more detail.
    for (const char *line : {"plug-in F.so reported a failure exporting its pages",
                             "plug-in R.so page R:96 refused: page type 96 is neither",
                             "plug-in N.so page N:46 refused: no tab button",
                             "plug-in N.so page N:48 refused: no widget",
                             "plug-in U.so skipped: the system loader refused it:"})
        QVERIFY2(errors.contains(QLatin1String(line)), qPrintable(line + QStringLiteral("\n") + errors));
}

void TestPluginLoading::damagedPlugins_data()
{
    // A damaged or hostile entry "0.so" (first in name order) beside the sound plug-in A.so.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("mainPages");
    QTest::addColumn<QString>("logged");

    // Whatever is wrong with 0.so, A.so's pages must still load.
    const QString onlyA = QStringLiteral("A:50 A:49");
    QTest::newRow("cut to half") << "half" << onlyA
                                 << "damaged or no library: its section header table ends past the end of the file";
    // The loader needs no section headers: without them, the segments' own ranges are what count.
    QTest::newRow("cut to 3000 bytes, no section headers")
        << "bare-cut=3000" << onlyA << "damaged or no library: a loaded segment ends past the end of the file";
    // Only the common prefix is checked; the specific reason is left open.
    QTest::newRow("cut to 3000 bytes") << "cut=3000" << onlyA << "damaged or no library:";
    QTest::newRow("cut inside the ELF header") << "cut=40" << onlyA << "damaged or no library: shorter than an ELF header";
    QTest::newRow("cut inside the program headers")
        << "cut=100" << onlyA << "damaged or no library: its program headers end past the end of the file";
    // A negative cut counts from the end: -1 drops only the last byte.
    QTest::newRow("cut just before its end") << "cut=-1" << onlyA << "damaged or no library:";
    QTest::newRow("link to a FIFO") << "fifolink" << onlyA << "a FIFO";
    QTest::newRow("dangling link") << "dangling" << onlyA << "a dangling link";
    // Mode 0666 gives every user write permission.
    QTest::newRow("world-writable library") << "mode=0666" << onlyA << "another user can change it: writable by every user";
    QTest::newRow("library another user owns") << "owner=65534" << onlyA << "another user can change it: owned by another user";
    // The file is given to root with mode 0664, so only the group's write bit lets another user
    // change it.
    QTest::newRow("group-writable for another group")
        << "group=65534" << onlyA << "another user can change it: writable by the group 65534";
    QTest::newRow("unresolved symbols") << "pool=shelltp_unresolved" << onlyA << "the system loader refused it:";
    QTest::newRow("no ExportPages") << "pool=shelltp_noexport" << onlyA << "it exports no ExportPages";
    QTest::newRow("ExportPages is data") << "pool=shelltp_dataexport" << onlyA
                                         << "its ExportPages is no function";
    QTest::newRow("text file") << "junk" << onlyA << "damaged or no library: no ELF file";
    QTest::newRow("folder") << "dir" << onlyA << "a folder";
    // A link to a sound library elsewhere is loaded where it leads, its needs still found.
    QTest::newRow("link to a sound library") << "goodlink" << "A:50 B:49 A:49 B:48" << "";
}

void TestPluginLoading::damagedPlugins()
{
    QFETCH(QString, kind);
    QFETCH(QString, mainPages);
    QFETCH(QString, logged);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.path();
    const QString plugins = dir + QStringLiteral("/ExtenedDll");
    QVERIFY(QDir().mkpath(plugins));
    QVERIFY(layProgramFolder(dir));
    // Pool plug-ins are stored as lib<name>.so under HELMRIG_TEST_POOL.
    const auto pool = [](const QString &name) { return QStringLiteral(HELMRIG_TEST_POOL "/lib") + name + ".so"; };
    QVERIFY(QFile::copy(pool("shelltp_a"), plugins + "/A.so"));

    const QString target = plugins + QStringLiteral("/0.so");
    const QByteArray targetName = QFile::encodeName(target);
    // `arg` is the text after '=', and empty for kinds without one.
    const QString arg = kind.section(QLatin1Char('='), 1);
    if (kind == "half" || kind.contains("cut=")) {
        QFile source(pool("shelltp_b"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        if (kind.startsWith("bare-")) {
            // e_shoff, e_shentsize, e_shnum, e_shstrndx of a 64-bit ELF header.
            QCOMPARE(bytes.at(4), char(2));
            // 8 bytes at offset 40 cover e_shoff; 6 bytes at offset 58 cover the three 2-byte
            // fields that follow.
            bytes.replace(40, 8, QByteArray(8, '\0'));
            bytes.replace(58, 6, QByteArray(6, '\0'));
        }
        // The kept length is half the file, or `arg` bytes, or for a negative `arg` the whole file
        // less that many bytes; cut=-1 on a file of n bytes keeps n-1.
        const int length = kind == "half" ? bytes.size() / 2 : arg.toInt() < 0 ? bytes.size() + arg.toInt() : arg.toInt();
        QFile cut(target);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        // Checking the written count makes sure the cut file has exactly the intended length.
        QCOMPARE(cut.write(bytes.left(length)), qint64(length));
    } else if (kind == "fifolink") {
        // The FIFO sits beside the plug-ins under a name that does not end in .so, so only the
        // link 0.so leads to it.
        QCOMPARE(::mkfifo(QFile::encodeName(plugins + "/x.tmp").constData(), 0600), 0);
        // The link target is relative and resolves from the link's own folder, ExtenedDll.
        QVERIFY(QFile::link("x.tmp", target));
    } else if (kind == "dangling") {
        QVERIFY(QFile::link("gone.so", target));
    } else if (kind == "goodlink") {
        QVERIFY(QDir().mkpath(dir + "/elsewhere"));
        QVERIFY(QFile::copy(pool("shelltp_b"), dir + "/elsewhere/B.so"));
        // A relative link out of the plug-in folder; the expected pages show B's plug-in loaded
        // through it.
        QVERIFY(QFile::link("../elsewhere/B.so", target));
    } else if (kind.startsWith("mode=") || kind.startsWith("owner=") || kind.startsWith("group=")) {
        QVERIFY(QFile::copy(pool("shelltp_b"), target));
        if (kind.startsWith("mode="))
            QCOMPARE(::chmod(targetName.constData(), arg.toUInt(nullptr, 8)), 0);
        else if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        else if (kind.startsWith("owner="))
            QCOMPARE(::chown(targetName.constData(), arg.toUInt(), arg.toUInt()), 0);
        else
            QVERIFY(::chown(targetName.constData(), 0, arg.toUInt()) == 0
                    && ::chmod(targetName.constData(), 0664) == 0);
    } else if (kind.startsWith("pool=")) {
        QVERIFY(QFile::copy(pool(arg), target));
    } else if (kind == "junk") {
        QFile junk(target);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // Repeated three times, so the file is longer than an ELF header and is refused for its
        // content, not its length.
        junk.write(QByteArray("not a library, only as long as an ELF header would be\n").repeated(3));
    } else if (kind == "dir") {
        QVERIFY(QDir().mkpath(target));
    }

    QString errors;
    const QMap<QString, QString> out = runHost(dir, &errors);
    QVERIFY2(!out.contains(QStringLiteral("failed")), qPrintable(errors));
    // The start went on: the other plug-in's pages are there and its first tab was entered.
    QCOMPARE(out.value("main"), mainPages);
    QCOMPARE(out.value("selectedMain"), QStringLiteral("A:50"));
    QCOMPARE(out.value("entered"), QStringLiteral("A:50=1"));
    QCOMPARE(out.value("pagesInitOk"), QStringLiteral("1"));
    // The sound-link row expects no log line about 0.so at all.
    if (logged.isEmpty())
        QVERIFY2(!errors.contains(QLatin1String("plug-in 0.so")), qPrintable(errors));
    else
        QVERIFY2(errors.contains(QStringLiteral("plug-in 0.so skipped: ") + logged),
                 qPrintable(logged + QStringLiteral("\n") + errors));
}

// A plug-in folder that another user may write into loads nothing: any file there could be theirs.
void TestPluginLoading::folderWritableByOthers()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString plugins = tmp.path() + QStringLiteral("/ExtenedDll");
    QVERIFY(QDir().mkpath(plugins));
    QVERIFY(layProgramFolder(tmp.path()));
    QVERIFY(QFile::copy(QStringLiteral(HELMRIG_TEST_POOL "/libshelltp_a.so"), plugins + "/A.so"));
    // Mode 0777 makes the folder writable by every user, so the host refuses the whole folder and
    // A.so is not loaded, sound as it is.
    QCOMPARE(::chmod(QFile::encodeName(plugins).constData(), 0777), 0);
    QString errors;
    const QMap<QString, QString> out = runHost(tmp.path(), &errors);
    QVERIFY2(!out.contains(QStringLiteral("failed")), qPrintable(errors));
    QCOMPARE(out.value("main"), QString());
    QCOMPARE(out.value("pagesInitOk"), QStringLiteral("1"));
    QVERIFY2(errors.contains(QStringLiteral("plug-in folder %1 refused: another user can change it: writable by every user").arg(plugins)),
             qPrintable(errors));
}

void TestPluginLoading::everyCutIsRefused_data()
{
    QTest::addColumn<bool>("sectionHeaders");
    QTest::newRow("with section headers") << true;
    // Without them only the segments' own ranges can tell a cut file.
    QTest::newRow("without section headers") << false;
}

// A library cut at any length is refused before the loader sees it; only the whole file passes.
void TestPluginLoading::everyCutIsRefused()
{
    QFETCH(bool, sectionHeaders);
    QFile source(QStringLiteral(HELMRIG_TEST_POOL "/libshelltp_b.so"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    if (!sectionHeaders) {
        bytes.replace(40, 8, QByteArray(8, '\0'));   // e_shoff
        bytes.replace(58, 6, QByteArray(6, '\0'));   // e_shentsize, e_shnum, e_shstrndx
    }
    // The file stays open, so the same descriptor is truncated and checked in place.
    QTemporaryFile file;
    QVERIFY(file.open());
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    QVERIFY(file.flush());
    const int fd = file.handle();

    QStringList needed;
    // The whole file must pass and must list both libraries it needs.
    QCOMPARE(pluginloader::elfDefect(fd, &needed), QString());
    QVERIFY2(needed.contains(QStringLiteral("libHelmrigTestPages.so")) && needed.contains(QStringLiteral("libHelmrigTestDep.so")),
             qPrintable(needed.join(QLatin1Char(' '))));
    // Every length below the first refused one is refused too: all of them across the headers and
    // segments (the first 24 KiB of this library), a sample of the debug information beyond.
    qint64 needs = 0;
    // Walks down from one byte short of the whole file to 0: in steps of 4093 while the length is
    // 24576 or more, then byte by byte.
    for (qint64 length = bytes.size() - 1; length >= 0; length -= length < 24576 ? 1 : 4093) {
        QCOMPARE(::ftruncate(fd, length), 0);
        // A passing cut is allowed only without section headers, and only before the first
        // refusal; with section headers, every cut must be refused.
        if (pluginloader::elfDefect(fd).isEmpty()) {
            QVERIFY2(!sectionHeaders && !needs, qPrintable(QString::number(length)));
            continue;
        }
        // `needs` is one more than the longest refused length, the point from which refusal
        // starts.
        if (!needs)
            needs = length + 1;
    }
    // Without section headers, the debug sections past the segments may go; the segments may not.
    if (!sectionHeaders)
        QVERIFY2(needs > 0 && needs < bytes.size() / 2, qPrintable(QString::number(needs)));
}

// GUI-less, because this process builds no widgets; only the host child process does.
QTEST_GUILESS_MAIN(TestPluginLoading)
#include "tst_pluginloading.moc"
