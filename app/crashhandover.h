#pragma once

#include <QString>
#include <QStringList>

#include <climits>
#include <cstddef>
#include <string>

// Buffer sizes of the dump naming, terminators included. The dump's own path may be as long as
// the host allows: a deep program folder still gets its dumps.
constexpr std::size_t kModulePathChars = 1024;
// The program path is read into kModulePathChars first, then into larger buffers up to this.
constexpr std::size_t kModulePathMaxChars = 1 << 20;
constexpr std::size_t kDumpIdChars = 100;
constexpr std::size_t kDumpPathChars = PATH_MAX;

// Version and product handed to the crash reporter.
constexpr const char kReporterVersion[] = "2.0.0";
constexpr const char kReporterProduct[] = "FWT";

// The program's own file ("/proc/self/exe") into buffer; false when it cannot be read or does not
// fit (a cut path would name another file).
bool moduleFileName(char *buffer, std::size_t size);
// The module path without its last element and without a trailing separator.
bool dumpFolderOf(const char *modulePath, char *buffer, std::size_t size);

// Next dump of the crash handler: id "<program file name>.<seconds>", path "<folder>/<id>.dmp".
// False when the id or the path would not fit its buffer: such a dump is skipped, never written
// under a truncated name.
struct DumpName
{
    char id[kDumpIdChars];
    char path[kDumpPathChars];
};
bool makeNextDumpPath(const char *modulePath, const char *dumpFolder, long long seconds,
                      DumpName *name);

// The crash reporter's program and command line, prepared while the program is healthy: the
// crashed process then starts it without allocating, locking or touching Qt.
class CrashReporterLaunch
{
public:
    // "Crashwick" beside the program; arguments exe="<path>", ver=2.0.0, product=FWT.
    void prepare(const QString &applicationFilePath);
    bool isPrepared() const { return m_prepared; }
    QString program() const;
    QStringList arguments() const;

    // Starts the prepared reporter in a session of its own and does not wait for it.
    // Async-signal-safe; false when nothing is prepared or no process could be created.
    bool start() const;

private:
    bool m_prepared = false;
    std::string m_program;
    std::string m_args[3];
    const char *m_argv[5] = {};
};

// Installs the process-wide crash handler: dumps go into the program's folder under the name
// fixed now (the start seconds), then the reporter is started. False when no handler exists.
bool installCrashHandler();

// The launch that the crash handler uses; prepared by installCrashHandler.
const CrashReporterLaunch &crashReporterLaunch();
