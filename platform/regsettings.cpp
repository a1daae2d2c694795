/*
 * Exposes a Windows registry path as a settings store. Slash-separated keys become
 * backslash-separated subkeys under m_path, and the group stack from beginGroup/endGroup is
 * prepended by keyPathFor. Each value access goes through splitKey, which separates the subkey
 * path from the value name. It then calls the Registry helpers with the stored view. Failed writes
 * and removals set m_status to AccessError, while failed reads return the caller's default.
 */
#include "platform/regsettings.h"

namespace platform {

namespace {

// Backslashes become slashes and empty segments are dropped, so "\\a//b/" becomes "a/b" and a key
// made only of separators becomes empty.
QString normalizeKey(const QString &key)
{
    QString k = key;
    k.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return k.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

bool isDefaultName(const QString &name)
{
    return name == QLatin1String(".") || name == QLatin1String("Default");
}

} // namespace

RegSettings::RegSettings(const QString &path, Registry::View view)
    : m_path(path)
    , m_view(view)
{
}

RegSettings::~RegSettings() = default;

QString RegSettings::fileName() const
{
    return m_path;
}

QSettings::Status RegSettings::status() const
{
    return m_status;
}

bool RegSettings::isWritable() const
{
    // A missing group key (ERROR_FILE_NOT_FOUND) also counts as writable. An opened handle is only
    // probed and closed at once.
    HKEY root = nullptr;
    QString sub;
    if (!Registry::splitPath(keyPathFor(QString()), &root, &sub))
        return false;
    HKEY h = nullptr;
    const std::wstring w = sub.toStdWString();
    const LONG rc = RegOpenKeyExW(root, w.c_str(), 0, KEY_SET_VALUE | Registry::samFor(m_view), &h);
    if (rc == ERROR_SUCCESS)
        RegCloseKey(h);
    return rc == ERROR_SUCCESS || rc == LONG(ERROR_FILE_NOT_FOUND);
}

void RegSettings::beginGroup(const QString &prefix)
{
    // An empty prefix still pushes an entry, which keeps endGroup balanced. group() drops that
    // entry when joining.
    m_groups << normalizeKey(prefix);
}

void RegSettings::endGroup()
{
    if (!m_groups.isEmpty())
        m_groups.removeLast();
}

QString RegSettings::group() const
{
    QStringList g = m_groups;
    g.removeAll(QString());
    return g.join(QLatin1Char('/'));
}

QString RegSettings::keyPathFor(const QString &groupPath) const
{
    // Example: m_path "HKCU\\Soft", groups ["a"] and groupPath "b/c" give "HKCU\\Soft\\a\\b\\c".
    QString p = m_path;
    const QString g = groupPath.isEmpty() ? group()
                                          : (group().isEmpty() ? groupPath
                                                               : group() + QLatin1Char('/') + groupPath);
    if (!g.isEmpty())
        p += QLatin1Char('\\') + QString(g).replace(QLatin1Char('/'), QLatin1Char('\\'));
    return p;
}

bool RegSettings::splitKey(const QString &key, QString *groupPath, QString *valueName) const
{
    // Returns false only when the key normalizes to empty. "a/b/Default" yields group "a/b" and an
    // empty name, which addresses the key's unnamed default value.
    const QString k = normalizeKey(key);
    if (k.isEmpty())
        return false;
    const int slash = k.lastIndexOf(QLatin1Char('/'));
    *groupPath = slash < 0 ? QString() : k.left(slash);
    *valueName = slash < 0 ? k : k.mid(slash + 1);
    if (isDefaultName(*valueName))
        valueName->clear();
    return true;
}

void RegSettings::setValue(const QString &key, const QVariant &value)
{
    QString g, name;
    if (!splitKey(key, &g, &name))
        return;
    // Any result other than ERROR_SUCCESS marks the store as failed. The QtNative mapping here
    // matches the one decode uses in value().
    if (Registry::setRawValue(keyPathFor(g), name, Registry::encode(value, Registry::Mapping::QtNative), m_view) != ERROR_SUCCESS)
        m_status = QSettings::AccessError;
}

QVariant RegSettings::value(const QString &key, const QVariant &defaultValue) const
{
    QString g, name;
    if (!splitKey(key, &g, &name))
        return defaultValue;
    Registry::Value v;
    if (!Registry::rawValue(keyPathFor(g), name, &v, m_view))
        return defaultValue;
    return Registry::decode(v.type, v.data, Registry::Mapping::QtNative);
}

bool RegSettings::contains(const QString &key) const
{
    QString g, name;
    return splitKey(key, &g, &name) && Registry::rawValue(keyPathFor(g), name, nullptr, m_view);
}

void RegSettings::remove(const QString &key)
{
    // A value or key that is already absent is not treated as a failure.
    auto failed = [](LONG rc) { return rc != ERROR_SUCCESS && rc != LONG(ERROR_FILE_NOT_FOUND); };
    // An empty key deletes every value and subkey under the current group's key.
    if (normalizeKey(key).isEmpty()) {
        // Everything in the current group.
        HKEY root = nullptr;
        QString sub;
        if (!Registry::splitPath(keyPathFor(QString()), &root, &sub)) {
            m_status = QSettings::AccessError;
            return;
        }
        HKEY h = nullptr;
        const std::wstring w = sub.toStdWString();
        LONG rc = RegOpenKeyExW(root, w.c_str(), 0, KEY_ALL_ACCESS | Registry::samFor(m_view), &h);
        if (rc == ERROR_SUCCESS) {
            rc = RegDeleteTreeW(h, nullptr);
            RegCloseKey(h);
        }
        if (failed(rc))
            m_status = QSettings::AccessError;
        return;
    }
    QString g, name;
    splitKey(key, &g, &name);
    const QString path = keyPathFor(g);
    bool bad = failed(Registry::deleteValue(path, name, m_view));
    // A name can be both a value and a subkey of the same key, so both are deleted. A failure in
    // either sets the status.
    if (!name.isEmpty())
        bad = failed(Registry::deleteTree(path + QLatin1Char('\\') + name, m_view)) || bad;
    if (bad)
        m_status = QSettings::AccessError;
}

void RegSettings::clear()
{
    // Groups are cleared so that remove targets m_path itself, then restored.
    const QStringList saved = m_groups;
    m_groups.clear();
    remove(QString());
    m_groups = saved;
}

QStringList RegSettings::childGroups() const
{
    return Registry::subKeys(keyPathFor(QString()), m_view);
}

QStringList RegSettings::childKeys() const
{
    QStringList names = Registry::valueNames(keyPathFor(QString()), m_view);
    for (QString &n : names) {
        // The unnamed default value is listed as "Default", which splitKey maps back, so the name
        // round-trips.
        if (n.isEmpty())
            n = QStringLiteral("Default");
    }
    return names;
}

QStringList RegSettings::allKeys() const
{
    QStringList out;
    // Breadth-first walk over subkeys; results are relative to the current group, e.g.
    // "x/y/Default".
    QList<QString> pending{QString()};
    while (!pending.isEmpty()) {
        const QString rel = pending.takeFirst();
        const QString path = keyPathFor(rel);
        const QString prefix = rel.isEmpty() ? QString() : rel + QLatin1Char('/');
        for (QString n : Registry::valueNames(path, m_view))
            out << prefix + (n.isEmpty() ? QStringLiteral("Default") : n);
        for (const QString &c : Registry::subKeys(path, m_view))
            pending << prefix + c;
    }
    return out;
}

} // namespace platform
