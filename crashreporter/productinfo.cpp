#include "productinfo.h"

#include "commandline.h"

#include <QDir>
#include <QSettings>

ProductInfo ProductInfo::read(const QString &reporterFolder, const CommandLine &arguments)
{
    const QDir folder(QDir(reporterFolder).absolutePath());
    QSettings ini(QDir::toNativeSeparators(folder.absoluteFilePath(QStringLiteral("product.ini"))),
                  QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("ProductInfo"));
    ProductInfo info;
    // The main program's file name on this platform carries no ".exe".
    info.mainExe = QDir::toNativeSeparators(
        folder.absoluteFilePath(ini.value(QStringLiteral("mainExe"), QStringLiteral("Fixwright")).toString()));
    info.productName = ini.value(QStringLiteral("productName"), QStringLiteral("FWT")).toString();
    info.productVersion = ini.value(QStringLiteral("productVersion"), QStringLiteral("1.0.0")).toString();
    ini.endGroup();

    // The command line wins, its values taken as they stand (exe= keeps its quotes).
    const QString exe = arguments.value(QStringLiteral("exe"));
    const QString product = arguments.value(QStringLiteral("product"));
    const QString ver = arguments.value(QStringLiteral("ver"));
    if (!exe.isEmpty())
        info.mainExe = exe;
    if (!product.isEmpty())
        info.productName = product;
    if (!ver.isEmpty())
        info.productVersion = ver;
    return info;
}
