#pragma once

// Stand-in for QSettings(path, QSettings::NativeFormat) on a registry path: Qt's native format
// is an INI file on Linux, so registry paths go through this class to the emulated registry.
// The answers follow Qt's Windows registry backend:
//  - the path is a registry key as QSettings takes it ("HKEY_CURRENT_USER\\Software\\X");
//  - a key "a/b/c" (or "a\\b\\c") is value "c" of subkey "a\\b"; "." and "Default" name the
//    key's default value;
//  - setValue writes at once (creating missing keys): QString -> REG_SZ, QStringList ->
//    REG_MULTI_SZ (which cannot hold empty strings), int/uint -> REG_DWORD, qlonglong/qulonglong
//    -> REG_QWORD, QByteArray -> REG_BINARY, other types (bool too) as their text in REG_SZ;
//  - value reads REG_SZ/REG_EXPAND_SZ as QString, REG_MULTI_SZ as QStringList, REG_DWORD as
//    int, REG_QWORD as qlonglong, REG_BINARY as QByteArray;
//  - remove(key) removes the value and the subkey of that name (with everything below it);
//    remove("") removes everything in the current group;
//  - status() is AccessError after a write or removal that the registry refused (a DACL, a
//    missing root) and stays so, as QSettings' status does; NoError otherwise.
// Thread-safe like the registry; one object is not meant to be shared between threads.

#include "platform/registry.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace platform {

class RegSettings {
public:
    explicit RegSettings(const QString &path, Registry::View view = Registry::DefaultView);
    ~RegSettings();

    RegSettings(const RegSettings &) = delete;
    RegSettings &operator=(const RegSettings &) = delete;

    QString fileName() const;        // the registry path given to the constructor
    QSettings::Status status() const;
    bool isWritable() const;         // whether the key can be opened for writing now
    void sync() {}                   // writes are immediate

    void beginGroup(const QString &prefix);
    void endGroup();
    QString group() const;

    void setValue(const QString &key, const QVariant &value);
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    bool contains(const QString &key) const;
    void remove(const QString &key);
    void clear();                    // remove("") at the top level

    QStringList childGroups() const; // subkeys of the current group
    QStringList childKeys() const;   // value names of the current group ("Default" for the
                                     // default value)
    QStringList allKeys() const;     // every value below the current group, "a/b/c"

private:
    QString keyPathFor(const QString &groupPath) const;
    bool splitKey(const QString &key, QString *groupPath, QString *valueName) const;

    QString m_path;
    Registry::View m_view;
    QStringList m_groups;
    QSettings::Status m_status = QSettings::NoError;
};

} // namespace platform
