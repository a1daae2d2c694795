#include "placeshistory.h"

#include "platform/machinefiles.h"

#include <QSet>
#include <QStringList>

#include <sqlite3.h>

namespace placeshistory {

namespace {

// How long a lock of another process is waited for: a short one (a backup tool reading the
// file); Firefox holds its lock for as long as it runs.
constexpr int kBusyMs = 2000;

class Database
{
public:
    // Through the machine-file gate: a regular file with one name, its logs beside it, never
    // created when missing.
    bool open(const QString &windowsPath, int flags)
    {
        m_error.clear();
        if (m_file.open(windowsPath, flags | SQLITE_OPEN_NOMUTEX)) {
            m_db = m_file.handle();
            return true;
        }
        m_db = nullptr;
        m_error = QStringLiteral("cannot open %1 (error %2)").arg(windowsPath).arg(platform::GetLastError());
        return false;
    }

    void close()
    {
        m_file.close();
        m_db = nullptr;
    }

    bool exec(const QString &sql)
    {
        char *message = nullptr;
        const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            m_error = QStringLiteral("%1: %2").arg(sql, QString::fromUtf8(message ? message : sqlite3_errmsg(m_db)));
            sqlite3_free(message);
            return false;
        }
        return true;
    }

    // The first column of every row of `sql`, as text; false on error.
    bool column(const QString &sql, QStringList *out)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
            m_error = QStringLiteral("%1: %2").arg(sql, QString::fromUtf8(sqlite3_errmsg(m_db)));
            return false;
        }
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            *out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE) {
            m_error = QStringLiteral("%1: %2").arg(sql, QString::fromUtf8(sqlite3_errmsg(m_db)));
            return false;
        }
        return true;
    }

    sqlite3 *handle() const { return m_db; }
    QString error() const
    {
        return m_error.isEmpty() && m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : m_error;
    }

private:
    platform::MachineDatabase m_file;
    sqlite3 *m_db = nullptr;
    QString m_error;
};

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool clear(const QString &windowsPath, QString *error)
{
    // Anything but an SQLite database is left alone: it is read first without the right to
    // write, so SQLite never acts on a stray log beside a file that is no database.
    Database db;
    QStringList probe;
    if (!db.open(windowsPath, SQLITE_OPEN_READONLY))
        return fail(error, db.error());
    sqlite3_busy_timeout(db.handle(), kBusyMs);
    if (!db.column(QStringLiteral("SELECT count(*) FROM sqlite_master"), &probe))
        return fail(error, QStringLiteral("no SQLite database: %1: %2").arg(windowsPath, db.error()));
    db.close();

    if (!db.open(windowsPath, SQLITE_OPEN_READWRITE))
        return fail(error, db.error());
    sqlite3_busy_timeout(db.handle(), kBusyMs);
    // Firefox declares foreign keys with cascades (page metadata, extra visit data) and enforces
    // them; so does this connection, so nothing it deletes leaves a dangling reference. Deleted
    // content is overwritten, not left in free pages.
    if (!db.exec(QStringLiteral("PRAGMA foreign_keys = ON")) || !db.exec(QStringLiteral("PRAGMA secure_delete = ON")))
        return fail(error, db.error());

    QStringList tableList;
    if (!db.column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"), &tableList))
        return fail(error, db.error());
    const QSet<QString> tables(tableList.cbegin(), tableList.cend());
    if (!tables.contains(QStringLiteral("moz_places")) || !tables.contains(QStringLiteral("moz_historyvisits")))
        return fail(error, QStringLiteral("no places database: %1").arg(windowsPath));
    const auto columns = [&db](const QString &table) {
        QStringList names;
        db.column(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table), &names);
        return QSet<QString>(names.cbegin(), names.cend());
    };
    const QSet<QString> placeColumns = columns(QStringLiteral("moz_places"));

    // Firefox keeps its counters (visit counts, foreign counts, origins) up to date with
    // triggers it creates on its own connection only; here every derived value is set by hand.
    QStringList sql{QStringLiteral("BEGIN IMMEDIATE"),
                    QStringLiteral("CREATE TEMP TABLE fw_kept_places (id INTEGER PRIMARY KEY)")};
    // Today's Firefox keeps the download history as annotations ("downloads/...") of the pages
    // the files came from: they go first, so only what else keeps a page keeps it.
    if (tables.contains(QStringLiteral("moz_annos")) && tables.contains(QStringLiteral("moz_anno_attributes")))
        sql << QStringLiteral("DELETE FROM moz_annos WHERE anno_attribute_id IN "
                              "(SELECT id FROM moz_anno_attributes WHERE name LIKE 'downloads/%')");
    if (tables.contains(QStringLiteral("moz_bookmarks")))
        sql << QStringLiteral("INSERT OR IGNORE INTO fw_kept_places SELECT fk FROM moz_bookmarks WHERE fk NOT NULL");
    if (tables.contains(QStringLiteral("moz_keywords")) && columns(QStringLiteral("moz_keywords")).contains(QStringLiteral("place_id")))
        sql << QStringLiteral("INSERT OR IGNORE INTO fw_kept_places SELECT place_id FROM moz_keywords WHERE place_id NOT NULL");
    if (tables.contains(QStringLiteral("moz_annos")))
        sql << QStringLiteral("INSERT OR IGNORE INTO fw_kept_places SELECT place_id FROM moz_annos WHERE place_id NOT NULL");
    // The history proper: visits (with what hangs on them), typed input, page metadata.
    for (const char *table : {"moz_historyvisits_extra", "moz_historyvisits", "moz_inputhistory",
                              "moz_places_metadata", "moz_places_metadata_search_queries",
                              "moz_previews_tombstones"}) {
        if (tables.contains(QLatin1String(table)))
            sql << QStringLiteral("DELETE FROM %1").arg(QLatin1String(table));
    }
    if (tables.contains(QStringLiteral("moz_places_extra")))
        sql << QStringLiteral("DELETE FROM moz_places_extra WHERE place_id NOT IN (SELECT id FROM fw_kept_places)");
    sql << QStringLiteral("DELETE FROM moz_places WHERE id NOT IN (SELECT id FROM fw_kept_places)");

    // The pages kept were visited by nobody now. A frecency of -1 is Firefox's own "not computed
    // yet"; "place:" queries keep their 0. Where the schema has them, the recompute flags ask
    // Firefox to compute the values again.
    QStringList reset;
    reset << QStringLiteral("visit_count = 0");
    if (placeColumns.contains(QStringLiteral("last_visit_date")))
        reset << QStringLiteral("last_visit_date = NULL");
    if (placeColumns.contains(QStringLiteral("typed")))
        reset << QStringLiteral("typed = 0");
    if (placeColumns.contains(QStringLiteral("frecency")))
        reset << QStringLiteral("frecency = CASE WHEN frecency = 0 THEN 0 ELSE -1 END");
    if (placeColumns.contains(QStringLiteral("recalc_frecency")))
        reset << QStringLiteral("recalc_frecency = 1");
    if (placeColumns.contains(QStringLiteral("alt_frecency")))
        reset << QStringLiteral("alt_frecency = NULL");
    if (placeColumns.contains(QStringLiteral("recalc_alt_frecency")))
        reset << QStringLiteral("recalc_alt_frecency = 1");
    if (placeColumns.contains(QStringLiteral("visit_count")))
        sql << QStringLiteral("UPDATE moz_places SET %1").arg(reset.join(QStringLiteral(", ")));

    if (tables.contains(QStringLiteral("moz_origins"))) {
        if (placeColumns.contains(QStringLiteral("origin_id")))
            sql << QStringLiteral("DELETE FROM moz_origins WHERE id NOT IN "
                                  "(SELECT origin_id FROM moz_places WHERE origin_id NOT NULL)");
        const QSet<QString> originColumns = columns(QStringLiteral("moz_origins"));
        if (originColumns.contains(QStringLiteral("recalc_frecency")))
            sql << QStringLiteral("UPDATE moz_origins SET recalc_frecency = 1");
        if (originColumns.contains(QStringLiteral("recalc_alt_frecency")))
            sql << QStringLiteral("UPDATE moz_origins SET recalc_alt_frecency = 1");
    }
    sql << QStringLiteral("DROP TABLE fw_kept_places") << QStringLiteral("COMMIT");

    for (const QString &statement : qAsConst(sql)) {
        if (!db.exec(statement)) {
            const QString why = db.error();
            db.exec(QStringLiteral("ROLLBACK"));
            return fail(error, why);
        }
    }
    // Fold a write-ahead log into the file and empty it, so the deleted pages' old copies do
    // not stay there. In rollback-journal mode this does nothing.
    if (!db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
        return fail(error, db.error());
    return true;
}

} // namespace placeshistory
