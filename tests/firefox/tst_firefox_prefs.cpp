// Firefox's profile list and preferences file: which profile is used, reading preference lines,
// rewriting and inserting them with the backup, and that a failure never leaves a changed or
// truncated "prefs.js".

#include "firefoxtest.h"

#include "firefoxprofiles.h"
#include "pagesexport.h"
#include "sethomepage.h"

#include "framework/repairengine.h"
#include "framework/repairingreply.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace firefoxtest;

namespace {
// The repair the page's repair button starts.
struct EngineAccess : RepairEngine
{
    // prepairRepair is not public; naming it through this derived struct gives a member pointer
    // that can be called on any RepairEngine.
    static std::shared_ptr<RepairingReply> repair(RepairEngine &engine)
    {
        return (engine.*(&EngineAccess::prepairRepair))();
    }
};
}

// Each slot gets a fresh TestMachine, so profiles.ini, prefs.js and backups written by one row
// never reach another.
class TestFirefoxPrefs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void profileChoice_data();
    void profileChoice();
    void specialFolderMissing();
    void readValue_data();
    void readValue();
    void readSeveralValues();
    void rewrite_data();
    void rewrite();
    void backupKeepsTheUsersFile_data();
    void backupKeepsTheUsersFile();
    void wholeRepairKeepsTheUsersOriginal();
    void rewriteKeepsTheUsersOwnership();
    void backupReplacesALink();
    void insert_data();
    void insert();
    void failureLeavesFile_data();
    void failureLeavesFile();
    void noProfile();
    void downloadDirHelper();
    void groupNameWithSlash();
    void setAfterLoneCarriageReturn_data();
    void setAfterLoneCarriageReturn();

private:
    std::unique_ptr<TestMachine> m_m;
};

void TestFirefoxPrefs::init()
{
    m_m.reset(new TestMachine);
    QVERIFY(m_m->isValid());
}

void TestFirefoxPrefs::cleanup()
{
    m_m.reset();
}

void TestFirefoxPrefs::profileChoice_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("folder");   // Windows path with '/', or empty: no profile

    // Relative profile paths resolve under this folder, with '/' separators.
    const QString ff = QStringLiteral("C:/Users/User/AppData/Roaming/Mozilla/Firefox");
    QTest::newRow("one group, no Default")
        << crlf("[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/a.default\n")
        << ff + "/Profiles/a.default";
    // With one Default key present, that group's profile is chosen, not the first group.
    QTest::newRow("only the second has Default")
        << QByteArray("[Profile0]\nName=a\nIsRelative=1\nPath=Profiles/a\n\n"
                      "[Profile1]\nName=b\nIsRelative=1\nPath=Profiles/b\nDefault=1\n")
        << ff + "/Profiles/b";
    // Profile1 wins though its Default is 0: the test expects the highest-numbered group with the
    // key, whatever its value.
    QTest::newRow("both have Default: the higher number")
        << QByteArray("[Profile0]\nIsRelative=1\nPath=Profiles/a\nDefault=1\n\n"
                      "[Profile1]\nIsRelative=1\nPath=Profiles/b\nDefault=0\n")
        << ff + "/Profiles/b";
    // Two groups and no Default key leave it unclear which to use, so no profile is returned.
    QTest::newRow("two groups, no Default") << QByteArray("[Profile0]\nIsRelative=1\nPath=Profiles/a\n\n"
                                                          "[Profile1]\nIsRelative=1\nPath=Profiles/b\n")
                                            << QString();
    // Profile1 is missing, so the scan stops after Profile0 and never sees Profile2's Default=1.
    QTest::newRow("a gap ends the scan")
        << QByteArray("[Profile0]\nIsRelative=1\nPath=Profiles/a\n\n"
                      "[Profile2]\nIsRelative=1\nPath=Profiles/c\nDefault=1\n")
        << ff + "/Profiles/a";
    // An absolute path comes back as written, backslashes and all, without the Firefox folder in
    // front.
    QTest::newRow("absolute path") << QByteArray("[Profile0]\nIsRelative=0\nPath=D:\\FF\\x.default\n")
                                   << "D:\\FF\\x.default";
    QTest::newRow("outer blanks dropped, inner kept")
        << QByteArray("[Profile0]\nIsRelative=0\nPath=D:\\My   FF\\x  \n") << "D:\\My   FF\\x";
    QTest::newRow("UTF-8 path") << QString("[Profile0]\nIsRelative=0\nPath=D:\\Donn\u00e9es\\x.default\n").toUtf8()
                                << QString("D:\\Donn\u00e9es\\x.default");
    // Firefox writes paths raw: no escapes, no quoting.
    QTest::newRow("raw backslashes and a comma")
        << QByteArray("\xEF\xBB\xBF[Profile0]\r\n; comment\r\nIsRelative = 0\r\nPath = D:\\new\\tab, x\\abc\r\n")
        << "D:\\new\\tab, x\\abc";
    // Unlike prefs.js reading, a repeated key in profiles.ini takes its last value.
    QTest::newRow("last line of a key wins")
        << QByteArray("[Profile0]\nIsRelative=1\nPath=Profiles/a\nPath=Profiles/b\n") << ff + "/Profiles/b";
    // A header without its ']' starts no group, so its keys belong to none.
    QTest::newRow("broken header opens no group")
        << QByteArray("[Profile0\nIsRelative=1\nPath=Profiles/a\n") << QString();
    QTest::newRow("no groups") << QByteArray("[General]\nStartWithLastProfile=1\n") << QString();
    QTest::newRow("binary garbage") << QByteArray("\x00\xff[\x01=\x02\n\xfe", 9) << QString();
    // Names from the file are data: nothing is ever moved or deleted by a path like these.
    QTest::newRow("climbs out with ..") << QByteArray("[Profile0]\nIsRelative=1\nPath=Profiles/../../../..\n")
                                        << QString();
    QTest::newRow("drive root") << QByteArray("[Profile0]\nIsRelative=0\nPath=C:\\\n") << QString();
    QTest::newRow("relative without IsRelative") << QByteArray("[Profile0]\nIsRelative=0\nPath=Profiles/a\n")
                                                 << QString();
    QTest::newRow("wildcard name") << QByteArray("[Profile0]\nIsRelative=1\nPath=Profiles/*\n") << QString();

    // Firefox 67 and later: the installation's group names the profile Firefox opens, which
    // need not be the one marked Default=1.
    const QByteArray twoProfiles = "[Profile1]\nName=default\nIsRelative=1\nPath=Profiles/a\nDefault=1\n\n"
                                   "[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/b\n\n"
                                   "[Profile2]\nName=away\nIsRelative=0\nPath=D:\\FF\\c\n\n"
                                   "[General]\nStartWithLastProfile=1\nVersion=2\n";
    // The install group's Default names Profiles/b, which beats Profile1's Default=1 pointing at
    // Profiles/a.
    QTest::newRow("install group over Default=1")
        << crlf("[Install308046B0AF4A39CB]\nDefault=Profiles/b\nLocked=1\n\n" + twoProfiles) << ff + "/Profiles/b";
    QTest::newRow("install group names an absolute profile")
        << QByteArray("[InstallA]\nDefault=D:\\FF\\c\n\n" + twoProfiles) << "D:\\FF\\c";
    // The match ignores case, separator style and a trailing separator, and the result uses the
    // listed spelling "Profiles/b".
    QTest::newRow("install group in other case and separators")
        << QByteArray("[InstallA]\nDefault = PROFILES\\B\\\n\n" + twoProfiles) << ff + "/Profiles/b";
    // The install group may come after the profile groups.
    QTest::newRow("install group after the profiles")
        << QByteArray(twoProfiles + "\n[InstallA]\nDefault=Profiles/b\n") << ff + "/Profiles/b";
    // InstallA names an unlisted profile and is passed over; InstallB names the listed D:\FF\c and
    // wins, so InstallC is never used.
    QTest::newRow("first install group naming a listed profile")
        << QByteArray("[InstallA]\nDefault=Profiles/gone\n[InstallB]\nDefault=D:\\FF\\c\n"
                      "[InstallC]\nDefault=Profiles/b\n\n" + twoProfiles)
        << "D:\\FF\\c";
    // When no install group names a listed profile, the choice falls back to the group with
    // Default=1.
    QTest::newRow("install group names no listed profile: Default=1")
        << QByteArray("[InstallA]\nDefault=Profiles/gone\n[InstallB]\nDefault=\n\n" + twoProfiles)
        << ff + "/Profiles/a";
    // Profile2 lies past the gap and is not listed, so the install group matches nothing and the
    // single scanned profile is used.
    QTest::newRow("install group names a profile past a gap: the single profile")
        << QByteArray("[InstallA]\nDefault=Profiles/c\n[Profile0]\nIsRelative=1\nPath=Profiles/a\n\n"
                      "[Profile2]\nIsRelative=1\nPath=Profiles/c\n")
        << ff + "/Profiles/a";
    // The install group names an unusable listed profile; the result is no profile rather than
    // Profile1.
    QTest::newRow("install group names an unusable profile: no profile")
        << QByteArray("[InstallA]\nDefault=Profiles/../..\n[Profile0]\nIsRelative=1\nPath=Profiles/../..\n\n"
                      "[Profile1]\nIsRelative=1\nPath=Profiles/b\n")
        << QString();
}

void TestFirefoxPrefs::profileChoice()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, folder);
    // Only profiles.ini changes per row; the folder where it is read never depends on its content.
    QVERIFY(m_m->writeFile(firefoxDir() + "\\profiles.ini", ini));
    QCOMPARE(FirefoxConfigChange::getFirefoxCfgIniFileDir(),
             QStringLiteral("C:/Users/User/AppData/Roaming/Mozilla/Firefox"));
    QCOMPARE(FirefoxConfigChange::getFirefoxCfgDir(), folder);
    // The prefs path is the profile folder plus "/prefs.js", or empty when there is no profile.
    QCOMPARE(FirefoxConfigChange::getDefaultConfigFilePath(),
             folder.isEmpty() ? QString() : folder + "/prefs.js");
    // A default-constructed change object uses that same default path.
    QCOMPARE(FirefoxConfigChange().cfgFilePath(), FirefoxConfigChange::getDefaultConfigFilePath());
}

void TestFirefoxPrefs::specialFolderMissing()
{
    // A user without a roaming folder has no Firefox folder; nothing falls back to a drive root.
    QVERIFY(layProfile(*m_m));
    // Emptying both known folders leaves no place to look for Firefox's folders.
    m_m->setValue(QStringLiteral("KnownFolders/CSIDL_APPDATA"), QString());
    m_m->setValue(QStringLiteral("KnownFolders/CSIDL_LOCAL_APPDATA"), QString());
    QCOMPARE(FirefoxConfigChange::getFirefoxCfgIniFileDir(), QString());
    QCOMPARE(FirefoxConfigChange::getFirefoxCfgDir(), QString());
    QCOMPARE(FirefoxConfigChange::getFirefoxCacheDir(), QString());
    // Clearing fails, and the cache file checked next is still there: nothing is deleted at a
    // drive root instead.
    QVERIFY(!FirefoxConfigChange::clearFirefoxCache());
    QVERIFY(m_m->exists(cacheRoot() + "\\" + profileName() + "\\Cache\\_CACHE_MAP_"));
}

void TestFirefoxPrefs::readValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("number") << "browser.startup.page" << "3";
    // Reading matches keys without regard to case.
    QTest::newRow("key in other case") << "BROWSER.Startup.PAGE" << "3";
    QTest::newRow("boolean") << "layers.acceleration.disabled" << "false";
    // String values come back with their quotes, and escapes exactly as written in the file.
    QTest::newRow("string keeps its quotes") << "browser.search.selectedEngine" << "\"Yahoo\"";
    QTest::newRow("escapes as written") << "browser.download.dir" << "\"C:\\\\Users\\\\User\\\\Downloads\"";
    QTest::newRow("missing") << "browser.startup.homepage_welcome_url" << QString();
    // A blank between user_pref and the parenthesis keeps the line from matching.
    QTest::newRow("blank before the parenthesis") << "blank.before.paren" << QString();
    QTest::newRow("outer blanks dropped, inner kept") << "spaced.value" << "\"a   b\"";
    // When a key appears twice, reading returns the first value, 1, not 2.
    QTest::newRow("first of two lines") << "twice" << "1";
    // The value ends at the last ");" of the line, so the quoted "x); y" survives whole.
    QTest::newRow("last ); of the line") << "tricky" << "\"x); y\"";
}

void TestFirefoxPrefs::readValue()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QByteArray prefs = fixtureBytes("prefs.js");
    // These lines are added to the fixture so that each odd case is in the same file.
    prefs += "user_pref (\"blank.before.paren\", 1);\r\n"
             "user_pref(\"spaced.value\",   \"a   b\"  );\r\n"
             "user_pref(\"twice\", 1);\r\nuser_pref(\"twice\", 2);\r\n"
             "user_pref(\"tricky\", \"x); y\");\r\n";
    QVERIFY(layProfile(*m_m, prefs));
    // A default-constructed object reads from the profile's prefs.js, the same as naming its path
    // explicitly.
    const QString stringValue = FirefoxConfigChange().getCfgItemValue(key);
    QCOMPARE(stringValue, value);
    QCOMPARE(FirefoxConfigChange(prefsPath()).getCfgItemValue(key), value);
    // A missing file reads as an empty value, not an error.
    QCOMPARE(FirefoxConfigChange("C:\\missing\\prefs.js").getCfgItemValue(key), QString());
}

void TestFirefoxPrefs::readSeveralValues()
{
    QVERIFY(layProfile(*m_m, crlf("user_pref(\"a\", 1);\nuser_pref(\"A\", 2);\nuser_pref(\"b\",  \"x\");\n"
                                  "user_pref(\"a\", 3);\nuser_pref(\"c\", 4);\n")));
    QMap<QString, QString> items{{"a", QString()}, {"b", QString()}};
    // Exact keys, raw values (leading blank kept); stops after as many lines as keys asked.
    QCOMPARE(FirefoxConfigChange().getCfgItemsValue(items), 2);
    QCOMPARE(items.value("a"), QStringLiteral(" 1"));
    QCOMPARE(items.value("b"), QStringLiteral("  \"x\""));
    QMap<QString, QString> none{{"a", QString()}};
    // A missing file fills nothing and returns 0.
    QCOMPARE(FirefoxConfigChange(QString("C:\\missing\\prefs.js")).getCfgItemsValue(none), 0);
}

void TestFirefoxPrefs::rewrite_data()
{
    QTest::addColumn<QByteArray>("prefs");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QByteArray>("expected");

    // Only the named key's line changes; the comment and other lines stay put.
    QTest::newRow("one line in place")
        << crlf("# head\nuser_pref(\"a\", 1);\nuser_pref(\"b\", 2);\n") << QStringList{"a"} << QStringList{"true"}
        << crlf("# head\nuser_pref(\"a\", true);\nuser_pref(\"b\", 2);\n");
    // Every line of the key is rewritten, not only the first.
    QTest::newRow("every line of a key")
        << crlf("user_pref(\"a\", 1);\nuser_pref(\"x\", 0);\nuser_pref(\"a\", 2);\n") << QStringList{"a"}
        << QStringList{"9"} << crlf("user_pref(\"a\", 9);\nuser_pref(\"x\", 0);\nuser_pref(\"a\", 9);\n");
    // Rewriting matches keys exactly, unlike reading, so "browser.a" leaves "Browser.A" alone.
    QTest::newRow("other case is another key")
        << crlf("user_pref(\"Browser.A\", 1);\n") << QStringList{"browser.a"} << QStringList{"2"}
        << crlf("user_pref(\"Browser.A\", 1);\n");
    // A key absent from the file is not added; insertItemToCfgFile is what adds lines.
    QTest::newRow("missing keys are not added") << crlf("user_pref(\"a\", 1);\n") << QStringList{"a", "zz"}
                                                << QStringList{"5", "6"} << crlf("user_pref(\"a\", 5);\n");
    // Lines not rewritten are kept byte for byte, invalid bytes included; the value is written as
    // UTF-8 and the rewritten last line gains "\n".
    QTest::newRow("other lines byte for byte")
        << QByteArray("user_pref(\"a\", 1);\nodd line\r\n\xff\xfe bytes\r\nuser_pref(\"b\", 1);")
        << QStringList{"b"} << QStringList{"\"caf\u00e9\""}
        << QByteArray("user_pref(\"a\", 1);\nodd line\r\n\xff\xfe bytes\r\nuser_pref(\"b\", \"caf\xc3\xa9\");\n");
    // A file Firefox wrote on Linux, or one edited by hand: rewritten lines keep the LF.
    QTest::newRow("LF file keeps LF")
        << QByteArray("user_pref(\"a\", 1);\nuser_pref(\"b\", 1);\n") << QStringList{"a", "b"}
        << QStringList{"2", "3"} << QByteArray("user_pref(\"a\", 2);\nuser_pref(\"b\", 3);\n");
    // The byte order mark stays in front of the rewritten first line.
    QTest::newRow("byte order mark stays before a rewritten first line")
        << QByteArray("\xEF\xBB\xBFuser_pref(\"a\", 1);\r\nuser_pref(\"b\", 1);\r\n") << QStringList{"a", "b"}
        << QStringList{"2", "3"}
        << QByteArray("\xEF\xBB\xBFuser_pref(\"a\", 2);\r\nuser_pref(\"b\", 3);\r\n");
}

void TestFirefoxPrefs::rewrite()
{
    QFETCH(QByteArray, prefs);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, values);
    QFETCH(QByteArray, expected);
    QVERIFY(layProfile(*m_m, prefs));
    QMap<QString, QString> items;
    for (int i = 0; i < keys.size(); ++i)
        items.insert(keys.at(i), values.at(i));
    QVERIFY(FirefoxConfigChange().setCfgItemsValue(items));
    QCOMPARE(m_m->readFile(prefsPath()), expected);
    // The backup holds the file as it was before the rewrite.
    QCOMPARE(m_m->readFile(profileDir() + "\\prefs_molvane_back.js"), prefs);
}

void TestFirefoxPrefs::backupKeepsTheUsersFile_data()
{
    QTest::addColumn<QString>("between");        // what happens between two rewrites
    QTest::addColumn<QByteArray>("backup");      // after the second

    // Two rewrites in a row: the second keeps the backup of the user's original value 1.
    QTest::newRow("rewrites in a row: the user's original") << "nothing" << crlf("user_pref(\"a\", 1);\n");
    // If Firefox saved a new version in between, the backup takes that version, 5.
    QTest::newRow("Firefox saved the file: its version")
        << "Firefox saves" << crlf("user_pref(\"a\", 5);\n");
    // If the backup is gone, it is made again from the file before the second rewrite, holding 2.
    QTest::newRow("backup removed: the file before the rewrite")
        << "backup removed" << crlf("user_pref(\"a\", 2);\n");
}

void TestFirefoxPrefs::backupKeepsTheUsersFile()
{
    QFETCH(QString, between);
    QFETCH(QByteArray, backup);
    QVERIFY(layProfile(*m_m, crlf("user_pref(\"a\", 1);\n")));
    QMap<QString, QString> items{{"a", "2"}};
    QVERIFY(FirefoxConfigChange().setCfgItemsValue(items));
    if (between == "Firefox saves")
        QVERIFY(m_m->writeFile(prefsPath(), crlf("user_pref(\"a\", 5);\n")));
    else if (between == "backup removed")
        QVERIFY(QFile::remove(TestMachine::host(profileDir() + "\\prefs_molvane_back.js")));
    // The second rewrite uses the same map with a new value.
    items["a"] = "3";
    QVERIFY(FirefoxConfigChange().setCfgItemsValue(items));
    QCOMPARE(m_m->readFile(prefsPath()), crlf("user_pref(\"a\", 3);\n"));
    QCOMPARE(m_m->readFile(profileDir() + "\\prefs_molvane_back.js"), backup);
}

void TestFirefoxPrefs::wholeRepairKeepsTheUsersOriginal()
{
    // Every item of the page selected, each rewriting prefs.js once or several times: the backup
    // still holds the file as the user left it.
    const QByteArray original = fixtureBytes("prefs.js");
    QVERIFY(layProfile(*m_m, original));
    std::vector<std::shared_ptr<RepairItem>> items = createFirefoxItems();
    // The engine is built here without the pages, with Firefox's variant function set next.
    std::shared_ptr<RepairEngine> engine(new RepairEngine(items));
    engine->setVariantFunc(firefoxEngineVariant);
    // Initialising every item reads many files, so the timeout is long.
    QTRY_VERIFY_WITH_TIMEOUT(engine->initOver(), 120000);
    for (const auto &item : engine->items())
        item->setSelected(true);
    // A home page is set so that the repair has a value of its own to write.
    std::static_pointer_cast<firefox_items::SetHomePage>(engine->getItem(L"SetHomePage"))->setHomePage("http://start.example/");

    const std::shared_ptr<RepairingReply> reply = EngineAccess::repair(*engine);
    // The reply is checked before the repair ends.
    QCOMPARE(reply->status(), 0);
    bool ended = false;
    // The end signal reaches the lambda while QTRY runs the event loop.
    QObject::connect(reply.get(), &RepairingReply::end, reply.get(), [&ended] { ended = true; });
    QTRY_VERIFY_WITH_TIMEOUT(ended, 240000);

    const QByteArray repaired = m_m->readFile(prefsPath());
    QCOMPARE(prefLines(repaired, "layers.acceleration.disabled"),
             QStringList{"user_pref(\"layers.acceleration.disabled\", true);"});
    QCOMPARE(prefLines(repaired, "browser.startup.homepage"),
             QStringList{"user_pref(\"browser.startup.homepage\", \"http://start.example/\");"});
    // However many items rewrote prefs.js, the backup still equals the user's original.
    QCOMPARE(m_m->readFile(profileDir() + "\\prefs_molvane_back.js"), original);
}

void TestFirefoxPrefs::rewriteKeepsTheUsersOwnership()
{
    // prefs.js of user 1000 (group 1001, 0640), repaired by an administrator (root): the file
    // and its backup stay that user's, readable by the user and by no one else.
    if (::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    QVERIFY(layProfile(*m_m, crlf("user_pref(\"a\", 1);\n")));
    const QByteArray prefs = QFile::encodeName(TestMachine::host(prefsPath()));
    // The file is given to user 1000, group 1001, with mode 0640.
    QVERIFY(::chown(prefs.constData(), 1000, 1001) == 0);
    QVERIFY(::chmod(prefs.constData(), 0640) == 0);
    QMap<QString, QString> items{{"a", "2"}};
    QVERIFY(FirefoxConfigChange().setCfgItemsValue(items));
    for (const QString &file : {prefsPath(), profileDir() + "\\prefs_molvane_back.js"}) {
        struct stat st = {};
        QVERIFY(::stat(QFile::encodeName(TestMachine::host(file)).constData(), &st) == 0);
        QCOMPARE(st.st_uid, uid_t(1000));
        QCOMPARE(st.st_gid, gid_t(1001));
        // Masking with 07777 keeps the permission bits, setuid, setgid and sticky included, and
        // drops the file-type bits.
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
    }
}

void TestFirefoxPrefs::backupReplacesALink()
{
    // The backup is ours: a link planted under its name is replaced, never written through
    // (the repair runs with administrator rights, the profile folder is the user's).
    QVERIFY(layProfile(*m_m, crlf("user_pref(\"a\", 1);\n")));
    QVERIFY(m_m->writeFile("D:\\Elsewhere\\precious", "precious"));
    const QString backup = profileDir() + "\\prefs_molvane_back.js";
    // A link is placed under the backup's name, pointing to a file outside the profile.
    QVERIFY(QFile::link(TestMachine::host("D:\\Elsewhere\\precious"), TestMachine::host(backup)));
    QMap<QString, QString> items{{"a", "2"}};
    QVERIFY(FirefoxConfigChange().setCfgItemsValue(items));
    // The link's target is unchanged, and the backup name now holds a regular file.
    QCOMPARE(m_m->readFile("D:\\Elsewhere\\precious"), QByteArray("precious"));
    QVERIFY(!QFileInfo(TestMachine::host(backup)).isSymLink());
    // The backup holds prefs.js as it was before the rewrite.
    QCOMPARE(m_m->readFile(backup), crlf("user_pref(\"a\", 1);\n"));
    QCOMPARE(m_m->readFile(prefsPath()), crlf("user_pref(\"a\", 2);\n"));
}

void TestFirefoxPrefs::insert_data()
{
    QTest::addColumn<QByteArray>("prefs");
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<QByteArray>("expected");

    // The added line ends in CRLF, as the CRLF files' lines do.
    const QByteArray line = "user_pref(\"new.key\", \"v\");\r\n";
    QTest::newRow("after the anchor") << crlf("user_pref(\"a\", 1);\nuser_pref(\"b\", 2);\n") << "a"
                                      << crlf("user_pref(\"a\", 1);\n") + line + crlf("user_pref(\"b\", 2);\n");
    // The anchor is matched without regard to case.
    QTest::newRow("anchor in other case") << crlf("user_pref(\"Anchor.Key\", 1);\n") << "anchor.key"
                                          << crlf("user_pref(\"Anchor.Key\", 1);\n") + line;
    // The new line follows every anchor line, so two anchors give two copies.
    QTest::newRow("after each anchor line")
        << crlf("user_pref(\"a\", 1);\nuser_pref(\"a\", 2);\n") << "a"
        << crlf("user_pref(\"a\", 1);\n") + line + crlf("user_pref(\"a\", 2);\n") + line;
    QTest::newRow("no anchor: at the end") << crlf("# x\nuser_pref(\"b\", 2);\n") << "a"
                                           << crlf("# x\nuser_pref(\"b\", 2);\n") + line;
    // An empty file receives just the new line.
    QTest::newRow("empty file") << QByteArray() << "a" << line;
    // A last line without its line end gets one: the new line never joins another.
    QTest::newRow("anchor is the last line, no line end") << QByteArray("user_pref(\"a\", 1);") << "a"
                                                          << QByteArray("user_pref(\"a\", 1);\r\n") + line;
    QTest::newRow("no anchor, no line end at the end") << QByteArray("user_pref(\"b\", 1);") << "a"
                                                       << QByteArray("user_pref(\"b\", 1);\r\n") + line;
    // An added line ends as the file's lines do.
    QTest::newRow("LF file, after the anchor")
        << QByteArray("user_pref(\"a\", 1);\nuser_pref(\"b\", 2);\n") << "a"
        << QByteArray("user_pref(\"a\", 1);\nuser_pref(\"new.key\", \"v\");\nuser_pref(\"b\", 2);\n");
    QTest::newRow("LF file, no anchor, no line end at the end")
        << QByteArray("# x\nuser_pref(\"b\", 1);") << "a"
        << QByteArray("# x\nuser_pref(\"b\", 1);\nuser_pref(\"new.key\", \"v\");\n");
}

void TestFirefoxPrefs::insert()
{
    QFETCH(QByteArray, prefs);
    QFETCH(QString, anchor);
    QFETCH(QByteArray, expected);
    QVERIFY(layProfile(*m_m, prefs));
    // The value is passed with its quotes, as it is written into the file.
    QPair<QString, QString> item("new.key", "\"v\"");
    QVERIFY(FirefoxConfigChange().insertItemToCfgFile(anchor, item));
    QCOMPARE(m_m->readFile(prefsPath()), expected);
    QCOMPARE(m_m->readFile(profileDir() + "\\prefs_molvane_back.js"), prefs);
    // The inserted line reads back through the ordinary reader.
    QCOMPARE(FirefoxConfigChange().getCfgItemValue("new.key"), QStringLiteral("\"v\""));
}

void TestFirefoxPrefs::failureLeavesFile_data()
{
    QTest::addColumn<QString>("blocker");   // what stands in the way
    QTest::newRow("backup name is a folder") << "backup folder";
    QTest::newRow("prefs.js is a folder") << "prefs folder";
    QTest::newRow("prefs.js missing") << "no prefs";
}

void TestFirefoxPrefs::failureLeavesFile()
{
    QFETCH(QString, blocker);
    const QByteArray prefs = fixtureBytes("prefs.js");
    QVERIFY(layProfile(*m_m, prefs));
    if (blocker == "backup folder") {
        // Writing a file inside the backup's name turns that name into a folder.
        QVERIFY(m_m->writeFile(profileDir() + "\\prefs_molvane_back.js\\keep", "x"));
    } else {
        QVERIFY(QFile::remove(TestMachine::host(prefsPath())));
        if (blocker == "prefs folder")
            QVERIFY(m_m->makeFolder(prefsPath()));
    }
    // The whole profile tree is recorded so that any file created or removed by a failed call
    // shows up.
    const QStringList before = fileTree(profileDir());

    QMap<QString, QString> items{{"browser.startup.page", "1"}};
    // Both the rewrite and the insert must fail for every blocker.
    QVERIFY(!FirefoxConfigChange().setCfgItemsValue(items));
    QPair<QString, QString> item("x.y", "1");
    QVERIFY(!FirefoxConfigChange().insertItemToCfgFile("gecko.mstone", item));
    // The tree is unchanged: no backup, no partial prefs.js, nothing removed.
    QCOMPARE(fileTree(profileDir()), before);
}

void TestFirefoxPrefs::noProfile()
{
    // profiles.ini has no profile groups, so there is no profile at all.
    QVERIFY(m_m->writeFile(firefoxDir() + "\\profiles.ini", "[General]\r\nStartWithLastProfile=1\r\n"));
    // A prefs.js at the root of the drive must never be what a missing profile points at.
    QVERIFY(m_m->writeFile("C:\\prefs.js", "user_pref(\"a\", 1);\r\n"));
    FirefoxConfigChange change;
    // With no profile the path is empty, and every read and write below fails.
    QCOMPARE(change.cfgFilePath(), QString());
    QCOMPARE(change.getCfgItemValue("a"), QString());
    QMap<QString, QString> items{{"a", "2"}};
    QVERIFY(!change.setCfgItemsValue(items));
    QPair<QString, QString> item("b", "1");
    QVERIFY(!change.insertItemToCfgFile("a", item));
    // The prefs.js at the drive root is untouched, and no backup appears beside it.
    QCOMPARE(m_m->readFile("C:\\prefs.js"), QByteArray("user_pref(\"a\", 1);\r\n"));
    QVERIFY(!m_m->exists("C:\\prefs_molvane_back.js"));
}

void TestFirefoxPrefs::downloadDirHelper()
{
    QVERIFY(layProfile(*m_m, crlf("user_pref(\"browser.download.dir\", \"C:\\\\old\");\n"
                                  "user_pref(\"browser.download.useDownloadDir\", false);\n")));
    // Forward slashes become escaped backslashes in the stored string, and useDownloadDir is
    // switched on.
    QVERIFY(FirefoxConfigChange::changeFirefoxDownloadDir("D:/Save/Here"));
    QCOMPARE(m_m->readFile(prefsPath()), crlf("user_pref(\"browser.download.dir\", \"D:\\\\Save\\\\Here\");\n"
                                              "user_pref(\"browser.download.useDownloadDir\", true);\n"));
}

// A group of the file may hold a '/' in its name; the key after the last one is what is read
// and set, never a key of another group made up from the name's first part.
void TestFirefoxPrefs::groupNameWithSlash()
{
    firefoxprofiles::ProfilesIni ini;
    // "InstallA/B/Default" reads the Default key of the group "InstallA/B", not of the group
    // "InstallA".
    ini.parse("[InstallA/B]\nDefault=Profiles/old\n[InstallA]\nDefault=Profiles/kept\n");
    QCOMPARE(ini.value(QStringLiteral("InstallA/B/Default")).toString(), QStringLiteral("Profiles/old"));
    ini.setValue(QStringLiteral("InstallA/B/Default"), QStringLiteral("D:\\new"));
    // Only that value changes; the rest of the file stays byte for byte.
    QCOMPARE(ini.content(), QByteArray("[InstallA/B]\nDefault=D:\\new\n[InstallA]\nDefault=Profiles/kept\n"));
}

// A line that ends in a carriage return alone has no line end for the reading (which splits at
// line feeds): a key set after it starts a line of its own and reads back.
void TestFirefoxPrefs::setAfterLoneCarriageReturn_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("groupKey");
    QTest::addColumn<QByteArray>("expected");
    // The lone "\r" is kept and "\n" is added to finish that line; the new group then follows with
    // LF line ends.
    QTest::newRow("new group") << QByteArray("[General]\nVersion=2\r") << QStringLiteral("Profile0/Path")
                               << QByteArray("[General]\nVersion=2\r\n[Profile0]\nPath=D:\\p\n");
    // Here "\r\n" closes the lone "\r", and the new key ends in CRLF like the group's other lines.
    QTest::newRow("group's end") << QByteArray("[Profile0]\r\nName=x\r") << QStringLiteral("Profile0/Path")
                                 << QByteArray("[Profile0]\r\nName=x\r\r\nPath=D:\\p\r\n");
}

void TestFirefoxPrefs::setAfterLoneCarriageReturn()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, groupKey);
    QFETCH(QByteArray, expected);
    firefoxprofiles::ProfilesIni profiles;
    profiles.parse(ini);
    profiles.setValue(groupKey, QStringLiteral("D:\\p"));
    QCOMPARE(profiles.content(), expected);
    // Parsing the written content again shows that the key really reads back.
    profiles.parse(profiles.content());
    QCOMPARE(profiles.value(groupKey).toString(), QStringLiteral("D:\\p"));
}

// QTEST_GUILESS_MAIN suffices because these tests make no widgets.
QTEST_GUILESS_MAIN(TestFirefoxPrefs)
#include "tst_firefox_prefs.moc"
