#include "finddumpfile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

QString reporterFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).absolutePath();
}

bool FindDumpFile(QFileInfoList &dumps)
{
    const QDir dir(reporterFolder());
    qDebug().noquote() << "Application path:" << dir.absolutePath();
    dumps = dir.entryInfoList(QStringList{QStringLiteral("*.dmp")}, QDir::AllEntries | QDir::NoDotAndDotDot,
                              QDir::Name | QDir::IgnoreCase);
    return !dumps.isEmpty();
}
