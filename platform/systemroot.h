#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace platform {

// The emulated Windows machine: a folder holding machine.ini (version, user, environment,
// drives, [faults]), registry.db, the drives (drive_c, drive_d, ...) and journal.log.
// Every emulated call reads its answers from here, so a test can arrange a machine before the
// program starts and inspect it afterwards. Thread safe. Changes made through this class are
// seen at once; machine.ini edits made by another process, and a registry.db removed under a
// running process, are seen within outsideChangeDelayMs.
class SystemRoot {
public:
    // How stale a process's view of files that other processes change may be: the files are
    // checked at most this often, as each check is a system call that costs as much as a whole
    // registry read under a hypervisor.
    static constexpr int outsideChangeDelayMs = 2;
    // Whether outsideChangeDelayMs has passed since `*lastCheckNs` (monotonic clock, 0 = never);
    // when it has, `*lastCheckNs` becomes now.
    static bool outsideCheckDue(qint64 *lastCheckNs);

    // Active root: $FIXWRIGHT_SYSROOT (made absolute), else $XDG_DATA_HOME/fixwright/sysroot
    // (~/.local/share/... when XDG_DATA_HOME is unset or, against the base-directory rules,
    // relative). A vacant root is made a bare machine ("win7x64") on first use; one that another
    // process is making is waited for (two minutes at most); an unfinished one is left as it is.
    static QString path();
    // The root the environment chooses (as path() does), without making or activating it.
    static QString environmentPath();
    // Switches the active root at run time (tests) and drops every cache. The machine is
    // created with the default profile when the folder holds none.
    static void setPath(const QString &root);
    // Forgets the active root: the next call chooses it again from the environment.
    static void reset();

    // A root counts as a machine only once its maker has finished it: the maker writes the
    // marker ".made" last. A root without it is either vacant (missing, or empty but for the lock
    // file), which path() and setPath() make into a bare machine, or unfinished (a maker died, or
    // the root was removed under a running program that then wrote into it again): that one is
    // never filled with defaults; its registry does not open and repairs fail. Only a bare
    // machine whose maker died midway is finished by the next process.
    enum Completion { Finished, Unfinished };

    // Makes (or remakes) a bare machine in `root` from a profile: machine.ini, the folder tree
    // and the system programs the product looks for (netsh.exe). Browsers and the rest of a
    // used PC come from the machine maker (machine/), which asks for Unfinished and calls
    // finish() when it is done; until then this process may use the root, others wait for it.
    // Existing files are kept. A new root is the owner's alone (0700). Returns false for an
    // unknown profile, an unwritable root, or one another process is still making.
    static bool create(const QString &root, const QString &profile = defaultProfile(),
                       Completion completion = Finished);
    // Writes the marker of a root made with Unfinished.
    static bool finish(const QString &root);
    // The marker is there, or the root was made before markers were written and is whole
    // (machine.ini with its profile, registry.db and drive C).
    static bool isMade(const QString &root);
    // Missing, or an empty folder (but for the lock file): no machine was ever begun in it.
    static bool isVacant(const QString &root);
    // The active root is made, or this process is making it.
    static bool machinePresent();
    // `root` is being made by this process (create(..., Unfinished) without finish() yet).
    static bool isBeingMade(const QString &root);
    static QString defaultProfile();               // "win7x64"
    static QStringList profiles();                 // xp32, win7x86, win7x64, win8x64, win2008r2

    // machine.ini of the active root, keys as "Group/Name" ("Windows/Major", "User/Name").
    static QVariant machineValue(const QString &key, const QVariant &def = QVariant());
    static void setMachineValue(const QString &key, const QVariant &value);
    static void removeMachineValue(const QString &key);
    // All keys of one group, e.g. "Environment" (names as stored, case kept).
    static QStringList machineKeys(const QString &group);

    // Failure switches: machine.ini [faults] name=true. Names are free-form; each module
    // documents the ones it reads.
    static bool fault(const QString &name);
    static void setFault(const QString &name, bool on = true);

    // journal.log: one line per action Windows would perform but Linux cannot, as
    // "action<TAB>field<TAB>field...". Tabs and line breaks inside fields become spaces.
    // Appended under flock with O_APPEND, so several threads and processes can write.
    static void journal(const QString &action, const QStringList &fields);
    static QStringList journalLines();
    static QString journalPath();

    // Changes whenever machine.ini's values are read anew (another root, an edit): what was
    // worked out from them before may be kept while it stays the same.
    static quint64 settingsGeneration();
    static QString userName();                     // "User/Name"
    static QString userSid();                      // "User/Sid"; HKCU lives under HKU\<sid>
    static QString computerName();                 // "Computer/Name"
    static bool isWow64Process();                  // 32-bit process on 64-bit Windows
    static bool is64BitWindows();

    // One operation's view of machine.ini: while a Snapshot lives on a thread, machine.ini is
    // checked for changes at most once (at the first read), not at every read. A registry call
    // reads a dozen settings per key; an import of many keys is one operation. Changes made
    // through setMachineValue, setPath or create are seen at once all the same. Nests.
    class Snapshot {
    public:
        Snapshot();
        ~Snapshot();
        Snapshot(const Snapshot &) = delete;
        Snapshot &operator=(const Snapshot &) = delete;
    };

    // "<root>/drive_c" for 'C'; existence is not checked.
    static QString driveFolder(QChar letter);
    // Drive letters of the machine ("Drives/List", e.g. "C,D"), upper case.
    static QList<QChar> drives();
};

} // namespace platform
