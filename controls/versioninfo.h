#pragma once

#include <QString>

// Product name, version and the Windows edition name sent with catalogue requests.
class VersionInfo
{
public:
    // "WINXP", "WIN7", "WIN2008R2", ..., with "64" appended for a 64-bit process on 64-bit
    // Windows; empty when the version cannot be read or is unknown.
    static QString systemVersion();
    static QString productName();     // "fixwrightTool"
    static QString versionString();   // "2.0.0"
};
