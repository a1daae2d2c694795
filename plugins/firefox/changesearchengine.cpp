/*
 * Lets the user pick Firefox's default search engine: init lists the visible engines of the
 * profile's search.json, finds the one browser.search.selectedEngine names in prefs.js and stores
 * its index; the settings panel moves the index through setCurEngineIndex; doRepairPublic writes
 * the chosen name back to prefs.js and drops the key from user.js. The list and index are read and
 * written under _dataLock, and the change signal is emitted after it is released.
 */
#include "changesearchengine.h"

#include "firefoxconfigchange.h"
#include "prefsjs.h"
#include "searchenginechgsetswidget.h"
#include "searchjson.h"
#include "vulpinpaths.h"

#include "platform/machinefiles.h"

#include <QPair>

#include <mutex>

namespace firefox_items {

namespace {

const QLatin1String kSelectedEngine("browser.search.selectedEngine");

// The visible engines of "search.json", in the order found, each once; false when the file is
// missing or not the expected JSON.
bool readEngineNames(const QString &path, QStringList *names)
{
    QByteArray bytes;
    if (!platform::readMachineFile(path, vulpin::kMaxPrefsFile, &bytes))
        return false;
    return searchjson::visibleEngineNames(bytes, names);
}

} // namespace

ChangeSearchEngine::ChangeSearchEngine()
    : RepairItem(L"ChangeSearchEngine", false)
{
}

QString ChangeSearchEngine::description()
{
    return tr("Change Search Engine");
}

QWidget *ChangeSearchEngine::itemSetsWidget(QWidget *parent)
{
    return new SearchEngineChgSetsWidget(std::static_pointer_cast<ChangeSearchEngine>(shared_from_this()),
                                         parent);
}

bool ChangeSearchEngine::hasSetting() const
{
    return true;
}

QStringList ChangeSearchEngine::engineNames() const
{
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    return m_engineNames;
}

int ChangeSearchEngine::curEngineIndex() const
{
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    return m_curEngineIndex;
}

void ChangeSearchEngine::setCurEngineIndex(int index)
{
    {
        std::lock_guard<std::recursive_mutex> lock(_dataLock);
        if (index == m_curEngineIndex)
            return;
        m_curEngineIndex = index;
        m_changed = true;
    }
    emit curEngineIndexChanged(index);
}

bool ChangeSearchEngine::init()
{
    {
        std::lock_guard<std::recursive_mutex> lock(_dataLock);
        m_changed = false;
        // Reset to 0 here, so the setCurEngineIndex below marks the item changed and signals for
        // any found index but 0.
        m_curEngineIndex = 0;
        m_engineNames.clear();
    }
    const QString profile = FirefoxConfigChange::getFirefoxCfgDir();
    if (profile.isEmpty())
        return false;
    QStringList names;
    if (!readEngineNames(profile + QStringLiteral("\\search.json"), &names))
        return false;

    const QString stored = FirefoxConfigChange().getCfgItemValue(kSelectedEngine);
    // An empty string ("") counts as no choice, as a missing line does.
    const QString selected = stored.size() == 0 || stored.size() == 2
        ? QStringLiteral("Google")
        : prefsjs::unescapeString(stored.mid(1, stored.size() - 2));
    // names.size() is the past-the-end index for a name not listed: with names Google, Bing and a
    // stored DuckDuckGo the index is 2, which doRepairPublic treats as no engine and leaves
    // prefs.js alone.
    int index = names.size();
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i).compare(selected, Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lock(_dataLock);
        m_engineNames = names;
    }
    setCurEngineIndex(index);
    return true;
}

int ChangeSearchEngine::doRepairPublic(const DetailFunc &)
{
    QString name;
    {
        std::lock_guard<std::recursive_mutex> lock(_dataLock);
        if (!m_changed)
            return 0;
        if (m_curEngineIndex < 0 || m_curEngineIndex >= m_engineNames.size()) {
            // The selected engine is none of the listed ones: nothing to write.
            m_changed = false;
            return 0;
        }
        name = m_engineNames.at(m_curEngineIndex);
    }
    // The name comes from "search.json": escaped, so it stays one string in "prefs.js".
    const QString value = QLatin1Char('"') + prefsjs::escapeString(name) + QLatin1Char('"');
    QMap<QString, QString> items;
    items.insert(kSelectedEngine, value);
    // The result is not checked here; reading the key back below decides whether a line now
    // exists.
    FirefoxConfigChange().setCfgItemsValue(items);

    bool ok = true;
    if (FirefoxConfigChange().getCfgItemValue(kSelectedEngine).isEmpty()) {
        QPair<QString, QString> line(kSelectedEngine, value);
        // With no line to replace, one is added after browser.rights.3.shown; its failure makes
        // the result 1.
        ok = FirefoxConfigChange().insertItemToCfgFile(QStringLiteral("browser.rights.3.shown"), line);
    }

    // Short-circuit: user.js is left untouched when the insertion failed.
    ok = ok && FirefoxConfigChange::removeUserJsPrefs({kSelectedEngine});
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    // Cleared on result 1 too, so a later repair does nothing until the index changes again.
    m_changed = false;
    return ok ? 0 : 1;
}

} // namespace firefox_items
