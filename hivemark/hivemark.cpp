/*
 * Wraps one registry key as a settings object, and each call goes straight to platform::Registry
 * with no cache between calls. Each call picks the registry view from m_view64: View64 when it is
 * true, DefaultView otherwise. Reads decode the raw registry data into a QVariant. Writes encode a
 * QVariant and record the outcome in m_status, which status() keeps reporting until the next
 * setValue or remove. value, setValue, remove and childKeys each hold a SystemRoot::Snapshot for
 * the whole call, and the two writers consult the "Hivemark.write" switch before touching the
 * registry.
 */
#include "hivemark/hivemark.h"

#include "platform/registry.h"
#include "platform/systemroot.h"

using platform::Registry;

namespace {

// "." is the key's default value, whose registry name is empty.
QString registryName(const QString &name)
{
    // Both "." and a literal empty name reach the key's default value.
    return name == QLatin1String(".") ? QString() : name;
}

bool writesBlocked()
{
    // Is only called while the caller's Snapshot is alive.
    return platform::SystemRoot::fault(QStringLiteral("Hivemark.write"));
}

} // namespace

Hivemark::Hivemark(const QString &path, bool view64)
    : m_path(path)
    , m_view64(view64)
{
}

Hivemark::~Hivemark() = default;

QVariant Hivemark::value(const QString &name, const QVariant &defaultValue) const
{
    const platform::SystemRoot::Snapshot machine;   // machine.ini checked once per call
    Registry::Value raw;
    // Any rawValue failure, such as a missing key or a missing value, returns defaultValue
    // untouched.
    if (!Registry::rawValue(m_path, registryName(name), &raw,
                            m_view64 ? Registry::View64 : Registry::DefaultView))
        return defaultValue;
    return Registry::decode(raw.type, raw.data);
}

void Hivemark::setValue(const QString &name, const QVariant &value, bool expandable)
{
    const platform::SystemRoot::Snapshot machine;   // machine.ini checked once per call
    // A blocked write changes nothing in the registry but still reports AccessError.
    if (writesBlocked()) {
        m_status = QSettings::AccessError;
        return;
    }
    const Registry::Value raw = Registry::encode(value, Registry::Mapping::NumbersAndText, expandable);
    const platform::LONG rc = Registry::setRawValue(m_path, registryName(name), raw,
                                          m_view64 ? Registry::View64 : Registry::DefaultView);
    // Every non-success code is reported as AccessError.
    m_status = rc == platform::ERROR_SUCCESS ? QSettings::NoError : QSettings::AccessError;
}

void Hivemark::remove(const QString &name)
{
    const platform::SystemRoot::Snapshot machine;   // machine.ini checked once per call
    if (writesBlocked()) {
        m_status = QSettings::AccessError;
        return;
    }
    const Registry::View view = m_view64 ? Registry::View64 : Registry::DefaultView;
    // With null outputs, this only tests that the path has a known root, so an unknown root fails
    // before any delete is tried.
    if (!Registry::splitPath(m_path, nullptr, nullptr)) {
        m_status = QSettings::AccessError;
        return;
    }
    // What is not there is removed already.
    auto failed = [](platform::LONG rc) {
        return rc != platform::ERROR_SUCCESS && rc != platform::LONG(platform::ERROR_FILE_NOT_FOUND);
    };
    // Each of the two deletions may fail on its own; a missing value or subkey does not count as a
    // failure.
    bool bad = failed(Registry::deleteValue(m_path, registryName(name), view));
    if (!registryName(name).isEmpty())
        bad = failed(Registry::deleteTree(m_path + QLatin1Char('\\') + name, view)) || bad;
    m_status = bad ? QSettings::AccessError : QSettings::NoError;
}

QSettings::Status Hivemark::status() const
{
    return m_status;
}

QStringList Hivemark::childKeys() const
{
    const platform::SystemRoot::Snapshot machine;   // machine.ini checked once per call
    QStringList names = Registry::valueNames(m_path, m_view64 ? Registry::View64 : Registry::DefaultView);
    // The registry lists the default value under an empty name, so dropping it keeps it out of the
    // list.
    names.removeAll(QString());
    return names;
}
