#pragma once

#include <QString>

// Junctions (mount-point reparse points) on Windows paths, usable from any thread.

// Turns the existing, empty folder `junctionDir` into a junction to `target`. A target that
// starts with "\?" is taken as the substitute name as it stands; any other is resolved to a full
// path, must exist, and gets the "\??\" prefix.
bool createJunction(const wchar_t *junctionDir, const wchar_t *target);

// Removes the reparse data of `dir`; the folder stays as an ordinary empty folder. The folder the
// junction led to is not touched.
bool deleteJunction(const wchar_t *dir);

// Copies the substitute name of the reparse point at `path` ("\??\D:\...") into `out` and
// answers its length; answers the length needed (with two for terminators) without copying when
// `outChars` is too small; 0 (last error ERROR_PATH_NOT_FOUND for no reparse point) otherwise.
int readJunctionTarget(const wchar_t *path, wchar_t *out, unsigned outChars);

// readJunctionTarget with a buffer that fits whatever the length: the usual 512 characters
// first, the needed length when the target is longer. `target` gets the text read (up to its
// first zero); answers what readJunctionTarget answered for it.
int readWholeJunctionTarget(const QString &path, QString *target);
