// Firefox as its (32-bit) installer registers it, with a used profile kept as the Firefox
// versions of the program's time keep it, or as today's versions do; and what hijackers change
// in it.
#include "machine/machine_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace fwmachine {
namespace detail {

namespace {

// The installation's hash as today's versions name it for "C:\Program Files (x86)\Mozilla Firefox".
const QString kInstallHash = QStringLiteral("E7CF176E110C211B");

struct Edition {
    QString version;
    QString buildId;
    QString menuName;     // its key under StartMenuInternet
    QString profile;      // the used profile's folder name
};

Edition edition(const Machine &m)
{
    if (m.contents.firefoxCurrent)
        return {QStringLiteral("121.0"), QStringLiteral("20231211174248"),
                QStringLiteral("Firefox-") + kInstallHash, QStringLiteral("k2n8f3qa.default-release")};
    return {QStringLiteral("27.0.1"), QStringLiteral("20140212131424"), QStringLiteral("FIREFOX.EXE"),
            QStringLiteral("h5kx2q9w.default")};
}

QString installDir(const Machine &m)
{
    return m.programFiles32 + QStringLiteral("\\Mozilla Firefox");
}

QByteArray crlf(QString text)
{
    return text.replace(QLatin1String("\n"), QLatin1String("\r\n")).toUtf8();
}

QByteArray openSearch(const QString &name, const QString &url)
{
    return crlf(QStringLiteral("<SearchPlugin xmlns=\"http://www.mozilla.org/2006/browser/search/\">\n"
                               "<ShortName>%1</ShortName>\n<InputEncoding>UTF-8</InputEncoding>\n"
                               "<Url type=\"text/html\" method=\"GET\" template=\"%2\"/>\n"
                               "</SearchPlugin>\n")
                    .arg(name, url.toHtmlEscaped()));
}

// An engine as the search service of the program's time caches it in search.json.
QJsonObject cachedEngine(const QString &id, const QString &name, const QString &url, bool inAppDir)
{
    const QString base = url.section(QLatin1Char('?'), 0, 0);
    const QString query = url.section(QLatin1Char('?'), 1);
    QJsonArray params;
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts))
        params.append(QJsonObject{{QStringLiteral("name"), pair.section(QLatin1Char('='), 0, 0)},
                                  {QStringLiteral("value"), pair.section(QLatin1Char('='), 1)}});
    return QJsonObject{{QStringLiteral("_id"), id},
                       {QStringLiteral("_name"), name},
                       {QStringLiteral("_hidden"), false},
                       {QStringLiteral("description"), name + QStringLiteral(" Search")},
                       {QStringLiteral("__searchForm"), base.section(QLatin1Char('/'), 0, 2) + QLatin1Char('/')},
                       {QStringLiteral("_iconURL"), QString()},
                       {QStringLiteral("_iconMapObj"), QJsonValue::Null},
                       {QStringLiteral("_metaData"), QJsonObject()},
                       {QStringLiteral("_urls"), QJsonArray{QJsonObject{{QStringLiteral("template"), base},
                                                                       {QStringLiteral("rels"), QJsonArray()},
                                                                       {QStringLiteral("params"), params}}}},
                       {QStringLiteral("_isInAppDir"), inAppDir},
                       {QStringLiteral("_readOnly"), inAppDir},
                       {QStringLiteral("queryCharset"), QStringLiteral("UTF-8")},
                       {QStringLiteral("_serializeEnabled"), false}};
}

// The block format of LZ4 with every byte a literal: valid for any reader, no compression.
QByteArray mozLz4(const QByteArray &data)
{
    QByteArray out("mozLz40", 8);
    const quint32 size = quint32(data.size());
    for (int i = 0; i < 4; ++i)
        out += char((size >> (8 * i)) & 0xff);
    if (data.size() < 15) {
        out += char(data.size() << 4);
    } else {
        out += char(0xf0);
        int rest = data.size() - 15;
        while (rest >= 255) {
            out += char(0xff);
            rest -= 255;
        }
        out += char(rest);
    }
    return out + data;
}

QString prefLine(const QString &name, const QString &value)
{
    return QStringLiteral("user_pref(\"%1\", %2);\n").arg(name, value);
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

void layPlaces(Machine &m, const QString &path, bool current)
{
    const QString places = current
        ? QStringLiteral("CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
                         "rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, "
                         "typed INTEGER DEFAULT 0 NOT NULL, frecency INTEGER DEFAULT -1 NOT NULL, "
                         "last_visit_date INTEGER, guid TEXT, foreign_count INTEGER DEFAULT 0 NOT NULL, "
                         "url_hash INTEGER DEFAULT 0 NOT NULL, description TEXT, preview_image_url TEXT, "
                         "site_name TEXT, origin_id INTEGER REFERENCES moz_origins(id), "
                         "recalc_frecency INTEGER NOT NULL DEFAULT 0, alt_frecency INTEGER, "
                         "recalc_alt_frecency INTEGER NOT NULL DEFAULT 0)")
        : QStringLiteral("CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
                         "rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, "
                         "typed INTEGER DEFAULT 0 NOT NULL, favicon_id INTEGER, frecency INTEGER DEFAULT -1 NOT NULL, "
                         "last_visit_date INTEGER, guid TEXT)");
    QStringList sql{QStringLiteral("PRAGMA user_version = %1").arg(current ? 75 : 23), places,
                    QStringLiteral("CREATE TABLE moz_historyvisits (id INTEGER PRIMARY KEY, from_visit INTEGER, "
                                   "place_id INTEGER, visit_date INTEGER, visit_type INTEGER, session INTEGER)"),
                    QStringLiteral("CREATE TABLE moz_inputhistory (place_id INTEGER NOT NULL, input LONGVARCHAR NOT NULL, "
                                   "use_count INTEGER, PRIMARY KEY (place_id, input))"),
                    QStringLiteral("CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL, "
                                   "parent INTEGER, position INTEGER, title LONGVARCHAR, keyword_id INTEGER, "
                                   "folder_type TEXT, dateAdded INTEGER, lastModified INTEGER, guid TEXT)"),
                    QStringLiteral("CREATE TABLE moz_keywords (id INTEGER PRIMARY KEY AUTOINCREMENT, keyword TEXT UNIQUE)"),
                    QStringLiteral("CREATE TABLE moz_anno_attributes (id INTEGER PRIMARY KEY, name VARCHAR(32) UNIQUE NOT NULL)"),
                    QStringLiteral("CREATE TABLE moz_annos (id INTEGER PRIMARY KEY, place_id INTEGER NOT NULL, "
                                   "anno_attribute_id INTEGER, mime_type VARCHAR(32) DEFAULT NULL, content LONGVARCHAR, "
                                   "flags INTEGER DEFAULT 0, expiration INTEGER DEFAULT 0, type INTEGER DEFAULT 0, "
                                   "dateAdded INTEGER DEFAULT 0, lastModified INTEGER DEFAULT 0)")};
    if (current) {
        sql << QStringLiteral("CREATE TABLE moz_origins (id INTEGER PRIMARY KEY, prefix TEXT NOT NULL, host TEXT NOT NULL, "
                              "frecency INTEGER NOT NULL, recalc_frecency INTEGER NOT NULL DEFAULT 0, "
                              "alt_frecency INTEGER, recalc_alt_frecency INTEGER NOT NULL DEFAULT 0, UNIQUE (prefix, host))");
    } else {
        sql << QStringLiteral("CREATE TABLE moz_bookmarks_roots (root_name VARCHAR(16) UNIQUE, folder_id INTEGER)")
            << QStringLiteral("CREATE TABLE moz_favicons (id INTEGER PRIMARY KEY, url LONGVARCHAR UNIQUE, data BLOB, "
                              "mime_type VARCHAR(32), expiration LONG, guid TEXT)")
            << QStringLiteral("CREATE TABLE moz_hosts (id INTEGER PRIMARY KEY, host TEXT NOT NULL UNIQUE, "
                              "frecency INTEGER, typed INTEGER NOT NULL DEFAULT 0, prefix TEXT)");
    }
    struct Page { const char *url, *title, *revHost; int visits, daysAgo; };
    const Page pages[] = {{"https://www.mozilla.org/en-US/firefox/central/", "Getting Started", "gro.allizom.www.", 1, 20},
                          {"http://www.wikipedia.org/", "Wikipedia", "gro.aidepikiw.www.", 5, 1},
                          {"http://www.weather.com/", "Weather Forecast", "moc.rehtaew.www.", 3, 0}};
    int id = 0;
    int visitId = 0;
    for (const Page &p : pages) {
        ++id;
        const qint64 when = m.unixMicros(p.daysAgo);
        const QString guid = QStringLiteral("fwPlace%1xYz").arg(id);
        if (current) {
            sql << QStringLiteral("INSERT INTO moz_places(id, url, title, rev_host, visit_count, frecency, "
                                  "last_visit_date, guid) VALUES(%1,%2,%3,%4,%5,%6,%7,%8)")
                       .arg(id).arg(sqlText(QLatin1String(p.url)), sqlText(QLatin1String(p.title)),
                                    sqlText(QLatin1String(p.revHost))).arg(p.visits).arg(100 * p.visits)
                       .arg(when).arg(sqlText(guid));
        } else {
            sql << QStringLiteral("INSERT INTO moz_places VALUES(%1,%2,%3,%4,%5,0,0,NULL,%6,%7,%8)")
                       .arg(id).arg(sqlText(QLatin1String(p.url)), sqlText(QLatin1String(p.title)),
                                    sqlText(QLatin1String(p.revHost))).arg(p.visits).arg(100 * p.visits)
                       .arg(when).arg(sqlText(guid));
        }
        for (int v = 0; v < p.visits; ++v) {
            sql << QStringLiteral("INSERT INTO moz_historyvisits VALUES(%1,0,%2,%3,1,0)")
                       .arg(++visitId).arg(id).arg(when - qint64(v) * 86400000000LL);
        }
    }
    // The bookmark roots and one bookmark in the menu.
    const qint64 added = m.unixMicros(20);
    const char *roots[][3] = {{"1", "0", "root________"}, {"2", "1", "menu________"},
                              {"3", "1", "toolbar_____"}, {"4", "1", "tags________"},
                              {"5", "1", "unfiled_____"}};
    for (const auto &r : roots) {
        sql << QStringLiteral("INSERT INTO moz_bookmarks(id, type, parent, position, title, dateAdded, lastModified, guid) "
                              "VALUES(%1,2,%2,0,'',%3,%3,'%4')")
                   .arg(QLatin1String(r[0]), QLatin1String(r[1])).arg(added).arg(QLatin1String(r[2]));
    }
    sql << QStringLiteral("INSERT INTO moz_bookmarks(id, type, fk, parent, position, title, dateAdded, lastModified, guid) "
                          "VALUES(6,1,2,2,0,'Wikipedia',%1,%1,'fwBookmark01')").arg(added);
    if (!current) {
        sql << QStringLiteral("INSERT INTO moz_bookmarks_roots VALUES('places',1),('menu',2),('toolbar',3),"
                              "('tags',4),('unfiled',5)");
    }
    m.database(path, sql);
}

void layCookies(Machine &m, const QString &path, bool current)
{
    QStringList sql;
    if (current) {
        sql << QStringLiteral("PRAGMA user_version = 12")
            << QStringLiteral("CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '', "
                              "name TEXT, value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, "
                              "creationTime INTEGER, isSecure INTEGER, isHttpOnly INTEGER, "
                              "inBrowserElement INTEGER DEFAULT 0, sameSite INTEGER DEFAULT 0, "
                              "rawSameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0, "
                              "CONSTRAINT moz_uniqueid UNIQUE (name, host, path, originAttributes))");
    } else {
        sql << QStringLiteral("PRAGMA user_version = 5")
            << QStringLiteral("CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, baseDomain TEXT, appId INTEGER DEFAULT 0, "
                              "inBrowserElement INTEGER DEFAULT 0, name TEXT, value TEXT, host TEXT, path TEXT, "
                              "expiry INTEGER, lastAccessed INTEGER, creationTime INTEGER, isSecure INTEGER, "
                              "isHttpOnly INTEGER, CONSTRAINT moz_uniqueid UNIQUE (name, host, path, appId, inBrowserElement))")
            << QStringLiteral("CREATE INDEX moz_basedomain ON moz_cookies (baseDomain, appId, inBrowserElement)");
    }
    struct Cookie { const char *base, *host, *name, *value; int days; };
    const Cookie jar[] = {{"wikipedia.org", ".wikipedia.org", "GeoIP", "US:Seattle:47.6:-122.3:v4", 365},
                          {"weather.com", ".weather.com", "wxlocation", "98101", 180}};
    int id = 0;
    for (const Cookie &c : jar) {
        ++id;
        const qint64 expiry = m.unixSeconds(-c.days);
        if (current) {
            sql << QStringLiteral("INSERT INTO moz_cookies(id, name, value, host, path, expiry, lastAccessed, "
                                  "creationTime, isSecure, isHttpOnly) VALUES(%1,%2,%3,%4,'/',%5,%6,%7,0,0)")
                       .arg(id).arg(sqlText(QLatin1String(c.name)), sqlText(QLatin1String(c.value)), sqlText(QLatin1String(c.host)))
                       .arg(expiry).arg(m.unixMicros(1)).arg(m.unixMicros(5) + id);
        } else {
            sql << QStringLiteral("INSERT INTO moz_cookies VALUES(%1,%2,0,0,%3,%4,%5,'/',%6,%7,%8,0,0)")
                       .arg(id).arg(sqlText(QLatin1String(c.base)), sqlText(QLatin1String(c.name)),
                                    sqlText(QLatin1String(c.value)), sqlText(QLatin1String(c.host)))
                       .arg(expiry).arg(m.unixMicros(1)).arg(m.unixMicros(5) + id);
        }
    }
    m.database(path, sql);
}

} // namespace

QString firefoxExe(const Machine &m)
{
    return installDir(m) + QStringLiteral("\\firefox.exe");
}

QString firefoxMenuName(const Machine &m)
{
    return edition(m).menuName;
}

void layFirefox(Machine &m)
{
    const Edition e = edition(m);
    const bool current = m.contents.firefoxCurrent;
    const QString dir = installDir(m);
    const QString exe = firefoxExe(m);
    const QString helper = dir + QStringLiteral("\\uninstall\\helper.exe");
    m.file(exe, QByteArrayLiteral("MZ"));
    m.file(helper, QByteArrayLiteral("MZ"));
    m.file(dir + QStringLiteral("\\xul.dll"), QByteArrayLiteral("MZ"));
    m.file(dir + QStringLiteral("\\application.ini"),
           crlf(QStringLiteral("[App]\nVendor=Mozilla\nName=Firefox\nVersion=%1\nBuildID=%2\n"
                               "ID={ec8030f7-c20a-464f-9b0e-13a3a9e97384}\n")
                    .arg(e.version, e.buildId)));

    struct Engine { const char *file, *name, *url; };
    const Engine builtIn[] = {
        {"google.xml", "Google", "https://www.google.com/search?q={searchTerms}&ie=utf-8&oe=utf-8"},
        {"bing.xml", "Bing", "http://www.bing.com/search?q={searchTerms}&form=MOZSBR"},
        {"wikipedia.xml", "Wikipedia (en)", "http://en.wikipedia.org/wiki/Special:Search?search={searchTerms}"},
    };
    if (!current) {
        for (const Engine &engine : builtIn) {
            m.file(dir + QStringLiteral("\\browser\\searchplugins\\") + QLatin1String(engine.file),
                   openSearch(QLatin1String(engine.name), QLatin1String(engine.url)));
        }
    }

    // Registration by the 32-bit installer.
    const QString product = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Mozilla\\Mozilla Firefox");
    const QString full = e.version + QStringLiteral(" (x86 en-US)");
    m.set32(product, QStringLiteral("CurrentVersion"), full);
    m.set32(product + QLatin1Char('\\') + full + QStringLiteral("\\Main"), QStringLiteral("Install Directory"), dir);
    m.set32(product + QLatin1Char('\\') + full + QStringLiteral("\\Main"), QStringLiteral("PathToExe"), exe);
    m.set32(product + QLatin1Char('\\') + full + QStringLiteral("\\Uninstall"), QStringLiteral("Description"),
            QStringLiteral("Mozilla Firefox (%1)").arg(e.version));
    const QString uninstall = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
                                             "Uninstall\\Mozilla Firefox ") + full;
    m.set32(uninstall, QStringLiteral("DisplayName"), QStringLiteral("Mozilla Firefox ") + full);
    m.set32(uninstall, QStringLiteral("DisplayVersion"), e.version);
    m.set32(uninstall, QStringLiteral("DisplayIcon"), exe + QStringLiteral(",0"));
    m.set32(uninstall, QStringLiteral("InstallLocation"), dir);
    m.set32(uninstall, QStringLiteral("Publisher"), QStringLiteral("Mozilla"));
    m.set32(uninstall, QStringLiteral("UninstallString"), QLatin1Char('"') + helper + QLatin1Char('"'));
    m.set32(uninstall, QStringLiteral("URLInfoAbout"), QStringLiteral("https://www.mozilla.org"));
    m.set32(uninstall, QStringLiteral("NoModify"), 1);
    m.set32(uninstall, QStringLiteral("NoRepair"), 1);

    StartMenuClient client;
    client.key = e.menuName;
    client.displayName = current ? QStringLiteral("Firefox") : QStringLiteral("Mozilla Firefox");
    client.exe = exe;
    client.extraVerbs = {{QStringLiteral("properties"), QStringLiteral("\"%1\" -preferences").arg(exe)},
                         {QStringLiteral("safemode"), QStringLiteral("\"%1\" -safe-mode").arg(exe)}};
    client.reinstallCommand = QStringLiteral("\"%1\" /SetAsDefaultAppGlobal").arg(helper);
    client.hideIconsCommand = QStringLiteral("\"%1\" /HideShortcuts").arg(helper);
    client.showIconsCommand = QStringLiteral("\"%1\" /ShowShortcuts").arg(helper);
    client.applicationName = QStringLiteral("Firefox");
    client.applicationDescription =
        QStringLiteral("Firefox delivers safe, easy web browsing. A familiar user interface, enhanced "
                       "security features including protection from online identity theft, and "
                       "integrated search let you get the most out of the web.");
    client.htmlProgId = QStringLiteral("FirefoxHTML");
    client.protocols = QStringList{QStringLiteral("ftp"), QStringLiteral("http"), QStringLiteral("https")};
    client.urlProgId = QStringLiteral("FirefoxURL");
    client.registeredName = current ? e.menuName : QStringLiteral("Firefox");
    registerStartMenuClient(m, client);
    for (const char *progId : {"FirefoxURL", "FirefoxHTML"}) {
        const QString key = kClasses + QLatin1String(progId);
        const bool url = QLatin1String(progId) == QLatin1String("FirefoxURL");
        m.set64(key, QString(), url ? QStringLiteral("Firefox URL") : QStringLiteral("Firefox HTML Document"));
        if (url)
            m.set64(key, QStringLiteral("URL Protocol"), QString());
        m.set64(key + QStringLiteral("\\DefaultIcon"), QString(), exe + QStringLiteral(",1"));
        m.set64(key + QStringLiteral("\\shell\\open\\command"), QString(),
                QStringLiteral("\"%1\" -osint -url \"%2\"").arg(exe, QStringLiteral("%1")));
    }
    const QString appPath = QStringLiteral(
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\firefox.exe");
    m.set64(appPath, QString(), exe);
    m.set64(appPath, QStringLiteral("Path"), dir);

    // The profiles.
    const QString root = m.appData + QStringLiteral("\\Mozilla\\Firefox");
    const QString profile = root + QStringLiteral("\\Profiles\\") + e.profile;
    const QString legacy = QStringLiteral("w5xq0d3e.default");
    if (current) {
        m.file(root + QStringLiteral("\\profiles.ini"),
               crlf(QStringLiteral("[Install%1]\nDefault=Profiles/%2\nLocked=1\n\n"
                                   "[Profile1]\nName=default\nIsRelative=1\nPath=Profiles/%3\nDefault=1\n\n"
                                   "[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/%2\n\n"
                                   "[General]\nStartWithLastProfile=1\nVersion=2\n\n")
                        .arg(kInstallHash, e.profile, legacy)));
        m.file(root + QStringLiteral("\\installs.ini"),
               crlf(QStringLiteral("[%1]\nDefault=Profiles/%2\nLocked=1\n\n").arg(kInstallHash, e.profile)));
        // The profile made for older versions at the first start, never used since.
        m.file(root + QStringLiteral("\\Profiles\\") + legacy + QStringLiteral("\\times.json"),
               QStringLiteral("{\"created\":%1,\"firstUse\":null}").arg(m.unixSeconds(30) * 1000).toUtf8());
    } else {
        m.file(root + QStringLiteral("\\profiles.ini"),
               crlf(QStringLiteral("[General]\nStartWithLastProfile=1\n\n"
                                   "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/%1\nDefault=1\n\n")
                        .arg(e.profile)));
    }
    m.file(profile + QStringLiteral("\\times.json"),
           QStringLiteral("{\"created\":%1,\"firstUse\":null}").arg(m.unixSeconds(30) * 1000).toUtf8());
    m.file(profile + QStringLiteral("\\compatibility.ini"),
           crlf(QStringLiteral("[Compatibility]\nLastVersion=%1_%2/%2\nLastOSABI=WINNT_x86-msvc\n"
                               "LastPlatformDir=%3\nLastAppDir=%3\\browser\n")
                    .arg(e.version, e.buildId, dir)));

    const bool damage = m.contents.damage;
    const qint64 stamp = m.unixSeconds(0);
    QString prefs;
    if (current) {
        prefs = QStringLiteral("// Mozilla User Preferences\n\n"
                               "// DO NOT EDIT THIS FILE.\n//\n"
                               "// If you make changes to this file while the application is running,\n"
                               "// the changes will be overwritten when the application exits.\n//\n"
                               "// To change a preference value, you can either:\n"
                               "// - modify it via the UI (e.g. via about:config in the browser); or\n"
                               "// - set it within a user.js file in your profile.\n\n");
    } else {
        prefs = QStringLiteral("# Mozilla User Preferences\n\n"
                               "/* Do not edit this file.\n *\n"
                               " * If you make changes to this file while the application is running,\n"
                               " * the changes will be overwritten when the application exits.\n *\n"
                               " * To make a manual change to preferences, you can visit the URL about:config\n"
                               " */\n\n");
    }
    QList<QPair<QString, QString>> values{
        {QStringLiteral("app.update.lastUpdateTime.addon-background-update-timer"), QString::number(stamp)},
        {QStringLiteral("browser.cache.disk.capacity"), QStringLiteral("358400")},
        {QStringLiteral("browser.cache.disk.smart_size.first_run"), QStringLiteral("false")},
        {QStringLiteral("browser.download.importedFromSqlite"), QStringLiteral("true")},
        {QStringLiteral("browser.migration.version"), current ? QStringLiteral("140") : QStringLiteral("16")},
        {QStringLiteral("browser.places.smartBookmarksVersion"), QStringLiteral("4")},
        {QStringLiteral("browser.rights.3.shown"), QStringLiteral("true")},
        {QStringLiteral("browser.slowStartup.averageTime"), QStringLiteral("1843")},
        {QStringLiteral("browser.slowStartup.samples"), QStringLiteral("1")},
        {QStringLiteral("browser.startup.homepage_override.buildID"), quoted(e.buildId)},
        {QStringLiteral("browser.startup.homepage_override.mstone"), quoted(e.version)},
        {QStringLiteral("extensions.lastAppVersion"), quoted(e.version)},
        {QStringLiteral("extensions.lastPlatformVersion"), quoted(e.version)},
        {QStringLiteral("gecko.buildID"), quoted(e.buildId)},
        {QStringLiteral("gecko.mstone"), quoted(e.version)},
        {QStringLiteral("idle.lastDailyNotification"), QString::number(stamp)},
        {QStringLiteral("places.history.expiration.transient_current_max_pages"), QStringLiteral("104858")},
        {QStringLiteral("toolkit.startup.last_success"), QString::number(stamp)},
        {QStringLiteral("toolkit.telemetry.previousBuildID"), quoted(e.buildId)},
    };
    if (damage) {
        values << qMakePair(QStringLiteral("browser.startup.homepage"), quoted(kHijackHome))
               << qMakePair(QStringLiteral("browser.startup.page"), QStringLiteral("1"));
        if (!current) {
            values << qMakePair(QStringLiteral("browser.search.selectedEngine"), quoted(kHijackEngine))
                   << qMakePair(QStringLiteral("browser.search.defaultenginename"), quoted(kHijackEngine))
                   << qMakePair(QStringLiteral("keyword.URL"),
                                quoted(QString(kHijackSearchUrl).replace(QStringLiteral("{searchTerms}"), QString())));
        }
    }
    std::sort(values.begin(), values.end());
    for (const auto &v : qAsConst(values))
        prefs += prefLine(v.first, v.second);
    m.file(profile + QStringLiteral("\\prefs.js"), crlf(prefs));

    layPlaces(m, profile + QStringLiteral("\\places.sqlite"), current);
    layCookies(m, profile + QStringLiteral("\\cookies.sqlite"), current);

    // Search engines: the installed ones and, after a hijack, the one it added to the profile.
    if (current) {
        QJsonArray engines;
        int order = 0;
        for (const char *name : {"Google", "Bing", "DuckDuckGo", "Wikipedia (en)"}) {
            const QString id = QString::fromLatin1(name).toLower().section(QLatin1Char(' '), 0, 0);
            engines.append(QJsonObject{{QStringLiteral("id"), id},
                                       {QStringLiteral("_name"), QLatin1String(name)},
                                       {QStringLiteral("_isAppProvided"), true},
                                       {QStringLiteral("_metaData"), QJsonObject{{QStringLiteral("order"), ++order}}}});
        }
        QJsonObject meta{{QStringLiteral("useSavedOrder"), false}};
        if (damage) {
            engines.append(QJsonObject{
                {QStringLiteral("id"), QStringLiteral("3f1d2c4b-7a9e-4e0f-b6d5-2c8a1e9f0b73")},
                {QStringLiteral("_name"), kHijackEngine},
                {QStringLiteral("_loadPath"), QStringLiteral("[other]addEngineWithDetails:surfmax@search")},
                {QStringLiteral("_metaData"), QJsonObject{{QStringLiteral("order"), ++order}}},
                {QStringLiteral("_urls"), QJsonArray{QJsonObject{{QStringLiteral("template"), kHijackSearchUrl},
                                                                 {QStringLiteral("rels"), QJsonArray()},
                                                                 {QStringLiteral("params"), QJsonArray()}}}}});
            meta.insert(QStringLiteral("defaultEngineId"), QStringLiteral("3f1d2c4b-7a9e-4e0f-b6d5-2c8a1e9f0b73"));
        }
        const QJsonObject search{{QStringLiteral("version"), 9},
                                 {QStringLiteral("engines"), engines},
                                 {QStringLiteral("metaData"), meta}};
        m.file(profile + QStringLiteral("\\search.json.mozlz4"), mozLz4(QJsonDocument(search).toJson(QJsonDocument::Compact)));
    } else {
        QJsonArray appEngines;
        for (const Engine &engine : builtIn) {
            appEngines.append(cachedEngine(QStringLiteral("[app]/") + QLatin1String(engine.file),
                                           QLatin1String(engine.name), QLatin1String(engine.url), true));
        }
        QJsonObject directories{{dir + QStringLiteral("\\browser\\searchplugins"),
                                 QJsonObject{{QStringLiteral("lastModifiedTime"), m.unixSeconds(22) * 1000},
                                             {QStringLiteral("engines"), appEngines}}}};
        if (damage) {
            m.file(profile + QStringLiteral("\\searchplugins\\surfmax.xml"), openSearch(kHijackEngine, kHijackSearchUrl));
            directories.insert(profile + QStringLiteral("\\searchplugins"),
                               QJsonObject{{QStringLiteral("lastModifiedTime"), m.unixSeconds(2) * 1000},
                                           {QStringLiteral("engines"),
                                            QJsonArray{cachedEngine(QStringLiteral("[profile]/surfmax.xml"),
                                                                    kHijackEngine, kHijackSearchUrl, false)}}});
        }
        const QJsonObject search{{QStringLiteral("version"), 1},
                                 {QStringLiteral("buildID"), e.buildId},
                                 {QStringLiteral("locale"), QStringLiteral("en-US")},
                                 {QStringLiteral("directories"), directories}};
        m.file(profile + QStringLiteral("\\search.json"), QJsonDocument(search).toJson(QJsonDocument::Compact));
    }

    // The profile's cache under Local.
    const QString cache = m.localAppData + QStringLiteral("\\Mozilla\\Firefox\\Profiles\\") + e.profile;
    if (current) {
        m.file(cache + QStringLiteral("\\cache2\\index"), QByteArray(12, '\0'));
        m.file(cache + QStringLiteral("\\cache2\\entries\\0A3F5C27D81B64E09C2B7F4D1E6A3B58C09D7E21"),
               QByteArrayLiteral("<html><body>cached page</body></html>"));
        m.file(cache + QStringLiteral("\\startupCache\\startupCache.8.little"), QByteArray(16, '\0'));
    } else {
        m.file(cache + QStringLiteral("\\Cache\\_CACHE_MAP_"), QByteArray(4096, '\0'));
        for (const char *block : {"_CACHE_001_", "_CACHE_002_", "_CACHE_003_"})
            m.file(cache + QStringLiteral("\\Cache\\") + QLatin1String(block), QByteArray(4096, '\0'));
        m.file(cache + QStringLiteral("\\startupCache\\startupCache.4.little"), QByteArray(16, '\0'));
    }
    m.folder(cache + QStringLiteral("\\thumbnails"));

    // Shortcuts as the installer makes them.
    const QString description = QStringLiteral("Mozilla Firefox");
    m.link(m.commonDesktop + QStringLiteral("\\Mozilla Firefox.lnk"), exe,
           damage ? kHijackLinkArgument : QString(), description);
    m.link(m.commonPrograms + QStringLiteral("\\Mozilla Firefox.lnk"), exe, QString(), description);
    m.link((m.xp ? m.quickLaunch : m.pinnedTaskbar) + QStringLiteral("\\Mozilla Firefox.lnk"), exe, QString(), description);
}

} // namespace detail
} // namespace fwmachine
