#pragma once

#include <QString>
#include <QUrl>

// Base URL of the maker's web server, "http://www.kestrune.example" unless the environment
// variable FIXWRIGHT_SERVER names another one (tests point it at a local server). No trailing "/".
QString makerServerUrl();
// The maker's server with this path ("/api/...") and query (no leading "?").
QUrl makerServerUrl(const QString &path, const QString &query = QString());
