#pragma once

#include <QString>

namespace placeshistory {

// Clears the browsing history inside Firefox's places database at the Windows path
// `windowsPath` (opened through the machine-file gate: a regular file with one name) and keeps
// the bookmarks: every visit, the typed-input history and page metadata go, and so does every page
// that no bookmark, keyword or annotation uses; the pages kept lose their visit counts, last
// visit dates and typed flags, and are marked for Firefox to recompute their frecency. Origins
// left without a page go too. Deleted content is overwritten and a write-ahead log is folded into
// the file, so no history stays behind in either.
//
// Works in one transaction: on any failure (Firefox holds the database, the file is no places
// database, a constraint Firefox declared refuses) nothing changes and false is returned with
// `*error` set. Firefox must not run meanwhile; its lock makes this fail rather than wait.
bool clear(const QString &windowsPath, QString *error = nullptr);

} // namespace placeshistory
