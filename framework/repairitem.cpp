/*
 * Implements the base repair item: a selection flag, a repair entry point and default answers for
 * the hooks that subclasses override. The selection flag is guarded by one recursive mutex shared
 * by every item, and setSelected emits selectedChanged only after releasing it. repair wraps the
 * real work in fixed pauses and sends it to doRepair when a user is given, or to doRepairPublic
 * when none is. The base hooks report success, no settings, no tips, and an error text only for
 * positive codes.
 */
#include "framework/repairitem.h"

#include "framework/browseruser.h"
#include "framework/repairitemwidget.h"
#include "shell/fwuimanager.h"

#include <QThread>

// One static lock serves every item. Because it is recursive, a thread that already holds it can
// call selected() or setSelected() again without deadlocking.
std::recursive_mutex RepairItem::_dataLock;

// m_default keeps the constructor's choice so that selectDefault can restore it later. The key is
// stored as given and has no setter.
RepairItem::RepairItem(const std::wstring &key, bool selectedByDefault)
    : QObject(nullptr)
    , m_selected(selectedByDefault)
    , m_default(selectedByDefault)
    , m_key(key)
{
}

RepairItem::~RepairItem() = default;

bool RepairItem::selected() const
{
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    return m_selected;
}

bool RepairItem::setSelected(bool value)
{
    {
        std::lock_guard<std::recursive_mutex> lock(_dataLock);
        // Returning early on an unchanged value stops selectedChanged from firing. RepairWidget's
        // select-all count adds or subtracts one per signal, so a duplicate signal would throw
        // that count off.
        if (m_selected == value)
            return false;
        m_selected = value;
    }
    // Emitted after unlocking, so receivers may call back into the item.
    emit selectedChanged(value);
    return true;
}

bool RepairItem::selectDefault()
{
    // m_default is read without the lock because only the constructor sets it. The call returns
    // false when the item already holds its default.
    return setSelected(m_default);
}

QString RepairItem::selectionKey() const
{
    // The meta-object name is the namespace-qualified class name as written in the source,
    // the same spelling the Windows build stored.
    return QStringLiteral("class ") + QString::fromLatin1(metaObject()->className());
}

int RepairItem::repair(const DetailFunc &detail, std::shared_ptr<BrowserUser> user)
{
    // The pauses apply whatever the outcome, so even a repair that takes 0 ms lasts at least 600
    // ms.
    QThread::msleep(300);
    // A null user selects doRepairPublic; any other user selects doRepair. Both base hooks return
    // 0, which counts as success.
    const int code = user ? doRepair(user, detail) : doRepairPublic(detail);
    QThread::msleep(300);
    return code;
}

QString RepairItem::tips()
{
    return QString();
}

ItemWidget *RepairItem::itemWidget(QWidget *parent)
{
    // shared_from_this throws std::bad_weak_ptr while no shared_ptr owns the item, so this must
    // not be called from the item's constructor.
    return new RepairItemWidget(shared_from_this(), parent);
}

QWidget *RepairItem::itemSetsWidget(QWidget *)
{
    return nullptr;
}

bool RepairItem::hasSetting() const
{
    return false;
}

bool RepairItem::openSetsWidget()
{
    // Items without settings return false and open nothing. Items with settings open a shell
    // settings page of a fixed type rather than their own panel.
    if (!hasSetting())
        return false;
    FWUiManager::instance()->openSettingPage(EM_PAGE_TYPE(98));
    return true;
}

bool RepairItem::isBasedOnUser() const
{
    return false;
}

QString RepairItem::errorString(int code)
{
    // Positive codes are failures and get a generic text; 0 and negative codes are successes and
    // give an empty string. For example, errorString(0) is empty and errorString(3) is "Unknown
    // error".
    if (code > 0)
        return tr("Unknown error");
    return QString();
}

bool RepairItem::isRefusal(int)
{
    return false;
}

bool RepairItem::init()
{
    return true;
}

int RepairItem::doRepair(std::shared_ptr<BrowserUser>, const DetailFunc &)
{
    return 0;
}

int RepairItem::doRepairPublic(const DetailFunc &)
{
    return 0;
}

void RepairItem::onLanguageChanged(const QString &)
{
    // Only the signal is sent; readers call description() again to get the text in the new
    // language.
    emit descriptionChanged();
}

RepairItemHasUser::RepairItemHasUser(const std::wstring &key, bool selectedByDefault)
    : RepairItem(key, selectedByDefault)
{
}

bool RepairItemHasUser::isBasedOnUser() const
{
    return true;
}
