#include "changecfgdir.h"

#include "cfgdirchgsetswidget.h"
#include "firefoxconfigchange.h"
#include "foldersetting.h"
#include "vulpinpaths.h"

#include <mutex>

namespace firefox_items {

ChangeCfgDir::ChangeCfgDir()
    : RepairItem(L"ChangeCfgDir", false)
{
}

QString ChangeCfgDir::description()
{
    return tr("Change Firefox Config Dirctory");
}

QWidget *ChangeCfgDir::itemSetsWidget(QWidget *parent)
{
    return new CfgDirChgSetsWidget(std::static_pointer_cast<ChangeCfgDir>(shared_from_this()), parent);
}

bool ChangeCfgDir::hasSetting() const
{
    return true;
}

QString ChangeCfgDir::errorString(int code)
{
    switch (code) {
    case 1:
        return tr("Program failed when moving config files.");
    case 2:
        return tr("Inputed new config directory is invalid.");
    default:
        return QString();
    }
}

QString ChangeCfgDir::cfgDir() const
{
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    return m_cfgDir;
}

void ChangeCfgDir::setCfgDir(const QString &folder)
{
    if (storeFolderSetting(m_cfgDir, m_changed, folder))
        emit cfgDirChanged(folder);
}

bool ChangeCfgDir::init()
{
    {
        std::lock_guard<std::recursive_mutex> lock(_dataLock);
        m_changed = false;
    }
    // The folder that holds the profile: the profile folder without its last component
    // ("C:\a\b" gives "C:\a", "C:\b" gives "C:\").
    QString parent = FirefoxConfigChange::getFirefoxCfgDir().replace(QLatin1Char('/'), QLatin1Char('\\'));
    const int cut = parent.lastIndexOf(QLatin1Char('\\'));
    if (cut >= 0)
        parent.truncate(cut == 2 && parent.at(1) == QLatin1Char(':') ? 3 : cut);
    else
        parent.clear();
    setCfgDir(parent);
    return true;
}

int ChangeCfgDir::doRepairPublic(const DetailFunc &)
{
    QString folder;
    {
        std::lock_guard<std::recursive_mutex> lock(_dataLock);
        // Nothing new to move; what an interrupted move left is still finished or undone.
        if (!m_changed)
            return FirefoxConfigChange::resumeInterruptedMove() ? 0 : 1;
        folder = m_cfgDir;
    }
    // Refused before anything is created: a folder inside the profile would be made in the
    // very folder that is to move.
    if (!FirefoxConfigChange::isValidNewCfgDir(folder) || !vulpin::createFolder(folder))
        return 2;
    const bool ok = FirefoxConfigChange::changeFirefoxCfgDir(folder);
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    m_changed = false;
    return ok ? 0 : 1;
}

} // namespace firefox_items
