#pragma once

// The shell's application-association registration object (IApplicationAssociationRegistration,
// Vista and later) over the emulated registry.
//
//  - QueryCurrentDefault(protocol, AT_URLPROTOCOL, AL_EFFECTIVE): the per-user choice
//    HKCU\Software\Microsoft\Windows\Shell\Associations\UrlAssociations\<protocol>\UserChoice
//    "Progid"; HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION) when there is none. Other types and
//    levels: E_NOTIMPL. The answer is a block released with CoTaskMemFree.
//  - SetAppAsDefaultAll(name): looks the application up under HKLM\SOFTWARE\RegisteredApplications
//    (process view), then writes each protocol of its Capabilities\URLAssociations as the
//    per-user UserChoice "Progid", with the user's own rights: a UserChoice key whose DACL
//    refuses the write keeps its old choice (as the shell leaves protected choices alone).
//    Values that are not strings (REG_SZ, REG_EXPAND_SZ) and protocol names holding a
//    backslash are no association and are skipped.
//    Answers S_OK, or HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION) for an unknown application.
//    Records "SetAppAsDefaultAll<TAB>name" in the journal.
//
// Creation (CoCreateInstance with CLSID_ApplicationAssociationRegistration) fails with
// REGDB_E_CLASSNOTREG before Vista (machine.ini Windows/Major below 6).
//
// Failure switches (machine.ini [faults]):
//   CoCreateInstance.ApplicationAssociationRegistration   creation fails (REGDB_E_CLASSNOTREG)
//   QueryCurrentDefault                                    QueryCurrentDefault fails (E_FAIL)
//   SetAppAsDefaultAll                                     SetAppAsDefaultAll fails (E_FAIL),
//                                                          nothing written

#include "platform/win32.h"

#include <cstddef>
#include <memory>

namespace platform {

constexpr std::uint32_t ERROR_NO_ASSOCIATION = 1155;

enum ASSOCIATIONTYPE { AT_FILEEXTENSION = 0, AT_URLPROTOCOL = 1, AT_STARTMENUCLIENT = 2,
                       AT_MIMETYPE = 3 };
enum ASSOCIATIONLEVEL { AL_MACHINE = 0, AL_EFFECTIVE = 1, AL_USER = 2 };

class ApplicationAssociationRegistration {
public:
    HRESULT QueryCurrentDefault(const wchar_t *query, ASSOCIATIONTYPE type,
                                ASSOCIATIONLEVEL level, wchar_t **association);
    HRESULT SetAppAsDefaultAll(const wchar_t *appRegistryName);
};

HRESULT CreateApplicationAssociationRegistration(
    std::shared_ptr<ApplicationAssociationRegistration> *object);

void *CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void *block);

} // namespace platform
