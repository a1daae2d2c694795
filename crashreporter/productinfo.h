#pragma once

#include <QString>

class CommandLine;

// What the report names and restarts: read from "product.ini" in the reporter's folder, then
// replaced by the command line's exe=, product= and ver=.
struct ProductInfo
{
    QString mainExe;
    QString productName;
    QString productVersion;

    static ProductInfo read(const QString &reporterFolder, const CommandLine &arguments);
};
