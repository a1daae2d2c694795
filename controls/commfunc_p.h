#pragma once

// Helpers shared by the CommFunc sources; not part of the library's interface.

#include <QString>

namespace commfunc {

// File name of a Windows path ("C:\a\b.exe" -> "b.exe"); both separators count.
inline QString windowsFileName(const QString &path)
{
    const int cut = qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

} // namespace commfunc
