// Appends journal lines to the system root named by FIXWRIGHT_SYSROOT:
//   fw_core_journal_writer <tag> <count>
// Each line is "write<TAB><tag><TAB><n><TAB><padding>", long enough that torn writes would
// show.
#include "platform/systemroot.h"

#include <QCoreApplication>
#include <QString>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString tag = QString::fromLocal8Bit(argv[1]);
    const int count = QString::fromLocal8Bit(argv[2]).toInt();
    const QString padding(3000, QLatin1Char('p'));
    for (int i = 0; i < count; ++i)
        platform::SystemRoot::journal(QStringLiteral("write"), {tag, QString::number(i), padding});
    return 0;
}
