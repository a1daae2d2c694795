#include "settingitems.h"

#include "iesystem.h"
#include "setswidgets.h"

#include "platform/winpath.h"

#include <QSettings>
#include <QStringList>
#include <QUrl>

#include <mutex>

namespace ns_ie {

namespace {

const char kMainKey[] = "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main";
const char kIeKey[] = "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer";
const char kShellFoldersKey[] =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const char kScopesKey[] = "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\SearchScopes\\";

// Stores `value` in `member` under the items' lock; false when it is unchanged.
bool store(QString &member, const QString &value)
{
    std::lock_guard<std::recursive_mutex> lock(RepairItem::_dataLock);
    if (member == value)
        return false;
    member = value;
    return true;
}

QString load(const QString &member)
{
    std::lock_guard<std::recursive_mutex> lock(RepairItem::_dataLock);
    return member;
}

// A folder setting: -1 when nothing usable is set (empty, or no drive colon after the first
// character), 1 when the path is not absolute by Windows rules (a drive without a separator,
// "C:folder", is relative), else 0.
int checkFolder(const QString &dir)
{
    if (dir.isEmpty() || dir.indexOf(QLatin1Char(':')) < 1)
        return -1;
    if (!platform::isAbsoluteWindowsPath(dir))
        return 1;
    return 0;
}

} // namespace

QString settingsFileName()
{
    return QStringLiteral("RepairConf/IE.ini");
}

QString readSetting(const QString &key)
{
    QSettings file(platform::toHost(settingsFileName()), QSettings::IniFormat);
    return file.value(key).toString();
}

void writeSetting(const QString &key, const QString &value)
{
    QSettings file(platform::toHost(settingsFileName()), QSettings::IniFormat);
    file.setValue(key, value);
    file.sync();
}

QString scopeHost(const QString &url)
{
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
    return new HomePageSetsWidget(std::static_pointer_cast<HomePage>(shared_from_this()), parent);
}

QString HomePage::errorString(int code)
{
    return code != 0 ? tr("Access the registry errors") : QString();
}

QString HomePage::page() const
{
    return load(m_page);
}

void HomePage::setPage(const QString &page)
{
    if (!store(m_page, page))
        return;
    writeSetting(QStringLiteral("HomePage/Page"), page);
    emit homePageChanged(page);
}

bool HomePage::init()
{
    QString page = readSetting(QStringLiteral("HomePage/Page"));
    if (page.isEmpty())
        page = QStringLiteral("about:Blank");
    setPage(page);
    return true;
}

int HomePage::doRepairPublic(const DetailFunc &)
{
    QString page = this->page();
    if (page.isEmpty())
        page = QStringLiteral("about:blank");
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
    if (!store(m_title, title))
        return;
    writeSetting(QStringLiteral("TitleBar/Title"), title);
    emit titleChanged(title);
}

bool TitleBar::init()
{
    QString title = readSetting(QStringLiteral("TitleBar/Title"));
    if (title.isEmpty())
        title = QStringLiteral("Internet Explorer");
    setTitle(title);
    return true;
}

int TitleBar::doRepairPublic(const DetailFunc &)
{
    const QString title = this->title();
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
    switch (code) {
    case 1:
        return tr("Directory not valid.");
    case -1:
        return tr("Directory not set.");
    case -2:
        return tr("Access Denied.");
    default:
        return QString();
    }
}

QString Download::directory() const
{
    return load(m_directory);
}

void Download::setDirectory(const QString &directory)
{
    if (!store(m_directory, directory))
        return;
    writeSetting(QStringLiteral("Download/Directory"), directory);
    emit downloadDirChanged(directory);
}

bool Download::init()
{
    const QString dir = readSetting(QStringLiteral("Download/Directory"));
    if (!dir.isEmpty())
        setDirectory(dir);
    return true;
}

int Download::doRepairPublic(const DetailFunc &)
{
    const QString dir = directory();
    const int check = checkFolder(dir);
    if (check != 0)
        return check;
    const bool failed = nativeStepFails(QString::fromLatin1(kIeKey), [&](NativeKey &key) {
        key.setValue(QStringLiteral("Download Directory"), dir);
    });
    return failed ? -2 : 0;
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
    if (code == 1)
        return tr("Directory not valid.");
    return RepairItem::errorString(code);
}

QString Favorite::directory() const
{
    return load(m_directory);
}

void Favorite::setDirectory(const QString &directory)
{
    if (!store(m_directory, directory))
        return;
    writeSetting(QStringLiteral("Favorite/Directory"), directory);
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
    // A drive-relative folder ("D:Favorites") would leave the user's favourites pointing at
    // whatever the current folder of that drive is: it is refused like the download folder.
    const int check = checkFolder(dir);
    if (check != 0)
        return check;
    const bool failed = nativeStepFails(QString::fromLatin1(kShellFoldersKey), [&](NativeKey &key) {
        key.setValue(QStringLiteral("Favorites"), dir);
    });
    return failed ? -2 : 0;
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
    if (!store(m_engineKey, key))
        return;
    writeSetting(QStringLiteral("SearchEngine/EngineKey"), key);
    emit engineKeyChanged(key);
}

std::shared_ptr<SearchEngineInfo> SearchEngine::engineInfo(const std::wstring &key) const
{
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    const auto it = m_engines.find(key);
    return it == m_engines.end() ? std::shared_ptr<SearchEngineInfo>() : it->second;
}

SearchEngineInfo SearchEngine::currentEngineInfo() const
{
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    const auto it = m_engines.find(m_engineKey.toStdWString());
    return it == m_engines.end() || !it->second ? SearchEngineInfo() : *it->second;
}

bool SearchEngine::addEngine(std::shared_ptr<SearchEngineInfo> info)
{
    if (!info)
        return false;
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    return m_engines.emplace(info->key.toStdWString(), info).second;
}

void SearchEngine::forEachEngine(const std::function<void(std::shared_ptr<SearchEngineInfo>)> &fn) const
{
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
    const QString stored = readSetting(QStringLiteral("SearchEngine/EngineKey"));
    if (!stored.isEmpty())
        setEngineKey(stored);

    const QString scopesPath = QString::fromLatin1(kScopesKey);
    const platform::RegSettings scopes(scopesPath);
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
        for (const QString &entry : hosts) {
            if (host.endsWith(entry, Qt::CaseInsensitive)) {
                covered = true;
                break;
            }
        }
        if (!covered) {
            hosts << host;
            scopes.setValue(QStringLiteral("DoNotAskAgain"), hosts);
        }
    }

    if (scopes.value(QStringLiteral("DefaultScope")).toString() == key)
        return 0;
    scopes.setValue(QStringLiteral("DefaultScope"), key);
    return scopes.failed() ? 1 : 0;
}

} // namespace ns_ie
