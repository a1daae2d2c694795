// libFuzzer target for the Firefox history clean-up on places databases built from the input: a
// schema picked by the first bytes (older and newer columns, the optional tables, foreign keys
// with cascades, a write-ahead log), then pages, visits, bookmarks, keywords, annotations,
// typed input, origins and metadata whose values and references (dangling ones included) come
// from the input. After a clean-up that succeeds, every bookmark is there unchanged, and so is
// every page a bookmark, keyword or annotation uses (its address, title and guid); no visit or
// typed input is left, and no page that nothing uses. A clean-up that fails changes nothing.

#include "fuzz/scratchroot.h"
#include "plugins/firefox/placeshistory.h"
#include "platform/winpath.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Aborts the process when a condition fails, so libFuzzer reports the input as a crash. It serves
// both for setup that must work and for the clean-up's promised outcomes.
void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The database on the scratch machine, as the plug-in names it and where the host holds it.
const QString kWindowsPath = QStringLiteral("C:\\Profile\\places.sqlite");
// Set once in LLVMFuzzerInitialize from kWindowsPath through toHost. Each input deletes and
// rebuilds the database here, then reopens it after the clean-up to inspect the result.
QString g_hostPath;

// Owns one sqlite3 connection for its whole life, opened read-write and created if missing. If
// opening fails, the input aborts. Its scope matters: the connection that fills the database
// closes before the clean-up runs.
class Db
{
public:
    explicit Db(const QString &path)
    {
        check(sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK);
    }
    ~Db() { sqlite3_close_v2(m_db); }

    // Callers ignore the result, so a statement that fails in `create` leaves that table missing
    // rather than stopping the run.
    bool exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // Runs `sql` with the values bound in order (numbers as integers, the rest as text, a null
    // QVariant as NULL); failures (a constraint) are the input's business.
    void run(const char *sql, const QList<QVariant> &values)
    {
        sqlite3_stmt *st = nullptr;
        // The SQL text is fixed, so a failed prepare is a fault in the target itself. A failed
        // step is not checked: a duplicate id or keyword simply skips that row.
        check(sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) == SQLITE_OK);
        for (int i = 0; i < values.size(); ++i) {
            const QVariant &v = values.at(i);
            if (v.isNull()) {
                // SQLite parameters are numbered from 1, hence i + 1.
                sqlite3_bind_null(st, i + 1);
            } else if (v.type() == QVariant::LongLong) {
                sqlite3_bind_int64(st, i + 1, v.toLongLong());
            } else {
                const QByteArray text = v.toByteArray();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, because `text` is destroyed at the
                // end of each loop pass.
                sqlite3_bind_text(st, i + 1, text.constData(), text.size(), SQLITE_TRANSIENT);
            }
        }
        sqlite3_step(st);
        sqlite3_finalize(st);
    }

    // Every row of `sql`, its columns as text joined by a byte no generated value holds.
    QStringList rows(const QString &sql)
    {
        QStringList out;
        sqlite3_stmt *st = nullptr;
        // A table the schema lacks, such as moz_origins with origins false, gives one "error: ..."
        // row instead. The same missing table then compares equal before and after.
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
            return {QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(m_db))};
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList columns;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                // The type is read before the blob call converts the value. Each column becomes
                // its type code and the hex of its bytes: integer 5 gives "1:35", text "5" gives
                // "3:35", NULL gives "5:". Hex never holds '|', so the join cannot be ambiguous.
                const int type = sqlite3_column_type(st, i);
                columns << QString::number(type) + QLatin1Char(':')
                        + QString::fromUtf8(QByteArray(reinterpret_cast<const char *>(sqlite3_column_blob(st, i)),
                                                       sqlite3_column_bytes(st, i)).toHex());
            }
            out << columns.join(QLatin1Char('|'));
        }
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3 *m_db = nullptr;
};

// Five flags: newer moz_places columns, the moz_origins table, a place_id in moz_keywords, three
// tables with ON DELETE CASCADE, and WAL journaling.
struct Schema {
    bool current, origins, keywordPlace, extras, wal;
};

void create(Db &db, const Schema &s)
{
    // The journal mode is set before any table exists. Foreign keys are never switched on here, so
    // references are not enforced while filling and dangling ones get stored.
    if (s.wal)
        db.exec("PRAGMA journal_mode = WAL");
    db.exec(s.current
                ? "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
                  "rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, "
                  "typed INTEGER DEFAULT 0 NOT NULL, frecency INTEGER DEFAULT -1 NOT NULL, last_visit_date INTEGER, "
                  "guid TEXT, foreign_count INTEGER DEFAULT 0 NOT NULL, origin_id INTEGER REFERENCES moz_origins(id), "
                  "recalc_frecency INTEGER NOT NULL DEFAULT 0, alt_frecency INTEGER, "
                  "recalc_alt_frecency INTEGER NOT NULL DEFAULT 0)"
                : "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
                  "rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, "
                  "typed INTEGER DEFAULT 0 NOT NULL, favicon_id INTEGER, frecency INTEGER DEFAULT -1 NOT NULL, "
                  "last_visit_date INTEGER, guid TEXT)");
    db.exec("CREATE TABLE moz_historyvisits (id INTEGER PRIMARY KEY, from_visit INTEGER, place_id INTEGER, "
            "visit_date INTEGER, visit_type INTEGER, session INTEGER)");
    db.exec("CREATE TABLE moz_inputhistory (place_id INTEGER NOT NULL, input LONGVARCHAR NOT NULL, "
            "use_count INTEGER, PRIMARY KEY (place_id, input))");
    db.exec("CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL, "
            "parent INTEGER, position INTEGER, title LONGVARCHAR, keyword_id INTEGER, folder_type TEXT, "
            "dateAdded INTEGER, lastModified INTEGER, guid TEXT)");
    db.exec(s.keywordPlace ? "CREATE TABLE moz_keywords (id INTEGER PRIMARY KEY AUTOINCREMENT, keyword TEXT UNIQUE, "
                             "place_id INTEGER, post_data TEXT)"
                           : "CREATE TABLE moz_keywords (id INTEGER PRIMARY KEY AUTOINCREMENT, keyword TEXT UNIQUE)");
    db.exec("CREATE TABLE moz_annos (id INTEGER PRIMARY KEY, place_id INTEGER NOT NULL, anno_attribute_id INTEGER, "
            "content LONGVARCHAR)");
    if (s.origins)
        db.exec("CREATE TABLE moz_origins (id INTEGER PRIMARY KEY, prefix TEXT NOT NULL, host TEXT NOT NULL, "
                "frecency INTEGER NOT NULL, recalc_frecency INTEGER NOT NULL DEFAULT 0, UNIQUE (prefix, host))");
    if (s.extras) {
        db.exec("CREATE TABLE moz_places_metadata (id INTEGER PRIMARY KEY, place_id INTEGER NOT NULL, "
                "total_view_time INTEGER, FOREIGN KEY (place_id) REFERENCES moz_places(id) ON DELETE CASCADE)");
        db.exec("CREATE TABLE moz_places_extra (place_id INTEGER PRIMARY KEY NOT NULL, sync_json TEXT, "
                "FOREIGN KEY (place_id) REFERENCES moz_places(id) ON DELETE CASCADE)");
        db.exec("CREATE TABLE moz_historyvisits_extra (visit_id INTEGER PRIMARY KEY NOT NULL, sync_json TEXT, "
                "FOREIGN KEY (visit_id) REFERENCES moz_historyvisits(id) ON DELETE CASCADE)");
    }
}

// Small ids, so references meet: some lead to rows, some lead nowhere.
qint64 smallId(FuzzedDataProvider &in)
{
    // With at most 13 ids and up to 64 operations, ids collide often. A repeated primary key fails
    // its insert, and reused ids link rows across tables.
    return in.ConsumeIntegralInRange<qint64>(0, 12);
}

QVariant text(FuzzedDataProvider &in)
{
    // Up to 24 arbitrary bytes, zero bytes and invalid UTF-8 included.
    return QByteArray::fromStdString(in.ConsumeRandomLengthString(24));
}

void fill(Db &db, const Schema &s, FuzzedDataProvider &in)
{
    // One transaction for the whole fill, committed even when single inserts failed, because run
    // never aborts on a failed step.
    db.exec("BEGIN");
    // Stops after 64 operations or when the input runs out. Values inside each braced list are
    // consumed left to right, so for the UPDATE the first id is the origin and the second the
    // page.
    for (int op = 0; op < 64 && in.remaining_bytes() > 0; ++op) {
        switch (in.ConsumeIntegralInRange<int>(0, 8)) {
        case 0:
            db.run("INSERT INTO moz_places (id, url, title, visit_count, frecency, guid) VALUES (?, ?, ?, ?, ?, ?)",
                   {smallId(in), text(in), text(in), qint64(in.ConsumeIntegral<int8_t>()),
                    qint64(in.ConsumeIntegral<int8_t>()), text(in)});
            // origin_id exists only in the newer moz_places layout.
            if (s.current)
                db.run("UPDATE moz_places SET origin_id = ? WHERE id = ?", {smallId(in), smallId(in)});
            break;
        case 1:
            db.run("INSERT INTO moz_historyvisits (id, place_id, visit_date) VALUES (?, ?, ?)",
                   {smallId(in), smallId(in), qint64(in.ConsumeIntegral<int32_t>())});
            break;
        case 2: {
            // A page, folder or separator; a page's fk may also be missing or dangle.
            const qint64 type = in.ConsumeIntegralInRange<int>(1, 3);
            const QVariant fk = in.ConsumeBool() ? QVariant(smallId(in)) : QVariant();
            db.run("INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, guid) VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {smallId(in), type, fk, smallId(in), smallId(in), text(in), text(in)});
            break;
        }
        case 3:
            // keyword is UNIQUE, so a repeated keyword is refused and skipped.
            if (s.keywordPlace)
                db.run("INSERT INTO moz_keywords (keyword, place_id) VALUES (?, ?)", {text(in), smallId(in)});
            else
                db.run("INSERT INTO moz_keywords (keyword) VALUES (?)", {text(in)});
            break;
        case 4:
            db.run("INSERT INTO moz_annos (place_id, content) VALUES (?, ?)", {smallId(in), text(in)});
            break;
        case 5:
            db.run("INSERT INTO moz_inputhistory (place_id, input, use_count) VALUES (?, ?, 1)", {smallId(in), text(in)});
            break;
        case 6:
            // The prefix is fixed, so a repeated host breaks UNIQUE (prefix, host) and that row is
            // skipped.
            if (s.origins)
                db.run("INSERT INTO moz_origins (id, prefix, host, frecency) VALUES (?, 'https://', ?, 1)",
                       {smallId(in), text(in)});
            break;
        case 7:
            if (s.extras)
                db.run("INSERT INTO moz_places_metadata (place_id, total_view_time) VALUES (?, 1)", {smallId(in)});
            break;
        case 8:
            if (s.extras) {
                db.run("INSERT INTO moz_places_extra (place_id, sync_json) VALUES (?, '{}')", {smallId(in)});
                // visit_id and place_id are drawn independently, so either may point at nothing.
                db.run("INSERT INTO moz_historyvisits_extra (visit_id, sync_json) VALUES (?, '{}')", {smallId(in)});
            }
            break;
        }
    }
    db.exec("COMMIT");
}

const char *const kTables[] = {"moz_places", "moz_historyvisits", "moz_inputhistory", "moz_bookmarks",
                               "moz_keywords", "moz_annos", "moz_origins", "moz_places_metadata",
                               "moz_places_extra", "moz_historyvisits_extra"};

// Each table name followed by its rows in rowid order. This is the whole content, used to show
// that a failed clean-up changed nothing.
QStringList everything(Db &db)
{
    QStringList all;
    for (const char *table : kTables)
        all << QLatin1String(table) << db.rows(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(QLatin1String(table)));
    return all;
}

// The ids of the pages bookmarks, keywords and annotations use.
QString usedIds(const Schema &s)
{
    // Returns SQL text for splicing into IN and NOT IN. The NOT NULL filters matter: a NULL in a
    // NOT IN list makes every test unknown, and the leftover-page check would then pass vacuously.
    QString used = QStringLiteral("SELECT fk FROM moz_bookmarks WHERE fk NOT NULL "
                                  "UNION SELECT place_id FROM moz_annos WHERE place_id NOT NULL");
    if (s.keywordPlace)
        used += QStringLiteral(" UNION SELECT place_id FROM moz_keywords WHERE place_id NOT NULL");
    return used;
}

// Those pages with what identifies them.
QStringList usedPages(Db &db, const Schema &s)
{
    // Dangling ids match no page, so only pages that exist are listed.
    return db.rows(QStringLiteral("SELECT id, url, title, guid FROM moz_places WHERE id IN (%1) ORDER BY id").arg(usedIds(s)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Builds the scratch machine, then makes the profile folder that will hold the database.
    fuzzroot::make("fuzz_placeshistory");
    g_hostPath = platform::toHost(kWindowsPath);
    check(!g_hostPath.isEmpty() && QDir().mkpath(QFileInfo(g_hostPath).path()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // The first five consumed values set the flags in member order: current, origins,
    // keywordPlace, extras, wal.
    const Schema schema{in.ConsumeBool(), in.ConsumeBool(), in.ConsumeBool(), in.ConsumeBool(), in.ConsumeBool()};
    const QString &path = g_hostPath;
    // Removes the previous input's database and its side files, which WAL and rollback journals
    // leave, so each run starts empty.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));

    QStringList before, bookmarks, pages;
    {
        Db db(path);
        create(db, schema);
        fill(db, schema, in);
        before = everything(db);
        bookmarks = db.rows(QStringLiteral("SELECT * FROM moz_bookmarks ORDER BY id"));
        pages = usedPages(db, schema);
    }

    QString error;
    // The clean-up gets the Windows path, not the host one.
    const bool cleared = placeshistory::clear(kWindowsPath, &error);
    Db db(path);
    if (!cleared) {
        // A refusal must explain itself and leave every table's rows exactly as they were.
        check(!error.isEmpty());
        check(everything(db) == before);
        return 0;
    }
    // Bookmarks are compared with every column, types included.
    check(db.rows(QStringLiteral("SELECT * FROM moz_bookmarks ORDER BY id")) == bookmarks);
    check(usedPages(db, schema) == pages);
    check(db.rows(QStringLiteral("SELECT * FROM moz_historyvisits")).isEmpty());
    check(db.rows(QStringLiteral("SELECT * FROM moz_inputhistory")).isEmpty());
    // For example, a page with only visits must be gone, while a page an annotation points to
    // stays.
    check(db.rows(QStringLiteral("SELECT id FROM moz_places WHERE id NOT IN (%1)").arg(usedIds(schema))).isEmpty());
    // integrity_check yields one row "ok" for a sound database. Comparing it against SELECT 'ok'
    // keeps both in the same encoding.
    check(db.rows(QStringLiteral("PRAGMA integrity_check")) == db.rows(QStringLiteral("SELECT 'ok'")));
    return 0;
}
