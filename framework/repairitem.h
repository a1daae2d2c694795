#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

class BrowserUser;
class ItemWidget;
class QWidget;

// One repair action offered by a browser plug-in. Always owned through std::shared_ptr (the
// plug-in wraps it at once after `new`), created without parent. Every subclass carries
// Q_OBJECT: its namespace-qualified meta-object class name keys the item-selection file.
//
// Result codes of doRepair/doRepairPublic: above 0 is a failure whose text is
// errorString(code); 0 or below is a success.
class RepairItem : public QObject, public std::enable_shared_from_this<RepairItem>
{
    Q_OBJECT
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(QString description READ description NOTIFY descriptionChanged)
public:
    typedef std::function<void(const QString &)> DetailFunc;

    RepairItem(const std::wstring &key, bool selectedByDefault);
    ~RepairItem() override;

    const std::wstring &key() const { return m_key; }

    bool selected() const;
    // False (and no signal) when the flag already has `value`; the signal follows the unlock.
    bool setSelected(bool value);
    bool selectDefault();
    bool defaultSelected() const { return m_default; }

    // "class " + the namespace-qualified class name, e.g. "class ns_ie::History": the key of
    // this item's entry in the item-selection file, shared by all items of one class.
    QString selectionKey() const;

    // Pauses 300 ms, repairs (per user when `user` is set), pauses 300 ms. The one way a
    // repair run calls an item.
    int repair(const DetailFunc &detail, std::shared_ptr<BrowserUser> user);

    virtual QString description() = 0;
    virtual QString tips();
    // The row of the repair list; the default row suits every item.
    virtual ItemWidget *itemWidget(QWidget *parent);
    // A new settings panel owned by the caller, or null.
    virtual QWidget *itemSetsWidget(QWidget *parent);
    virtual bool hasSetting() const;
    virtual bool openSetsWidget();
    virtual bool isBasedOnUser() const;
    virtual QString errorString(int code);
    // Whether the failure `code` is a refusal: the item declined to act (its errorString says
    // why) rather than failed while acting. The result list shows it as not repaired.
    virtual bool isRefusal(int code);

    // Guards the selection flags of all items, and the setting values items keep.
    static std::recursive_mutex _dataLock;

signals:
    void selectedChanged(bool selected);
    void descriptionChanged();

protected:
    friend class RepairEngine;
    friend class RepairEngineHasUser;

    // False drops the item from its engine. Runs on the engine's initialisation task.
    virtual bool init();
    virtual int doRepair(std::shared_ptr<BrowserUser> user, const DetailFunc &detail);
    virtual int doRepairPublic(const DetailFunc &detail);

private slots:
    void onLanguageChanged(const QString &lang);

private:
    bool m_selected;
    bool m_default;
    std::wstring m_key;
};

// An item that is repaired once for every selected browser user.
class RepairItemHasUser : public RepairItem
{
    Q_OBJECT
public:
    RepairItemHasUser(const std::wstring &key, bool selectedByDefault);
    bool isBasedOnUser() const override;
};

typedef std::shared_ptr<RepairItem> RepairItemSharedPtr;
Q_DECLARE_METATYPE(RepairItemSharedPtr)
