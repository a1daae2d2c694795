#pragma once

// The registry-settings library: a class opened on one registry key with a view flag, used at
// once by one thread and destroyed.
//  - Hivemark(path, view64): path is "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE" or
//    "HKEY_CLASSES_ROOT" (other roots of platform::Registry work too), a backslash and the
//    subkey path; a trailing backslash is ignored. view64 true reaches the 64-bit programs'
//    view (the plain path) also from a 32-bit process on 64-bit Windows; on 32-bit Windows it
//    is the plain path as well. false uses the process's own view.
//  - value(name, def): the value, or def when the key or the value is absent; "." is the
//    key's default value. Texts come as QString (an empty value gives an empty, non-null
//    QString), REG_DWORD as uint, REG_QWORD as qulonglong, REG_MULTI_SZ as QStringList,
//    binary data as QByteArray.
//  - setValue(name, value, expandable): creates the key when missing; integers (and bool) are
//    stored as REG_DWORD, everything else as text: REG_SZ, or REG_EXPAND_SZ when expandable.
//  - remove(name): removes the value and the subkey of that name (with everything below it);
//    removing what does not exist succeeds.
//  - status(): of the last setValue/remove; NoError, or AccessError when the registry
//    refused the write (a DACL) or the path has no known root.
//  - childKeys(): the names of the key's values in creation order (not its subkeys); the
//    unnamed default value is not listed.
// Failure switch (machine.ini [faults]): "Hivemark.write" makes every setValue and remove fail
// with AccessError.

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

class Hivemark {
public:
    Hivemark(const QString &path, bool view64);
    ~Hivemark();

    Hivemark(const Hivemark &) = delete;
    Hivemark &operator=(const Hivemark &) = delete;

    QVariant value(const QString &name, const QVariant &defaultValue = QVariant()) const;
    void setValue(const QString &name, const QVariant &value, bool expandable = false);
    void remove(const QString &name);
    QSettings::Status status() const;
    QStringList childKeys() const;

    QString path() const { return m_path; }

private:
    QString m_path;
    bool m_view64;
    QSettings::Status m_status = QSettings::NoError;
};
