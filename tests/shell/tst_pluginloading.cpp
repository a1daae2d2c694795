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

class TestPluginLoading : public QObject
{
    Q_OBJECT

private slots:
    void loading_data();
    void loading();
    void noPluginFolder();
    void refusalsAreLogged();

private:
    // Copies the host and the program folder's libraries into `dir`.
    bool layProgramFolder(const QString &dir);
    QMap<QString, QString> runHost(const QString &dir, QString *errors);
};

bool TestPluginLoading::layProgramFolder(const QString &dir)
{
    const QString binDir = QString::fromLocal8Bit(qgetenv("FW_BIN_DIR"));
    QStringList sources{QStringLiteral(HELMRIG_TEST_PAGES_LIB),
                        QStringLiteral(HELMRIG_TEST_DEP_LIB)};
    const QFileInfoList libs =
        QDir(binDir).entryInfoList(QStringList{QStringLiteral("lib*.so")}, QDir::Files);
    for (const QFileInfo &lib : libs)
        sources << lib.absoluteFilePath();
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
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(env);
    host.setWorkingDirectory(dir);
    host.start(dir + QStringLiteral("/helmrig_host"), QStringList());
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

    QTest::newRow("name order ignores case; equal types keep load order")
        << QStringList{"b.so=shelltp_b", "A.so=shelltp_a"}
        << "A:50 A:49 B:49 B:48" << "A:99 B:98 B:95" << "" << "A.so b.so";
    QTest::newRow("the other way round")
        << QStringList{"a.so=shelltp_b", "B.so=shelltp_a"}
        << "A:50 B:49 A:49 B:48" << "A:99 B:98 B:95" << "" << "B.so a.so";
    QTest::newRow("a plug-in answering false still contributes")
        << QStringList{"A.so=shelltp_a", "F.so=shelltp_false"}
        << "A:50 A:49 F:47" << "A:99 F:97" << "" << "A.so F.so";
    QTest::newRow("types outside the ranges are rejected and kept alive")
        << QStringList{"A.so=shelltp_a", "R.so=shelltp_rejected"}
        << "A:50 A:49 R:46" << "A:99" << "R:96 R:44 R:51" << "A.so R.so";
    QTest::newRow("junk, folders, other names and pages without button or widget are skipped")
        << QStringList{"junk.so=junk",        "dir.so=dir",
                       "noexport.so=shelltp_noexport", "A.so=shelltp_a",
                       "plugin.txt=shelltp_b", "null.so=shelltp_null"}
        << "A:50 A:49 N:45" << "A:99" << "N:46 N:48 N:100" << "A.so noexport.so null.so";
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
    QVERIFY(QDir().mkpath(dir + QStringLiteral("/ExtenedDll")));
    QVERIFY(layProgramFolder(dir));
    for (const QString &file : files) {
        const QString name = file.section(QLatin1Char('='), 0, 0);
        const QString kind = file.section(QLatin1Char('='), 1);
        const QString target = dir + QStringLiteral("/ExtenedDll/") + name;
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
    QCOMPARE(out.value("entered"), firstMain + QStringLiteral("=1"));
    QCOMPARE(out.value("selectedSetting"), settingPages.section(QLatin1Char(' '), 0, 0));
    QCOMPARE(out.value("pagesInitOk"), QStringLiteral("1"));
    QCOMPARE(out.value("checkToExit"), QStringLiteral("1"));
    QCOMPARE(out.value("settingsOpened"), QStringLiteral("1"));

    // Skipped files leave no message behind.
    QVERIFY2(!errors.contains(QLatin1String("junk")) && !errors.contains(QLatin1String("dir.so"))
                 && !errors.contains(QLatin1String("noexport")),
             qPrintable(errors));
}

void TestPluginLoading::noPluginFolder()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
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
    for (const char *line : {"plug-in F.so reported a failure exporting its pages",
                             "plug-in R.so page R:96 refused: page type 96 is neither",
                             "plug-in N.so page N:46 refused: no tab button",
                             "plug-in N.so page N:48 refused: no widget",
                             "plug-in U.so not loaded:"})
        QVERIFY2(errors.contains(QLatin1String(line)), qPrintable(line + QStringLiteral("\n") + errors));
}

QTEST_GUILESS_MAIN(TestPluginLoading)
#include "tst_pluginloading.moc"
