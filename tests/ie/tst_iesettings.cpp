// The five setting items of the Internet Explorer plug-in: the settings file, their repairs,
// the search scopes, the settings panels offscreen and the settings page that gathers them.

#include "iefixtures.h"

#include "plugins/ie/ieitems.h"
#include "plugins/ie/setswidgets.h"
#include "plugins/ie/settingitems.h"

#include "controls/machinefolderdialog.h"
#include "controls/mycombobox.h"
#include "controls/tabbutton.h"
#include "framework/repairengine.h"
#include "framework/settingpage.h"
#include "platform/environment.h"
#include "platform/winpath.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <thread>

using namespace iefix;

namespace {

// Tests the Internet Explorer plug-in's five setting items: home page, window title, download
// folder, favorites folder and search engine. The helpers at the top give each test a uniform view
// of an item, through a getter, a setter, its change signal and its key in the INI settings file.
// Each test first builds a win7x64 TestMachine and then creates the items, so registry reads and
// writes and the settings file go to that machine. The tests check which values the file holds,
// what each repair writes to the registry and which code it returns, how search scopes are
// filtered, how the panels stay in step with their item, and how the settings page applies
// everything on a worker thread.
const RepairItem::DetailFunc kNoDetail = [](const QString &) {};
// Key whose DefaultScope and DoNotAskAgain values the search-engine repair is checked against.
const QString kScopes = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\SearchScopes");
// Key holding the "Start Page" and "Window Title" values that the home-page and title repairs
// write.
const QString kMain = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main");

// Two usable scopes ({A}, {D}) and two that are not (no name, no host).
const char kScopesReg[] =
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\SearchScopes]\n"
    "\"DefaultScope\"=\"{A}\"\n"
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\SearchScopes\\{A}]\n"
    "\"DisplayName\"=\"Bing\"\n"
    "\"URL\"=\"http://www.bing.com/search?q={searchTerms}&form=IE8SRC\"\n"
    "\"FaviconPath\"=\"C:\\\\Users\\\\User\\\\AppData\\\\LocalLow\\\\Microsoft\\\\Internet Explorer\\\\Services\\\\bing.png\"\n"
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\SearchScopes\\{B}]\n"
    "\"URL\"=\"http://nameless.example.com/?q={searchTerms}\"\n"
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\SearchScopes\\{C}]\n"
    "\"DisplayName\"=\"No host\"\n"
    "\"URL\"=\"search?q={searchTerms}\"\n"
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\SearchScopes\\{D}]\n"
    "\"DisplayName\"=\"Example Search\"\n"
    "\"URL\"=\"https://search.example.org/?q={searchTerms}\"\n";

// Returns a new heap object that the caller owns; the callers wrap it in QScopedPointer. The
// Windows-style relative path is mapped to the host file system by platform::toHost.
QSettings *settingsFile()
{
    return new QSettings(platform::toHost(QStringLiteral("RepairConf\\IE.ini")), QSettings::IniFormat);
}

// Opens the file for this one read only. A missing key gives an invalid QVariant, which becomes an
// empty string.
QString fileValue(const QString &key)
{
    QScopedPointer<QSettings> file(settingsFile());
    return file->value(key).toString();
}

// Uniform access to the value of one setting item.
struct Setting
{
    // The getter and setter lambdas also capture this shared_ptr, so the item stays alive as long
    // as any copy of the Setting does.
    std::shared_ptr<RepairItem> item;
    std::function<QString()> get;
    std::function<void(const QString &)> set;
    // A SIGNAL() signature string, so that QSignalSpy can use its string-based constructor
    // whatever the item's type.
    const char *signal;
    // Group/key path of this item's value in the INI file.
    QString fileKey;
};

// Maps a kind name to a freshly made item and its accessors. Any name not matched above, including
// "SearchEngine", falls through to the search-engine item. For example, "TitleBar" gives a
// TitleBar with title()/setTitle(), the titleChanged signal and the key "TitleBar/Title".
Setting settingOf(const QString &kind)
{
    using namespace ns_ie;
    if (kind == QLatin1String("HomePage")) {
        auto i = std::make_shared<HomePage>();
        return {i, [i] { return i->page(); }, [i](const QString &v) { i->setPage(v); },
                SIGNAL(homePageChanged(QString)), "HomePage/Page"};
    }
    if (kind == QLatin1String("TitleBar")) {
        auto i = std::make_shared<TitleBar>();
        return {i, [i] { return i->title(); }, [i](const QString &v) { i->setTitle(v); },
                SIGNAL(titleChanged(QString)), "TitleBar/Title"};
    }
    if (kind == QLatin1String("Download")) {
        auto i = std::make_shared<Download>();
        return {i, [i] { return i->directory(); }, [i](const QString &v) { i->setDirectory(v); },
                SIGNAL(downloadDirChanged(QString)), "Download/Directory"};
    }
    if (kind == QLatin1String("Favorite")) {
        auto i = std::make_shared<Favorite>();
        return {i, [i] { return i->directory(); }, [i](const QString &v) { i->setDirectory(v); },
                SIGNAL(favoriteDirChanged(QString)), "Favorite/Directory"};
    }
    auto i = std::make_shared<SearchEngine>();
    return {i, [i] { return i->engineKey(); }, [i](const QString &v) { i->setEngineKey(v); },
            SIGNAL(engineKeyChanged(QString)), "SearchEngine/EngineKey"};
}

// Answers the next folder dialog: picks the Windows folder `folder`, or cancels when it is empty.
void answerFolderDialog(const QString &folder)
{
    // The timer has no parent and deletes itself once it finds the dialog. Clicking the folder
    // button blocks in the dialog's modal loop, so the answer has to come from a timer that fires
    // inside that nested loop.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, folder] {
        // Until the modal folder dialog is open, this is null or a different widget, so the timer
        // keeps polling every 20 ms.
        auto *dialog = qobject_cast<MachineFolderDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        // When the folder is empty, or the dialog cannot select it, the dialog is rejected, which
        // is the "cancelled" case.
        if (folder.isEmpty() || !dialog->select(folder))
            dialog->reject();
        else
            dialog->accept();
    });
    timer->start(20);
}

// Spins the event loop in 10 ms steps for up to 20 seconds. It returns the final initOver() state,
// so a timeout yields false and fails the QVERIFY at the call site.
template <class Engine>
bool waitForInit(const std::shared_ptr<Engine> &engine)
{
    QElapsedTimer t;
    t.start();
    while (!engine->initOver() && t.elapsed() < 20000)
        QTest::qWait(10);
    return engine->initOver();
}

} // namespace

// Each slot whose name ends in _data supplies rows for the slot of the same name without the
// suffix. The slots are grouped into the settings file, repairs, search scopes, panels and the
// settings page.
class TestIeSettings : public QObject
{
    Q_OBJECT

private slots:
    void startupWritesDefaults();
    void initLoadsStoredValues();
    void setterStoresAndSignals_data();
    void setterStoresAndSignals();
    void setterFromWorkerReachesPanel();

    void homePageAndTitleRepair_data();
    void homePageAndTitleRepair();
    void titleIsOneLine_data();
    void titleIsOneLine();
    void folderRepair_data();
    void folderRepair();
    void favoriteKeepsItsForm_data();
    void favoriteKeepsItsForm();

    void searchScopes_data();
    void searchScopes();
    void searchEngineRecords();
    void searchEngineRepair_data();
    void searchEngineRepair();

    void linePanelsFollowEachOther();
    void titleLimit();
    void folderButton_data();
    void folderButton();
    void searchEnginePanel();
    void panelKeepsItemAlive();

    void settingsPage();
};

// ---- the settings file --------------------------------------------------------------------------

void TestIeSettings::startupWritesDefaults()
{
    TestMachine m(QStringLiteral("win7x64"));
    // All plug-in items are handed to the engine, and the engine initialises them in the
    // background.
    std::vector<std::shared_ptr<RepairItem>> items = createIeItems();
    auto engine = std::make_shared<RepairEngine>(items);
    QVERIFY(waitForInit(engine));

    QScopedPointer<QSettings> file(settingsFile());
    // After initialisation the file holds only the home-page and title defaults. The folder and
    // search-engine keys are not written.
    QCOMPARE(file->allKeys(), QStringList({"HomePage/Page", "TitleBar/Title"}));
    QCOMPARE(file->value("HomePage/Page").toString(), QStringLiteral("about:Blank"));
    QCOMPARE(file->value("TitleBar/Title").toString(), QStringLiteral("Internet Explorer"));
    // No search scope and no Internet Explorer 6: both items are dropped.
    QVERIFY(!engine->getItem(L"SearchEngine"));
    QVERIFY(!engine->getItem(L"ContentAdvisor"));
    QCOMPARE(engine->totalCount(), 20);
}

void TestIeSettings::initLoadsStoredValues()
{
    TestMachine m(QStringLiteral("win7x64"));
    // Imports usable scopes so that the search-engine item's init() succeeds; with no usable scope
    // it returns false.
    QVERIFY(m.importReg(QString::fromLatin1(kScopesReg)));
    {
        // Scoped so that the QSettings object is destroyed, which syncs the file to disk, before
        // the items read it.
        QScopedPointer<QSettings> file(settingsFile());
        file->setValue("HomePage/Page", "http://start.example.org/");
        file->setValue("TitleBar/Title", "Work");
        file->setValue("Download/Directory", "D:\\Downloads");
        file->setValue("Favorite/Directory", "D:\\Favorites");
        file->setValue("SearchEngine/EngineKey", "{D}");
    }
    const QStringList kinds = {"HomePage", "TitleBar", "Download", "Favorite", "SearchEngine"};
    const QStringList expected = {"http://start.example.org/", "Work", "D:\\Downloads", "D:\\Favorites", "{D}"};
    auto home = std::make_shared<ns_ie::HomePage>();
    auto title = std::make_shared<ns_ie::TitleBar>();
    auto download = std::make_shared<ns_ie::Download>();
    auto favorite = std::make_shared<ns_ie::Favorite>();
    auto search = std::make_shared<ns_ie::SearchEngine>();
    // Every item must load from the file. The short-circuit && stops at the first failure.
    QVERIFY(home->init() && title->init() && download->init() && favorite->init() && search->init());
    QCOMPARE(home->page(), expected[0]);
    QCOMPARE(title->title(), expected[1]);
    QCOMPARE(download->directory(), expected[2]);
    QCOMPARE(favorite->directory(), expected[3]);
    QCOMPARE(search->engineKey(), expected[4]);
    // The stored key {D} is resolved to the display name from its registry scope.
    QCOMPARE(search->currentEngineInfo().name, QStringLiteral("Example Search"));
    // Loading does not change the file: each key still holds the value written above.
    for (int i = 0; i < kinds.size(); ++i)
        QCOMPARE(fileValue(settingOf(kinds[i]).fileKey), expected[i]);
}

void TestIeSettings::setterStoresAndSignals_data()
{
    QTest::addColumn<QString>("kind");
    // One row per kind, named after it, so that every item passes through the same setter test.
    for (const char *kind : {"HomePage", "TitleBar", "Download", "Favorite", "SearchEngine"})
        QTest::newRow(kind) << kind;
}

void TestIeSettings::setterStoresAndSignals()
{
    QFETCH(QString, kind);
    TestMachine m(QStringLiteral("win7x64"));
    Setting s = settingOf(kind);
    // Uses the Setting's signature string because the item types differ from row to row.
    QSignalSpy changed(s.item.get(), s.signal);

    // The same path-like text goes to every kind, the home page and title included: the setter
    // itself does not validate.
    s.set(QStringLiteral("D:\\Value one"));
    QCOMPARE(s.get(), QStringLiteral("D:\\Value one"));
    QCOMPARE(fileValue(s.fileKey), QStringLiteral("D:\\Value one"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("D:\\Value one"));

    // The same value again: no file write, no signal.
    QVERIFY(QFile::remove(platform::toHost(QStringLiteral("RepairConf\\IE.ini"))));
    // The file was deleted just above, so any write would recreate it. Its absence proves that the
    // setter compares the value with the current one before writing.
    s.set(QStringLiteral("D:\\Value one"));
    QVERIFY(!QFile::exists(platform::toHost(QStringLiteral("RepairConf\\IE.ini"))));
    QCOMPARE(changed.count(), 1);

    // A file that cannot be written keeps the value in memory and still announces it.
    QVERIFY(QDir().rmdir(platform::toHost(QStringLiteral("RepairConf"))));
    // The folder could be removed only because deleting IE.ini emptied it. A plain file named
    // RepairConf now takes its place, so the INI path cannot be created.
    QVERIFY(QFile(platform::toHost(QStringLiteral("RepairConf"))).open(QIODevice::WriteOnly));
    s.set(QStringLiteral("second"));
    QCOMPARE(s.get(), QStringLiteral("second"));
    // The second signal carries the new value even though the write failed.
    QCOMPARE(changed.count(), 2);
}

// A value set on a worker thread reaches an open panel through its event loop.
void TestIeSettings::setterFromWorkerReachesPanel()
{
    TestMachine m(QStringLiteral("win7x64"));
    auto item = std::make_shared<ns_ie::HomePage>();
    // No parent; the scoped pointer owns the panel.
    QScopedPointer<QWidget> panel(item->itemSetsWidget(nullptr));
    auto *edit = panel->findChild<QLineEdit *>("lineEdit");
    // The worker captures by reference and is joined before anything is checked, so item stays
    // valid throughout.
    std::thread worker([&] { item->setPage(QStringLiteral("http://worker.example.org/")); });
    worker.join();
    // Right after the join the edit is still empty: the update is queued to the GUI thread, not
    // applied on the worker.
    QCOMPARE(edit->text(), QString());
    // QTRY_COMPARE keeps the event loop running until the queued update reaches the line edit, or
    // its timeout expires.
    QTRY_COMPARE(edit->text(), QStringLiteral("http://worker.example.org/"));
}

// ---- repairs of the setting items -------------------------------------------------------------

void TestIeSettings::homePageAndTitleRepair_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("lock");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("written");   // null: unchanged
    QTest::addColumn<QString>("error");
    // Code 0 means the repair succeeded, and "written" is the exact registry text expected
    // afterwards.
    QTest::newRow("home page") << "HomePage" << "http://www.example.org/" << false << 0
                               << "http://www.example.org/" << "";
    // An empty home page is repaired as about:blank. Note that the file's default is
    // "about:Blank".
    QTest::newRow("home page cleared") << "HomePage" << "" << false << 0 << "about:blank" << "";
    // A locked key gives code 1. The null "written" means the hijacked value must stay as it was.
    QTest::newRow("home page refused") << "HomePage" << "http://x.example/" << true << 1 << QString()
                                       << "Access the registry errors";
    QTest::newRow("title") << "TitleBar" << "My Browser" << false << 0 << "My Browser" << "";
    // An empty title is written as an empty string. "" converts to an empty but non-null QString,
    // so this row expects a write, not "unchanged".
    QTest::newRow("title cleared") << "TitleBar" << "" << false << 0 << "" << "";
    // Each item has its own error text, and the rows match it exactly.
    QTest::newRow("title refused") << "TitleBar" << "x" << true << 1 << QString() << "Access the registry error.";
}

void TestIeSettings::homePageAndTitleRepair()
{
    QFETCH(QString, kind);
    QFETCH(QString, value);
    QFETCH(bool, lock);
    QFETCH(int, code);
    QFETCH(QString, written);
    QFETCH(QString, error);
    TestMachine m(QStringLiteral("win7x64"));
    // Seeds foreign values, so that a successful repair has to overwrite them.
    QVERIFY(m.importReg(QStringLiteral(
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main]\n"
        "\"Start Page\"=\"http://hijacked.example.com/\"\n\"Window Title\"=\"Sponsored by AdCo\"\n")));
    // Locks the key so that the repair's write is refused.
    if (lock)
        QVERIFY(lockKey(kMain));
    Setting s = settingOf(kind);
    s.set(value);
    const QString valueName = kind == QLatin1String("HomePage") ? QStringLiteral("Start Page")
                                                                : QStringLiteral("Window Title");
    // Read after seeding and locking but before the repair, as the reference for rows that expect
    // no change.
    const QString before = value64(kMain, valueName).toString();
    // doRepairPublic is reached through the concrete type. The static cast is valid because
    // settingOf made that type for this kind.
    const int result = kind == QLatin1String("HomePage")
                           ? std::static_pointer_cast<ns_ie::HomePage>(s.item)->doRepairPublic(kNoDetail)
                           : std::static_pointer_cast<ns_ie::TitleBar>(s.item)->doRepairPublic(kNoDetail);
    QCOMPARE(result, code);
    // A null "written" means the value must equal what it was before the repair.
    QCOMPARE(value64(kMain, valueName).toString(), written.isNull() ? before : written);
    QCOMPARE(s.item->errorString(result), error);
    // Code 0 maps to an empty error string for both items.
    QCOMPARE(s.item->errorString(0), QString());
}

void TestIeSettings::titleIsOneLine_data()
{
    QTest::addColumn<QString>("stored");   // in the settings file
    QTest::addColumn<QString>("written");
    // The NUL is dropped, with no space put in its place, and the two halves are joined.
    QTest::newRow("a NUL inside") << QStringLiteral("Ads") + QChar(0) + QStringLiteral("Hidden") << "AdsHidden";
    // "\r\n" becomes one space and the trailing "\n" another, which gives "Line one Line two ".
    QTest::newRow("line breaks") << "Line one\r\nLine two\n" << "Line one Line two ";
    // The tab becomes a space and the bell is dropped: "A\tB\aC" gives "A BC".
    QTest::newRow("a tab and a bell") << "A\tB\aC" << "A BC";
    // Non-ASCII text passes through unchanged.
    QTest::newRow("plain text") << "Work \u00e9" << "Work \u00e9";
}

// A window title from a hand-edited settings file is written as one line of text: a NUL would
// cut the value short for every reader, a line break splits the title bar.
void TestIeSettings::titleIsOneLine()
{
    QFETCH(QString, stored);
    QFETCH(QString, written);
    TestMachine m(QStringLiteral("win7x64"));
    {
        QScopedPointer<QSettings> file(settingsFile());
        file->setValue("TitleBar/Title", stored);
    }
    auto item = std::make_shared<ns_ie::TitleBar>();
    // init() loads the title from the settings file written above.
    QVERIFY(item->init());
    // The item keeps the stored text as it is. The cleaning happens only when the title is written
    // to the registry.
    QCOMPARE(item->title(), stored);
    QCOMPARE(item->doRepairPublic(kNoDetail), 0);
    Registry::Value raw;
    // Reads the raw type and bytes, so the check sees every character actually stored, including
    // any embedded NUL.
    QVERIFY(Registry::rawValue(kMain, QStringLiteral("Window Title"), &raw, Registry::View64));
    QCOMPARE(raw.type, platform::DWORD(platform::REG_SZ));
    // The stored bytes must match the encoding of the cleaned title exactly.
    QCOMPARE(raw.data, Registry::encodeString(written));
}

void TestIeSettings::folderRepair_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<bool>("lock");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("error");
    QTest::newRow("download folder") << "Download" << "D:\\Downloads" << false << 0 << true << "";
    // Forward slashes are accepted, and the value is written exactly as given ("D:/Downloads").
    QTest::newRow("download as the dialog gives it") << "Download" << "D:/Downloads" << false << 0 << true << "";
    // A folder the item refuses: not repaired, with the reason.
    QTest::newRow("download on a share") << "Download" << "\\\\nas\\share\\dl" << false << 1 << false
                                         << "Directory not valid.";
    // A bare name, a drive-relative path and a leading colon are all refused with code 1.
    QTest::newRow("download bare name") << "Download" << "Downloads" << false << 1 << false << "Directory not valid.";
    QTest::newRow("download drive-relative") << "Download" << "D:Downloads" << false << 1 << false
                                             << "Directory not valid.";
    QTest::newRow("download colon first") << "Download" << ":\\x" << false << 1 << false << "Directory not valid.";
    // An empty folder gives -1 and its own message; nothing is written.
    QTest::newRow("download not set") << "Download" << "" << false << -1 << false << "Directory not set.";
    // A locked key gives code 2, which differs from the refusal code 1.
    QTest::newRow("download refused") << "Download" << "D:\\Downloads" << true << 2 << false << "Access Denied.";
    QTest::newRow("favorites folder") << "Favorite" << "D:\\Favorites" << false << 0 << true << "";
    // Unlike the download folder, no relative-path test: written as it stands.
    QTest::newRow("favorites drive-relative") << "Favorite" << "D:Favorites" << false << 0 << true << "";
    QTest::newRow("favorites bare name") << "Favorite" << "Favorites" << false << 1 << false << "Directory not valid.";
    // Like the download folder, an empty favorites folder gives -1, but its error text is empty.
    QTest::newRow("favorites not set") << "Favorite" << "" << false << -1 << false << "";
    QTest::newRow("favorites refused") << "Favorite" << "D:\\Favorites" << true << 2 << false << "Access Denied.";
}

void TestIeSettings::folderRepair()
{
    QFETCH(QString, kind);
    QFETCH(QString, dir);
    QFETCH(bool, lock);
    QFETCH(int, code);
    QFETCH(bool, written);
    QFETCH(QString, error);
    TestMachine m(QStringLiteral("win7x64"));
    const bool download = kind == QLatin1String("Download");
    const QString key = download ? QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer")
                                 : QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\"
                                                  "CurrentVersion\\Explorer\\User Shell Folders");
    const QString name = download ? QStringLiteral("Download Directory") : QStringLiteral("Favorites");
    // Seeds a known old value, so that rows expecting no write can compare against it.
    QVERIFY(Registry::setValue(key, name, QStringLiteral("C:\\Old")) == platform::ERROR_SUCCESS);
    if (lock)
        QVERIFY(lockKey(key));
    Setting s = settingOf(kind);
    s.set(dir);
    const int result = download ? std::static_pointer_cast<ns_ie::Download>(s.item)->doRepairPublic(kNoDetail)
                                : std::static_pointer_cast<ns_ie::Favorite>(s.item)->doRepairPublic(kNoDetail);
    QCOMPARE(result, code);
    // Either the chosen folder, as given, or the untouched "C:\Old".
    QCOMPARE(value64(key, name).toString(), written ? dir : QStringLiteral("C:\\Old"));
    QCOMPARE(s.item->errorString(result), error);
    // isRefusal is true only for code 1, not for -1 or 2.
    QCOMPARE(s.item->isRefusal(result), result == 1);
}

void TestIeSettings::favoriteKeepsItsForm_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("value");
    QTest::addColumn<uint>("type");
    // The chosen folder is where the value already leads: left as Windows wrote it.
    QTest::newRow("the same folder") << "C:\\Users\\User\\Favorites" << "%USERPROFILE%\\Favorites"
                                     << uint(platform::REG_EXPAND_SZ);
    // Different case, forward slashes and a trailing slash still count as the folder the value
    // already leads to, so the %USERPROFILE% form is kept.
    QTest::newRow("the same folder, as the dialog gives it")
        << "c:/users/user/favorites/" << "%USERPROFILE%\\Favorites" << uint(platform::REG_EXPAND_SZ);
    // Another folder: written, in the value's type.
    QTest::newRow("another folder") << "D:\\Favorites" << "D:\\Favorites" << uint(platform::REG_EXPAND_SZ);
    // Stored as REG_SZ instead: in a REG_EXPAND_SZ value, "%Fav%" would be read as a variable
    // reference.
    QTest::newRow("a folder holding a percent sign")
        << "D:\\100%Fav%" << "D:\\100%Fav%" << uint(platform::REG_SZ);
}

void TestIeSettings::favoriteKeepsItsForm()
{
    QFETCH(QString, dir);
    QFETCH(QString, value);
    QFETCH(uint, type);
    TestMachine m(QStringLiteral("win7x64"));
    // Confirms the machine's USERPROFILE, so that the "same folder" rows resolve to
    // C:\Users\User\Favorites.
    QCOMPARE(platform::environmentVariable(QStringLiteral("USERPROFILE")), QStringLiteral("C:\\Users\\User"));
    // Seeds the value in Windows' own expandable form.
    setUserShellFolder(QStringLiteral("Favorites"), QStringLiteral("%USERPROFILE%\\Favorites"));
    auto item = std::make_shared<ns_ie::Favorite>();
    // The folder is set directly, without init(), so the settings file plays no part.
    item->setDirectory(dir);
    QCOMPARE(item->doRepairPublic(kNoDetail), 0);
    Registry::Value raw;
    QVERIFY(Registry::rawValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                                              "Explorer\\User Shell Folders"),
                               QStringLiteral("Favorites"), &raw, Registry::View64));
    QCOMPARE(uint(raw.type), type);
    QCOMPARE(Registry::decodeString(raw.data), value);
}

// ---- search scopes ----------------------------------------------------------------------------

void TestIeSettings::searchScopes_data()
{
    QTest::addColumn<QString>("reg");
    QTest::addColumn<QStringList>("keys");
    // {B} has no name and {C} has no host, so only {A} and {D} remain.
    QTest::newRow("usable and unusable scopes") << QString::fromLatin1(kScopesReg) << QStringList({"{A}", "{D}"});
    QTest::newRow("only unusable scopes")
        << "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\SearchScopes\\{B}]\n"
           "\"URL\"=\"http://nameless.example.com/\"\n"
           "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\SearchScopes\\{C}]\n"
           "\"DisplayName\"=\"No host\"\n\"URL\"=\"\"\n"
        << QStringList();
    // An empty text skips the import altogether.
    QTest::newRow("no scopes") << "" << QStringList();
}

void TestIeSettings::searchScopes()
{
    QFETCH(QString, reg);
    QFETCH(QStringList, keys);
    TestMachine m(QStringLiteral("win7x64"));
    if (!reg.isEmpty())
        QVERIFY(m.importReg(reg));
    auto item = std::make_shared<ns_ie::SearchEngine>();
    // init() succeeds only when at least one usable scope was found.
    QCOMPARE(item->init(), !keys.isEmpty());
    QStringList found;
    item->forEachEngine([&](std::shared_ptr<ns_ie::SearchEngineInfo> e) { found << e->key; });
    // Sorted, because the test does not depend on the enumeration order.
    found.sort();
    QCOMPARE(found, keys);
}

void TestIeSettings::searchEngineRecords()
{
    TestMachine m(QStringLiteral("win7x64"));
    QVERIFY(m.importReg(QString::fromLatin1(kScopesReg)));
    auto item = std::make_shared<ns_ie::SearchEngine>();
    QVERIFY(item->init());
    // engineInfo takes the key as a wide string.
    const auto bing = item->engineInfo(L"{A}");
    QVERIFY(bing);
    QCOMPARE(bing->key, QStringLiteral("{A}"));
    QCOMPARE(bing->name, QStringLiteral("Bing"));
    QCOMPARE(bing->url, QStringLiteral("http://www.bing.com/search?q={searchTerms}&form=IE8SRC"));
    // Only the file name is checked; the full path is taken from the registry as stored.
    QVERIFY(bing->faviconPath.endsWith(QLatin1String("\\bing.png")));
    // A dropped scope has no record.
    QVERIFY(!item->engineInfo(L"{B}"));
    // A key that is not an engine gives the empty record.
    item->setEngineKey(QStringLiteral("{Z}"));
    // The empty record has an empty key.
    QCOMPARE(item->currentEngineInfo().key, QString());
    item->setEngineKey(QStringLiteral("{A}"));
    QCOMPARE(item->currentEngineInfo().name, QStringLiteral("Bing"));
    // The first record of a key stays.
    QVERIFY(!item->addEngine(std::make_shared<ns_ie::SearchEngineInfo>("{A}", "Other", "http://o.example/", "")));
    QCOMPARE(item->engineInfo(L"{A}")->name, QStringLiteral("Bing"));
    QCOMPARE(ns_ie::scopeHost(QStringLiteral("http://www.b%69ng.com/search?q=1")), QStringLiteral("www.bing.com"));
}

void TestIeSettings::searchEngineRepair_data()
{
    QTest::addColumn<QStringList>("doNotAsk");   // empty: value missing
    QTest::addColumn<QString>("defaultScope");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("lock");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("doNotAskAfter");
    QTest::addColumn<QString>("defaultAfter");
    // Choosing {D} makes it the default and creates DoNotAskAgain holding its host.
    QTest::newRow("becomes default, host remembered")
        << QStringList() << "{A}" << "{D}" << false << 0 << QStringList{"search.example.org"} << "{D}";
    // A new host is appended after the entries already listed.
    QTest::newRow("host appended")
        << QStringList{"www.bing.com"} << "{A}" << "{D}" << false << 0
        << QStringList({"www.bing.com", "search.example.org"}) << "{D}";
    // A listed parent domain, in any case, already covers search.example.org, so nothing is
    // appended.
    QTest::newRow("parent domain listed")
        << QStringList{"EXAMPLE.org"} << "{A}" << "{D}" << false << 0 << QStringList{"EXAMPLE.org"} << "{D}";
    // Host matching ignores case, so no second entry is added.
    QTest::newRow("host listed in other case")
        << QStringList{"Search.Example.ORG"} << "{A}" << "{D}" << false << 0 << QStringList{"Search.Example.ORG"}
        << "{D}";
    // The key is locked, yet the code is 0: nothing needed writing, so the lock never came into
    // play.
    QTest::newRow("already default: nothing to write")
        << QStringList{"search.example.org"} << "{D}" << "{D}" << true << 0 << QStringList{"search.example.org"}
        << "{D}";
    // With the key locked the repair returns 1, and the default stays {A}.
    QTest::newRow("default refused")
        << QStringList{"search.example.org"} << "{A}" << "{D}" << true << 1 << QStringList{"search.example.org"}
        << "{A}";
    // No chosen key gives -1, and nothing is written; DoNotAskAgain stays missing.
    QTest::newRow("nothing chosen") << QStringList() << "{A}" << "" << false << -1 << QStringList() << "{A}";
    // A key that matches no scope also gives -1.
    QTest::newRow("chosen scope gone") << QStringList() << "{A}" << "{GONE}" << false << -1 << QStringList() << "{A}";
}

void TestIeSettings::searchEngineRepair()
{
    QFETCH(QStringList, doNotAsk);
    QFETCH(QString, defaultScope);
    QFETCH(QString, chosen);
    QFETCH(bool, lock);
    QFETCH(int, code);
    QFETCH(QStringList, doNotAskAfter);
    QFETCH(QString, defaultAfter);
    TestMachine m(QStringLiteral("win7x64"));
    QVERIFY(m.importReg(QString::fromLatin1(kScopesReg)));
    // Overrides the DefaultScope set by kScopesReg with the row's value.
    QVERIFY(Registry::setValue(kScopes, "DefaultScope", defaultScope) == platform::ERROR_SUCCESS);
    // An empty list leaves the value absent instead of writing an empty multi-string.
    if (!doNotAsk.isEmpty())
        QVERIFY(Registry::setValue(kScopes, "DoNotAskAgain", doNotAsk) == platform::ERROR_SUCCESS);
    if (lock)
        QVERIFY(lockKey(kScopes));
    auto item = std::make_shared<ns_ie::SearchEngine>();
    QVERIFY(item->init());
    item->setEngineKey(chosen);

    QCOMPARE(item->doRepairPublic(kNoDetail), code);
    // A missing value reads back as an empty list.
    QCOMPARE(value64(kScopes, "DoNotAskAgain").toStringList(), doNotAskAfter);
    QCOMPARE(value64(kScopes, "DefaultScope").toString(), defaultAfter);
    // The type is checked only when a list is expected to exist.
    if (!doNotAskAfter.isEmpty()) {
        Registry::Value raw;
        QVERIFY(Registry::rawValue(kScopes, "DoNotAskAgain", &raw, Registry::View64));
        QCOMPARE(raw.type, platform::DWORD(platform::REG_MULTI_SZ));
    }
}

// ---- panels -------------------------------------------------------------------------------------

void TestIeSettings::linePanelsFollowEachOther()
{
    TestMachine m(QStringLiteral("win7x64"));
    auto item = std::make_shared<ns_ie::HomePage>();
    QVERIFY(item->init());
    // Two panels on the same item, standing in for two views open at once.
    QScopedPointer<QWidget> dialogPanel(item->itemSetsWidget(nullptr));
    QScopedPointer<QWidget> overlayPanel(item->itemSetsWidget(nullptr));
    QCOMPARE(dialogPanel->objectName(), QStringLiteral("homepagesets"));
    QCOMPARE(dialogPanel->size(), QSize(520, 60));
    QCOMPARE(dialogPanel->findChild<QLabel *>("label")->text(), QStringLiteral("Repair IE HomePage To:"));
    auto *typed = dialogPanel->findChild<QLineEdit *>("lineEdit");
    auto *other = overlayPanel->findChild<QLineEdit *>("lineEdit");
    // Shows the default that init() stored.
    QCOMPARE(typed->text(), QStringLiteral("about:Blank"));

    QSignalSpy changes(item.get(), &ns_ie::HomePage::homePageChanged);
    // Clearing the field counts as one change, and each of the three keystrokes as another, which
    // makes 4.
    typed->clear();
    QTest::keyClicks(typed, QStringLiteral("abc"));
    // One stored change per keystroke (plus the clearing), none bounced back by the other panel.
    QCOMPARE(changes.count(), 4);
    // The other panel follows without sending the value back, which would have added signals.
    QCOMPARE(other->text(), QStringLiteral("abc"));
    QCOMPARE(item->page(), QStringLiteral("abc"));
    // Every change goes straight to the file.
    QCOMPARE(fileValue("HomePage/Page"), QStringLiteral("abc"));
}

void TestIeSettings::titleLimit()
{
    TestMachine m(QStringLiteral("win7x64"));
    auto item = std::make_shared<ns_ie::TitleBar>();
    QScopedPointer<QWidget> panel(item->itemSetsWidget(nullptr));
    QCOMPARE(panel->objectName(), QStringLiteral("titlebarsets"));
    auto *edit = panel->findChild<QLineEdit *>("lineEdit");
    // Types 70 characters; only the first 64 reach the item.
    QTest::keyClicks(edit, QString(70, QLatin1Char('x')));
    QCOMPARE(item->title(), QString(64, QLatin1Char('x')));
}

void TestIeSettings::folderButton_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("download folder picked") << "Download" << false;
    QTest::newRow("download dialog cancelled") << "Download" << true;
    QTest::newRow("favorites folder picked") << "Favorite" << false;
}

void TestIeSettings::folderButton()
{
    QFETCH(QString, kind);
    QFETCH(bool, cancel);
    TestMachine m(QStringLiteral("win7x64"));
    // The folder must exist on the machine for the dialog to select it.
    QVERIFY(m.makeFolder(QStringLiteral("D:\\Downloads")));
    Setting s = settingOf(kind);
    // Set before the panel is made, so the panel opens showing this value.
    s.set(QStringLiteral("C:\\Before"));
    QScopedPointer<QWidget> panel(s.item->itemSetsWidget(nullptr));
    QCOMPARE(panel->objectName(), kind == QLatin1String("Download") ? QStringLiteral("downloadsets")
                                                                     : QStringLiteral("favoritesets"));
    auto *edit = panel->findChild<QLineEdit *>("lineEdit");
    auto *button = panel->findChild<QPushButton *>("btnSelectDirectory");
    QCOMPARE(button->size(), QSize(32, 32));
    QCOMPARE(edit->text(), QStringLiteral("C:\\Before"));

    // Armed before the click, because the click blocks in the modal dialog.
    answerFolderDialog(cancel ? QString() : QStringLiteral("D:\\Downloads"));
    QTest::mouseClick(button, Qt::LeftButton);
    // A picked folder comes back with forward slashes and is stored in that form, which the
    // download repair accepts. A cancelled dialog keeps the old value.
    const QString expected = cancel ? QStringLiteral("C:\\Before") : QStringLiteral("D:/Downloads");
    QCOMPARE(edit->text(), expected);
    QCOMPARE(s.get(), expected);
    QCOMPARE(fileValue(s.fileKey), expected);
}

void TestIeSettings::searchEnginePanel()
{
    TestMachine m(QStringLiteral("win7x64"));
    QVERIFY(m.importReg(QString::fromLatin1(kScopesReg)));
    // Saved at the FaviconPath of scope {A}, so that its entry gets an icon. {D} has no
    // FaviconPath, so its icon stays null.
    QImage favicon(16, 16, QImage::Format_ARGB32);
    favicon.fill(Qt::blue);
    QVERIFY(m.makeFolder(QStringLiteral("C:\\Users\\User\\AppData\\LocalLow\\Microsoft\\Internet Explorer\\Services")));
    QVERIFY(favicon.save(m.host(QStringLiteral(
        "C:\\Users\\User\\AppData\\LocalLow\\Microsoft\\Internet Explorer\\Services\\bing.png"))));
    auto item = std::make_shared<ns_ie::SearchEngine>();
    QVERIFY(item->init());

    QScopedPointer<QWidget> panel(item->itemSetsWidget(nullptr));
    QCOMPARE(panel->objectName(), QStringLiteral("searchenginesets"));
    QCOMPARE(panel->size(), QSize(400, 60));
    auto *combo = panel->findChild<MyComboBox *>("comboBox");
    QVERIFY(combo);
    // Only the two usable scopes are listed.
    QCOMPARE(combo->count(), 2);
    // Nothing stored: the first entry shows, and nothing is written until the user picks.
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(item->engineKey(), QString());
    QVERIFY(!QFile::exists(platform::toHost(QStringLiteral("RepairConf\\IE.ini"))));
    // Looked up by key, so the checks do not depend on the order of the entries.
    const int bing = combo->findData(QStringLiteral("{A}"));
    const int example = combo->findData(QStringLiteral("{D}"));
    QCOMPARE(combo->itemText(bing), QStringLiteral("Bing"));
    QVERIFY(!combo->itemIcon(bing).isNull());
    QVERIFY(combo->itemIcon(example).isNull());

    // Picking an entry stores its key both in the item and in the file.
    combo->setCurrentIndex(1);
    QCOMPARE(item->engineKey(), combo->itemData(1).toString());
    QCOMPARE(fileValue("SearchEngine/EngineKey"), combo->itemData(1).toString());
    // The item's change moves the panel.
    item->setEngineKey(combo->itemData(0).toString());
    QCOMPARE(combo->currentIndex(), 0);

    // A second panel opens on the stored key.
    QScopedPointer<QWidget> second(item->itemSetsWidget(nullptr));
    // A panel made later starts on the stored key, not on the first entry.
    QCOMPARE(second->findChild<MyComboBox *>("comboBox")->currentIndex(),
             second->findChild<MyComboBox *>("comboBox")->findData(item->engineKey()));
}

void TestIeSettings::panelKeepsItemAlive()
{
    TestMachine m(QStringLiteral("win7x64"));
    auto item = std::make_shared<ns_ie::Favorite>();
    // Watches the item's lifetime without holding a reference to it.
    std::weak_ptr<ns_ie::Favorite> watch = item;
    QWidget parent;
    // The panel gets the given parent and holds a reference to the item.
    QWidget *panel = item->itemSetsWidget(&parent);
    QCOMPARE(panel->parentWidget(), &parent);
    // Drops the test's own reference; the panel's reference keeps the item alive.
    item.reset();
    QVERIFY(!watch.expired());
    // Deleting the panel releases the last reference.
    delete panel;
    QVERIFY(watch.expired());
}

// ---- the settings page ------------------------------------------------------------------------

void TestIeSettings::settingsPage()
{
    TestMachine m(QStringLiteral("win7x64"));
    QVERIFY(m.importReg(QString::fromLatin1(kScopesReg)));
    std::vector<std::shared_ptr<RepairItem>> items = createIeItems();
    auto engine = std::make_shared<RepairEngine>(items);
    // Installs the plug-in's variant function on the engine.
    engine->setVariantFunc(ieEngineVariant);
    auto *button = new TabButton(":/Pallix/Resources/btn_IE_81x70_n.png", ":/Pallix/Resources/btn_IE_81x70_p.png",
                                 ":/Pallix/Resources/btn_IE_81x70_h.png", nullptr);
    // The page is given the engine, the IE page id, the tab button and the panel factory.
    auto *page = new SettingPage(engine, EM_PAGE_IE_SET, button, true, ieSetsWidgetFactory, nullptr);
    QWidget *widget = page->widgetObj();
    widget->resize(560, 420);
    widget->show();
    // Waits until every item has been initialised before the panels are inspected.
    QVERIFY(waitForInit(engine));

    // The panels of the five setting items, in key order.
    QStringList panels;
    // findChildren searches recursively. Only the panels end in "sets".
    for (QWidget *w : widget->findChildren<QWidget *>()) {
        if (w->objectName().endsWith(QLatin1String("sets")))
            panels << w->objectName();
    }
    // The panels appear in alphabetical order of their item keys.
    QCOMPARE(panels, QStringList({"downloadsets", "favoritesets", "homepagesets", "searchenginesets",
                                  "titlebarsets"}));
    // Screenshots go to FW_SHOT_DIR when that is set, and otherwise to the machine's root.
    const QString shots = qEnvironmentVariable("FW_SHOT_DIR", m.root());
    QVERIFY(widget->grab().save(shots + "/pallix_settings_tab.png"));

    // Edited in the panels, applied on the settings-save task: every item with settings is
    // repaired, selected or not.
    widget->findChild<QWidget *>("downloadsets")->findChild<QLineEdit *>("lineEdit")->setText("D:\\Downloads");
    // setText changes the items just as typing would, before the save runs.
    widget->findChild<QWidget *>("homepagesets")->findChild<QLineEdit *>("lineEdit")->setText("http://home.example.org/");
    bool applied = false;
    // doSet runs on a worker thread. The flag is captured by reference and read only after the
    // join.
    std::thread save([&] { applied = page->doSet(); });
    save.join();
    QVERIFY(applied);
    QCOMPARE(value64(kMain, "Start Page").toString(), QStringLiteral("http://home.example.org/"));
    // The title was not edited, yet it is still repaired with its default.
    QCOMPARE(value64(kMain, "Window Title").toString(), QStringLiteral("Internet Explorer"));
    QCOMPARE(value64("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer", "Download Directory").toString(),
             QStringLiteral("D:\\Downloads"));
    // The search-engine panel shows the first scope but nothing was picked: no change.
    QCOMPARE(value64(kScopes, "DefaultScope").toString(), QStringLiteral("{A}"));

    delete widget;
    delete button;
    delete page;
}

// QTEST_MAIN creates the application object that the widget tests need, and then runs every
// private slot.
QTEST_MAIN(TestIeSettings)
#include "tst_iesettings.moc"
