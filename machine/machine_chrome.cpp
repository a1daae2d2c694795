// Chrome as its system-level installer registers it (a 32-bit installer: the 32-bit registry
// view), with two used profiles; and what hijackers change in it.
#include "machine/machine_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace fwmachine {
namespace detail {

namespace {

// This one string sets the versioned application subfolder, the update client's pv, the uninstall
// DisplayVersion and Version, and extensions.last_chrome_version. Changing it moves chrome.dll and
// setup.exe together with every registry entry that names them.
const QString kVersion = QStringLiteral("33.0.1750.146");

QString applicationDir(const Machine &m)
{
    // The folder sits under programFiles32 to match the 32-bit installer; chrome.exe, the
    // versioned folder and master_preferences all hang off it.
    return m.programFiles32 + QStringLiteral("\\Google\\Chrome\\Application");
}

QString userDataDir(const Machine &m)
{
    // This is the per-user root: Local State, First Run and every profile folder are laid beneath
    // it.
    return m.localAppData + QStringLiteral("\\Google\\Chrome\\User Data");
}

QByteArray json(const QJsonObject &o)
{
    // Gives compact JSON without whitespace; Bookmarks alone uses the default indented form.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Returns the statements every database here except Shortcuts starts with, and callers append
// their own tables and rows after them. For example, metaTable(28, 16) stores version '28' and
// last_compatible_version '16'; the values are quoted, so they go in as text.
QStringList metaTable(int version, int compatible)
{
    return {QStringLiteral("CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR)"),
            QStringLiteral("INSERT INTO meta VALUES('version','%1')").arg(version),
            QStringLiteral("INSERT INTO meta VALUES('last_compatible_version','%1')").arg(compatible)};
}

// `visits` sets both how many visit rows the History database gets and the hit counts. `daysAgo`
// goes to m.windowsMicros as the entry's time.
struct Visit {
    const char *url;
    const char *title;
    int visits;
    int daysAgo;
};

// Builds the default_search_provider object of Preferences. Only name, keyword, search_url and id
// vary; prepopulate_id is the text "0" and the URLs besides search_url are empty.
QJsonObject searchProvider(const QString &name, const QString &keyword, const QString &url,
                           const QString &id)
{
    return QJsonObject{{QStringLiteral("enabled"), true},
                       {QStringLiteral("encodings"), QStringLiteral("UTF-8")},
                       {QStringLiteral("icon_url"), QString()},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("instant_url"), QString()},
                       {QStringLiteral("keyword"), keyword},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("prepopulate_id"), QStringLiteral("0")},
                       {QStringLiteral("search_url"), url},
                       {QStringLiteral("suggest_url"), QString()}};
}

// Writes one profile folder: Preferences, then the databases History, Top Sites, Network Action
// Predictor, Shortcuts, Cookies and Web Data, then Bookmarks. When `hijacked` is true, only
// Preferences and Web Data differ: they carry the hijack home page and the hijack search engine.
void layProfile(Machine &m, const QString &folder, const QString &name, const QList<Visit> &visits,
                bool hijacked)
{
    const QString dir = userDataDir(m) + QLatin1Char('\\') + folder;

    // The clean session is restore_on_startup 5 with no startup URLs; the hijacked branch replaces
    // it as a whole.
    QJsonObject session{{QStringLiteral("restore_on_startup"), 5},
                        {QStringLiteral("startup_urls"), QJsonArray()}};
    // avatar_index is 0 for "Default" and 5 otherwise, agreeing with the IDR_PROFILE_AVATAR_0 and
    // _5 icons in layChrome's info_cache. The download folder follows m.xp.
    QJsonObject prefs{
        {QStringLiteral("browser"), QJsonObject{{QStringLiteral("check_default_browser"), false},
                                                {QStringLiteral("show_home_button"), false},
                                                {QStringLiteral("last_known_google_url"), QStringLiteral("https://www.google.com/")}}},
        {QStringLiteral("homepage"), QStringLiteral("https://www.google.com/")},
        {QStringLiteral("homepage_is_newtabpage"), true},
        {QStringLiteral("profile"), QJsonObject{{QStringLiteral("name"), name},
                                                {QStringLiteral("avatar_index"), folder == QLatin1String("Default") ? 0 : 5},
                                                {QStringLiteral("exit_type"), QStringLiteral("Normal")},
                                                {QStringLiteral("exited_cleanly"), true}}},
        {QStringLiteral("download"), QJsonObject{{QStringLiteral("directory_upgrade"), true}}},
        {QStringLiteral("savefile"), QJsonObject{{QStringLiteral("default_directory"),
                                                  m.userProfile + (m.xp ? QStringLiteral("\\My Documents\\Downloads")
                                                                        : QStringLiteral("\\Downloads"))}}},
        {QStringLiteral("extensions"), QJsonObject{{QStringLiteral("settings"), QJsonObject()},
                                                   {QStringLiteral("last_chrome_version"), kVersion}}},
    };
    if (hijacked) {
        // When hijacked, the session becomes restore_on_startup 4 with kHijackHome as its only
        // startup URL.
        session = QJsonObject{{QStringLiteral("restore_on_startup"), 4},
                              {QStringLiteral("startup_urls"), QJsonArray{kHijackHome}}};
        prefs.insert(QStringLiteral("homepage"), kHijackHome);
        prefs.insert(QStringLiteral("homepage_is_newtabpage"), false);
        // QJsonObject values come out as copies, so "browser" is taken out, changed and inserted
        // back; changing the copy alone would leave prefs unchanged.
        QJsonObject browser = prefs.value(QStringLiteral("browser")).toObject();
        browser.insert(QStringLiteral("show_home_button"), true);
        prefs.insert(QStringLiteral("browser"), browser);
        // Id "3" and the "&src=chrome" search URL match the keyword row that Web Data inserts for
        // the hijack, so both files name the same engine.
        prefs.insert(QStringLiteral("default_search_provider"),
                     searchProvider(kHijackEngine, QStringLiteral("surfmaxsearch.com"),
                                    kHijackSearchUrl + QStringLiteral("&src=chrome"), QStringLiteral("3")));
    }
    // Inserted after the branch, so the clean and the hijacked session share one insertion point.
    prefs.insert(QStringLiteral("session"), session);
    m.file(dir + QStringLiteral("\\Preferences"), json(prefs));

    // History.
    QStringList history = metaTable(28, 16);
    // Only the schema goes here; the rows are appended in the loop below, after every CREATE, so
    // each insert finds its table.
    history << QStringLiteral("CREATE TABLE urls(id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
                              "visit_count INTEGER DEFAULT 0 NOT NULL, typed_count INTEGER DEFAULT 0 NOT NULL, "
                              "last_visit_time INTEGER NOT NULL, hidden INTEGER DEFAULT 0 NOT NULL, "
                              "favicon_id INTEGER DEFAULT 0 NOT NULL)")
            << QStringLiteral("CREATE TABLE visits(id INTEGER PRIMARY KEY, url INTEGER NOT NULL, "
                              "visit_time INTEGER NOT NULL, from_visit INTEGER, transition INTEGER DEFAULT 0 NOT NULL, "
                              "segment_id INTEGER, is_indexed BOOLEAN, visit_duration INTEGER DEFAULT 0 NOT NULL)")
            << QStringLiteral("CREATE TABLE keyword_search_terms(keyword_id INTEGER NOT NULL, url_id INTEGER NOT NULL, "
                              "lower_term LONGVARCHAR NOT NULL, term LONGVARCHAR NOT NULL)")
            << QStringLiteral("CREATE TABLE downloads(id INTEGER PRIMARY KEY, current_path LONGVARCHAR NOT NULL, "
                              "target_path LONGVARCHAR NOT NULL, start_time INTEGER NOT NULL, "
                              "received_bytes INTEGER NOT NULL, total_bytes INTEGER NOT NULL, state INTEGER NOT NULL, "
                              "danger_type INTEGER NOT NULL, interrupt_reason INTEGER NOT NULL, "
                              "end_time INTEGER NOT NULL, opened INTEGER NOT NULL, referrer VARCHAR NOT NULL, "
                              "by_ext_id VARCHAR NOT NULL, by_ext_name VARCHAR NOT NULL, etag VARCHAR NOT NULL, "
                              "last_modified VARCHAR NOT NULL, mime_type VARCHAR(255) NOT NULL, "
                              "original_mime_type VARCHAR(255) NOT NULL)")
            << QStringLiteral("CREATE TABLE downloads_url_chains(id INTEGER NOT NULL, chain_index INTEGER NOT NULL, "
                              "url LONGVARCHAR NOT NULL, PRIMARY KEY (id, chain_index))")
            << QStringLiteral("CREATE TABLE segments(id INTEGER PRIMARY KEY, name VARCHAR, url_id INTEGER NON NULL)")
            << QStringLiteral("CREATE TABLE segment_usage(id INTEGER PRIMARY KEY, segment_id INTEGER NOT NULL, "
                              "time_slot INTEGER NOT NULL, visit_count INTEGER DEFAULT 0 NOT NULL)")
            << QStringLiteral("CREATE INDEX visits_url_index ON visits (url)")
            << QStringLiteral("CREATE INDEX urls_url_index ON urls (url)");
    // For Top Sites, version and last compatible version are both 3.
    QStringList topSites = metaTable(3, 3);
    topSites << QStringLiteral("CREATE TABLE thumbnails(url LONGVARCHAR PRIMARY KEY, url_rank INTEGER, "
                               "title LONGVARCHAR, thumbnail BLOB, redirects LONGVARCHAR, "
                               "boring_score DOUBLE DEFAULT 1.0, good_clipping INTEGER DEFAULT 0, "
                               "at_top INTEGER DEFAULT 0, last_updated INTEGER DEFAULT 0, "
                               "load_completed INTEGER DEFAULT 0, last_forced INTEGER DEFAULT 0)");
    QStringList predictor = metaTable(1, 1);
    predictor << QStringLiteral("CREATE TABLE network_action_predictor(id TEXT PRIMARY KEY, user_text TEXT, "
                                "url TEXT, number_of_hits INTEGER, number_of_misses INTEGER)");
    // Unlike the other databases, Shortcuts gets no meta table.
    QStringList shortcuts{QStringLiteral("CREATE TABLE omni_box_shortcuts(id VARCHAR PRIMARY KEY, text VARCHAR, "
                                         "fill_into_edit VARCHAR, url VARCHAR, contents VARCHAR, "
                                         "contents_class VARCHAR, description VARCHAR, description_class VARCHAR, "
                                         "transition INTEGER, type INTEGER, keyword VARCHAR, "
                                         "last_access_time INTEGER, number_of_hits INTEGER)")};
    // Index i ties the rows together: urls id i+1 is what the visits rows reference, and i is the
    // thumbnail's url_rank.
    for (int i = 0; i < visits.size(); ++i) {
        const Visit &v = visits.at(i);
        // Computed once per entry and shared by the urls, visits, thumbnails and shortcuts rows.
        const qint64 when = m.windowsMicros(v.daysAgo);
        // typed_count is 1 only for the first entry; hidden and favicon_id stay 0. Placeholders
        // fill in order: %1 is the id, %2 and %3 are url and title, then visits, typed and time.
        history << QStringLiteral("INSERT INTO urls VALUES(%1,%2,%3,%4,%5,%6,0,0)")
                       .arg(i + 1).arg(sqlText(QLatin1String(v.url)), sqlText(QLatin1String(v.title)))
                       .arg(v.visits).arg(i == 0 ? 1 : 0).arg(when);
        // Writes v.visits rows, each one hour (3600000000 microseconds) before the last: n=0 is at
        // `when`, n=1 at when−3600000000. Only the first row gets the other transition value. The
        // duration is 45+n seconds in microseconds, so 45000000 for n=0.
        for (int n = 0; n < v.visits; ++n) {
            history << QStringLiteral("INSERT INTO visits(url, visit_time, from_visit, transition, segment_id, "
                                      "is_indexed, visit_duration) VALUES(%1,%2,0,%3,0,0,%4)")
                           .arg(i + 1).arg(when - qint64(n) * 3600000000LL).arg(n == 0 ? 0x30000001 : 0x30000000)
                           .arg(qint64(45 + n) * 1000000);
        }
        // %1 appears twice, so the url also fills redirects. %2 is the rank i, %3 the title, %4
        // the time; load_completed is 1.
        topSites << QStringLiteral("INSERT INTO thumbnails(url, url_rank, title, redirects, last_updated, "
                                   "load_completed) VALUES(%1,%2,%3,%1,%4,1)")
                        .arg(sqlText(QLatin1String(v.url))).arg(i)
                        .arg(sqlText(QLatin1String(v.title))).arg(when);
        predictor << QStringLiteral("INSERT INTO network_action_predictor VALUES(%1,%2,%3,%4,0)")
                         .arg(sqlText(QStringLiteral("8a%1c4d2-5b1e-4f00-9a3c-%2").arg(i).arg(i + 100, 12, 10, QLatin1Char('0'))),
                              sqlText(QLatin1String(v.url).mid(7, 3)), sqlText(QLatin1String(v.url)))
                         .arg(v.visits);
        shortcuts << QStringLiteral("INSERT INTO omni_box_shortcuts VALUES(%1,%2,%3,%3,%3,'0,0',%4,'0,4',1,0,'',%5,%6)")
                         .arg(sqlText(QStringLiteral("0F3B2A%1-7C44-4E1D-8B90-3A5C6D7E8F%2").arg(i).arg(i + 10)),
                              sqlText(QLatin1String(v.url).mid(7, 4)), sqlText(QLatin1String(v.url)),
                              sqlText(QLatin1String(v.title)))
                         .arg(when).arg(v.visits);
    }
    // Each database is handed over as an ordered list of SQL statements: the meta table first,
    // then the CREATE statements, then the inserts.
    m.database(dir + QStringLiteral("\\History"), history);
    m.database(dir + QStringLiteral("\\Top Sites"), topSites);
    m.database(dir + QStringLiteral("\\Network Action Predictor"), predictor);
    m.database(dir + QStringLiteral("\\Shortcuts"), shortcuts);

    // Cookies.
    QStringList cookies = metaTable(7, 5);
    cookies << QStringLiteral("CREATE TABLE cookies (creation_utc INTEGER NOT NULL UNIQUE PRIMARY KEY, "
                              "host_key TEXT NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL, path TEXT NOT NULL, "
                              "expires_utc INTEGER NOT NULL, secure INTEGER NOT NULL, httponly INTEGER NOT NULL, "
                              "last_access_utc INTEGER NOT NULL, has_expires INTEGER NOT NULL DEFAULT 1, "
                              "persistent INTEGER NOT NULL DEFAULT 1, priority INTEGER NOT NULL DEFAULT 1, "
                              "encrypted_value BLOB DEFAULT '')")
            << QStringLiteral("CREATE INDEX domain ON cookies(host_key)");
    // `days` is passed negated to windowsMicros, the opposite sign to the positive offsets used
    // for the creation and last-access times.
    struct Cookie { const char *host, *name, *value; int days; };
    const Cookie jar[] = {{".google.com", "PREF", "ID=3c1f7a9e0b2d4c55:FF=0:TM=1393930000", 720},
                          {".wikipedia.org", "GeoIP", "US:Seattle:47.6:-122.3:v4", 365},
                          {".youtube.com", "VISITOR_INFO1_LIVE", "x7Q2pLk9mZw", 240}};
    int order = 0;
    for (const Cookie &c : jar) {
        // creation_utc is the UNIQUE primary key, so order++ adds 0, 1 and 2 microseconds to the
        // same base time to keep the three rows distinct. secure is 0, httponly is 1, and every
        // row has the path "/".
        cookies << QStringLiteral("INSERT INTO cookies VALUES(%1,%2,%3,%4,'/',%5,0,1,%6,1,1,1,'')")
                       .arg(m.windowsMicros(10) + order++)
                       .arg(sqlText(QLatin1String(c.host)), sqlText(QLatin1String(c.name)), sqlText(QLatin1String(c.value)))
                       .arg(m.windowsMicros(-c.days)).arg(m.windowsMicros(1));
    }
    m.database(dir + QStringLiteral("\\Cookies"), cookies);

    // Web Data: search engines and form entries.
    QStringList webData = metaTable(55, 55);
    // Always holds Google as keyword id 2 and Bing as id 4, plus one autofill pair, id 1, whose
    // date is four units back through unixSeconds.
    webData << QStringLiteral("CREATE TABLE keywords (id INTEGER PRIMARY KEY, short_name VARCHAR NOT NULL, "
                              "keyword VARCHAR NOT NULL, favicon_url VARCHAR NOT NULL, url VARCHAR NOT NULL, "
                              "safe_for_autoreplace INTEGER, originating_url VARCHAR, date_created INTEGER DEFAULT 0, "
                              "usage_count INTEGER DEFAULT 0, input_encodings VARCHAR, show_in_default_list INTEGER, "
                              "suggest_url VARCHAR, prepopulate_id INTEGER DEFAULT 0, "
                              "created_by_policy INTEGER DEFAULT 0, instant_url VARCHAR, "
                              "last_modified INTEGER DEFAULT 0, sync_guid VARCHAR, alternate_urls VARCHAR, "
                              "search_terms_replacement_key VARCHAR, image_url VARCHAR, "
                              "search_url_post_params VARCHAR, suggest_url_post_params VARCHAR, "
                              "instant_url_post_params VARCHAR, image_url_post_params VARCHAR, new_tab_url VARCHAR)")
            << QStringLiteral("CREATE TABLE autofill (name VARCHAR, value VARCHAR, value_lower VARCHAR, "
                              "pair_id INTEGER PRIMARY KEY, count INTEGER DEFAULT 1)")
            << QStringLiteral("CREATE TABLE autofill_dates (pair_id INTEGER DEFAULT 0, date_created INTEGER DEFAULT 0)")
            << QStringLiteral("INSERT INTO keywords(id, short_name, keyword, favicon_url, url, safe_for_autoreplace, "
                              "input_encodings, show_in_default_list, suggest_url, prepopulate_id, sync_guid) "
                              "VALUES(2,'Google','google.com','http://www.google.com/favicon.ico',"
                              "'{google:baseURL}search?q={searchTerms}&{google:RLZ}ie={inputEncoding}',1,'UTF-8',1,"
                              "'{google:baseSuggestURL}search?client=chrome&q={searchTerms}',1,"
                              "'C6B5B4E2-2A41-4F0A-9E1B-0D3C7A1F2B01')")
            << QStringLiteral("INSERT INTO keywords(id, short_name, keyword, favicon_url, url, safe_for_autoreplace, "
                              "input_encodings, show_in_default_list, suggest_url, prepopulate_id, sync_guid) "
                              "VALUES(4,'Bing','bing.com','http://www.bing.com/s/wlflag.ico',"
                              "'http://www.bing.com/search?setmkt=en-US&q={searchTerms}',1,'UTF-8',1,"
                              "'http://api.bing.com/osjson.aspx?query={searchTerms}&language={language}',3,"
                              "'5F2E8C1A-77B4-4D3E-A1C9-6B0D2E4F8A12')")
            << QStringLiteral("INSERT INTO autofill VALUES('q','weather seattle','weather seattle',1,3)")
            << QStringLiteral("INSERT INTO autofill_dates VALUES(1,%1)").arg(m.unixSeconds(4));
    if (hijacked) {
        // The hijack engine takes id 3, which Preferences' default_search_provider also names. Its
        // search URL is built the same way, so the two files agree.
        webData << QStringLiteral("INSERT INTO keywords(id, short_name, keyword, favicon_url, url, "
                                  "safe_for_autoreplace, input_encodings, show_in_default_list, prepopulate_id, "
                                  "sync_guid) VALUES(3,%1,'surfmaxsearch.com','',%2,0,'UTF-8',1,0,"
                                  "'9D3A6B1C-2E5F-4A70-8C1D-F3E2B4A69C07')")
                       .arg(sqlText(kHijackEngine), sqlText(kHijackSearchUrl + QStringLiteral("&src=chrome")));
    }
    // The default provider must be an id inserted above: 3 when hijacked, otherwise Google's 2.
    webData << QStringLiteral("INSERT INTO meta VALUES('Default Search Provider ID','%1')").arg(hijacked ? 3 : 2)
            << QStringLiteral("INSERT INTO meta VALUES('Builtin Keyword Version','68')");
    m.database(dir + QStringLiteral("\\Web Data"), webData);
    // Bookmarks is written with the default indented toJson form. It holds one Wikipedia link on
    // the bookmark bar and an empty "Other bookmarks" folder; every id is a string.
    m.file(dir + QStringLiteral("\\Bookmarks"),
           QJsonDocument(QJsonObject{
               {QStringLiteral("version"), 1},
               {QStringLiteral("roots"), QJsonObject{
                   {QStringLiteral("bookmark_bar"), QJsonObject{
                       {QStringLiteral("children"), QJsonArray{QJsonObject{
                           {QStringLiteral("id"), QStringLiteral("4")},
                           {QStringLiteral("name"), QStringLiteral("Wikipedia")},
                           {QStringLiteral("type"), QStringLiteral("url")},
                           {QStringLiteral("url"), QStringLiteral("http://www.wikipedia.org/")}}}},
                       {QStringLiteral("id"), QStringLiteral("1")},
                       {QStringLiteral("name"), QStringLiteral("Bookmarks bar")},
                       {QStringLiteral("type"), QStringLiteral("folder")}}},
                   {QStringLiteral("other"), QJsonObject{
                       {QStringLiteral("children"), QJsonArray()},
                       {QStringLiteral("id"), QStringLiteral("2")},
                       {QStringLiteral("name"), QStringLiteral("Other bookmarks")},
                       {QStringLiteral("type"), QStringLiteral("folder")}}}}}}).toJson());
}

} // namespace

// Sits outside the anonymous namespace, so other code in detail can name the same executable path
// that layChrome writes.
QString chromeExe(const Machine &m)
{
    return applicationDir(m) + QStringLiteral("\\chrome.exe");
}

// Lays the installed Chrome: program files, the installer's 32-bit registry keys, start-menu and
// class registrations in the 64-bit view, Local State with two profiles, and shortcuts.
// m.contents.damage turns on the hijacked Default profile and the desktop shortcut argument.
void layChrome(Machine &m)
{
    const QString app = applicationDir(m);
    const QString exe = chromeExe(m);
    const QString setup = app + QLatin1Char('\\') + kVersion + QStringLiteral("\\Installer\\setup.exe");
    m.file(exe, QByteArrayLiteral("MZ"));
    m.file(app + QLatin1Char('\\') + kVersion + QStringLiteral("\\chrome.dll"), QByteArrayLiteral("MZ"));
    m.file(setup, QByteArrayLiteral("MZ"));
    // master_preferences marks the distribution as system level.
    m.file(app + QStringLiteral("\\master_preferences"),
           json(QJsonObject{{QStringLiteral("distribution"), QJsonObject{{QStringLiteral("system_level"), true}}}}));

    // The installer's keys, all in its own (32-bit) view.
    const QString update = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Google\\Update\\Clients\\"
                                          "{8A69D345-D564-463c-AFF1-A69D9E530F96}");
    // The update client key records the version as pv and the product name.
    m.set32(update, QStringLiteral("pv"), kVersion);
    m.set32(update, QStringLiteral("name"), QStringLiteral("Google Chrome"));
    const QString uninstall = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
                                             "Uninstall\\Google Chrome");
    m.set32(uninstall, QStringLiteral("DisplayName"), QStringLiteral("Google Chrome"));
    m.set32(uninstall, QStringLiteral("DisplayVersion"), kVersion);
    m.set32(uninstall, QStringLiteral("Version"), kVersion);
    m.set32(uninstall, QStringLiteral("Publisher"), QStringLiteral("Google Inc."));
    m.set32(uninstall, QStringLiteral("InstallLocation"), app);
    m.set32(uninstall, QStringLiteral("DisplayIcon"), exe + QStringLiteral(",0"));
    m.set32(uninstall, QStringLiteral("InstallDate"), QStringLiteral("20140211"));
    // Points at setup.exe in the versioned folder. The path is quoted because the Program Files
    // path contains spaces.
    m.set32(uninstall, QStringLiteral("UninstallString"),
            QStringLiteral("\"%1\" --uninstall --multi-install --chrome --system-level").arg(setup));
    m.set32(uninstall, QStringLiteral("NoModify"), 1);
    m.set32(uninstall, QStringLiteral("NoRepair"), 1);

    // The ProgIds given here are "ChromeHTML", the same class that the set64 calls below register.
    StartMenuClient client;
    client.key = QStringLiteral("Google Chrome");
    client.displayName = QStringLiteral("Google Chrome");
    client.exe = exe;
    client.reinstallCommand = QStringLiteral("\"%1\" --make-default-browser").arg(exe);
    client.hideIconsCommand = QStringLiteral("\"%1\" --hide-icons").arg(exe);
    client.showIconsCommand = QStringLiteral("\"%1\" --show-icons").arg(exe);
    client.applicationName = QStringLiteral("Google Chrome");
    client.applicationDescription = QStringLiteral("Browse the web with speed, simplicity and security.");
    client.htmlProgId = QStringLiteral("ChromeHTML");
    client.protocols = QStringList{QStringLiteral("ftp"), QStringLiteral("http"), QStringLiteral("https"),
                                    QStringLiteral("irc"), QStringLiteral("mailto"), QStringLiteral("webcal")};
    client.urlProgId = QStringLiteral("ChromeHTML");
    client.registeredName = QStringLiteral("Google Chrome");
    registerStartMenuClient(m, client);
    // An empty QString value name writes the key's default value.
    m.set64(kClasses + QStringLiteral("ChromeHTML"), QString(), QStringLiteral("Chrome HTML Document"));
    m.set64(kClasses + QStringLiteral("ChromeHTML"), QStringLiteral("URL Protocol"), QString());
    m.set64(kClasses + QStringLiteral("ChromeHTML\\DefaultIcon"), QString(), exe + QStringLiteral(",1"));
    // "%1" is passed as an argument because a literal %1 in the template would itself be replaced.
    // The result is "<exe>" -- "%1", which keeps the placeholder for the opened document.
    m.set64(kClasses + QStringLiteral("ChromeHTML\\shell\\open\\command"), QString(),
            QStringLiteral("\"%1\" -- \"%2\"").arg(exe, QStringLiteral("%1")));
    // Each extension gets a value named ChromeHTML with empty data under OpenWithProgids.
    for (const char *ext : {".htm", ".html"})
        m.set64(kClasses + QLatin1String(ext) + QStringLiteral("\\OpenWithProgids"), QStringLiteral("ChromeHTML"), QString());
    const QString appPath = QStringLiteral(
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe");
    // The App Paths default value is the exe, and Path is its folder.
    m.set64(appPath, QString(), exe);
    m.set64(appPath, QStringLiteral("Path"), app);

    // Two used profiles: "Default" (the last used) and a second one.
    const QString data = userDataDir(m);
    // The keys must match the folders layProfile writes, and the names must match its `name`
    // arguments: "User" and "Work".
    const QJsonObject infoCache{
        {QStringLiteral("Default"), QJsonObject{{QStringLiteral("name"), QStringLiteral("User")},
                                                {QStringLiteral("avatar_icon"), QStringLiteral("chrome://theme/IDR_PROFILE_AVATAR_0")},
                                                {QStringLiteral("background_apps"), false},
                                                {QStringLiteral("is_using_default_name"), false},
                                                {QStringLiteral("managed_user_id"), QString()},
                                                {QStringLiteral("user_name"), QString()}}},
        {QStringLiteral("Profile 1"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Work")},
                                                  {QStringLiteral("avatar_icon"), QStringLiteral("chrome://theme/IDR_PROFILE_AVATAR_5")},
                                                  {QStringLiteral("background_apps"), false},
                                                  {QStringLiteral("is_using_default_name"), false},
                                                  {QStringLiteral("managed_user_id"), QString()},
                                                  {QStringLiteral("user_name"), QString()}}}};
    // last_used and last_active_profiles name "Default", profiles_created is 2, and
    // installation_date2 is the unixSeconds(22) number stored as a string.
    const QJsonObject localState{
        {QStringLiteral("browser"), QJsonObject{{QStringLiteral("last_redirect_origin"), QString()}}},
        {QStringLiteral("profile"), QJsonObject{{QStringLiteral("info_cache"), infoCache},
                                                {QStringLiteral("last_used"), QStringLiteral("Default")},
                                                {QStringLiteral("last_active_profiles"), QJsonArray{QStringLiteral("Default")}},
                                                {QStringLiteral("profiles_created"), 2}}},
        {QStringLiteral("shutdown"), QJsonObject{{QStringLiteral("num_processes"), 0},
                                                 {QStringLiteral("num_processes_slow"), 0},
                                                 {QStringLiteral("type"), 0}}},
        {QStringLiteral("uninstall_metrics"), QJsonObject{{QStringLiteral("installation_date2"),
                                                           QString::number(m.unixSeconds(22))}}}};
    m.file(data + QStringLiteral("\\Local State"), json(localState));
    m.file(data + QStringLiteral("\\First Run"), QByteArray());
    // Only the Default profile follows m.contents.damage; "Profile 1" is always clean. The Google
    // entry, with 14 visits at 0 days, is first, so it alone gets typed_count 1.
    layProfile(m, QStringLiteral("Default"), QStringLiteral("User"),
               {{"http://www.google.com/", "Google", 14, 0},
                {"http://www.youtube.com/", "YouTube", 6, 1},
                {"http://www.wikipedia.org/", "Wikipedia", 3, 2},
                {"http://www.weather.com/", "Weather Forecast", 2, 4}},
               m.contents.damage);
    layProfile(m, QStringLiteral("Profile 1"), QStringLiteral("Work"),
               {{"http://mail.example.com/", "Mail", 9, 0}, {"http://docs.example.com/", "Documents", 4, 3}},
               false);

    // Shortcuts as the system-level installer makes them.
    m.link(m.commonDesktop + QStringLiteral("\\Google Chrome.lnk"), exe,
           m.contents.damage ? kHijackLinkArgument : QString(), QStringLiteral("Access the Internet"));
    m.link(m.commonPrograms + QStringLiteral("\\Google Chrome\\Google Chrome.lnk"), exe, QString(),
           QStringLiteral("Access the Internet"));
    // XP gets the shortcut in Quick Launch; other systems get it in the pinned taskbar folder.
    m.link((m.xp ? m.quickLaunch : m.pinnedTaskbar) + QStringLiteral("\\Google Chrome.lnk"), exe, QString(),
           QStringLiteral("Access the Internet"));
}

} // namespace detail
} // namespace fwmachine
