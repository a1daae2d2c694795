// Test helper: writes to the registry of the given system root in an endless loop until it is
// killed. Prints "ready" once the first round is committed.

#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/systemroot.h"

#include <QCoreApplication>

#include <cstdio>

using namespace platform;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    SystemRoot::setPath(QString::fromLocal8Bit(argv[1]));
    for (unsigned i = 0;; ++i) {
        Registry::Value big;
        big.type = REG_BINARY;
        big.data = QByteArray(256 * 1024, char(i % 251));
        if (Registry::setRawValue(QStringLiteral("HKCU\\Software\\Writer"), QStringLiteral("big"), big) != ERROR_SUCCESS)
            return 1;
        // Two values in two keys, written by one import: both or neither.
        const QString reg = QStringLiteral("Windows Registry Editor Version 5.00\n"
                                           "[HKEY_CURRENT_USER\\Software\\Writer]\n\"a\"=dword:%1\n"
                                           "[HKEY_CURRENT_USER\\Software\\Writer\\Pair]\n\"b\"=dword:%1\n")
                                .arg(i, 8, 16, QLatin1Char('0'));
        if (!RegFile::importText(reg).ok)
            return 1;
        if (i == 0) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }
}
