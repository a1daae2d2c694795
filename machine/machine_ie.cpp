// Internet Explorer as the profile's Windows ships it, with a user's history, cookies and
// favourites; and what hijackers change in it.
#include "machine/machine_p.h"

namespace fwmachine {
namespace detail {

namespace {

// Lays out Internet Explorer on a Machine model: stub program files, machine-wide and per-user
// registry values, the Start Menu browser entry, file and protocol associations, search scopes,
// typed URLs and the Run list, favorites, history and cookie files, and shortcuts, all through
// Machine's file, link, set32, set64 and setBoth calls. The version strings depend on m.xp and
// m.win8, and the folder and registry-view layout depends on m.is64. layInternetExplorer writes
// the clean state first. Only when m.contents.damage is set does it go on to write new values
// under names already set, such as the start page, the search page, DefaultScope and the Start
// Menu shortcut, and to add a helper object and policy keys. ieExe supplies the one executable
// path that App Paths, the associations and the shortcuts share.
const QString kHklmIe = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer");
const QString kHkcuIe = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer");
const QString kMenu = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet\\IEXPLORE.EXE");

// One search provider under SearchScopes: key names the subkey, and name, url and favicon become
// its DisplayName, URL and FaviconURL values.
struct Scope {
    const char *key;
    const char *name;
    const char *url;
    const char *favicon;
};

// Order matters: the first entry is written as DefaultScope further down.
const Scope kScopes[] = {
    {"{0633EE93-D776-472f-A0FF-E1416B8B2E3A}", "Bing",
     "http://www.bing.com/search?q={searchTerms}&src=IE-SearchBox&FORM=IE8SRC",
     "http://www.bing.com/favicon.ico"},
    {"{6A1806CD-94D4-4689-BA73-E35EA1EA9990}", "Google",
     "http://www.google.com/search?q={searchTerms}&sourceid=ie7&rls=com.microsoft:{language}:{referrer:source}&ie={inputEncoding?}&oe={outputEncoding?}",
     "http://www.google.com/favicon.ico"},
};

// The cache index Internet Explorer keeps in its history and cookie folders: its header, the
// rest of the first blocks empty.
QByteArray cacheIndex()
{
    // Zeros appended, not resize(): Qt 5 leaves the bytes resize() adds as memory had them.
    QByteArray data("Client UrlCache MMF Ver 5.2", 28);
    // The QByteArray constructor takes 28 bytes, the 27 header characters plus their terminating
    // NUL, so padding with 0x8000 - 28 zeros gives a 32768-byte index. The append must come first
    // so that offsets 28 to 31 exist for the size field.
    data.append(QByteArray(0x8000 - data.size(), '\0'));
    // The total size, 0x8000, goes into bytes 28 to 31 least significant first, giving 00 80 00 00
    // and overwriting the padding just after the header.
    const quint32 size = quint32(data.size());
    for (int i = 0; i < 4; ++i)
        data[28 + i] = char((size >> (8 * i)) & 0xff);
    return data;
}

// Builds the text of a .url favorite: an INI-style property section, then the [InternetShortcut]
// section with the target URL, using CRLF line ends and UTF-8.
QByteArray internetShortcut(const QString &url)
{
    return QStringLiteral("[{000214A0-0000-0000-C000-000000000046}]\r\nProp3=19,2\r\n"
                          "[InternetShortcut]\r\nURL=%1\r\nIDList=\r\n").arg(url).toUtf8();
}

// One cookie in the text format of Internet Explorer's cookie files.
QByteArray cookieRecord(const Machine &m, const char *name, const char *value, const char *hostPath,
                        int days)
{
    // FILETIME: 100 ns steps since 1601.
    const quint64 expires = quint64(m.windowsMicros(-days)) * 10;
    // Both times are windowsMicros results multiplied by 10, converting microseconds into
    // FILETIME's 100 ns units. The offsets passed are -days for expiry and 3 for creation.
    const quint64 created = quint64(m.windowsMicros(3)) * 10;
    // Each record is name, value and host/path, then the flags field 1024, then expiry and
    // creation each split into a low and a high 32-bit half, and a closing "*". Each line ends in
    // \n. The first arg call fills %1 to %3, and each later single arg fills the lowest
    // placeholder still left, so %4 through %8 in turn.
    return QStringLiteral("%1\n%2\n%3\n%4\n%5\n%6\n%7\n%8\n*\n")
        .arg(QLatin1String(name), QLatin1String(value), QLatin1String(hostPath))
        .arg(1024)
        .arg(quint32(expires & 0xffffffffu))
        .arg(quint32(expires >> 32))
        .arg(quint32(created & 0xffffffffu))
        .arg(quint32(created >> 32))
        .toLatin1();
}

} // namespace

// The path depends only on m.win8: programFiles on Windows 8, programFiles32 otherwise.
QString ieExe(const Machine &m)
{
    // The 32-bit browser is the default on 64-bit Windows 7; Windows 8 opens the 64-bit frame.
    const QString folder = m.win8 ? m.programFiles : m.programFiles32;
    return folder + QStringLiteral("\\Internet Explorer\\iexplore.exe");
}

void layInternetExplorer(Machine &m)
{
    // svcVersion is set only on Windows 8, so it stays empty on XP and Windows 7 and skips the svc
    // values below.
    QString version, svcVersion;
    if (m.xp)
        version = QStringLiteral("6.0.2900.5512");
    else if (m.win8)
        version = QStringLiteral("9.10.9200.16384"), svcVersion = QStringLiteral("10.0.9200.16384");
    else
        version = QStringLiteral("8.0.7601.17514");

    // Program files: the 64-bit and the 32-bit browser on 64-bit Windows.
    QStringList folders{m.programFiles + QStringLiteral("\\Internet Explorer")};
    // folders lists the 64-bit browser folder first, plus the 32-bit one only on 64-bit Windows.
    if (m.is64)
        folders << m.programFiles32 + QStringLiteral("\\Internet Explorer");
    // Each folder gets the same three stubs, each holding only the two-byte MZ header.
    for (const QString &folder : qAsConst(folders)) {
        m.file(folder + QStringLiteral("\\iexplore.exe"), QByteArrayLiteral("MZ"));
        m.file(folder + QStringLiteral("\\ieproxy.dll"), QByteArrayLiteral("MZ"));
        m.file(folder + QStringLiteral("\\sqmapi.dll"), QByteArrayLiteral("MZ"));
    }
    m.file(m.windows + QStringLiteral("\\System32\\ieframe.dll"), QByteArrayLiteral("MZ"));

    // Version keys, each view its own browser.
    m.setBoth(kHklmIe, QStringLiteral("Version"), version);
    m.setBoth(kHklmIe, QStringLiteral("W2kVersion"), version);
    // Build is the third version field plus the first digit of the fourth: "8.0.7601.17514" gives
    // "76011", "9.10.9200.16384" gives "92001" and "6.0.2900.5512" gives "29005".
    m.setBoth(kHklmIe, QStringLiteral("Build"), version.section(QLatin1Char('.'), 2, 2)
                                                  + version.section(QLatin1Char('.'), 3, 3).left(1));
    // Reached only on Windows 8, the one branch that set svcVersion.
    if (!svcVersion.isEmpty()) {
        m.setBoth(kHklmIe, QStringLiteral("svcVersion"), svcVersion);
        m.setBoth(kHklmIe, QStringLiteral("svcUpdateVersion"), QStringLiteral("10.0.9"));
    }
    // These machine-wide defaults are written to both registry views; the per-user Main key
    // further down carries the pages actually in use.
    const QString mainDefaults = kHklmIe + QStringLiteral("\\Main");
    m.setBoth(mainDefaults, QStringLiteral("Default_Page_URL"), QStringLiteral("http://go.microsoft.com/fwlink/?LinkId=69157"));
    m.setBoth(mainDefaults, QStringLiteral("Default_Search_URL"), QStringLiteral("http://go.microsoft.com/fwlink/?LinkId=54896"));
    m.setBoth(mainDefaults, QStringLiteral("Start Page"), QStringLiteral("http://go.microsoft.com/fwlink/?LinkId=69157"));

    // The Start Menu's browser entry (both views, each naming its own program).
    const auto registerMenu = [&](bool view64) {
        // Each view's entry names the executable from its own Program Files folder, so the 32-bit
        // view points at programFiles32.
        const QString exe = (view64 ? m.programFiles : m.programFiles32) + QStringLiteral("\\Internet Explorer\\iexplore.exe");
        // Routes each value to the view this call of registerMenu is filling.
        const auto set = [&](const QString &path, const QString &name, const QVariant &value) {
            if (view64)
                m.set64(path, name, value);
            else
                m.set32(path, name, value);
        };
        set(kMenu, QString(), QStringLiteral("Internet Explorer"));
        set(kMenu + QStringLiteral("\\DefaultIcon"), QString(), exe + QStringLiteral(",-9"));
        set(kMenu + QStringLiteral("\\shell\\open\\command"), QString(), QLatin1Char('"') + exe + QLatin1Char('"'));
        const QString info = kMenu + QStringLiteral("\\InstallInfo");
        // XP's InstallInfo commands run shmgrate.exe from lower-case system32, while later systems
        // use ie4uinit.exe with -reinstall, -hide and -show.
        if (m.xp) {
            set(info, QStringLiteral("ReinstallCommand"),
                QStringLiteral("\"%1\\system32\\shmgrate.exe\" OCInstallReinstallIE").arg(m.windows));
            set(info, QStringLiteral("HideIconsCommand"),
                QStringLiteral("\"%1\\system32\\shmgrate.exe\" OCInstallHideIE").arg(m.windows));
            set(info, QStringLiteral("ShowIconsCommand"),
                QStringLiteral("\"%1\\system32\\shmgrate.exe\" OCInstallShowIE").arg(m.windows));
        } else {
            set(info, QStringLiteral("ReinstallCommand"),
                QStringLiteral("\"%1\\System32\\ie4uinit.exe\" -reinstall").arg(m.windows));
            set(info, QStringLiteral("HideIconsCommand"),
                QStringLiteral("\"%1\\System32\\ie4uinit.exe\" -hide").arg(m.windows));
            set(info, QStringLiteral("ShowIconsCommand"),
                QStringLiteral("\"%1\\System32\\ie4uinit.exe\" -show").arg(m.windows));
        }
        set(info, QStringLiteral("IconsVisible"), 1);
        // Capabilities exist only after XP and are written into whichever view registerMenu is
        // filling, sharing the kHklmIe path.
        if (!m.xp) {
            const QString caps = kHklmIe + QStringLiteral("\\Capabilities");
            set(caps, QStringLiteral("ApplicationName"), QStringLiteral("Internet Explorer"));
            set(caps, QStringLiteral("ApplicationDescription"),
                QStringLiteral("Finds and displays information and Web sites on the Internet."));
            for (const char *ext : {".htm", ".html", ".mht", ".mhtml", ".svg", ".xht", ".xhtml"})
                set(caps + QStringLiteral("\\FileAssociations"), QLatin1String(ext), QStringLiteral("htmlfile"));
            set(caps + QStringLiteral("\\Startmenu"), QStringLiteral("StartMenuInternet"), QStringLiteral("IEXPLORE.EXE"));
            set(caps + QStringLiteral("\\UrlAssociations"), QStringLiteral("ftp"), QStringLiteral("IE.FTP"));
            set(caps + QStringLiteral("\\UrlAssociations"), QStringLiteral("http"), QStringLiteral("IE.HTTP"));
            set(caps + QStringLiteral("\\UrlAssociations"), QStringLiteral("https"), QStringLiteral("IE.HTTPS"));
        }
    };
    // The 64-bit view is always filled, and the 32-bit view only on 64-bit Windows.
    registerMenu(true);
    if (m.is64)
        registerMenu(false);
    if (!m.xp) {
        // The value is a path relative to HKLM pointing at the Capabilities key written above, so
        // it is skipped on XP just as that key is.
        m.set64(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\RegisteredApplications"),
                QStringLiteral("Internet Explorer"), QStringLiteral("SOFTWARE\\Microsoft\\Internet Explorer\\Capabilities"));
    }
    const QString appPath = QStringLiteral(
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE");
    // The default value is the full browser path. Path drops the last component and adds a
    // semicolon, so "…\Internet Explorer\iexplore.exe" becomes "…\Internet Explorer;".
    m.set64(appPath, QString(), ieExe(m));
    m.set64(appPath, QStringLiteral("Path"), ieExe(m).section(QLatin1Char('\\'), 0, -2) + QLatin1Char(';'));

    // Associations: the browser's own classes and the web pages.
    const QString open = QStringLiteral("\"%1\" %2").arg(ieExe(m), QStringLiteral("%1"));
    // open is the quoted browser path followed by the literal text %1, because the second arg
    // inserts "%1" as plain text for the shell to fill. Each of the four ProgIDs gets that command
    // and the ieframe.dll icon.
    for (const char *progId : {"IE.HTTP", "IE.HTTPS", "IE.FTP", "htmlfile"}) {
        const QString key = kClasses + QLatin1String(progId);
        m.set64(key + QStringLiteral("\\DefaultIcon"), QString(), QStringLiteral("%1\\System32\\ieframe.dll,-17").arg(m.windows));
        m.set64(key + QStringLiteral("\\shell\\open\\command"), QString(), open);
    }
    m.set64(kClasses + QStringLiteral("htmlfile"), QString(), QStringLiteral("HTML Document"));
    // Both extensions map to htmlfile, get a text/html content type, and list htmlfile under
    // OpenWithProgids with empty data.
    for (const char *ext : {".htm", ".html"}) {
        m.set64(kClasses + QLatin1String(ext), QString(), QStringLiteral("htmlfile"));
        m.set64(kClasses + QLatin1String(ext), QStringLiteral("Content Type"), QStringLiteral("text/html"));
        m.set64(kClasses + QLatin1String(ext) + QStringLiteral("\\OpenWithProgids"), QStringLiteral("htmlfile"), QString());
    }

    // The user's settings.
    const QString main = kHkcuIe + QStringLiteral("\\Main");
    // The per-user Main values are the pages the user sees; the damage step later rewrites Start
    // Page and Search Page under the same names.
    m.set64(main, QStringLiteral("Start Page"), QStringLiteral("http://go.microsoft.com/fwlink/?LinkId=69157"));
    m.set64(main, QStringLiteral("Search Page"), QStringLiteral("http://go.microsoft.com/fwlink/?LinkId=54896"));
    m.set64(main, QStringLiteral("Local Page"), QStringLiteral("%1\\System32\\blank.htm").arg(m.windows));
    m.set64(main, QStringLiteral("Anchor Underline"), QStringLiteral("yes"));
    m.set64(main, QStringLiteral("Display Inline Images"), QStringLiteral("yes"));
    m.set64(main, QStringLiteral("Use FormSuggest"), QStringLiteral("no"));
    m.set64(main, QStringLiteral("Check_Associations"), QStringLiteral("no"));
    m.set64(kHkcuIe + QStringLiteral("\\Toolbar"), QStringLiteral("LinksFolderName"), QStringLiteral("Links"));
    m.set64(kHkcuIe + QStringLiteral("\\URLSearchHooks"), QStringLiteral("{CFBFAE00-17A6-11D0-99CB-00C04FD64497}"), QString());

    const QString scopes = kHkcuIe + QStringLiteral("\\SearchScopes");
    // Bing, as the first kScopes entry, is the default until the damage step switches DefaultScope
    // to the hijacker's scope.
    m.set64(scopes, QStringLiteral("DefaultScope"), QLatin1String(kScopes[0].key));
    for (const Scope &s : kScopes) {
        const QString key = scopes + QLatin1Char('\\') + QLatin1String(s.key);
        m.set64(key, QStringLiteral("DisplayName"), QLatin1String(s.name));
        m.set64(key, QStringLiteral("URL"), QLatin1String(s.url));
        m.set64(key, QStringLiteral("FaviconURL"), QLatin1String(s.favicon));
    }

    // What the user typed and visited.
    const QStringList typed{QStringLiteral("http://www.bing.com/"), QStringLiteral("http://www.wikipedia.org/"),
                            QStringLiteral("http://www.weather.com/")};
    // The value names are url1 to url3, numbered from 1 in list order.
    for (int i = 0; i < typed.size(); ++i)
        m.set64(kHkcuIe + QStringLiteral("\\TypedURLs"), QStringLiteral("url%1").arg(i + 1), typed.at(i));
    const QString runMru = QStringLiteral(
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU");
    m.set64(runMru, QStringLiteral("a"), QStringLiteral("iexplore\\1"));
    m.set64(runMru, QStringLiteral("b"), QStringLiteral("cmd\\1"));
    // MRUList gives the order in which the Run entries were used, b (cmd) before a (iexplore).
    m.set64(runMru, QStringLiteral("MRUList"), QStringLiteral("ba"));

    // Favorites, History and Cookies folders with a few entries.
    m.file(m.favorites + QStringLiteral("\\Links\\Suggested Sites.url"),
           internetShortcut(QStringLiteral("https://ieonline.microsoft.com/#ieslice")));
    m.file(m.favorites + QStringLiteral("\\Bing.url"), internetShortcut(QStringLiteral("http://www.bing.com/")));
    m.file(m.favorites + QStringLiteral("\\Wikipedia.url"), internetShortcut(QStringLiteral("http://www.wikipedia.org/")));
    m.file(m.favorites + QStringLiteral("\\Weather\\Weather Forecast.url"),
           internetShortcut(QStringLiteral("http://www.weather.com/")));
    // The history root and two period subfolders each get their own empty index from cacheIndex.
    const QString ie5 = m.history + QStringLiteral("\\History.IE5");
    m.file(ie5 + QStringLiteral("\\index.dat"), cacheIndex());
    m.file(ie5 + QStringLiteral("\\MSHist012014022420140303\\index.dat"), cacheIndex());
    m.file(ie5 + QStringLiteral("\\MSHist012014030420140305\\index.dat"), cacheIndex());
    m.file(m.cookies + QStringLiteral("\\index.dat"), cacheIndex());
    // One cookie file can hold several records by plain concatenation, since each record ends with
    // its own "*" line.
    m.file(m.cookies + QStringLiteral("\\user@bing[1].txt"),
           cookieRecord(m, "SRCHUID", "V=2&GUID=4F1C8B2A0D2E4E55", "bing.com/", 700)
               + cookieRecord(m, "_EDGE_S", "F=1&SID=27A3C1", "bing.com/", 30));
    m.file(m.cookies + QStringLiteral("\\user@wikipedia[1].txt"),
           cookieRecord(m, "GeoIP", "US:Seattle:47.6:-122.3:v4", "wikipedia.org/", 365));

    // Shortcuts.
    const QString shortcut = m.xp ? QStringLiteral("\\Launch Internet Explorer Browser.lnk")
                                  : QStringLiteral("\\Internet Explorer.lnk");
    // This Start Menu shortcut is written again at the end, with an argument, when damage is set.
    m.link(m.commonPrograms + QStringLiteral("\\Internet Explorer.lnk"), ieExe(m), QString(),
           QStringLiteral("Finds and displays information and Web sites on the Internet."));
    // XP gets a Quick Launch shortcut under a longer name, and later systems a pinned taskbar
    // shortcut named like the Start Menu one.
    m.link((m.xp ? m.quickLaunch : m.pinnedTaskbar) + shortcut, ieExe(m), QString(),
           QStringLiteral("Finds and displays information and Web sites on the Internet."));
    if (m.xp)
        m.link(m.desktop + QStringLiteral("\\Internet Explorer.lnk"), ieExe(m), QString(), QStringLiteral("Internet Explorer"));

    // Without damage the layout ends here as a clean install.
    if (!m.contents.damage)
        return;

    // The hijacker's start page, title and search scope, its helper object, the locked options
    // page, and the Start Menu shortcut that opens its page.
    m.set64(main, QStringLiteral("Start Page"), kHijackHome);
    // The search page is a copy of kHijackSearchUrl with its {searchTerms} placeholder removed;
    // the constant itself is left unchanged.
    m.set64(main, QStringLiteral("Search Page"), QString(kHijackSearchUrl).replace(QStringLiteral("{searchTerms}"), QString()));
    m.set64(main, QStringLiteral("Window Title"), QStringLiteral("Internet Explorer - Surfmax Search Edition"));
    // The hijacker's scope is added beside Bing and Google, which stay in place, and DefaultScope
    // is then pointed at it.
    const QString hijack = scopes + QLatin1Char('\\') + kHijackScope;
    m.set64(hijack, QStringLiteral("DisplayName"), kHijackEngine);
    m.set64(hijack, QStringLiteral("URL"), kHijackSearchUrl + QStringLiteral("&src=ie"));
    m.set64(scopes, QStringLiteral("DefaultScope"), kHijackScope);

    const QString bhoClsid = QStringLiteral("{A3B2C9E1-5D44-4F0B-9C61-2E7D8F10B3C5}");
    // The helper DLL is a stub under the 32-bit Program Files folder.
    const QString bhoDll = m.programFiles32 + QStringLiteral("\\SurfmaxSearch\\smxhelper.dll");
    m.file(bhoDll, QByteArrayLiteral("MZ"));
    m.set64(kClasses + QStringLiteral("CLSID\\") + bhoClsid, QString(), QStringLiteral("Surfmax Search Helper"));
    m.set64(kClasses + QStringLiteral("CLSID\\") + bhoClsid + QStringLiteral("\\InprocServer32"), QString(), bhoDll);
    // The CLSID lives in the 64-bit view, while its Browser Helper Objects entry goes to the
    // 32-bit view below.
    m.set64(kClasses + QStringLiteral("CLSID\\") + bhoClsid + QStringLiteral("\\InprocServer32"),
            QStringLiteral("ThreadingModel"), QStringLiteral("Apartment"));
    // A 32-bit helper for the 32-bit browser.
    m.set32(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
                           "Browser Helper Objects\\") + bhoClsid,
            QStringLiteral("NoExplorer"), 1);

    // These two per-user policy values are set to 1 under the Internet Explorer Restrictions and
    // Explorer Policies keys.
    m.set64(QStringLiteral("HKEY_CURRENT_USER\\Software\\Policies\\Microsoft\\Internet Explorer\\Restrictions"),
            QStringLiteral("NoBrowserOptions"), 1);
    m.set64(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer"),
            QStringLiteral("NoFolderOptions"), 1);

    // Same path and target as the clean Start Menu shortcut, now with kHijackLinkArgument as its
    // argument.
    m.link(m.commonPrograms + QStringLiteral("\\Internet Explorer.lnk"), ieExe(m), kHijackLinkArgument,
           QStringLiteral("Finds and displays information and Web sites on the Internet."));
}

} // namespace detail
} // namespace fwmachine
