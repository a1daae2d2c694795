#include "crashhandover.h"

#include "platform/crashhandler.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>
#include <time.h>
#include <unistd.h>

extern char **environ;

bool moduleFileName(char *buffer, std::size_t size)
{
    if (size == 0)
        return false;
    const ssize_t n = readlink("/proc/self/exe", buffer, size);
    if (n <= 0 || static_cast<std::size_t>(n) >= size) {
        buffer[0] = '\0';
        return false;
    }
    buffer[n] = '\0';
    return true;
}

bool dumpFolderOf(const char *modulePath, char *buffer, std::size_t size)
{
    const char *slash = std::strrchr(modulePath, '/');
    if (!slash || size == 0)
        return false;
    const std::size_t len = static_cast<std::size_t>(slash - modulePath);
    if (len >= size)
        return false;
    std::memcpy(buffer, modulePath, len);
    buffer[len] = '\0';
    return true;
}

bool makeNextDumpPath(const char *modulePath, const char *dumpFolder, long long seconds,
                      DumpName *name)
{
    const char *slash = std::strrchr(modulePath, '/');
    const char *fileName = slash ? slash + 1 : modulePath;
    const int idLen = std::snprintf(name->id, sizeof name->id, "%s.%lld", fileName, seconds);
    const int pathLen = std::snprintf(name->path, sizeof name->path, "%s/%s.dmp", dumpFolder, name->id);
    if (idLen < 0 || static_cast<std::size_t>(idLen) >= sizeof name->id || pathLen < 0
        || static_cast<std::size_t>(pathLen) >= sizeof name->path) {
        name->id[0] = '\0';
        name->path[0] = '\0';
        return false;
    }
    return true;
}

void CrashReporterLaunch::prepare(const QString &applicationFilePath)
{
    const int slash = applicationFilePath.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? applicationFilePath.left(slash) : QString();
    // The program path is passed as it is: quotes would be part of the file name here.
    m_program = QFile::encodeName(folder + QStringLiteral("/Crashwick")).toStdString();
    // The reporter expects the quotes around the path inside its exe= argument.
    m_args[0] = QFile::encodeName(QStringLiteral("exe=\"%1\"").arg(applicationFilePath)).toStdString();
    m_args[1] = std::string("ver=") + kReporterVersion;
    m_args[2] = std::string("product=") + kReporterProduct;
    m_argv[0] = m_program.c_str();
    m_argv[1] = m_args[0].c_str();
    m_argv[2] = m_args[1].c_str();
    m_argv[3] = m_args[2].c_str();
    m_argv[4] = nullptr;
    m_prepared = true;
}

QString CrashReporterLaunch::program() const
{
    return QFile::decodeName(QByteArray::fromStdString(m_program));
}

QStringList CrashReporterLaunch::arguments() const
{
    QStringList list;
    if (m_prepared) {
        for (const std::string &arg : m_args)
            list << QFile::decodeName(QByteArray::fromStdString(arg));
    }
    return list;
}

bool CrashReporterLaunch::start() const
{
    if (!m_prepared)
        return false;
    // _Fork runs no fork handlers and takes no allocator lock that the crashed thread may hold;
    // the child only calls async-signal-safe functions before it becomes the reporter.
    const pid_t pid = _Fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        setsid();
        execve(m_argv[0], const_cast<char *const *>(m_argv), environ);
        _exit(127);
    }
    return true;
}

namespace {

CrashReporterLaunch g_launch;
// Released during static destruction at exit, which uninstalls the handler.
std::shared_ptr<platform::CrashHandler> g_crashHandler;

void writeDiagnostic(const char *text)
{
    std::size_t n = std::strlen(text);
    while (n > 0) {
        const ssize_t w = ::write(STDERR_FILENO, text, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        text += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Runs on the crash handler's thread after the dump attempt, while the crashed thread waits:
// only async-signal-safe calls from here on.
bool ShowDumpResults(const wchar_t *, const wchar_t *, const wchar_t *, void *, bool)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long ms = static_cast<unsigned long long>(now.tv_sec) * 1000ULL
                            + static_cast<unsigned long long>(now.tv_nsec) / 1000000ULL;
    char digits[24];
    char *p = digits + sizeof digits - 1;
    *p = '\0';
    do {
        *--p = static_cast<char>('0' + ms % 10);
        ms /= 10;
    } while (ms && p > digits);
    writeDiagnostic(p);
    writeDiagnostic(" ShowDumpResults before\n");

    g_launch.start();
    return true;
}

} // namespace

const CrashReporterLaunch &crashReporterLaunch()
{
    return g_launch;
}

bool installCrashHandler()
{
    // The program's path may be as long as the host allows: the buffer grows until it fits.
    std::vector<char> module;
    for (std::size_t size = kModulePathChars; size <= kModulePathMaxChars; size *= 4) {
        module.assign(size, '\0');
        if (moduleFileName(module.data(), module.size()))
            break;
        module.clear();
    }
    if (module.empty())
        return false;
    std::vector<char> folder(module.size());
    if (!dumpFolderOf(module.data(), folder.data(), folder.size()))
        return false;
    const QByteArray modulePath(module.data());
    g_launch.prepare(QFile::decodeName(modulePath));

    // The name is fixed now, so a crash dump carries the seconds of the program's start.
    auto naming = [modulePath](const QString &dumpFolder, QString *id, QString *path) {
        DumpName name;
        if (makeNextDumpPath(modulePath.constData(), QFile::encodeName(dumpFolder).constData(),
                             static_cast<long long>(std::time(nullptr)), &name)) {
            *id = QFile::decodeName(name.id);
            *path = QFile::decodeName(name.path);
        } else {
            // No path: the dump is skipped, the reporter still starts.
            id->clear();
            path->clear();
        }
    };
    g_crashHandler = std::make_shared<platform::CrashHandler>(QFile::decodeName(folder.data()),
                                                              &ShowDumpResults, nullptr, naming);
    return g_crashHandler != nullptr;
}
