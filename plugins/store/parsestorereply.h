#pragma once

#include "plugins/store/appstoredata.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

// Reads the store's catalogue reply (JSON, UTF-8): the advertisement texts of "freead" and one
// record per object of "productlist", appended to the lists in document order. True only when
// the whole document was read; on any failure (not JSON, a missing list or key, a bad
// "usenum") it answers false and keeps what it appended before the failure. Never throws.
bool parseStoreReply(const std::string &reply, QList<AppStoreDataPtr> &products,
                     QStringList &adTexts);

// A user count with "," between groups of three digits: 1234567 -> "1,234,567".
QString formatUserCount(std::uint32_t count);

// Deepest nesting of arrays and objects that parseStoreReply accepts. The JSON reader recurses
// once per level, so deeper documents are refused before they reach it.
constexpr int kMaxCatalogueDepth = 64;
