// The rows of the registry store: keys and values, the statements that read and write them, and
// the transactions around every call. Opening and checking the file: registrystorefile.cpp.

#include "platform/registrystore_p.h"

#include "platform/logging.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace platform {
namespace regint {

QString fold(const QString &name)
{
    // One UTF-16 unit at a time with the simple mapping, as the registry's upcase table works:
    // "\u00DF" stays itself rather than growing into "SS" (which would merge it with "ss").
    // Names are mostly ASCII: those units need no table, and a name without a lower-case
    // letter is shared, not copied.
    const QChar *in = name.constData();
    int i = 0;
    while (i < name.size() && in[i].unicode() < 0x80 && !(in[i].unicode() >= 'a' && in[i].unicode() <= 'z'))
        ++i;
    if (i == name.size())
        return name;
    QString out = name;
    QChar *d = out.data();
    for (; i < out.size(); ++i) {
        const ushort c = d[i].unicode();
        if (c < 0x80) {
            if (c >= 'a' && c <= 'z')
                d[i] = QChar(ushort(c - ('a' - 'A')));
            continue;
        }
        const uint u = QChar::toUpper(uint(c));
        if (u <= 0xFFFF)
            d[i] = QChar(ushort(u));
    }
    return out;
}

QByteArray utf8(const QString &s)
{
    if (s.isValidUtf16())
        return s.toUtf8();
    QByteArray out;
    out.reserve(s.size() * 3);
    const ushort *u = s.utf16();
    const int n = s.size();
    for (int i = 0; i < n; ++i) {
        uint c = u[i];
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1]))
            c = QChar::surrogateToUcs4(ushort(c), u[++i]);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {   // a lone surrogate too
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

// QString::fromUtf8 drops a byte order mark at the start of its input; in a name it is a
// character like any other.
QString utf8KeepingMarks(const char *p, int n)
{
    QString marks;
    while (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
        marks += QChar(0xFEFF);
        p += 3;
        n -= 3;
    }
    return marks.isEmpty() ? QString::fromUtf8(p, n) : marks + QString::fromUtf8(p, n);
}

} // namespace

QString fromStored(const char *p, int n)
{
    const auto *b = reinterpret_cast<const uchar *>(p);
    auto unitAt = [&](int i) {
        return b[i] == 0xED && i + 2 < n && b[i + 1] >= 0xA0 && b[i + 1] <= 0xBF && (b[i + 2] & 0xC0) == 0x80;
    };
    int i = 0;
    for (; i < n; ++i) {
        if (unitAt(i))
            break;
    }
    if (i == n)
        return utf8KeepingMarks(p, n);
    // The rest of the text is UTF-8: what lies between two such units is decoded as it is.
    QString out;
    int from = 0;
    for (; i < n; ++i) {
        if (!unitAt(i))
            continue;
        out += utf8KeepingMarks(p + from, i - from);
        out += QChar(ushort(0xD000 | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F)));
        i += 2;
        from = i + 1;
    }
    out += utf8KeepingMarks(p + from, n - from);
    return out;
}

QRecursiveMutex &storeMutex()
{
    static QRecursiveMutex m;
    return m;
}

sqlite3_stmt *Store::stmt(const char *sql)
{
    for (auto &p : m_stmts) {
        if (p.first == sql) {
            sqlite3_reset(p.second);
            sqlite3_clear_bindings(p.second);
            return p.second;
        }
    }
    sqlite3_stmt *s = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    if (rc != SQLITE_OK) {
        qCWarning(lcPlatform, "registry: prepare failed: %s", sqlite3_errmsg(m_db));
        noteFailure(rc);
        return nullptr;
    }
    m_stmts.append({sql, s});
    return s;
}

void Store::resetStatements()
{
    // Only a statement left on a row holds anything: the others need no reset. Every statement
    // of the store steps through step(), which notes those; walking all of the connection's
    // statements instead cost as much as a point read's own query.
    for (sqlite3_stmt *s : qAsConst(m_onRow)) {
        if (sqlite3_stmt_busy(s))
            sqlite3_reset(s);
    }
    m_onRow.clear();
}

bool Store::stepDone(sqlite3_stmt *s)
{
    const int rc = step(s);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        m_failed = true;
        return false;
    }
    return true;
}

int Store::step(sqlite3_stmt *s)
{
    const bool fresh = !sqlite3_stmt_busy(s);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW && fresh && !std::count(m_onRow.cbegin(), m_onRow.cend(), s))
        m_onRow.append(s);
    // No row (absent, or the end of a list) counts only once the store is known sound.
    if (rc == SQLITE_DONE && m_check) {
        verdictAllowsAbsence();
        return rc;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        qCWarning(lcPlatform, "registry: %s", sqlite3_errmsg(m_db));
        noteFailure(rc);
    }
    return rc;
}

void Store::noteFailure(int rc)
{
    const int primary = rc & 0xff;
    const bool corrupt = primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
    if (corrupt)
        m_damaged = true;
    if (!m_dbError || corrupt)
        m_dbError = corrupt ? LONG(ERROR_REGISTRY_CORRUPT) : LONG(ERROR_CANTREAD);
    // Nothing of a transaction that met a failure is kept.
    m_failed = true;
}

int Store::execWaiting(const char *sql)
{
    // SQLite's busy handler waits inside each attempt; the retries catch the busy answers that
    // come without waiting. Together they wait kBusyTimeoutMs at most, then the call fails.
    // BEGIN and COMMIT run for every call: prepared once, not parsed each time.
    sqlite3_stmt *prepared = stmt(sql);
    auto run = [&] {
        if (!prepared)
            return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
        const int stepped = sqlite3_step(prepared);
        sqlite3_reset(prepared);
        return stepped == SQLITE_DONE ? SQLITE_OK : stepped;
    };
    QElapsedTimer clock;
    clock.start();
    int rc = run();
    while (rc == SQLITE_BUSY && clock.elapsed() < kBusyTimeoutMs) {
        QThread::msleep(50);
        sqlite3_busy_timeout(m_db, int(qMax<qint64>(1, kBusyTimeoutMs - clock.elapsed())));
        rc = run();
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    return rc;
}

LONG Store::begin(bool write)
{
    if (m_depth > 0) {
        if (write && !m_write)
            m_failed = true;   // cannot upgrade a read transaction
        // A refused level is never ended by its Txn, so it must not count: the outermost end
        // has to reach depth 0 and roll back.
        if (m_failed)
            return m_dbError ? m_dbError : LONG(ERROR_CANTWRITE);
        ++m_depth;
        return ERROR_SUCCESS;
    }
    if (write)
        awaitVerdict();
    if (m_foundDamaged || (write && m_damaged))
        return ERROR_REGISTRY_CORRUPT;
    if (m_walPending && !m_check) {
        if (!enableWal(m_file))
            return write ? ERROR_CANTWRITE : ERROR_CANTREAD;
        m_walPending = false;
    }
    resetStatements();
    m_dbError = 0;
    const int rc = execWaiting(write ? "BEGIN IMMEDIATE" : "BEGIN");
    if (rc != SQLITE_OK) {
        qCWarning(lcPlatform, "registry: cannot begin a transaction: %s", sqlite3_errmsg(m_db));
        return write ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
    m_depth = 1;
    m_write = write;
    m_failed = false;
    // The version is read inside the transaction's snapshot: what is remembered from before
    // stays only when no other connection has committed since.
    qint64 version = -2;
    if (sqlite3_stmt *v = stmt("PRAGMA data_version")) {
        if (step(v) == SQLITE_ROW)
            version = sqlite3_column_int64(v, 0);
        sqlite3_reset(v);
    }
    if (version != m_dataVersion || version < 0)
        forgetLookups();
    m_dataVersion = version;
    return ERROR_SUCCESS;
}

LONG Store::commit()
{
    if (m_depth <= 0)
        return ERROR_INVALID_PARAMETER;
    if (--m_depth > 0)
        return m_failed ? ERROR_CANTWRITE : ERROR_SUCCESS;
    // A statement left on a row would keep the read snapshot (and its lock) past the end.
    resetStatements();
    if (m_failed) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        forgetLookups();
        return m_dbError ? m_dbError : LONG(ERROR_CANTWRITE);
    }
    const int rc = execWaiting("COMMIT");
    if (rc != SQLITE_OK) {
        qCWarning(lcPlatform, "registry: commit failed: %s", sqlite3_errmsg(m_db));
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        forgetLookups();
        return ERROR_CANTWRITE;
    }
    m_wrote = m_wrote || m_write;
    return ERROR_SUCCESS;
}

void Store::rollback()
{
    if (m_depth <= 0)
        return;
    m_failed = true;
    if (--m_depth == 0) {
        resetStatements();
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        forgetLookups();
    }
}

bool Store::keyExists(qint64 id)
{
    if (id <= 0)
        return false;
    if (m_dacls.contains(id))   // read or made while no key was deleted
        return true;
    sqlite3_stmt *s = stmt("SELECT 1 FROM keys WHERE id=?1");
    if (!s)
        return false;
    sqlite3_bind_int64(s, 1, id);
    return step(s) == SQLITE_ROW;
}

void Store::forgetLookups()
{
    m_children.clear();
    m_dacls.clear();
    m_volatileTable = -1;
    m_dataVersion = -1;
    m_listEpoch = ++m_listCounter;
    m_listChanged.clear();
}

void Store::listChanged(qint64 key)
{
    if (m_listChanged.size() >= 4096) {
        m_listChanged.clear();
        m_listEpoch = m_listCounter;
    }
    m_listChanged.insert(key, ++m_listCounter);
}

void Store::rememberChild(qint64 parent, const QString &foldedName, qint64 id)
{
    if (m_children.size() >= 4096)
        m_children.clear();
    m_children.insert(qMakePair(parent, foldedName), id);
}

void Store::rememberDacl(qint64 id, const QByteArray *acl)
{
    if (m_dacls.size() >= 4096)
        m_dacls.clear();
    Dacl &d = m_dacls[id];
    d.isNull = !acl;
    d.bytes = acl ? *acl : QByteArray();
}

qint64 Store::child(qint64 parent, const QString &name, QString *storedName)
{
    const QString folded = fold(name);
    if (!storedName) {
        const auto it = m_children.constFind(qMakePair(parent, folded));
        if (it != m_children.constEnd())
            return it.value();
    }
    sqlite3_stmt *s = stmt("SELECT id, name FROM keys WHERE parent=?1 AND folded=?2");
    if (!s)
        return 0;
    sqlite3_bind_int64(s, 1, parent);
    bindText(s, 2, folded);
    if (step(s) != SQLITE_ROW)
        return 0;
    if (storedName)
        *storedName = text(s, 1);
    const qint64 id = sqlite3_column_int64(s, 0);
    rememberChild(parent, folded, id);
    return id;
}

qint64 Store::createChild(qint64 parent, const QString &name, const QByteArray *dacl)
{
    sqlite3_stmt *s = stmt("INSERT INTO keys(parent, name, folded, dacl) VALUES(?1, ?2, ?3, ?4)");
    if (!s) {
        m_failed = true;
        return 0;
    }
    sqlite3_bind_int64(s, 1, parent);
    bindText(s, 2, name);
    bindText(s, 3, fold(name));
    if (dacl)
        bindBlob(s, 4, *dacl);
    else
        sqlite3_bind_null(s, 4);
    if (!stepDone(s))
        return 0;
    const qint64 id = sqlite3_last_insert_rowid(m_db);
    listChanged(parent);
    rememberChild(parent, fold(name), id);
    rememberDacl(id, dacl);
    return id;
}

qint64 Store::createInheriting(qint64 parent, const QString &name)
{
    QByteArray parentAcl;
    bool parentNull = true;
    if (!keyDacl(parent, &parentAcl, &parentNull))
        return 0;
    QByteArray acl;
    const bool has = inheritedAcl(parentNull ? nullptr : &parentAcl, &acl);
    return createChild(parent, name, has ? &acl : nullptr);
}

qint64 Store::ensureUserHive(const QString &sid)
{
    const qint64 id = child(m_hku, sid);
    if (id)
        return id;
    const QByteArray acl = aclFromText(QString::fromLatin1(kUserHiveAcl).arg(sid));
    return createChild(m_hku, sid, &acl);
}

bool Store::keyDacl(qint64 id, QByteArray *acl, bool *isNull)
{
    const auto it = m_dacls.constFind(id);
    if (it != m_dacls.constEnd()) {
        *isNull = it->isNull;
        *acl = it->bytes;
        return true;
    }
    sqlite3_stmt *s = stmt("SELECT dacl FROM keys WHERE id=?1");
    if (!s)
        return false;
    sqlite3_bind_int64(s, 1, id);
    if (step(s) != SQLITE_ROW)
        return false;
    *isNull = sqlite3_column_type(s, 0) == SQLITE_NULL;
    *acl = *isNull ? QByteArray() : blob(s, 0);
    rememberDacl(id, *isNull ? nullptr : acl);
    return true;
}

bool Store::setKeyDacl(qint64 id, const QByteArray *acl)
{
    m_dacls.remove(id);
    sqlite3_stmt *s = stmt("UPDATE keys SET dacl=?1 WHERE id=?2");
    if (!s) {
        m_failed = true;
        return false;
    }
    if (acl)
        bindBlob(s, 1, *acl);
    else
        sqlite3_bind_null(s, 1);
    sqlite3_bind_int64(s, 2, id);
    return stepDone(s) && sqlite3_changes(m_db) == 1;
}

QString Store::keyName(qint64 id)
{
    sqlite3_stmt *s = stmt("SELECT name FROM keys WHERE id=?1");
    if (!s)
        return QString();
    sqlite3_bind_int64(s, 1, id);
    return step(s) == SQLITE_ROW ? text(s, 0) : QString();
}

qint64 Store::parentOf(qint64 id)
{
    sqlite3_stmt *s = stmt("SELECT parent FROM keys WHERE id=?1");
    if (!s)
        return 0;
    sqlite3_bind_int64(s, 1, id);
    return step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
}

QList<qint64> Store::childIds(qint64 id)
{
    QList<qint64> out;
    sqlite3_stmt *s = stmt("SELECT id FROM keys WHERE parent=?1 ORDER BY folded");
    if (!s)
        return out;
    sqlite3_bind_int64(s, 1, id);
    while (step(s) == SQLITE_ROW)
        out << sqlite3_column_int64(s, 0);
    return out;
}

int Store::childCount(qint64 id)
{
    if (!verdictAllowsAbsence())   // a count short of a damaged index
        return 0;
    sqlite3_stmt *s = stmt("SELECT count(*) FROM keys WHERE parent=?1");
    if (!s)
        return 0;
    sqlite3_bind_int64(s, 1, id);
    return step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : 0;
}

QList<ChildRow> Store::childRows(qint64 id)
{
    QList<ChildRow> out;
    sqlite3_stmt *s = stmt("SELECT id, name, folded FROM keys WHERE parent=?1 ORDER BY folded");
    if (!s)
        return out;
    sqlite3_bind_int64(s, 1, id);
    while (step(s) == SQLITE_ROW)
        out.append({sqlite3_column_int64(s, 0), text(s, 1), blob(s, 2)});
    return out;
}

bool Store::childAfter(qint64 id, const QByteArray *after, ChildRow *out)
{
    sqlite3_stmt *s = after ? stmt("SELECT id, name, folded FROM keys WHERE parent=?1 AND folded>?2"
                                   " ORDER BY folded LIMIT 1")
                            : stmt("SELECT id, name, folded FROM keys WHERE parent=?1 ORDER BY folded LIMIT 1");
    if (!s)
        return false;
    sqlite3_bind_int64(s, 1, id);
    // Compared as the text it is stored as: byte by byte, as the index orders it.
    if (after)
        sqlite3_bind_text(s, 2, after->constData(), after->size(), SQLITE_TRANSIENT);
    if (step(s) != SQLITE_ROW)
        return false;
    *out = {sqlite3_column_int64(s, 0), text(s, 1), blob(s, 2)};
    return true;
}

bool Store::childAt(qint64 id, int index, ChildRow *out)
{
    sqlite3_stmt *s = stmt("SELECT id, name, folded FROM keys WHERE parent=?1 ORDER BY folded LIMIT 1 OFFSET ?2");
    if (!s)
        return false;
    sqlite3_bind_int64(s, 1, id);
    sqlite3_bind_int(s, 2, index);
    if (step(s) != SQLITE_ROW)
        return false;
    *out = {sqlite3_column_int64(s, 0), text(s, 1), blob(s, 2)};
    return true;
}

QList<qint64> Store::subtree(qint64 id)
{
    QList<qint64> out;
    sqlite3_stmt *s = stmt("WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL"
                           " SELECT k.id FROM keys k JOIN t ON k.parent = t.id)"
                           " SELECT id FROM t");
    if (!s)
        return out;
    sqlite3_bind_int64(s, 1, id);
    while (step(s) == SQLITE_ROW)
        out << sqlite3_column_int64(s, 0);
    return out;
}

void Store::deleteKeys(const QList<qint64> &ids)
{
    forgetLookups();
    sqlite3_stmt *k = stmt("DELETE FROM keys WHERE id=?1");
    if (!k) {
        m_failed = true;
        return;
    }
    for (qint64 id : ids) {
        deleteAllValues(id);
        k = stmt("DELETE FROM keys WHERE id=?1");
        sqlite3_bind_int64(k, 1, id);
        if (!stepDone(k))
            return;
    }
}

bool Store::value(qint64 key, const QString &name, ValueRow *out)
{
    sqlite3_stmt *s = stmt("SELECT name, type, data FROM vals WHERE key=?1 AND folded=?2");
    if (!s)
        return false;
    sqlite3_bind_int64(s, 1, key);
    bindText(s, 2, fold(name));
    if (step(s) != SQLITE_ROW)
        return false;
    if (out) {
        out->name = text(s, 0);
        out->type = DWORD(sqlite3_column_int64(s, 1));
        out->data = blob(s, 2);
    }
    return true;
}

void Store::setValue(qint64 key, const QString &name, DWORD type, const QByteArray &data)
{
    // An overwrite keeps the value's name and position, as Windows does.
    sqlite3_stmt *s = stmt("INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                           " ON CONFLICT(key, folded) DO UPDATE SET type=excluded.type, data=excluded.data");
    if (!s) {
        m_failed = true;
        return;
    }
    sqlite3_bind_int64(s, 1, key);
    bindText(s, 2, name);
    bindText(s, 3, fold(name));
    sqlite3_bind_int64(s, 4, type);
    bindBlob(s, 5, data);
    // A new row sets the last inserted id, an overwrite leaves it: only a new name changes the
    // key's listing.
    sqlite3_set_last_insert_rowid(m_db, 0);
    if (stepDone(s) && sqlite3_last_insert_rowid(m_db) != 0)
        listChanged(key);
}

bool Store::deleteValue(qint64 key, const QString &name)
{
    sqlite3_stmt *s = stmt("DELETE FROM vals WHERE key=?1 AND folded=?2");
    if (!s) {
        m_failed = true;
        return false;
    }
    sqlite3_bind_int64(s, 1, key);
    bindText(s, 2, fold(name));
    if (!stepDone(s) || sqlite3_changes(m_db) == 0)
        return false;
    listChanged(key);
    return true;
}

QList<ValueRow> Store::values(qint64 key)
{
    QList<ValueRow> out;
    sqlite3_stmt *s = stmt("SELECT name, type, data FROM vals WHERE key=?1 ORDER BY id");
    if (!s)
        return out;
    sqlite3_bind_int64(s, 1, key);
    while (step(s) == SQLITE_ROW)
        out.append({text(s, 0), DWORD(sqlite3_column_int64(s, 1)), blob(s, 2)});
    return out;
}

int Store::valueCount(qint64 key)
{
    if (!verdictAllowsAbsence())   // a count short of a damaged index
        return 0;
    sqlite3_stmt *s = stmt("SELECT count(*) FROM vals WHERE key=?1");
    if (!s)
        return 0;
    sqlite3_bind_int64(s, 1, key);
    return step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : 0;
}

namespace {

// The row a "SELECT name, type, data, id FROM vals ..." stands on.
void readValueRow(sqlite3_stmt *s, ValueRow *out, qint64 *id)
{
    out->name = text(s, 0);
    out->type = DWORD(sqlite3_column_int64(s, 1));
    out->data = blob(s, 2);
    *id = sqlite3_column_int64(s, 3);
}

} // namespace

bool Store::valueAt(qint64 key, int index, ValueRow *out, qint64 *id)
{
    sqlite3_stmt *s = stmt("SELECT name, type, data, id FROM vals WHERE key=?1 ORDER BY id LIMIT 1 OFFSET ?2");
    if (!s)
        return false;
    sqlite3_bind_int64(s, 1, key);
    sqlite3_bind_int(s, 2, index);
    if (step(s) != SQLITE_ROW)
        return false;
    readValueRow(s, out, id);
    return true;
}

bool Store::valueAfter(qint64 key, qint64 afterId, qint64 shadow, ValueRow *out, qint64 *id)
{
    sqlite3_stmt *s = shadow
        ? stmt("SELECT name, type, data, id FROM vals m WHERE key=?1 AND id>?2 AND NOT EXISTS"
               " (SELECT 1 FROM vals u WHERE u.key=?3 AND u.folded=m.folded) ORDER BY id LIMIT 1")
        : stmt("SELECT name, type, data, id FROM vals WHERE key=?1 AND id>?2 ORDER BY id LIMIT 1");
    if (!s)
        return false;
    sqlite3_bind_int64(s, 1, key);
    sqlite3_bind_int64(s, 2, afterId);
    if (shadow)
        sqlite3_bind_int64(s, 3, shadow);
    if (step(s) != SQLITE_ROW)
        return false;
    readValueRow(s, out, id);
    return true;
}

void Store::deleteAllValues(qint64 key)
{
    sqlite3_stmt *s = stmt("DELETE FROM vals WHERE key=?1");
    if (!s) {
        m_failed = true;
        return;
    }
    sqlite3_bind_int64(s, 1, key);
    if (stepDone(s) && sqlite3_changes(m_db) > 0)
        listChanged(key);
}

// ---------------------------------------------------------------------------------------------

Txn::Txn(bool write)
    : m_mutex(storeMutex())
    , m_write(write)
{
    m_mutex.lock();
    m_store = Store::get(&m_error);
    if (m_store) {
        m_error = m_store->begin(write);
        m_open = m_error == ERROR_SUCCESS;
        if (!m_open)
            m_store = nullptr;
    }
}

Txn::~Txn()
{
    if (m_open && m_store) {
        if (m_write)
            m_store->rollback();
        else
            m_store->commit();
    }
    m_mutex.unlock();
}

LONG Txn::result(LONG rc) const
{
    if (m_store && m_store->dbError())
        return m_store->dbError();
    return rc;
}

LONG Txn::commit()
{
    if (!m_open || !m_store)
        return m_error != ERROR_SUCCESS ? m_error : ERROR_CANTWRITE;
    m_open = false;
    return m_store->commit();
}

QString (*bootIdHook)() = nullptr;

QString currentBootId()
{
    if (bootIdHook)
        return bootIdHook();
    // Without a boot id (no /proc) volatile keys are kept: losing keys is worse than keeping them.
    static const QString id = [] {
        QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.read(64).trimmed()) : QString();
    }();
    return id;
}

// The table of volatile keys is made with the first one, so stores without any stay as they are.
bool Store::hasVolatileTable()
{
    if (m_volatileTable < 0) {
        sqlite3_stmt *s = stmt("SELECT 1 FROM sqlite_master WHERE type='table' AND name='volatile_keys'");
        if (!s)
            return false;
        m_volatileTable = step(s) == SQLITE_ROW ? 1 : 0;
    }
    return m_volatileTable == 1;
}

// Each volatile key is noted with its parent too: a row whose key id has come to stand for
// another key (a store rebuilt) is never taken for it.
bool Store::markVolatile(qint64 id, qint64 parent)
{
    if (!exec("CREATE TABLE IF NOT EXISTS volatile_keys("
              " id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, boot TEXT NOT NULL)")) {
        m_failed = true;
        return false;
    }
    m_volatileTable = 1;
    sqlite3_stmt *s = stmt("INSERT OR REPLACE INTO volatile_keys(id, parent, boot) VALUES(?1, ?2, ?3)");
    if (!s) {
        m_failed = true;
        return false;
    }
    sqlite3_bind_int64(s, 1, id);
    sqlite3_bind_int64(s, 2, parent);
    bindText(s, 3, currentBootId());
    return stepDone(s);
}

bool Store::isVolatile(qint64 id)
{
    if (!hasVolatileTable())
        return false;
    sqlite3_stmt *s = stmt("SELECT 1 FROM volatile_keys v JOIN keys k ON k.id = v.id AND k.parent = v.parent"
                           " WHERE v.id=?1");
    if (!s)
        return false;
    sqlite3_bind_int64(s, 1, id);
    return step(s) == SQLITE_ROW;
}

void Store::dropVolatileKeysOfEarlierBoots()
{
    const QString boot = currentBootId();
    bool stale = false;
    if (begin(false) == ERROR_SUCCESS) {
        if (hasVolatileTable()) {
            sqlite3_stmt *s = stmt("SELECT 1 FROM volatile_keys WHERE boot<>?1 LIMIT 1");
            if (s) {
                bindText(s, 1, boot);
                stale = step(s) == SQLITE_ROW;
            }
        }
        commit();
    }
    if (!stale || begin(true) != ERROR_SUCCESS)
        return;
    QList<qint64> ids;
    sqlite3_stmt *s = stmt("SELECT v.id FROM volatile_keys v JOIN keys k ON k.id = v.id AND k.parent = v.parent"
                           " WHERE v.boot<>?1");
    if (s) {
        bindText(s, 1, boot);
        while (step(s) == SQLITE_ROW)
            ids << sqlite3_column_int64(s, 0);
    }
    // A volatile key inside another has gone with it.
    for (qint64 id : qAsConst(ids)) {
        if (keyExists(id))
            deleteKeys(subtree(id));
    }
    s = stmt("DELETE FROM volatile_keys WHERE boot<>?1");
    if (s) {
        bindText(s, 1, boot);
        stepDone(s);
    } else {
        m_failed = true;
    }
    commit();
}

} // namespace regint
} // namespace platform
