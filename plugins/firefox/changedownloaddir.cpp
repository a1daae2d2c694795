/*
 * Keeps Firefox's download folder as a repair item: init reads browser.download.dir from the
 * profile's prefs.js and hands it to setDownloadDir, the settings panel changes it through the
 * same setter, and doRepairPublic writes the four download preferences back only while m_changed
 * is set. Readers take _dataLock; the repair copies the folder under the lock and does all file
 * work outside it.
 */
#include "changedownloaddir.h"

#include "downloaddirchgsetswidget.h"
#include "firefoxconfigchange.h"
#include "foldersetting.h"
#include "prefsjs.h"
#include "vulpinpaths.h"

#include <QMap>
#include <QPair>

#include <mutex>

namespace firefox_items {

namespace {

const QLatin1String kDir("browser.download.dir");
const QLatin1String kUseDir("browser.download.useDownloadDir");
const QLatin1String kFolderList("browser.download.folderList");
const QLatin1String kImported("browser.download.importedFromSqlite");

} // namespace

ChangeDownloadDir::ChangeDownloadDir()
    : RepairItem(L"ChangeDownloadDir", false)
{
}

QString ChangeDownloadDir::description()
{
    return tr("Change Download Directory");
}

QWidget *ChangeDownloadDir::itemSetsWidget(QWidget *parent)
{
    return new DownloadDirChgSetsWidget(std::static_pointer_cast<ChangeDownloadDir>(shared_from_this()),
                                        parent);
}

bool ChangeDownloadDir::hasSetting() const
{
    return true;
}

QString ChangeDownloadDir::errorString(int code)
{
    switch (code) {
    case 1:
        return tr("Program failed when setting value to config files");
    case 2:
        return tr("Inputed download directory is invalid.");
    default:
        return QString();
    }
}

QString ChangeDownloadDir::downloadDir() const
{
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    return m_downloadDir;
}

void ChangeDownloadDir::setDownloadDir(const QString &folder)
{
    if (storeFolderSetting(m_downloadDir, m_changed, folder))
        emit downloadDirChanged(folder);
}

bool ChangeDownloadDir::init()
{
    {
        std::lock_guard<std::recursive_mutex> lock(_dataLock);
        m_changed = false;
    }
    // The value comes with its surrounding quotes, which mid(1, size - 2) drops before unescaping;
    // an empty result means no line, and the empty folder is passed on as it is.
    QString dir = FirefoxConfigChange().getCfgItemValue(kDir);
    // The string as Firefox reads it: doubled backslashes become one, \u and \x escapes their
    // characters (kept raw, they would be written back as a different folder).
    if (!dir.isEmpty())
        dir = prefsjs::unescapeString(dir.mid(1, dir.size() - 2));
    setDownloadDir(dir);
    return true;
}

int ChangeDownloadDir::doRepairPublic(const DetailFunc &)
{
    QString dir;
    {
        std::lock_guard<std::recursive_mutex> lock(_dataLock);
        if (!m_changed)
            return 0;
        dir = m_downloadDir;
    }
    if (!vulpin::createFolder(dir))
        return 2;

    // Quotes first, then every backslash doubled, so C:\Dl is written as "C:\\Dl", the form init
    // unescapes back.
    QString value = QLatin1Char('"') + dir + QLatin1Char('"');
    value.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    QMap<QString, QString> items;
    items.insert(kDir, value);
    items.insert(kUseDir, QStringLiteral("true"));
    items.insert(kFolderList, QStringLiteral("2"));
    items.insert(kImported, QStringLiteral("true"));
    // A prefs.js that cannot be read or rewritten is a failure, not a folder set.
    bool written = FirefoxConfigChange().setCfgItemsValue(items);

    // Preferences without a line get one, each after its anchor; later insertions see the
    // lines the earlier ones added.
    const QList<QPair<QString, QString>> missing = {
        {kDir, QStringLiteral("browser.cache.disk.smart_size.first_run")},
        {kUseDir, kDir},
        {kFolderList, kDir},
        {kImported, kFolderList},
    };
    for (const QPair<QString, QString> &entry : missing) {
        FirefoxConfigChange change;
        if (!change.getCfgItemValue(entry.first).isEmpty())
            continue;
        QPair<QString, QString> line(entry.first, items.value(entry.first));
        // The insert stands before && so it runs even after an earlier failure; any one failed
        // write makes the result 1.
        written = change.insertItemToCfgFile(entry.second, line) && written;
    }

    // user.js is cleaned of the same four keys, since Firefox applies its lines over prefs.js at
    // start-up.
    const bool userJsClear = FirefoxConfigChange::removeUserJsPrefs({kDir, kUseDir, kFolderList, kImported});
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    // The change counts as handled even on result 1: a later repair writes nothing until the
    // folder is set again.
    m_changed = false;
    return written && userJsClear ? 0 : 1;
}

} // namespace firefox_items
