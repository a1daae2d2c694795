#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <string>

// One browser profile. Items of the per-user kind are repaired once for each selected user.
// Always owned through std::shared_ptr; created without parent.
class BrowserUser : public QObject
{
    Q_OBJECT
public:
    BrowserUser(const std::wstring &key, const QString &name, bool selected);
    ~BrowserUser() override;

    const std::wstring &key() const { return m_key; }
    const QString &name() const { return m_name; }

    bool selected() const;
    // Stores the flag only on a change and then emits selectedChanged, after unlocking.
    void setSelected(bool value);

    // Run by the engine's initialisation task, in user-key order.
    virtual void init();

    // Guards the selection flags of all users of all plug-ins.
    static std::recursive_mutex _dataLock;

signals:
    void selectedChanged(bool selected);

private:
    bool m_selected;
    std::wstring m_key;
    QString m_name;
};

typedef std::shared_ptr<BrowserUser> BrowserUserSharedPtr;
