#pragma once

// The items that act on files, programs and shortcuts: the history folder and typed lists, the
// cookies folder, the socket catalogue and the browser's shortcuts.

#include "framework/repairitem.h"

#include <QString>

#include <string>

namespace ns_ie {

// Empties the folder tree at `windowsPath` through the shell's delete; the folder itself stays.
// Links met inside are removed as links, never entered; a `windowsPath` that is itself a link
// is left alone. False when the folder does not exist (or is a link), or when an entry could
// not be removed (the others still go); an empty folder is purged.
bool purgeDirectory(const QString &windowsPath);

// Deletes what the (Windows) path or pattern names through the shell's file operation, without
// any user interface. True when the shell reports success.
bool deletePathTree(std::wstring path);

// A "User Shell Folders" value of the current user, environment strings expanded.
QString userShellFolder(const QString &name);

// Where a shell folder named by a value of the user's may be emptied: judged at its resolved
// location (links and junctions on the way followed), it must lie inside the current user's
// profile folder and be neither the profile, nor another known folder of the user (a CSIDL
// folder or a folder another shell-folder value names), nor hold one. The item's own folder
// (`ownCsidl`, the value `ownValueName`) may be emptied, but not a folder above it. Answers the
// resolved Windows path, or an empty string when nothing may be deleted there.
QString deletableShellFolder(const QString &windowsFolder, int ownCsidl, const QString &ownValueName);

namespace detail {
// How many entries the content check of a folder looks at before it refuses the folder; 0
// restores the standard 100,000. For tests.
void setStoreEntryBudget(int entries);
} // namespace detail

class History : public RepairItem
{
    Q_OBJECT
public:
    // The history folder is not Internet Explorer's own: nothing was deleted.
    static constexpr int kRefusedBit = 0x08;

    History();

    QString description() override;
    QString errorString(int code) override;
    bool isRefusal(int code) override;

    // -1 when every part was done (no "History" value, or a history folder without
    // "History.IE5", has nothing to purge); otherwise the failure of the parts that were not: 0x01 history files left,
    // 0x02 typed addresses, 0x04 run list, kRefusedBit history folder refused.
    int doRepairPublic(const DetailFunc &detail) override;
};

class Cookies : public RepairItem
{
    Q_OBJECT
public:
    static constexpr int kNotDeleted = 1;   // something in the cookies folder stayed
    static constexpr int kRefused = 2;      // not Internet Explorer's cookies folder

    Cookies();

    QString description() override;
    QString errorString(int code) override;
    bool isRefusal(int code) override;

    // 0 when the cookies were deleted, -1 when there was nothing to delete (no folder, an
    // empty one, no "Cookies" value), else kNotDeleted or kRefused (failures).
    int doRepairPublic(const DetailFunc &detail) override;
};

class WinSockLSP : public RepairItem
{
    Q_OBJECT
public:
    WinSockLSP();

    QString description() override;
    QString tips() override;

    // Starts "%SystemRoot%\System32\netsh.exe winsock reset" without waiting: 1 when it could
    // not be started (also when it is missing), else 0.
    int doRepairPublic(const DetailFunc &detail) override;
};

class MaliciousLink : public RepairItem
{
    Q_OBJECT
public:
    MaliciousLink();

    QString description() override;

    int doRepairPublic(const DetailFunc &detail) override;
};

} // namespace ns_ie
