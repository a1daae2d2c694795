// fwmachine: makes an emulated Windows machine (a system root) with browsers a user installed
// and used, and the damage hijackers leave.
//
//   fwmachine new DIR [--profile P] [--browsers ie,chrome,firefox] [--clean] [--firefox current]
//                     [--no-flash]

#include "machine/machinemaker.h"

#include "platform/systemroot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

// Help goes to stdout with exit code 0; misuse goes to stderr with exit code 2, apart from
// fail()'s 1.
int usage(FILE *out)
{
    std::fprintf(out,
                 "Usage: fwmachine new DIR [--profile %s] [--browsers ie,chrome,firefox]\n"
                 "                         [--clean] [--firefox current] [--no-flash]\n"
                 "\n"
                 "Makes a Windows machine in DIR (a new or empty folder): Internet Explorer, Chrome and\n"
                 "Firefox installed and used, with the damage hijackers leave unless --clean is given.\n"
                 "  --profile   the Windows version (default %s)\n"
                 "  --browsers  the browsers to lay out (default all three)\n"
                 "  --clean     no damage\n"
                 "  --firefox current   Firefox's profile as today's versions keep it\n"
                 "  --no-flash  no Flash Player (laid beside Firefox otherwise)\n"
                 "Use it with FIXWRIGHT_SYSROOT=DIR.\n",
                 qPrintable(platform::SystemRoot::profiles().join(QLatin1Char('|'))),
                 qPrintable(platform::SystemRoot::defaultProfile()));
    return out == stderr ? 2 : 0;
}

int fail(const QString &message)
{
    std::fprintf(stderr, "fwmachine: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Help is checked before the "new" command, so "--help" alone works.
    if (!args.isEmpty() && (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")))
        return usage(stdout);
    // At least "new" and DIR are needed. Short-circuit evaluation means "new" is taken off the
    // list only when two arguments exist.
    if (args.size() < 2 || args.takeFirst() != QLatin1String("new"))
        return usage(stderr);
    const QString dir = args.takeFirst();
    QString profile = platform::SystemRoot::defaultProfile();
    // By default the machine gets every part; the flags only take parts away.
    fwmachine::Contents contents = fwmachine::fullContents();
    while (!args.isEmpty()) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--clean")) {
            contents.damage = false;
            continue;
        }
        if (option == QLatin1String("--no-flash")) {
            contents.flash = false;
            continue;
        }
        // An unknown option is rejected before anything is taken as its value.
        if (option != QLatin1String("--profile") && option != QLatin1String("--browsers")
            && option != QLatin1String("--firefox"))
            return fail(QStringLiteral("unknown option %1").arg(option));
        if (args.isEmpty())
            return fail(QStringLiteral("%1 needs a value").arg(option));
        const QString value = args.takeFirst();
        if (option == QLatin1String("--profile")) {
            // The profile is matched case-insensitively and stored in lower case: "Win7X64"
            // becomes "win7x64".
            if (!platform::SystemRoot::profiles().contains(value, Qt::CaseInsensitive))
                return fail(QStringLiteral("unknown profile %1 (one of %2)")
                                .arg(value, platform::SystemRoot::profiles().join(QLatin1String(", "))));
            profile = value.toLower();
        } else if (option == QLatin1String("--browsers")) {
            if (!fwmachine::parseBrowsers(value, &contents.browsers))
                return fail(QStringLiteral("unknown browser list \"%1\" (names: ie, chrome, firefox)").arg(value));
        } else if (value == QLatin1String("current")) {
            contents.firefoxCurrent = true;
        } else {
            return fail(QStringLiteral("--firefox takes \"current\", not %1").arg(value));
        }
    }
    // A machine is never made over another one or over a folder with other things in it.
    const QFileInfo info(dir);
    // A missing DIR is accepted and passed to the maker. An existing one must be a folder with no
    // entries, hidden and system ones included.
    if (info.exists() && (!info.isDir() || !QDir(dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System
                                                               | QDir::NoDotAndDotDot)))
        return fail(QStringLiteral("%1 exists and is not an empty folder").arg(dir));
    QString error;
    if (!fwmachine::make(dir, profile, contents, &error))
        return fail(error);
    // The absolute path is printed, so the FIXWRIGHT_SYSROOT line works from any folder.
    std::printf("Made a %s machine in %s\nUse it with FIXWRIGHT_SYSROOT=%s\n", qPrintable(profile),
                qPrintable(QDir(dir).absolutePath()), qPrintable(QDir(dir).absolutePath()));
    return 0;
}
