#pragma once

#include <QByteArray>
#include <QStringList>

// Firefox's "search.json", in memory: the engines a user can choose.
namespace searchjson {

// Appends the visible engines ("_hidden" present and false) of the "engines" array of every
// "directories" member, in the members' key order and each name once. The walk of an array ends
// at an element that is no object or has no "_name". False when the bytes are no JSON or the
// root has no "directories".
bool visibleEngineNames(const QByteArray &json, QStringList *names);

} // namespace searchjson
