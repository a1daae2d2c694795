#pragma once

// Internals shared by the registry modules (registrystore, registrykeys, regapi, registry,
// security, regfile, regsettings, wmi).
// Not for use outside platform/.

#include "platform/registry.h"
#include "platform/systemroot.h"

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QList>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {
namespace regint {

QString fold(const QString &name);

// Called by a .reg import after each chunk it reads (pass 1 checks, pass 2 applies), with the
// bytes read so far in that pass: lets a test change the file at a chosen point.
extern void (*importPassHook)(int pass, qint64 bytesRead);
// The most bytes a .reg import reads (a longer input is refused); a test may lower it.
extern qint64 importByteLimit;
constexpr qint64 kImportByteLimit = 0x7fffffff;
// The most bytes one value holds; a longer one is refused by every write (ERROR_INVALID_PARAMETER)
// and by an import. An export writes a byte as at most 3.2 characters of hex ("xx," with a
// line break every 25 bytes), two bytes each in UTF-16, so the file of any one value the store
// holds stays within what an import reads, and a backup of it can be restored.
constexpr qint64 kMaxValueBytes = qint64(256) << 20;
static_assert(kMaxValueBytes * 64 / 10 + (qint64(1) << 20) < kImportByteLimit,
              "an exported value must fit in what an import reads");
// kMaxValueBytes; a test may lower it.
extern qint64 maxValueBytes;
// Called on the thread of a store's integrity check before it reads: lets a test hold it.
extern void (*storeCheckHook)();
// The host's boot, which volatile keys last for; a test may stand in another one.
extern QString (*bootIdHook)();
QString currentBootId();

// The SQLite store of the active system root. Every use holds storeMutex() (recursive) and
// runs inside a Txn.
QRecursiveMutex &storeMutex();

struct ValueRow {
    QString name;
    DWORD type = REG_NONE;
    QByteArray data;
};

// A subkey as a listing reads it: `folded` is its folded name as the store holds it, whose byte
// order is the listing's order.
struct ChildRow {
    qint64 id = 0;
    QString name;
    QByteArray folded;
};

class Store {
public:
    // The store of SystemRoot::path(), opened (and created with the machine's standard keys)
    // on first use and reopened when the root changes. Call with storeMutex() held.
    static Store *get(LONG *error);
    static void close();

    qint64 hklm() const { return m_hklm; }
    // Changes whenever a store is opened: handles made before answer ERROR_INVALID_HANDLE.
    quint64 generation() const { return m_generation; }
    qint64 hku() const { return m_hku; }
    // The current user's SID as of the last get().
    const QString &userSid() const { return m_sid; }

    // Transactions nest; the outermost decides read or write. Errors inside mark the
    // transaction failed, so its commit gives ERROR_CANTWRITE.
    LONG begin(bool write);
    LONG commit();
    void rollback();
    void fail() { m_failed = true; }
    bool failed() const { return m_failed; }
    // What the database answered when a statement failed in the current transaction:
    // ERROR_REGISTRY_CORRUPT for a damaged file, ERROR_CANTREAD for other failures; 0 when
    // every statement worked. A lookup that failed must not pass for "not found".
    LONG dbError() const { return m_dbError; }
    // A store found damaged takes no more writes while this process has it open: writing into
    // a damaged database can spread the damage, and a caller that misread a value as absent
    // would write defaults over it.
    bool damaged() const { return m_damaged; }

    bool keyExists(qint64 id);
    qint64 child(qint64 parent, const QString &name, QString *storedName = nullptr);
    qint64 createChild(qint64 parent, const QString &name, const QByteArray *dacl);
    // Creates a child with the DACL its parent passes on.
    qint64 createInheriting(qint64 parent, const QString &name);
    // HKU\<sid> with the user's own DACL.
    qint64 ensureUserHive(const QString &sid);
    // Volatile keys (REG_OPTION_VOLATILE) last until the host starts again: each is noted with
    // the boot it was made in, and the first use of the store after a restart removes them.
    bool markVolatile(qint64 id, qint64 parent);
    bool isVolatile(qint64 id);
    void dropVolatileKeysOfEarlierBoots();
    bool keyDacl(qint64 id, QByteArray *acl, bool *isNull);
    bool setKeyDacl(qint64 id, const QByteArray *acl);
    QString keyName(qint64 id);
    qint64 parentOf(qint64 id);
    QList<qint64> childIds(qint64 id);
    int childCount(qint64 id);
    bool childAt(qint64 id, int index, ChildRow *out);
    QList<ChildRow> childRows(qint64 id);
    // The first child whose folded name sorts after `after` (after none: the first child).
    bool childAfter(qint64 id, const QByteArray *after, ChildRow *out);
    QList<qint64> subtree(qint64 id);     // the key first, then everything below
    void deleteKeys(const QList<qint64> &ids);

    bool value(qint64 key, const QString &name, ValueRow *out);
    void setValue(qint64 key, const QString &name, DWORD type, const QByteArray &data);
    bool deleteValue(qint64 key, const QString &name);
    QList<ValueRow> values(qint64 key);
    int valueCount(qint64 key);
    bool valueAt(qint64 key, int index, ValueRow *out, qint64 *id);
    // The first value of `key` created after row `afterId`, leaving out the names `shadow` (a
    // key, or 0) also holds; its row id in *id.
    bool valueAfter(qint64 key, qint64 afterId, qint64 shadow, ValueRow *out, qint64 *id);
    void deleteAllValues(qint64 key);

    // Changes with every change to what a listing of `key` shows (names and order of its
    // subkeys or values; not their data), here or in another process: an enumeration goes on
    // from where it stopped only while it stays the same.
    quint64 listStamp(qint64 key) const { return qMax(m_listEpoch, m_listChanged.value(key)); }

    QString root() const { return m_root; }

private:
    Store() = default;
    ~Store();
    bool open(const QString &root, LONG *error);
    // The integrity check of a file opened before its verdict was known runs on a connection
    // of its own in another thread: answers that find what they look for come meanwhile, and
    // the first that would answer "absent" (no row, the end of a list, a count) or write waits
    // for the verdict. A damaged verdict fails that call and the calls after it.
    struct PendingCheck;
    std::shared_ptr<PendingCheck> m_check;
    bool m_foundDamaged = false;    // by the check: the verdict is kept, not checked again
    bool m_walPending = false;      // switched to WAL once the verdict is sound
    // Waits for a pending check and takes its verdict; false when the store is damaged.
    bool awaitVerdict();
    // Takes the verdict when it is in, without waiting.
    void pollVerdict();
    // Before an answer of "absent": false (and the transaction failed as damaged) when the
    // pending check finds the store damaged.
    bool verdictAllowsAbsence();
    bool connect(const QByteArray &file, bool create);
    bool enableWal(const QByteArray &file);
    void disconnect();
    bool createFile(const QByteArray &file);
    int checkedVersion();
    // `fresh`: the file was just made (version 0 is a new store only then).
    bool createSchema(bool fresh);
    int userVersion();
    bool migrateFromVersion1();
    void createStandardKeys();
    sqlite3_stmt *stmt(const char *sql);
    bool exec(const char *sql);
    int execWaiting(const char *sql);   // retries a busy answer, kBusyTimeoutMs in all
    bool stepDone(sqlite3_stmt *s);
    int step(sqlite3_stmt *s);          // sqlite3_step, noting a failure in dbError()
    void noteFailure(int rc);
    void resetStatements();

    sqlite3 *m_db = nullptr;
    QString m_root;
    QString m_userHive;
    QString m_sid;                      // the user's, as of machine.ini's m_settingsGeneration
    // Statements stepped onto a row since the last reset of them all: the only ones that hold
    // the read snapshot, so the only ones a transaction's end must reset.
    QVarLengthArray<sqlite3_stmt *, 16> m_onRow;
    quint64 m_settingsGeneration = 0;
    qint64 m_hklm = 0;
    qint64 m_hku = 0;
    quint64 m_generation = 0;
    QByteArray m_file;              // registry.db once it is open
    qint64 m_fileCheckedNs = 0;     // last check that registry.db still exists, monotonic
    bool m_wrote = false;           // a write of this process was committed
    int m_depth = 0;
    bool m_write = false;
    bool m_failed = false;
    bool m_damaged = false;
    // Key lookups (child ids and DACLs) remembered while no other connection has changed the
    // database (PRAGMA data_version, read inside each transaction's snapshot): a path walked
    // again costs no query. Our own changes keep them right; deletions and rollbacks empty them.
    struct Dacl {
        bool isNull = true;
        QByteArray bytes;
    };
    QHash<QPair<qint64, QString>, qint64> m_children;
    QHash<qint64, Dacl> m_dacls;
    qint64 m_dataVersion = -1;
    int m_volatileTable = -1;           // volatile_keys exists: 1, 0, -1 not looked at yet
    bool m_volatileChecked = false;     // dropVolatileKeysOfEarlierBoots ran for this open
    bool hasVolatileTable();
    void forgetLookups();
    quint64 m_listCounter = 0;
    quint64 m_listEpoch = 0;                // a change whose keys are not known: every listing
    QHash<qint64, quint64> m_listChanged;   // key -> m_listCounter at its last change
    void listChanged(qint64 key);
    void rememberChild(qint64 parent, const QString &foldedName, qint64 id);
    void rememberDacl(qint64 id, const QByteArray *acl);
    LONG m_dbError = 0;
    QList<QPair<const char *, sqlite3_stmt *>> m_stmts;
};

// Holds the store mutex and one (nested) transaction for its scope. A write transaction left
// without commit() rolls back (and fails the enclosing one); a read transaction just ends.
class Txn {
public:
    explicit Txn(bool write);
    ~Txn();
    Txn(const Txn &) = delete;
    Txn &operator=(const Txn &) = delete;

    LONG error() const { return m_error; }   // ERROR_SUCCESS when the store is usable
    Store *store() const { return m_store; }
    LONG commit();
    // The answer of a call made in this transaction: the store's failure when a statement
    // failed (a damaged database), else `rc`.
    LONG result(LONG rc) const;
    // Runs `body(Txn &)` in a transaction of its own and answers its result through result():
    // the one place where a failed statement becomes the call's answer, so no exit of the body
    // can turn a damaged store into an ordinary answer ("not found").
    template <typename Body>
    static LONG run(bool write, Body body)
    {
        Txn t(write);
        return t.result(body(t));
    }

private:
    SystemRoot::Snapshot m_snapshot;
    QRecursiveMutex &m_mutex;
    Store *m_store = nullptr;
    LONG m_error = ERROR_SUCCESS;
    bool m_open = false;
    bool m_write = false;
};

// A key as the registry calls see it: the predefined root, the path below it as given
// (components), the view flags, and the physical key(s) it reaches. For HKEY_CLASSES_ROOT
// `userId` and `machineId` are the HKCU and HKLM classes keys (0 when missing) and `id` the
// one that carries the key's values (user first).
struct KeyLoc {
    HKEY root = nullptr;
    QStringList logical;
    REGSAM view = 0;
    bool classes = false;
    qint64 id = 0;
    qint64 userId = 0;
    qint64 machineId = 0;
    ACCESS_MASK granted = 0;
};

bool isPredefined(HKEY key);
QStringList splitSubKey(const QString &subKey);     // drops empty components

// Inside a Txn. Finds an existing key and checks `desired` access against its DACL
// (MAXIMUM_ALLOWED: grants what the DACL allows). ERROR_FILE_NOT_FOUND when missing.
LONG locate(Store *s, HKEY root, const QStringList &logical, REGSAM sam, ACCESS_MASK desired,
            KeyLoc *out);
// As locate, creating missing keys (needs KEY_CREATE_SUB_KEY on each existing parent). Keys
// made volatile or not as asked; under a volatile key only volatile ones
// (ERROR_CHILD_MUST_BE_VOLATILE).
LONG locateOrCreate(Store *s, HKEY root, const QStringList &logical, REGSAM sam,
                    ACCESS_MASK desired, KeyLoc *out, DWORD *disposition, bool makeVolatile = false);
// The physical components a logical key reaches: hive (true = HKLM) and path below it.
// For HKCR the user location first, then the machine one.
struct PhysPath {
    bool machine = true;
    QStringList parts;
};
// `sid`: the current user's SID when the caller has it at hand (Store::userSid()); read from the
// machine's settings otherwise.
QList<PhysPath> physicalPaths(HKEY root, const QStringList &logical, REGSAM sam, const QString *sid = nullptr);
qint64 findPhys(Store *s, const PhysPath &p);

// Every right a key can grant.
ACCESS_MASK allKeyRights();
// Checks `desired` against the DACL of key `id` (as locate does); the rights in *granted.
LONG checkKeyAccess(Store *s, qint64 id, ACCESS_MASK desired, ACCESS_MASK *granted);

// Values and subkeys of a located key (HKCR merged: user first). A listing holds what opens in
// the key's view: in the 32-bit view below HKLM\SOFTWARE, the shared keys with the redirected
// ones. Subkeys come in order of their folded names as stored, located (HKCR: both halves).
bool readValue(Store *s, const KeyLoc &k, const QString &name, ValueRow *out);
QList<ValueRow> readValues(Store *s, const KeyLoc &k);
QStringList readSubKeys(Store *s, const KeyLoc &k);
QList<KeyLoc> subKeyLocs(Store *s, const KeyLoc &k);

// Where an enumeration by index stopped, so that the next index costs a lookup or two rather
// than a walk over all entries before it: listing a key of n entries takes n steps, not n^2.
// It holds only while the listing stays as it was (the same keys, Store::listStamp); otherwise
// the index is counted from the start, so each index means what it would in a new listing.
struct EnumCursor {
    static constexpr int kKeys = 4;
    bool valid = false;
    quint64 generation = 0;
    quint64 stamp = 0;
    qint64 keys[kKeys] = {};
    DWORD index = 0;           // of the entry last answered
    QByteArray folded;         // subkeys: that entry's folded name as stored, and its name
    QString name;
    qint64 valueKey = 0;       // values: the key and row of that entry
    qint64 valueId = 0;
};
// ERROR_NO_MORE_ITEMS past the end.
LONG enumSubKey(Store *s, const KeyLoc &k, DWORD index, EnumCursor *c, QString *name);
LONG enumValue(Store *s, const KeyLoc &k, DWORD index, EnumCursor *c, ValueRow *out);
LONG writeValue(Store *s, const KeyLoc &k, const QString &name, DWORD type, const QByteArray &d);
LONG removeValue(Store *s, const KeyLoc &k, const QString &name);
// Deletes the located key with everything below it, key by key: each key whose DACL grants
// DELETE goes once nothing stays below it. ERROR_ACCESS_DENIED when a key refused and stayed
// (with the keys above it): the rest is deleted in the transaction, which the caller commits
// to keep Windows' answer (RegDeleteTree removes what it can) or rolls back to change nothing.
LONG removeTree(Store *s, const KeyLoc &k);
// removeTree, committed as RegDeleteTree on Windows answers: what went stays gone when a key
// refused (the answer is still ERROR_ACCESS_DENIED); any other failure changes nothing.
LONG removeTreeCommitted(Txn &t, const KeyLoc &k);
// Removes everything below the located key and its values.
LONG clearKey(Store *s, const KeyLoc &k);

// Path helpers for the Qt API.
bool parsePath(const QString &path, HKEY *root, QStringList *logical);
REGSAM samForView(int view);

// DACL helpers (security.cpp). A null pointer stands for a null DACL.
ACCESS_MASK effectiveAccess(const QByteArray *acl);
// The DACL a new child of a key with `parentAcl` gets: the inheritable entries, or the
// creator's default DACL when the parent passes nothing on. False (a null DACL) only when
// neither can be built.
bool inheritedAcl(const QByteArray *parentAcl, QByteArray *childAcl);
// ACL bytes of a Dacl text ("allow:Administrators:0xf003f:0x2;..."); empty on a bad text.
QByteArray aclFromText(const QString &text);

// Environment expansion with machine.ini's variables (Windows rules).
QString expandEnvironment(const QString &text);

} // namespace regint
} // namespace platform
