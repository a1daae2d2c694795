/*
 * Answers the shell's association queries and default-application requests from registry values
 * read and written through Registry, with SystemRoot supplying the Windows version, fault switches
 * and the journal. Callers first obtain the stateless object from
 * CreateApplicationAssociationRegistration, then call its two methods in any order. Both methods
 * build the per-user UserChoice path from kUserChoice with the protocol in place of %1, so
 * SetAppAsDefaultAll writes exactly where QueryCurrentDefault reads. Strings handed back are
 * allocated with this file's CoTaskMemAlloc.
 */
#include "platform/appassoc.h"

#include "platform/registry.h"
#include "platform/systemroot.h"

#include <QString>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

const char kUserChoice[] =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\%1"
    "\\UserChoice";

QString fromWide(const wchar_t *s)
{
    return s ? QString::fromWCharArray(s) : QString();
}

} // namespace

void *CoTaskMemAlloc(std::size_t bytes)
{
    // A zero-byte request still gets a one-byte block, so a null answer only ever means the
    // allocation failed.
    return std::malloc(bytes ? bytes : 1);
}

void CoTaskMemFree(void *block)
{
    std::free(block);
}

HRESULT CreateApplicationAssociationRegistration(
    std::shared_ptr<ApplicationAssociationRegistration> *object)
{
    if (!object)
        return E_POINTER;
    // Cleared first, so every failure answer leaves the caller with an empty pointer.
    object->reset();
    if (SystemRoot::machineValue(QStringLiteral("Windows/Major")).toInt() < 6
        || SystemRoot::fault(QStringLiteral("CoCreateInstance.ApplicationAssociationRegistration")))
        return static_cast<HRESULT>(0x80040154u);   // REGDB_E_CLASSNOTREG
    *object = std::make_shared<ApplicationAssociationRegistration>();
    return S_OK;
}

HRESULT ApplicationAssociationRegistration::QueryCurrentDefault(const wchar_t *query,
                                                                ASSOCIATIONTYPE type,
                                                                ASSOCIATIONLEVEL level,
                                                                wchar_t **association)
{
    if (!query || !association)
        return E_POINTER;
    *association = nullptr;
    if (type != AT_URLPROTOCOL || level != AL_EFFECTIVE)
        return E_NOTIMPL;
    if (SystemRoot::fault(QStringLiteral("QueryCurrentDefault")))
        return E_FAIL;
    const QString progId =
        Registry::value(QString::fromLatin1(kUserChoice).arg(fromWide(query)),
                        QStringLiteral("Progid"))
            .toString();
    // An empty ProgId, however the lookup produced it, counts as no choice.
    if (progId.isEmpty())
        return HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION);
    const std::wstring wide = progId.toStdWString();
    // Room for the terminator too: a 5-character ProgId takes 6 wchar_t, and the copy below
    // includes that terminator.
    auto *out = static_cast<wchar_t *>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
    if (!out)
        return E_OUTOFMEMORY;
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    *association = out;
    return S_OK;
}

HRESULT ApplicationAssociationRegistration::SetAppAsDefaultAll(const wchar_t *appRegistryName)
{
    if (!appRegistryName)
        return E_POINTER;
    const QString name = fromWide(appRegistryName);
    if (SystemRoot::fault(QStringLiteral("SetAppAsDefaultAll")))
        return E_FAIL;
    const QString capabilities =
        Registry::value(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\RegisteredApplications"),
                        name)
            .toString();
    // An empty name is refused whatever the lookup returned, so nothing is journaled or written
    // for it.
    if (name.isEmpty() || capabilities.isEmpty())
        return HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION);
    // Journaled once the application is known and before any write, so the entry appears even when
    // every protocol is skipped.
    SystemRoot::journal(QStringLiteral("SetAppAsDefaultAll"), {name});
    const QString urls = QStringLiteral("HKEY_LOCAL_MACHINE\\") + capabilities
                         + QStringLiteral("\\URLAssociations");
    // A list that cannot be read is a failure, not an application without protocols.
    LONG error = ERROR_SUCCESS;
    const QStringList protocols = Registry::valueNames(urls, Registry::DefaultView, &error);
    // ERROR_FILE_NOT_FOUND is let through, so an application without a URLAssociations key still
    // answers S_OK; any other read error is returned as its HRESULT.
    if (error != ERROR_SUCCESS && error != LONG(ERROR_FILE_NOT_FOUND))
        return HRESULT_FROM_WIN32(std::uint32_t(error));
    for (const QString &protocol : protocols) {
        // A protocol is one key name below UrlAssociations, and its ProgId a string: anything
        // else (a number, a name with a backslash that would climb to other keys) is skipped.
        if (protocol.isEmpty() || protocol.contains(QLatin1Char('\\')))
            continue;
        Registry::Value raw;
        if (!Registry::rawValue(urls, protocol, &raw) || (raw.type != REG_SZ && raw.type != REG_EXPAND_SZ))
            continue;
        const QString progId = Registry::decodeString(raw.data);
        if (progId.isEmpty())
            continue;
        // With the user's rights: a protected choice stays as it is.
        Registry::setValue(QString::fromLatin1(kUserChoice).arg(protocol),
                           QStringLiteral("Progid"), progId);
    }
    return S_OK;
}

} // namespace platform
