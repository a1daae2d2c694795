#pragma once

#include <QString>
#include <QUrl>

// Addresses named by the catalogue are data from outside: only http and https addresses are
// opened in the browser or fetched.
bool isWebUrl(const QUrl &url);
// Parses the text in tolerant mode and opens it through the desktop's URL handler when it is a
// web address. False when it was refused or could not be opened.
bool openStoreLink(const QString &text);

// Proof-of-origin suffix of the buy link's signcode, agreed with the maker's shop. The value
// "sign_suffix" in the group "store" of the main settings file replaces it. Never logged.
extern const char kBuySignSuffix[];
QString buySignSuffix();
