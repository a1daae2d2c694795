/*
 * Five user-chosen settings: home page, window title, download folder, favourites folder and
 * default search engine. Each item keeps its value in one member: getters copy it out through
 * load() under RepairItem::_dataLock, and setters go through storeSetting(), which writes the
 * settings file, before the item emits its change signal. Each init() reads the file and passes
 * the value through the setter. Each doRepairPublic() writes the kept value to the registry and
 * returns 0 on success or an item-specific code. SearchEngine also gathers the registry's search
 * scopes into a map in init(), and its repair picks the default scope from that map.
 */
#include "settingitems.h"

#include "iesystem.h"
#include "setswidgets.h"

#include "platform/environment.h"
#include "platform/machinefiles.h"
#include "platform/registry.h"
#include "platform/winpath.h"

#include <QSettings>
#include <QStringList>
#include <QUrl>

#include <mutex>

namespace ns_ie {

namespace {

const char kMainKey[] = "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main";
const char kIeKey[] = "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer";
// The trailing backslash lets a scope's subkey name be appended directly, as init() does with
// scopesPath + subkey.
const char kScopesKey[] = "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\SearchScopes\\";

// A setter's work before its signal: stores `value` in `member` under the items' lock and then,
// unlocked, in the settings file under `fileKey`. False (nothing stored, nothing written) when
// the value is unchanged.
bool storeSetting(QString &member, const QString &value, const char *fileKey)
{
    {
        // The lock covers only the comparison and the assignment. The file is written after the
        // lock is released, and the caller's signal fires with no lock held.
        std::lock_guard<std::recursive_mutex> lock(RepairItem::_dataLock);
        // A repeated value returns here, so the caller emits no signal and the file is not
        // rewritten.
        if (member == value)
            return false;
        member = value;
    }
    writeSetting(QString::fromLatin1(fileKey), value);
    return true;
}

// Returns a copy taken under the lock, so the caller never reads the member while another thread
// assigns it.
QString load(const QString &member)
{
    std::lock_guard<std::recursive_mutex> lock(RepairItem::_dataLock);
    return member;
}

// Whether a folder setting is set at all: not empty, and its first ':' comes after the first
// character (so a bare name, a share and ":\x" are not set).
bool hasDriveColon(const QString &dir)
{
    // For example, "C:\x" has its colon at index 1 (set), ":\x" at index 0 (not set), and "share"
    // has none, giving -1 (not set).
    return !dir.isEmpty() && dir.indexOf(QLatin1Char(':')) >= 1;
}

// A window title is one line of text. Line breaks and tabs become one space; other control
// characters are dropped: a NUL would end the value early for every reader, and the rest have
// no place in a title bar.
QString titleText(const QString &title)
{
    // For example, "a\r\nb" gives "a b": '\r' adds the space and '\n' is swallowed because
    // afterBreak is still true. A dropped control character leaves afterBreak unchanged, so "\r",
    // NUL, "\n" still gives a single space.
    QString out;
    out.reserve(title.size());
    bool afterBreak = false;
    for (const QChar c : title) {
        const ushort u = c.unicode();
        const bool lineBreak = (u >= 0x09 && u <= 0x0D) || u == 0x85 || c == QChar::LineSeparator
                               || c == QChar::ParagraphSeparator;
        if (lineBreak) {
            if (!afterBreak)
                out += QLatin1Char(' ');
            afterBreak = true;
        } else if (c.category() != QChar::Other_Control) {
            out += c;
            afterBreak = false;
        }
    }
    return out;
}

// Whether two Windows folder paths name the same folder as written: separators of either
// kind, trailing separators and letter case do not count.
bool sameFolderPath(const QString &a, const QString &b)
{
    // For example, "c:/Users/x/" and "C:\Users\x" both reduce to backslash form without the
    // trailing separator, and then compare equal ignoring case.
    const auto plain = [](const QString &p) {
        return platform::withoutTrailingSeparators(platform::toWindowsSeparators(p));
    };
    return plain(a).compare(plain(b), Qt::CaseInsensitive) == 0;
}

} // namespace

QString settingsFileName()
{
    return QStringLiteral("RepairConf/IE.ini");
}

// The settings file holds five short values: anything larger is not ours.
const qint64 kSettingsFileCap = 1 << 20;

QString readSetting(const QString &key)
{
    // The file is opened anew for each read and each write; no handle is kept between calls.
    platform::MachineSettings file(settingsFileName(), kSettingsFileCap);
    // A missing key gives an empty string, which every init() treats as not set.
    return file->value(key).toString();
}

void writeSetting(const QString &key, const QString &value)
{
    platform::MachineSettings file(settingsFileName(), kSettingsFileCap);
    file->setValue(key, value);
    // The change is flushed here rather than left to the object's destruction; the result of the
    // flush is not checked.
    file.sync();
}

QString scopeHost(const QString &url)
{
    // A string with no authority part, such as "search", yields an empty host; init() skips such
    // scopes and the search engine repair skips the exception list for them.
    return QUrl(url, QUrl::TolerantMode).host(QUrl::FullyDecoded);
}

// ---- HomePage --------------------------------------------------------------------------------

HomePage::HomePage()
    : RepairItem(L"HomePage", true)
{
}

QString HomePage::description()
{
    return tr("Repair Home Page");
}

QWidget *HomePage::itemSetsWidget(QWidget *parent)
{
    // The panel shares ownership of the item. shared_from_this() needs the item to be owned by a
    // std::shared_ptr already.
    return new HomePageSetsWidget(std::static_pointer_cast<HomePage>(shared_from_this()), parent);
}

QString HomePage::errorString(int code)
{
    // Every nonzero code maps to the same text; doRepairPublic() returns only 0 or 1.
    return code != 0 ? tr("Access the registry errors") : QString();
}

QString HomePage::page() const
{
    return load(m_page);
}

void HomePage::setPage(const QString &page)
{
    if (storeSetting(m_page, page, "HomePage/Page"))
        emit homePageChanged(page);
}

bool HomePage::init()
{
    QString page = readSetting(QStringLiteral("HomePage/Page"));
    // The default is stored through setPage(). m_page starts empty, so the default differs from it
    // and is written to the file on the first init.
    if (page.isEmpty())
        page = QStringLiteral("about:Blank");
    setPage(page);
    return true;
}

int HomePage::doRepairPublic(const DetailFunc &)
{
    QString page = this->page();
    // An empty page, possible after setPage(""), is written to the registry as "about:blank".
    if (page.isEmpty())
        page = QStringLiteral("about:blank");
    // nativeStepFails() receives the key path and a step that writes the value; a true result
    // becomes code 1.
    const bool failed = nativeStepFails(QString::fromLatin1(kMainKey), [&](NativeKey &key) {
        key.setValue(QStringLiteral("Start Page"), page);
    });
    return failed ? 1 : 0;
}

// ---- TitleBar --------------------------------------------------------------------------------

TitleBar::TitleBar()
    : RepairItem(L"TitleBar", true)
{
}

QString TitleBar::description()
{
    return tr("Fix the IE TitleBar");
}

QString TitleBar::tips()
{
    return tr("Restore IExplorer Window Title Text.");
}

QWidget *TitleBar::itemSetsWidget(QWidget *parent)
{
    return new TitleBarSetsWidget(std::static_pointer_cast<TitleBar>(shared_from_this()), parent);
}

QString TitleBar::errorString(int code)
{
    return code != 0 ? tr("Access the registry error.") : QString();
}

QString TitleBar::title() const
{
    return load(m_title);
}

void TitleBar::setTitle(const QString &title)
{
    if (storeSetting(m_title, title, "TitleBar/Title"))
        emit titleChanged(title);
}

bool TitleBar::init()
{
    QString title = readSetting(QStringLiteral("TitleBar/Title"));
    // As with the home page, the default title is passed through setTitle() and so is written to
    // the file on the first init.
    if (title.isEmpty())
        title = QStringLiteral("Internet Explorer");
    setTitle(title);
    return true;
}

int TitleBar::doRepairPublic(const DetailFunc &)
{
    // Only the registry copy is cleaned. The stored title keeps any line breaks the user typed.
    const QString title = titleText(this->title());
    const bool failed = nativeStepFails(QString::fromLatin1(kMainKey), [&](NativeKey &key) {
        key.setValue(QStringLiteral("Window Title"), title);
    });
    return failed ? 1 : 0;
}

// ---- Download --------------------------------------------------------------------------------

Download::Download()
    : RepairItem(L"Download", false)
{
}

QString Download::description()
{
    return tr("Change Download Directory");
}

QWidget *Download::itemSetsWidget(QWidget *parent)
{
    return new DownloadSetsWidget(std::static_pointer_cast<Download>(shared_from_this()), parent);
}

QString Download::errorString(int code)
{
    // -1 has its own text here, while Favorite leaves -1 to the base class.
    switch (code) {
    case 1:
        return tr("Directory not valid.");
    case -1:
        return tr("Directory not set.");
    case 2:
        return tr("Access Denied.");
    default:
        return QString();
    }
}

bool Download::isRefusal(int code)
{
    // Only code 1 is a refusal of the chosen value; -1 and 2 are not.
    return code == 1;
}

QString Download::directory() const
{
    return load(m_directory);
}

void Download::setDirectory(const QString &directory)
{
    if (storeSetting(m_directory, directory, "Download/Directory"))
        emit downloadDirChanged(directory);
}

bool Download::init()
{
    // There is no default folder. An empty file value leaves m_directory empty, so a repair
    // returns -1.
    const QString dir = readSetting(QStringLiteral("Download/Directory"));
    if (!dir.isEmpty())
        setDirectory(dir);
    return true;
}

int Download::doRepairPublic(const DetailFunc &)
{
    const QString dir = directory();
    if (dir.isEmpty())
        return -1;   // no folder chosen: nothing to change
    // A folder on a drive, absolute by Windows rules ("C:folder" is relative); anything else
    // is refused.
    if (!hasDriveColon(dir) || !platform::isAbsoluteWindowsPath(dir))
        return 1;
    // For example, "C:folder" passes hasDriveColon() but is not absolute, so it returns 1 before
    // this write; "\\server\share" has no colon and also returns 1.
    const bool failed = nativeStepFails(QString::fromLatin1(kIeKey), [&](NativeKey &key) {
        key.setValue(QStringLiteral("Download Directory"), dir);
    });
    return failed ? 2 : 0;   // not written: nothing was changed
}

// ---- Favorite --------------------------------------------------------------------------------

Favorite::Favorite()
    : RepairItem(L"Favorite", false)
{
}

QString Favorite::description()
{
    return tr("Set Favorite Directory");
}

QWidget *Favorite::itemSetsWidget(QWidget *parent)
{
    return new FavoriteSetsWidget(std::static_pointer_cast<Favorite>(shared_from_this()), parent);
}

QString Favorite::errorString(int code)
{
    switch (code) {
    case 1:
        return tr("Directory not valid.");
    case 2:
        return tr("Access Denied.");
    default:
        return RepairItem::errorString(code);
    }
}

bool Favorite::isRefusal(int code)
{
    // As for the download folder, only code 1 marks a refused value.
    return code == 1;
}

QString Favorite::directory() const
{
    return load(m_directory);
}

void Favorite::setDirectory(const QString &directory)
{
    if (storeSetting(m_directory, directory, "Favorite/Directory"))
        emit favoriteDirChanged(directory);
}

bool Favorite::init()
{
    const QString dir = readSetting(QStringLiteral("Favorite/Directory"));
    if (!dir.isEmpty())
        setDirectory(dir);
    return true;
}

int Favorite::doRepairPublic(const DetailFunc &)
{
    const QString dir = directory();
    if (dir.isEmpty())
        return -1;   // no folder chosen: nothing to change
    // Unlike the download folder, a drive-relative folder ("D:Favorites") is written as it is;
    // a folder without a drive is refused.
    if (!hasDriveColon(dir))
        return 1;
    // Windows keeps the shell folders expandable ("%USERPROFILE%\Favorites"): the value keeps
    // that form while it names the chosen folder, and its type when it changes.
    const QString key = QString::fromLatin1(kUserShellFoldersKey);
    // For example, if the current value is "%USERPROFILE%\Favorites" of the expandable type and
    // expands to the same folder as the chosen "c:/users/u/favorites/", sameFolderPath() matches
    // them. The repair then returns 0 without writing, so the expandable form is kept.
    const QString name = QStringLiteral("Favorites");
    platform::Registry::Value current;
    bool expandable = false;
    // When the value is absent or not of a string type, expandable stays false and the chosen
    // folder is written as plain text.
    if (platform::Registry::rawValue(key, name, &current)
        && (current.type == platform::REG_SZ || current.type == platform::REG_EXPAND_SZ)) {
        expandable = current.type == platform::REG_EXPAND_SZ;
        QString folder = platform::Registry::decodeString(current.data);
        if (expandable)
            folder = platform::expandEnvironmentStrings(folder);
        if (sameFolderPath(folder, dir))
            return 0;
    }
    // A chosen folder holding '%' is written as plain text, so that it reads back as chosen.
    const platform::LONG rc =
        platform::Registry::setValue(key, name, dir, platform::Registry::DefaultView,
                                     expandable && !dir.contains(QLatin1Char('%')));
    // Any status other than ERROR_SUCCESS becomes code 2.
    return rc == platform::ERROR_SUCCESS ? 0 : 2;   // not written: nothing was changed
}

// ---- SearchEngine ----------------------------------------------------------------------------

SearchEngine::SearchEngine()
    : RepairItem(L"SearchEngine", false)
{
}

QString SearchEngine::description()
{
    return tr("Reset IE Search Engine");
}

QWidget *SearchEngine::itemSetsWidget(QWidget *parent)
{
    return new SearchEngineSetsWidget(std::static_pointer_cast<SearchEngine>(shared_from_this()),
                                      parent);
}

QString SearchEngine::engineKey() const
{
    return load(m_engineKey);
}

void SearchEngine::setEngineKey(const QString &key)
{
    if (storeSetting(m_engineKey, key, "SearchEngine/EngineKey"))
        emit engineKeyChanged(key);
}

// Returns a null pointer for an unknown key; a known key returns the shared record itself, not a
// copy.
std::shared_ptr<SearchEngineInfo> SearchEngine::engineInfo(const std::wstring &key) const
{
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    const auto it = m_engines.find(key);
    return it == m_engines.end() ? std::shared_ptr<SearchEngineInfo>() : it->second;
}

SearchEngineInfo SearchEngine::currentEngineInfo() const
{
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    // The returned record is a copy made under the lock. A key with no entry gives a default
    // record whose key is empty, which doRepairPublic() reports as -1.
    const auto it = m_engines.find(m_engineKey.toStdWString());
    return it == m_engines.end() || !it->second ? SearchEngineInfo() : *it->second;
}

bool SearchEngine::addEngine(std::shared_ptr<SearchEngineInfo> info)
{
    if (!info)
        return false;
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    // The map is keyed by info->key converted to a wide string. emplace does not replace an
    // existing entry, so the first record of a key is kept.
    return m_engines.emplace(info->key.toStdWString(), info).second;
}

void SearchEngine::forEachEngine(const std::function<void(std::shared_ptr<SearchEngineInfo>)> &fn) const
{
    // The pointers are copied under the lock, and fn runs after it is released. fn may therefore
    // call back into the item, and engines added during the loop are not visited.
    std::vector<std::shared_ptr<SearchEngineInfo>> engines;
    {
        std::lock_guard<std::recursive_mutex> lock(_dataLock);
        engines.reserve(m_engines.size());
        for (const auto &entry : m_engines)
            engines.push_back(entry.second);
    }
    for (const auto &engine : engines)
        fn(engine);
}

bool SearchEngine::init()
{
    // The stored key is restored before the scopes are read, so it may name a scope that is not
    // present. In that case currentEngineInfo() gives the default record and a repair returns -1.
    const QString stored = readSetting(QStringLiteral("SearchEngine/EngineKey"));
    if (!stored.isEmpty())
        setEngineKey(stored);

    const QString scopesPath = QString::fromLatin1(kScopesKey);
    const platform::RegSettings scopes(scopesPath);
    // A scope is kept only when it has a DisplayName and its URL yields a host.
    for (const QString &subkey : scopes.childGroups()) {
        const NativeKey scope(scopesPath + subkey);
        const QString name = scope.value(QStringLiteral("DisplayName")).toString();
        if (name.isEmpty())
            continue;
        const QString url = scope.value(QStringLiteral("URL")).toString();
        if (scopeHost(url).isEmpty())
            continue;
        const QString favicon = scope.value(QStringLiteral("FaviconPath")).toString();
        addEngine(std::make_shared<SearchEngineInfo>(subkey, name, url, favicon));
    }

    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    // The count includes engines added before this call, not only those found in this pass.
    return !m_engines.empty();
}

int SearchEngine::doRepairPublic(const DetailFunc &)
{
    const SearchEngineInfo info = currentEngineInfo();
    const QString key = info.key;
    if (key.isEmpty())
        return -1;

    NativeKey scopes(QString::fromLatin1(kScopesKey));
    const QString host = scopeHost(info.url);
    if (!host.isEmpty()) {
        QStringList hosts = scopes.value(QStringLiteral("DoNotAskAgain")).toStringList();
        bool covered = false;
        // An entry covers the host when it is a case-insensitive suffix of it; for example, an
        // entry "b.c" covers the host "a.b.c".
        for (const QString &entry : hosts) {
            if (host.endsWith(entry, Qt::CaseInsensitive)) {
                covered = true;
                break;
            }
        }
        if (!covered) {
            // The host is appended only when no entry covers it, and the whole list is written
            // back.
            hosts << host;
            scopes.setValue(QStringLiteral("DoNotAskAgain"), hosts);
        }
    }

    // When the scope is already the default, the repair returns 0 without writing DefaultScope,
    // even if the exception list was just written above.
    if (scopes.value(QStringLiteral("DefaultScope")).toString() == key)
        return 0;
    scopes.setValue(QStringLiteral("DefaultScope"), key);
    // Only scopes.failed() decides between 1 and 0.
    return scopes.failed() ? 1 : 0;
}

} // namespace ns_ie
