// The registry store's file: opening it, making a new one, checking it, its schema and the
// machine's standard keys (the rows and transactions are in registrystore.cpp).
//
// Schema (user_version 2): keys(id, parent, name, folded, dacl) with a unique (parent, folded)
// index, so a lookup or insert costs the same whatever the size of the hive, and ids that are
// never reused; vals(id, key, name, folded, type, data) with a unique (key, folded) index and a
// (key, id) index for creation order.
// WAL mode, synchronous=NORMAL: a commit survives a killed process; a busy timeout lets several
// processes write.
// A new store is made complete in a file of its own and linked into place, so registry.db exists
// only as a whole store: a missing file is a new machine, an existing file that is empty, holds
// no schema or a schema version this code does not know is damage and is never written. A file
// is opened only after SQLite's integrity check passed on it as it is now (in this process or,
// by the record beside it, in an earlier one): a damaged index would otherwise answer "absent"
// for a key that exists, and a write would add a second one.

#include "platform/registrystore_p.h"

#include "platform/logging.h"
#include "platform/systemroot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QThread>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace regint {

void (*storeCheckHook)() = nullptr;

namespace {

constexpr int kSchemaVersion = 2;

Store *g_store = nullptr;
quint64 g_generation = 0;

// What the integrity check found. A verdict holds only for the file it was given for: the same
// device, inode, size and modification and change times (a file replaced or written by another
// program since, even one that got a freed inode back, is checked again). Damaged verdicts stay
// in this process; sound ones also go into a record beside the store, so that the next process
// (a `fwreg query`) need not read the whole file again. Writes of this program keep the verdict:
// a process that wrote stamps the file anew when it closes the store.
struct FileStamp {
    quint64 dev = 0;
    quint64 ino = 0;
    qint64 size = -1;
    qint64 mtimeNs = -1;
    qint64 ctimeNs = -1;
    bool operator==(const FileStamp &o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs && ctimeNs == o.ctimeNs;
    }
};
struct FileCheck {
    bool sound = false;
    FileStamp stamp;
};
QHash<QPair<quint64, quint64>, FileCheck> g_checked;

constexpr char kCheckRecordTag[] = "fixwright-registry-check 1";

FileStamp stampOf(const struct stat &st)
{
    FileStamp f;
    f.dev = quint64(st.st_dev);
    f.ino = quint64(st.st_ino);
    f.size = st.st_size;
    f.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    f.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return f;
}

bool stampFile(const QByteArray &file, FileStamp *out)
{
    struct stat st;
    if (::lstat(file.constData(), &st) != 0)
        return false;
    *out = stampOf(st);
    return true;
}

QByteArray recordPath(const QByteArray &file)
{
    return file + "-checked";
}

// The stamp of the last sound check another process recorded; false when there is none or it
// is anything but a small regular file of the expected form.
bool recordedSound(const QByteArray &file, FileStamp *out)
{
    const int fd = ::open(recordPath(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    char buf[160];
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < qint64(sizeof buf))
        n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    const QList<QByteArray> f = QByteArray(buf, int(n)).trimmed().split(' ');
    if (f.size() != 7 || f.at(0) + ' ' + f.at(1) != kCheckRecordTag)
        return false;
    bool ok[5];
    out->dev = f.at(2).toULongLong(&ok[0]);
    out->ino = f.at(3).toULongLong(&ok[1]);
    out->size = f.at(4).toLongLong(&ok[2]);
    out->mtimeNs = f.at(5).toLongLong(&ok[3]);
    out->ctimeNs = f.at(6).toLongLong(&ok[4]);
    return ok[0] && ok[1] && ok[2] && ok[3] && ok[4];
}

// Writes the record in a new file and renames it into place: a reader meets the old record or
// the new one, and whatever stood at the name (a link, a FIFO) is replaced, never written
// through. A root this process cannot write keeps no record; the next process checks again.
void recordSound(const QByteArray &file, const FileStamp &stamp)
{
    const QByteArray record = recordPath(file);
    const QByteArray tmp = record + '-' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const QByteArray line = QByteArray(kCheckRecordTag) + ' ' + QByteArray::number(stamp.dev) + ' '
        + QByteArray::number(stamp.ino) + ' ' + QByteArray::number(stamp.size) + ' '
        + QByteArray::number(stamp.mtimeNs) + ' ' + QByteArray::number(stamp.ctimeNs) + '\n';
    const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    ::close(fd);
    if (!written || ::rename(tmp.constData(), record.constData()) != 0)
        ::unlink(tmp.constData());
}

void rememberCheck(const QByteArray &file, const FileStamp &stamp, bool sound)
{
    FileCheck c;
    c.sound = sound;
    c.stamp = stamp;
    g_checked.insert(qMakePair(stamp.dev, stamp.ino), c);
    if (sound)
        recordSound(file, stamp);
}

enum class Verdict { Unknown, Sound, Damaged };

// The verdict given for this very file; Unknown when it has to be checked.
Verdict knownVerdict(const QByteArray &file, const FileStamp &stamp)
{
    const auto it = g_checked.constFind(qMakePair(stamp.dev, stamp.ino));
    if (it != g_checked.constEnd() && it->stamp == stamp)
        return it->sound ? Verdict::Sound : Verdict::Damaged;
    FileStamp recorded;
    return recordedSound(file, &recorded) && recorded == stamp ? Verdict::Sound : Verdict::Unknown;
}

// SQLite's full check: besides the pages themselves, every index entry against its row, so a
// damaged index cannot pass for an absent key.
bool integrityCheck(sqlite3 *db, const QString &root)
{
    QStringList problems;
    sqlite3_stmt *s = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(5)", -1, &s, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
        const QString line = text(s, 0);
        if (line != QLatin1String("ok"))
            problems << line;
        rc = SQLITE_OK;
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE)
        problems << QString::fromUtf8(sqlite3_errmsg(db));
    if (problems.isEmpty())
        return true;
    qCWarning(lcPlatform, "registry: %s/registry.db is damaged: %s", qPrintable(root),
             qPrintable(problems.join(QLatin1String("; "))));
    return false;
}

} // namespace

struct Store::PendingCheck {
    QByteArray file;
    FileStamp before;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable over;
    bool done = false;
    bool sound = false;
    bool unchanged = false;   // the file as it was when the check began: the verdict is kept
    FileStamp after;
};

bool Store::awaitVerdict()
{
    if (m_check) {
        {
            std::unique_lock<std::mutex> lock(m_check->mutex);
            m_check->over.wait(lock, [this] { return m_check->done; });
        }
        pollVerdict();
    }
    return !m_foundDamaged;
}

void Store::pollVerdict()
{
    if (!m_check)
        return;
    {
        std::lock_guard<std::mutex> lock(m_check->mutex);
        if (!m_check->done)
            return;
    }
    if (m_check->thread.joinable())
        m_check->thread.join();
    // A file that changed during the check (another process committed) is not stamped: what
    // the check read may not be what the file now holds.
    if (m_check->unchanged)
        rememberCheck(m_check->file, m_check->after, m_check->sound);
    m_foundDamaged = !m_check->sound;
    m_check.reset();
}

bool Store::verdictAllowsAbsence()
{
    if (!m_check || awaitVerdict())
        return true;
    noteFailure(SQLITE_CORRUPT);
    return false;
}

Store *Store::get(LONG *error)
{
    const QString root = SystemRoot::path();
    if (g_store && g_store->m_root == root && g_store->m_depth == 0
        && SystemRoot::outsideCheckDue(&g_store->m_fileCheckedNs)) {
        // Reopen when the database file was removed under us (a test deleting its root).
        struct stat st;
        if (::lstat(QFile::encodeName(root + QStringLiteral("/registry.db")).constData(), &st) != 0)
            close();
    }
    if (g_store && g_store->m_root != root && g_store->m_depth == 0)
        close();
    if (g_store && g_store->m_depth == 0) {
        g_store->pollVerdict();
        // Opened again, a store found damaged answers at once from the verdict kept.
        if (g_store->m_foundDamaged)
            close();
    }
    if (!g_store) {
        auto *s = new Store;
        if (!s->open(root, error)) {
            delete s;
            return nullptr;
        }
        g_store = s;
    }
    // HKEY_CURRENT_USER of a user whose hive is not there yet (machine.ini changed). Only a
    // missing hive takes a write: a read must not wait for another process's writer.
    const quint64 settings = SystemRoot::settingsGeneration();
    if (settings != g_store->m_settingsGeneration) {
        g_store->m_sid = SystemRoot::userSid();
        g_store->m_settingsGeneration = settings;
    }
    const QString sid = g_store->m_sid;
    if (g_store->m_depth == 0 && !sid.isEmpty() && sid != g_store->m_userHive) {
        bool present = false;
        if (g_store->begin(false) == ERROR_SUCCESS) {
            present = g_store->child(g_store->m_hku, sid) != 0;
            g_store->commit();
        }
        if (!present && g_store->begin(true) == ERROR_SUCCESS) {
            g_store->ensureUserHive(sid);
            present = g_store->commit() == ERROR_SUCCESS;
        }
        if (present)
            g_store->m_userHive = sid;
    }
    // Once the store's check has its verdict: the look must not wait for it.
    if (g_store->m_depth == 0 && !g_store->m_volatileChecked && !g_store->m_check) {
        g_store->m_volatileChecked = true;
        g_store->dropVolatileKeysOfEarlierBoots();
    }
    *error = ERROR_SUCCESS;
    return g_store;
}

void Store::close()
{
    delete g_store;
    g_store = nullptr;
}

Store::~Store()
{
    awaitVerdict();
    disconnect();
    // The last connection folded the log into the file: stamp what this process wrote, unless
    // the file was found damaged meanwhile.
    FileStamp now;
    if (m_file.isEmpty() || !stampFile(m_file, &now))
        return;
    if (m_damaged && !m_foundDamaged) {
        // Damage met after a sound check: the next open checks the whole file again.
        g_checked.remove(qMakePair(now.dev, now.ino));
        ::unlink(recordPath(m_file).constData());
    } else if (m_wrote) {
        rememberCheck(m_file, now, true);
    }
}

bool Store::exec(const char *sql)
{
    char *err = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        qCWarning(lcPlatform, "registry: %s: %s", sql, err ? err : "?");
        sqlite3_free(err);
        return false;
    }
    return true;
}

bool Store::connect(const QByteArray &file, bool create)
{
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(file.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        qCWarning(lcPlatform, "registry: cannot open %s", file.constData());
        return false;
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    return true;
}

// Switching the file to WAL writes its header: only a store whose version and pages were
// found good gets here.
bool Store::enableWal(const QByteArray &file)
{
    // Switching to WAL needs a moment without other writers; retry while another process
    // does the same (kBusyTimeoutMs in all). A file that is no database fails at once: every
    // call would wait again.
    bool wal = false;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        sqlite3_stmt *s = nullptr;
        int rc = sqlite3_prepare_v2(m_db, "PRAGMA journal_mode=WAL", -1, &s, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(s);
        if (rc == SQLITE_ROW)
            wal = text(s, 0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        sqlite3_finalize(s);
        const bool busy = rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_ROW;
        if (wal || !busy || clock.elapsed() >= kBusyTimeoutMs)
            break;
        QThread::msleep(25);
        sqlite3_busy_timeout(m_db, int(qMax<qint64>(1, kBusyTimeoutMs - clock.elapsed())));
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    if (!wal) {
        qCWarning(lcPlatform, "registry: cannot switch %s to WAL", file.constData());
        return false;
    }
    return exec("PRAGMA synchronous=NORMAL") && exec("PRAGMA foreign_keys=OFF");
}

void Store::disconnect()
{
    for (auto &p : m_stmts)
        sqlite3_finalize(p.second);
    m_stmts.clear();
    m_onRow.clear();
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
    forgetLookups();
    m_hklm = m_hku = 0;
}

// Makes a new store with the machine's standard keys beside `file` and links it into place; a
// store another process linked first wins (then this one is dropped).
bool Store::createFile(const QByteArray &file)
{
    QByteArray tmp;
    struct stat st;
    do {
        tmp = file + ".new-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    } while (::lstat(tmp.constData(), &st) == 0);
    bool ok = connect(tmp, true) && enableWal(tmp) && createSchema(true);
    disconnect();   // the last connection folds the log into the file
    // The machine's registry is its owner's alone; the store's log files take the file's mode.
    if (ok)
        ::chmod(tmp.constData(), 0600);
    if (ok && ::link(tmp.constData(), file.constData()) != 0 && errno != EEXIST) {
        qCWarning(lcPlatform, "registry: cannot create %s: %s", file.constData(), std::strerror(errno));
        ok = false;
    }
    struct stat made;
    const bool ours = ok && ::stat(tmp.constData(), &made) == 0;
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        ::unlink((tmp + suffix).constData());
    // Our own, just made: sound (the stamp is taken once the second name is gone).
    if (ours && ::stat(file.constData(), &st) == 0 && st.st_dev == made.st_dev && st.st_ino == made.st_ino)
        rememberCheck(file, stampOf(st), true);
    return ok;
}

bool Store::open(const QString &root, LONG *error)
{
    *error = ERROR_BADDB;
    m_root = root;
    // A root whose maker did not finish, or that was removed under us, has no registry to open:
    // making a new one would answer the defaults for a machine that is not there. Nothing is
    // damaged: the machine is not ready.
    if (!SystemRoot::isMade(root) && !SystemRoot::isBeingMade(root)) {
        qCWarning(lcPlatform, "registry: %s holds no finished machine", qPrintable(root));
        *error = ERROR_NOT_READY;
        return false;
    }
    QDir().mkpath(root);
    const QByteArray file = QFile::encodeName(root + QStringLiteral("/registry.db"));
    // Looked at without following a link: a link or FIFO there is no store (and is never opened).
    struct stat st;
    if (::lstat(file.constData(), &st) != 0) {
        if (errno != ENOENT) {
            qCWarning(lcPlatform, "registry: cannot reach %s: %s", file.constData(), std::strerror(errno));
            return false;
        }
        if (!createFile(file) || ::lstat(file.constData(), &st) != 0)
            return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_size == 0) {
        qCWarning(lcPlatform, "registry: %s is %s, not a registry store", file.constData(),
                 S_ISREG(st.st_mode) ? "empty" : "no file");
        return false;
    }
    const FileStamp before = stampOf(st);
    const Verdict known = knownVerdict(file, before);
    if (known == Verdict::Damaged) {
        *error = ERROR_REGISTRY_CORRUPT;
        return false;
    }
    // Never created here: a file that vanished since is found missing on the next call.
    if (!connect(file, false))
        return false;
    const int version = checkedVersion();
    if (version < 0)
        return false;
    m_file = file;
    if (known == Verdict::Unknown) {
        // A large store takes a while (0.3 s for 30 MB): the first window does not wait for it.
        auto check = std::make_shared<PendingCheck>();
        check->file = file;
        check->before = before;
        const QString where = root;
        void (*hook)() = storeCheckHook;
        auto body = [check, where, hook] {
            if (hook)
                hook();
            sqlite3 *db = nullptr;
            bool sound = false;
            // A connection that cannot be had (no descriptor left) is no verdict to keep.
            const bool opened = sqlite3_open_v2(check->file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                                nullptr) == SQLITE_OK;
            if (opened) {
                sqlite3_busy_timeout(db, kBusyTimeoutMs);
                sound = integrityCheck(db, where);
            }
            sqlite3_close(db);
            FileStamp after;
            const bool unchanged = opened && stampFile(check->file, &after) && after == check->before;
            std::lock_guard<std::mutex> lock(check->mutex);
            check->sound = sound;
            check->unchanged = unchanged;
            check->after = after;
            check->done = true;
            check->over.notify_all();
        };
        try {
            check->thread = std::thread(body);
        } catch (const std::system_error &) {
            body();   // no thread to be had: checked here, as before
        }
        m_check = check;
        // A store of an earlier version is migrated, a write: only once it is found sound.
        if (version != kSchemaVersion && !awaitVerdict()) {
            *error = ERROR_REGISTRY_CORRUPT;
            return false;
        }
    }
    m_walPending = m_check != nullptr;
    if ((!m_walPending && !enableWal(file)) || !createSchema(false)) {
        if (m_foundDamaged || m_damaged)
            *error = ERROR_REGISTRY_CORRUPT;
        return false;
    }
    m_generation = ++g_generation;
    *error = ERROR_SUCCESS;
    return true;
}

// The schema version of an existing store, or -1 when this code cannot use it: a version it
// does not know (newer, or older than the first) is refused rather than migrated, and version 0
// is a file in which no store was ever made.
int Store::checkedVersion()
{
    int version = -1;
    int objects = -1;
    if (exec("BEGIN")) {
        version = userVersion();
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(m_db, "SELECT count(*) FROM sqlite_master", -1, &s, nullptr) == SQLITE_OK
            && sqlite3_step(s) == SQLITE_ROW)
            objects = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
        exec("COMMIT");
    }
    if (objects < 0)
        return -1;
    if (version < 1 || version > kSchemaVersion) {
        qCWarning(lcPlatform, "registry: %s holds schema version %d (%d tables and indexes); this program reads "
                 "versions 1 to %d and leaves it as it is",
                 qPrintable(m_root), version, objects, kSchemaVersion);
        return -1;
    }
    return version;
}

int Store::userVersion()
{
    int version = 0;
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(m_db, "PRAGMA user_version", -1, &s, nullptr);
    if (sqlite3_step(s) == SQLITE_ROW)
        version = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    return version;
}

bool Store::createSchema(bool fresh)
{
    // A store that is up to date is only read, so a process can open it while another one
    // holds the write lock.
    if (!fresh && exec("BEGIN")) {
        const bool current = userVersion() == kSchemaVersion;
        if (current) {
            m_hklm = child(0, QStringLiteral("HKEY_LOCAL_MACHINE"));
            m_hku = child(0, QStringLiteral("HKEY_USERS"));
        }
        resetStatements();
        exec("COMMIT");
        if (m_hklm && m_hku)
            return true;
        m_hklm = m_hku = 0;
        // The version and the hive roots are written in one transaction: a current store
        // without them is damaged, and must not get new, empty roots.
        if (current) {
            qCWarning(lcPlatform, "registry: the hive roots of %s cannot be read", qPrintable(m_root));
            return false;
        }
    }
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    const int version = userVersion();
    // Only a file just made starts from nothing; another process may have migrated the store
    // since it was looked at.
    if ((version == 0) != fresh || version > kSchemaVersion) {
        exec("ROLLBACK");
        return false;
    }
    // Key ids are never reused (AUTOINCREMENT): a handle to a deleted key must not come to
    // stand for a key created later.
    bool ok = true;
    if (version == 0) {
        ok = exec("CREATE TABLE keys("
                  " id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name TEXT NOT NULL,"
                  " folded TEXT NOT NULL, dacl BLOB)")
            && exec("CREATE UNIQUE INDEX keys_child ON keys(parent, folded)")
            && exec("CREATE TABLE vals("
                    " id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
                    " name TEXT NOT NULL, folded TEXT NOT NULL, type INTEGER NOT NULL,"
                    " data BLOB NOT NULL)")
            && exec("CREATE UNIQUE INDEX vals_name ON vals(key, folded)")
            && exec("CREATE INDEX vals_order ON vals(key, id)");
    } else if (version == 1) {
        ok = migrateFromVersion1();
    }
    if (!ok) {
        exec("ROLLBACK");
        return false;
    }
    m_depth = 1;
    m_write = true;
    m_failed = false;
    const QByteArray hiveAcl = aclFromText(QLatin1String(kHiveAcl));
    m_hklm = child(0, QStringLiteral("HKEY_LOCAL_MACHINE"));
    if (!m_hklm)
        m_hklm = createChild(0, QStringLiteral("HKEY_LOCAL_MACHINE"), &hiveAcl);
    m_hku = child(0, QStringLiteral("HKEY_USERS"));
    if (!m_hku)
        m_hku = createChild(0, QStringLiteral("HKEY_USERS"), &hiveAcl);
    if (version == 0)
        createStandardKeys();
    static_assert(kSchemaVersion == 2, "add the migration");
    if (version < kSchemaVersion)
        exec("PRAGMA user_version=2");
    m_depth = 0;
    if (m_failed || !m_hklm || !m_hku) {
        exec("ROLLBACK");
        return false;
    }
    m_wrote = exec("COMMIT");
    return m_wrote;
}

// Version 1 reused the ids of deleted keys and folded names with QString::toUpper.
bool Store::migrateFromVersion1()
{
    if (!(exec("CREATE TABLE keys_v2("
               " id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name TEXT NOT NULL,"
               " folded TEXT NOT NULL, dacl BLOB)")
          && exec("INSERT INTO keys_v2(id, parent, name, folded, dacl)"
                  " SELECT id, parent, name, folded, dacl FROM keys")
          && exec("DROP TABLE keys") && exec("ALTER TABLE keys_v2 RENAME TO keys")
          && exec("CREATE UNIQUE INDEX keys_child ON keys(parent, folded)")))
        return false;
    static const struct { const char *select; const char *update; } tables[] = {
        {"SELECT id, name FROM keys", "UPDATE keys SET folded=?1 WHERE id=?2"},
        {"SELECT id, name FROM vals", "UPDATE vals SET folded=?1 WHERE id=?2"},
    };
    for (const auto &t : tables) {
        QList<QPair<qint64, QString>> rows;
        sqlite3_stmt *q = nullptr;
        sqlite3_prepare_v2(m_db, t.select, -1, &q, nullptr);
        while (q && sqlite3_step(q) == SQLITE_ROW)
            rows.append({sqlite3_column_int64(q, 0), text(q, 1)});
        sqlite3_finalize(q);
        sqlite3_stmt *u = nullptr;
        sqlite3_prepare_v2(m_db, t.update, -1, &u, nullptr);
        bool ok = q && u;
        for (int i = 0; ok && i < rows.size(); ++i) {
            sqlite3_reset(u);
            bindText(u, 1, fold(rows[i].second));
            sqlite3_bind_int64(u, 2, rows[i].first);
            ok = sqlite3_step(u) == SQLITE_DONE;
        }
        sqlite3_finalize(u);
        if (!ok)
            return false;
    }
    return true;
}

void Store::createStandardKeys()
{
    auto path = [this](qint64 from, const QString &p) {
        qint64 id = from;
        for (const QString &c : p.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
            const qint64 next = child(id, c);
            id = next ? next : createInheriting(id, c);
        }
        return id;
    };
    const bool is64 = SystemRoot::is64BitWindows();
    path(m_hklm, QStringLiteral("HARDWARE\\DESCRIPTION\\System"));
    path(m_hklm, QStringLiteral("SAM"));
    path(m_hklm, QStringLiteral("SECURITY"));
    path(m_hklm, QStringLiteral("SOFTWARE\\Classes"));
    path(m_hklm, QStringLiteral("SOFTWARE\\Clients\\StartMenuInternet"));
    path(m_hklm, QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"));
    path(m_hklm, QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"));
    path(m_hklm, QStringLiteral("SOFTWARE\\Policies"));
    path(m_hklm, QStringLiteral("SOFTWARE\\RegisteredApplications"));
    if (is64) {
        path(m_hklm, QStringLiteral("SOFTWARE\\Wow6432Node\\Clients\\StartMenuInternet"));
        path(m_hklm, QStringLiteral("SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion"));
    }
    path(m_hklm, QStringLiteral("SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current"));

    // One network adapter on DHCP (documentation address range: nothing real is reached).
    const QString guid = QStringLiteral("{5A1E9B4C-3F2D-4E8A-9C71-0B6D2F4A8E13}");
    const qint64 cls = path(m_hklm, QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Class\\"
                                                   "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000"));
    setValue(cls, QStringLiteral("NetCfgInstanceId"), REG_SZ, Registry::encodeString(guid));
    setValue(cls, QStringLiteral("DriverDesc"), REG_SZ,
             Registry::encodeString(QStringLiteral("Emulated Ethernet Adapter")));
    setValue(cls, QStringLiteral("IPEnabled"), REG_DWORD, Registry::encodeDword(1));
    const qint64 params = path(m_hklm, QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters"));
    setValue(params, QStringLiteral("Hostname"), REG_SZ,
             Registry::encodeString(SystemRoot::computerName()));
    const qint64 itf = path(params, QStringLiteral("Interfaces\\") + guid);
    setValue(itf, QStringLiteral("EnableDHCP"), REG_DWORD, Registry::encodeDword(1));
    setValue(itf, QStringLiteral("DhcpIPAddress"), REG_SZ,
             Registry::encodeString(QStringLiteral("192.0.2.10")));
    setValue(itf, QStringLiteral("DhcpSubnetMask"), REG_SZ,
             Registry::encodeString(QStringLiteral("255.255.255.0")));
    setValue(itf, QStringLiteral("NameServer"), REG_SZ, Registry::encodeString(QString()));

    path(m_hku, QStringLiteral(".DEFAULT\\Software"));
    const QString sid = SystemRoot::userSid();
    if (!sid.isEmpty()) {
        ensureUserHive(sid);
        path(m_hku, sid + QStringLiteral("\\Software\\Classes"));
        path(m_hku, sid + QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion"));
        path(m_hku, sid + QStringLiteral("\\Environment"));
    }
}

} // namespace regint
} // namespace platform
