#include "platform/systemroot.h"
#include "platform/logging.h"

#include "platform/knownfolders_p.h"
#include "platform/winpath.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace platform {

namespace {

struct Profile {
    const char *name;
    int major, minor, build, spMajor;
    int productType;       // 1 workstation, 2 domain controller, 3 server
    bool serverR2;
    bool is64;
    bool xpLayout;
};

// Version answers as the real systems give them to a 32-bit process.
const Profile kProfiles[] = {
    {"xp32", 5, 1, 2600, 3, 1, false, false, true},
    {"win7x86", 6, 1, 7601, 1, 1, false, false, false},
    {"win7x64", 6, 1, 7601, 1, 1, false, true, false},
    {"win8x64", 6, 2, 9200, 0, 1, false, true, false},
    {"win2008r2", 6, 1, 7601, 1, 3, true, true, false},
};

const Profile *findProfile(const QString &name)
{
    for (const Profile &p : kProfiles) {
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

const char kUser[] = "User";
const char kSid[] = "S-1-5-21-1004336348-1177238915-682003330-1000";
const char kComputer[] = "USER-PC";

QList<QPair<QString, QVariant>> machineEntries(const Profile &p)
{
    QList<QPair<QString, QVariant>> e;
    auto add = [&e](const QString &k, const QVariant &v) { e.append({k, v}); };
    const QString user = QLatin1String(kUser);

    add(QStringLiteral("Machine/Profile"), QLatin1String(p.name));
    add(QStringLiteral("Windows/Major"), p.major);
    add(QStringLiteral("Windows/Minor"), p.minor);
    add(QStringLiteral("Windows/Build"), p.build);
    add(QStringLiteral("Windows/ServicePackMajor"), p.spMajor);
    add(QStringLiteral("Windows/ServicePackMinor"), 0);
    add(QStringLiteral("Windows/CSDVersion"),
        p.spMajor ? QStringLiteral("Service Pack %1").arg(p.spMajor) : QString());
    add(QStringLiteral("Windows/ProductType"), p.productType);
    add(QStringLiteral("Windows/SuiteMask"), p.productType == 1 ? 0x0300 : 0x0110);
    add(QStringLiteral("Windows/ServerR2"), p.serverR2);
    add(QStringLiteral("Windows/Is64Bit"), p.is64);
    add(QStringLiteral("Process/Wow64"), p.is64);
    add(QStringLiteral("User/Name"), user);
    add(QStringLiteral("User/Sid"), QLatin1String(kSid));
    add(QStringLiteral("Computer/Name"), QLatin1String(kComputer));
    add(QStringLiteral("Drives/List"), QStringLiteral("C,D"));

    const QString pf = QStringLiteral("C:\\Program Files");
    const QString pf86 = QStringLiteral("C:\\Program Files (x86)");
    auto env = [&add](const QString &name, const QString &value) {
        add(QStringLiteral("Environment/") + name, value);
    };
    env(QStringLiteral("SystemDrive"), QStringLiteral("C:"));
    // XP installs into C:\WINDOWS, later versions into C:\Windows.
    const QString windows = p.xpLayout ? QStringLiteral("C:\\WINDOWS") : QStringLiteral("C:\\Windows");
    env(QStringLiteral("SystemRoot"), windows);
    env(QStringLiteral("windir"), windows);
    env(QStringLiteral("ComSpec"), windows + QStringLiteral("\\system32\\cmd.exe"));
    env(QStringLiteral("OS"), QStringLiteral("Windows_NT"));
    env(QStringLiteral("USERNAME"), user);
    env(QStringLiteral("USERDOMAIN"), QLatin1String(kComputer));
    env(QStringLiteral("COMPUTERNAME"), QLatin1String(kComputer));
    env(QStringLiteral("HOMEDRIVE"), QStringLiteral("C:"));
    if (p.xpLayout) {
        const QString profile = QStringLiteral("C:\\Documents and Settings\\") + user;
        env(QStringLiteral("USERPROFILE"), profile);
        env(QStringLiteral("HOMEPATH"), QStringLiteral("\\Documents and Settings\\") + user);
        env(QStringLiteral("APPDATA"), profile + QStringLiteral("\\Application Data"));
        env(QStringLiteral("ALLUSERSPROFILE"), QStringLiteral("C:\\Documents and Settings\\All Users"));
        env(QStringLiteral("TEMP"), profile + QStringLiteral("\\Local Settings\\Temp"));
        env(QStringLiteral("TMP"), profile + QStringLiteral("\\Local Settings\\Temp"));
    } else {
        const QString profile = QStringLiteral("C:\\Users\\") + user;
        env(QStringLiteral("USERPROFILE"), profile);
        env(QStringLiteral("HOMEPATH"), QStringLiteral("\\Users\\") + user);
        env(QStringLiteral("APPDATA"), profile + QStringLiteral("\\AppData\\Roaming"));
        env(QStringLiteral("LOCALAPPDATA"), profile + QStringLiteral("\\AppData\\Local"));
        env(QStringLiteral("ALLUSERSPROFILE"), QStringLiteral("C:\\ProgramData"));
        env(QStringLiteral("ProgramData"), QStringLiteral("C:\\ProgramData"));
        env(QStringLiteral("PUBLIC"), QStringLiteral("C:\\Users\\Public"));
        env(QStringLiteral("TEMP"), profile + QStringLiteral("\\AppData\\Local\\Temp"));
        env(QStringLiteral("TMP"), profile + QStringLiteral("\\AppData\\Local\\Temp"));
    }
    if (p.is64) {
        // What a 32-bit process sees on 64-bit Windows.
        env(QStringLiteral("ProgramFiles"), pf86);
        env(QStringLiteral("ProgramFiles(x86)"), pf86);
        env(QStringLiteral("ProgramW6432"), pf);
        env(QStringLiteral("CommonProgramFiles"), pf86 + QStringLiteral("\\Common Files"));
        env(QStringLiteral("CommonProgramFiles(x86)"), pf86 + QStringLiteral("\\Common Files"));
        env(QStringLiteral("CommonProgramW6432"), pf + QStringLiteral("\\Common Files"));
        env(QStringLiteral("PROCESSOR_ARCHITECTURE"), QStringLiteral("x86"));
        env(QStringLiteral("PROCESSOR_ARCHITEW6432"), QStringLiteral("AMD64"));
    } else {
        env(QStringLiteral("ProgramFiles"), pf);
        env(QStringLiteral("CommonProgramFiles"), pf + QStringLiteral("\\Common Files"));
        env(QStringLiteral("PROCESSOR_ARCHITECTURE"), QStringLiteral("x86"));
    }
    return e;
}

// Folders every machine of the profile has (Windows paths): the known folders and a few more
// that programs expect.
QStringList folderTree(const Profile &p, const QList<QPair<QString, QVariant>> &entries)
{
    QHash<QString, QString> env;
    const QString prefix = QStringLiteral("Environment/");
    for (const auto &kv : entries) {
        if (kv.first.startsWith(prefix))
            env.insert(kv.first.mid(prefix.size()).toUpper(), kv.second.toString());
    }
    const QString windows = env.value(QStringLiteral("SYSTEMROOT"));
    const QString appData = env.value(QStringLiteral("APPDATA"));
    // First, so that the folder gets Windows' own spelling ("system32" elsewhere matches it).
    QStringList f{windows + QStringLiteral("\\System32\\drivers\\etc")};
    f << detail::standardFolders(p.xpLayout, p.is64, env);
    f << windows + QStringLiteral("\\Temp")
      << env.value(QStringLiteral("TEMP"))
      << QStringLiteral("D:\\");
    if (p.is64)
        f << windows + QStringLiteral("\\SysWOW64") << env.value(QStringLiteral("PROGRAMW6432"));
    const QString quickLaunch = appData + QStringLiteral("\\Microsoft\\Internet Explorer\\Quick Launch");
    f << quickLaunch;
    if (!p.xpLayout) {
        f << quickLaunch + QStringLiteral("\\User Pinned\\TaskBar")
          << quickLaunch + QStringLiteral("\\User Pinned\\StartMenu");
    }
    return f;
}

// System programs the product starts by their full path; present on every machine of the
// profile (as small placeholder files: nothing here ever runs them).
QStringList systemPrograms(const Profile &p, const QList<QPair<QString, QVariant>> &entries)
{
    QString windows;
    for (const auto &kv : entries) {
        if (kv.first == QLatin1String("Environment/SystemRoot"))
            windows = kv.second.toString();
    }
    QStringList f{windows + QStringLiteral("\\System32\\netsh.exe")};
    if (p.is64)
        f << windows + QStringLiteral("\\SysWOW64\\netsh.exe");
    return f;
}

// Cached machine.ini of the active root. Reloaded when the file changes on disk, so values
// written by another process (a test arranging a running program) are seen.
struct State {
    QMutex mutex;
    QString root;
    bool rootKnown = false;
    QHash<QString, QVariant> values;       // "group/key" as stored
    QHash<QString, QString> folded;        // lower-case key -> stored key
    bool loaded = false;
    qint64 mtime = -1;
    qint64 size = -1;
    quint64 inode = 0;
    qint64 checkedNs = 0;                  // last stat() of machine.ini, monotonic
    quint64 generation = 0;                // counts the loads of `values`
    QSet<QString> making;                  // roots this process makes (Unfinished, no finish())
    QHash<QString, int> makerLocks;        // their maker locks, held until finish()
    QSet<QString> warnedUnfinished;        // roots already reported as unfinished
};

State &state()
{
    static State s;
    return s;
}

QString machineIni(const QString &root)
{
    return root + QStringLiteral("/machine.ini");
}

const char kLockName[] = ".machine.lock";

QString madeMarker(const QString &root)
{
    return root + QStringLiteral("/.made");
}

bool madeRoot(const QString &root)
{
    if (QFileInfo::exists(madeMarker(root)))
        return true;
    // Roots made before the marker: whole when the maker's three parts are there. A root that a
    // running program wrote into after it was removed lacks the profile and drive C.
    if (!QFileInfo(root + QStringLiteral("/drive_c")).isDir()
        || QFileInfo(root + QStringLiteral("/registry.db")).size() <= 0
        || !QFileInfo::exists(machineIni(root)))
        return false;
    const QSettings ini(machineIni(root), QSettings::IniFormat);
    return !ini.value(QStringLiteral("Machine/Profile")).toString().isEmpty();
}

// Missing, or empty but for the lock file: no machine was ever begun here.
bool vacantRoot(const QString &root)
{
    const QFileInfo info(root);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (!info.isDir())
        return false;
    const QStringList entries = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                     | QDir::NoDotAndDotDot);
    return entries.isEmpty() || entries == QStringList{QLatin1String(kLockName)};
}

bool writeMarker(const QString &root)
{
    QFile marker(madeMarker(root));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return marker.write("made\n") == 5 && marker.flush();
}

QString defaultRoot()
{
    const QByteArray env = qgetenv("FIXWRIGHT_SYSROOT");
    if (!env.isEmpty())
        return QDir::cleanPath(QDir(QString::fromLocal8Bit(env)).absolutePath());
    // The base-directory rules: a relative XDG_DATA_HOME is invalid and ignored (it would put
    // the machine wherever the process happens to start).
    QString data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    if (!data.startsWith(QLatin1Char('/')))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data + QStringLiteral("/fixwright/sysroot"));
}

// Makes the folder of a root. A machine holds the user's registry and browsers' data, so a new
// root is the owner's alone (0700), and so is a vacant one of the owner's that a machine is made
// in. A root that already holds something keeps its permissions: its owner may share it on
// purpose.
bool makeRootFolder(const QString &root)
{
    const QByteArray name = QFile::encodeName(root);
    if (::mkdir(name.constData(), 0700) == 0)
        return true;
    if (errno == ENOENT) {
        if (!QDir().mkpath(QFileInfo(root).absolutePath()))
            return false;
        if (::mkdir(name.constData(), 0700) == 0)
            return true;
    }
    struct stat st;
    if (::stat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid == ::geteuid() && (st.st_mode & 077) && vacantRoot(root))
        ::chmod(name.constData(), 0700);
    return true;
}

// The root's lock file, <root>/.machine.lock: never through a link, and the owner's alone.
int openLockFile(const QString &root, bool create)
{
    const QByteArray file = QFile::encodeName(root + QLatin1Char('/') + QLatin1String(kLockName));
    const int fd = ::open(file.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0), 0600);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Holds an exclusive flock on <root>/.machine.lock so that two processes creating or editing
// the same machine do not interleave.
class RootLock {
public:
    explicit RootLock(const QString &root)
    {
        makeRootFolder(root);
        fd_ = openLockFile(root, true);
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~RootLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RootLock(const RootLock &) = delete;
    RootLock &operator=(const RootLock &) = delete;

private:
    int fd_ = -1;
};

// How long a process waits for another one that is making its root. A bare machine takes a
// moment; the machine maker's browsers and damage take seconds, many more on a loaded machine.
const int kMakerWaitMs = 120000;

// The maker's lock: an open-file-description write lock on <root>/.machine.lock, held from
// before the maker's first file to its marker (the kernel drops it when the maker dies, kill -9
// included). It is apart from RootLock's flock, which the maker takes too while it writes
// machine.ini. The file's text says what is made: "bare <profile>" for a bare machine, which any
// process may finish again when its maker died; anything else (the machine maker's, or an older
// program's empty file) only that maker can finish.
class MakerLock {
public:
    MakerLock(const QString &root, bool create) : m_fd(openLockFile(root, create)) {}
    explicit MakerLock(int fd) : m_fd(fd) {}
    ~MakerLock() { close(); }
    MakerLock(const MakerLock &) = delete;
    MakerLock &operator=(const MakerLock &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

    // Waits for a maker at work, up to `waitMs`. False when the file cannot be locked or the
    // maker is still at work then.
    bool acquire(const QString &root, int waitMs)
    {
        if (m_fd < 0)
            return false;
        struct flock lock;
        std::memset(&lock, 0, sizeof(lock));
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const QDeadlineTimer deadline(waitMs);
        // Said once the wait is longer than a bare machine takes.
        const QDeadlineTimer tell(1000);
        bool told = false;
        int pauseMs = 2;
        for (;;) {
            if (::fcntl(m_fd, F_OFD_SETLK, &lock) == 0)
                return true;
            if (errno != EINTR && errno != EAGAIN && errno != EACCES)
                return false;
            if (deadline.hasExpired())
                return false;
            if (!told && tell.hasExpired()) {
                told = true;
                qCInfo(lcPlatform, "system root %s is being made by another process; waiting for it",
                       qPrintable(root));
            }
            const struct timespec pause{0, long(qMin<qint64>(pauseMs, qMax<qint64>(1, deadline.remainingTime()))) * 1000000L};
            ::nanosleep(&pause, nullptr);
            pauseMs = qMin(pauseMs * 2, 50);
        }
    }

    // The profile of the bare machine the file names; empty for any other maker.
    QString bareProfile() const
    {
        char buf[64];
        const ssize_t n = m_fd >= 0 ? ::pread(m_fd, buf, sizeof(buf) - 1, 0) : -1;
        if (n <= 0)
            return QString();
        const QByteArray text = QByteArray(buf, int(n)).trimmed();
        if (!text.startsWith("bare "))
            return QString();
        const QString profile = QString::fromLatin1(text.mid(5));
        return findProfile(profile) ? profile : QString();
    }

    // Says what is being made; written before anything else of the machine. Never into a file
    // with another name too (a hard link): that one is not ours to cut.
    bool setMaking(const QByteArray &what)
    {
        const QByteArray text = what + '\n';
        struct stat st;
        return m_fd >= 0 && ::fstat(m_fd, &st) == 0 && st.st_nlink == 1 && ::ftruncate(m_fd, 0) == 0
               && ::pwrite(m_fd, text.constData(), size_t(text.size()), 0) == text.size();
    }

private:
    int m_fd = -1;
};

bool statIni(const QString &root, qint64 *mtime, qint64 *size, quint64 *inode)
{
    struct stat st;
    const QByteArray file = QFile::encodeName(machineIni(root));
    if (::stat(file.constData(), &st) != 0)
        return false;
    *mtime = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    *size = st.st_size;
    *inode = st.st_ino;
    return true;
}

qint64 monotonicNs()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Never 0, which stands for "never checked".
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec + 1;
}

// Snapshot scopes of this thread, and whether machine.ini was checked in the outermost one.
thread_local int t_snapshotDepth = 0;
thread_local bool t_snapshotChecked = false;

// Caller holds state().mutex.
void reloadIfChanged(State &s)
{
    if (t_snapshotDepth > 0) {
        if (t_snapshotChecked && s.loaded)
            return;
        t_snapshotChecked = true;
    }
    if (s.loaded && !SystemRoot::outsideCheckDue(&s.checkedNs))
        return;
    qint64 mtime = -1, size = -1;
    quint64 inode = 0;
    const bool exists = statIni(s.root, &mtime, &size, &inode);
    if (s.loaded && exists && mtime == s.mtime && size == s.size && inode == s.inode)
        return;
    if (s.loaded && !exists && s.mtime == -1)
        return;
    s.values.clear();
    s.folded.clear();
    ++s.generation;
    if (exists) {
        QSettings ini(machineIni(s.root), QSettings::IniFormat);
        const QStringList keys = ini.allKeys();
        for (const QString &k : keys) {
            s.values.insert(k, ini.value(k));
            s.folded.insert(k.toLower(), k);
        }
    }
    s.loaded = true;
    s.checkedNs = monotonicNs();
    s.mtime = exists ? mtime : -1;
    s.size = size;
    s.inode = inode;
}

bool writeMachine(const QString &root, const QList<QPair<QString, QVariant>> &set,
                  const QStringList &remove)
{
    // Written to a side file and renamed, so a reader never sees half a machine.ini.
    const QString ini = machineIni(root);
    const QString tmp = ini + QStringLiteral(".new");
    QFile::remove(tmp);
    {
        QSettings out(tmp, QSettings::IniFormat);
        if (QFileInfo::exists(ini)) {
            QSettings in(ini, QSettings::IniFormat);
            const QStringList keys = in.allKeys();
            for (const QString &k : keys)
                out.setValue(k, in.value(k));
        }
        for (const QString &k : remove)
            out.remove(k);
        for (const auto &kv : set)
            out.setValue(kv.first, kv.second);
        out.sync();
        if (out.status() != QSettings::NoError)
            return false;
    }
    // Readers (QSettings among them) notice a change by time stamp in milliseconds and size:
    // keep the time stamp strictly increasing so two quick edits of equal size are not missed.
    struct stat oldSt;
    struct stat newSt;
    const QByteArray iniName = QFile::encodeName(ini);
    const QByteArray tmpName = QFile::encodeName(tmp);
    if (::stat(iniName.constData(), &oldSt) == 0 && ::stat(tmpName.constData(), &newSt) == 0) {
        const qint64 oldMs = qint64(oldSt.st_mtim.tv_sec) * 1000 + oldSt.st_mtim.tv_nsec / 1000000;
        const qint64 newMs = qint64(newSt.st_mtim.tv_sec) * 1000 + newSt.st_mtim.tv_nsec / 1000000;
        if (newMs <= oldMs) {
            const qint64 ms = oldMs + 1;
            struct timespec times[2];
            times[0].tv_sec = times[1].tv_sec = time_t(ms / 1000);
            times[0].tv_nsec = times[1].tv_nsec = long(ms % 1000) * 1000000L;
            ::utimensat(AT_FDCWD, tmpName.constData(), times, 0);
        }
    }
    return ::rename(tmpName.constData(), iniName.constData()) == 0;
}

// Makes `base`/`windowsTail`, reusing existing components whatever their case, as Windows
// would find them. Answers the host path of the folder.
QString makeFolderIgnoringCase(const QString &base, const QString &windowsTail)
{
    QString dir = base;
    QDir().mkpath(dir);
    const QStringList parts = windowsTail.split(QRegExp(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        QString name = part;
        const QStringList entries = QDir(dir).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        if (!entries.contains(part)) {
            for (const QString &e : entries) {
                if (e.compare(part, Qt::CaseInsensitive) == 0) {
                    name = e;
                    break;
                }
            }
        }
        dir += QLatin1Char('/') + name;
        QDir().mkdir(dir);
    }
    return dir;
}

// Does not touch the cached state: callers may hold its lock. With `finish` the marker is
// written last; without it an existing marker goes first.
bool createMachine(const QString &absRoot, const QString &profile, bool takeLock, bool finish)
{
    const Profile *p = findProfile(profile);
    if (!p || absRoot.isEmpty())
        return false;
    if (!makeRootFolder(absRoot))
        return false;
    if (!finish && QFileInfo::exists(madeMarker(absRoot)) && !QFile::remove(madeMarker(absRoot)))
        return false;
    const QList<QPair<QString, QVariant>> entries = machineEntries(*p);
    {
        std::unique_ptr<RootLock> lock;
        if (takeLock)
            lock = std::make_unique<RootLock>(absRoot);
        // A profile replaces the groups it defines; other groups (faults, known-folder
        // overrides, test settings) stay.
        static const QStringList profileGroups = {
            QStringLiteral("Machine"), QStringLiteral("Windows"), QStringLiteral("Process"),
            QStringLiteral("User"), QStringLiteral("Computer"), QStringLiteral("Drives"),
            QStringLiteral("Environment")};
        if (!writeMachine(absRoot, entries, profileGroups))
            return false;
    }
    const QStringList folders = folderTree(*p, entries);
    for (const QString &w : folders) {
        if (isAbsoluteWindowsPath(w) && w.at(1) == QLatin1Char(':'))
            makeFolderIgnoringCase(absRoot + QStringLiteral("/drive_") + w.at(0).toLower(), w.mid(3));
    }
    for (const QString &w : systemPrograms(*p, entries)) {
        const QString drive = absRoot + QStringLiteral("/drive_") + w.at(0).toLower();
        const int slash = w.lastIndexOf(QLatin1Char('\\'));
        const QString dir = makeFolderIgnoringCase(drive, w.mid(3, slash - 3));
        QFile program(dir + QLatin1Char('/') + w.mid(slash + 1));
        if (!program.exists() && program.open(QIODevice::WriteOnly))
            program.write("MZ");
    }
    return !finish || writeMarker(absRoot);
}

// Caller holds state().mutex. A root another process is making is waited for (up to
// kMakerWaitMs); a vacant one is made a bare machine, and so is one whose bare machine's maker
// died midway. Anything else unfinished is left as it is.
void ensureMachine(State &s, const QString &root)
{
    if (s.making.contains(root) || madeRoot(root))
        return;
    const bool vacant = vacantRoot(root);
    if (vacant)
        makeRootFolder(root);
    // Without the lock file (and so without a maker) a root that holds something stays as it is.
    MakerLock maker(root, vacant);
    if (maker.isOpen()) {
        if (!maker.acquire(root, kMakerWaitMs)) {
            qCWarning(lcPlatform, "system root %s: its maker has not finished it after %d seconds",
                      qPrintable(root), kMakerWaitMs / 1000);
            return;
        }
        if (madeRoot(root))
            return;
        QString profile = maker.bareProfile();
        if (vacantRoot(root))
            profile = SystemRoot::defaultProfile();
        else if (!profile.isEmpty())
            qCWarning(lcPlatform, "system root %s: the process making its bare %s machine ended before it "
                      "finished; finishing it", qPrintable(root), qPrintable(profile));
        if (!profile.isEmpty() && maker.setMaking("bare " + profile.toLatin1())) {
            // Under the root lock throughout, which the first use of the default root waits on.
            RootLock lock(root);
            createMachine(root, profile, false, true);
        }
        if (madeRoot(root))
            return;
    }
    if (!s.warnedUnfinished.contains(root)) {
        s.warnedUnfinished.insert(root);
        qCWarning(lcPlatform, "system root %s holds an unfinished machine (its maker did not finish, or it was "
                 "removed while in use); it is left as it is: remove it to have a new one made",
                 qPrintable(root));
    }
}

// Caller holds s.mutex.
void dropMakerLock(State &s, const QString &root)
{
    const auto it = s.makerLocks.find(root);
    if (it == s.makerLocks.end())
        return;
    ::close(it.value());
    s.makerLocks.erase(it);
}

QString activeRootLocked(State &s)
{
    if (!s.rootKnown) {
        s.root = defaultRoot();
        s.rootKnown = true;
        s.loaded = false;
        ensureMachine(s, s.root);
    }
    return s.root;
}

QString sanitizeField(QString f)
{
    for (QChar &c : f) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return f;
}

} // namespace

QString SystemRoot::environmentPath()
{
    return defaultRoot();
}

bool SystemRoot::outsideCheckDue(qint64 *lastCheckNs)
{
    const qint64 now = monotonicNs();
    if (*lastCheckNs != 0 && now - *lastCheckNs < qint64(outsideChangeDelayMs) * 1000000LL)
        return false;
    *lastCheckNs = now;
    return true;
}

SystemRoot::Snapshot::Snapshot()
{
    if (t_snapshotDepth++ == 0)
        t_snapshotChecked = false;
}

SystemRoot::Snapshot::~Snapshot()
{
    --t_snapshotDepth;
}

QString SystemRoot::path()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return activeRootLocked(s);
}

void SystemRoot::setPath(const QString &root)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.root = QDir::cleanPath(QDir(root).absolutePath());
    s.rootKnown = true;
    s.loaded = false;
    s.values.clear();
    s.folded.clear();
    ensureMachine(s, s.root);
}

void SystemRoot::reset()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.root.clear();
    s.rootKnown = false;
    s.loaded = false;
    s.values.clear();
    s.folded.clear();
}

QString SystemRoot::defaultProfile()
{
    return QStringLiteral("win7x64");
}

QStringList SystemRoot::profiles()
{
    QStringList names;
    for (const Profile &p : kProfiles)
        names << QLatin1String(p.name);
    return names;
}

bool SystemRoot::create(const QString &root, const QString &profile, Completion completion)
{
    const QString absRoot = QDir::cleanPath(QDir(root).absolutePath());
    const bool finish = completion == Finished;
    if (!findProfile(profile) || !makeRootFolder(absRoot))
        return false;
    // Others wait for the machine while this process makes it, and find out what it makes should
    // it die on the way. A root this process already makes keeps its lock (a copy of the
    // descriptor shares it).
    State &s = state();
    int held = -1;
    {
        QMutexLocker lock(&s.mutex);
        held = s.makerLocks.value(absRoot, -1);
    }
    MakerLock maker(held >= 0 ? ::fcntl(held, F_DUPFD_CLOEXEC, 0) : openLockFile(absRoot, true));
    if (!maker.acquire(absRoot, kMakerWaitMs)
        || !maker.setMaking(finish ? "bare " + profile.toLower().toLatin1() : QByteArray("maker")))
        return false;
    if (!finish) {
        // Before the marker goes: this process may use the root from now on.
        QMutexLocker lock(&s.mutex);
        s.making.insert(absRoot);
    }
    const bool made = createMachine(absRoot, profile, true, finish);
    // Let go before taking the state's lock: a thread waiting for this machine may hold it.
    if (finish || !made)
        maker.close();
    QMutexLocker lock(&s.mutex);
    if (finish || !made) {
        s.making.remove(absRoot);
        dropMakerLock(s, absRoot);
    } else if (held < 0) {
        s.makerLocks.insert(absRoot, maker.release());       // until finish()
    }
    if (made && s.rootKnown && s.root == absRoot)
        s.loaded = false;
    return made;
}

bool SystemRoot::finish(const QString &root)
{
    const QString absRoot = QDir::cleanPath(QDir(root).absolutePath());
    if (!writeMarker(absRoot))
        return false;
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.making.remove(absRoot);
    // The machine is whole: those waiting for it go on.
    dropMakerLock(s, absRoot);
    return true;
}

bool SystemRoot::isMade(const QString &root)
{
    return madeRoot(QDir::cleanPath(QDir(root).absolutePath()));
}

bool SystemRoot::isVacant(const QString &root)
{
    return vacantRoot(QDir::cleanPath(QDir(root).absolutePath()));
}

bool SystemRoot::isBeingMade(const QString &root)
{
    const QString absRoot = QDir::cleanPath(QDir(root).absolutePath());
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.making.contains(absRoot);
}

bool SystemRoot::machinePresent()
{
    const QString root = path();
    return isBeingMade(root) || madeRoot(root);
}

QVariant SystemRoot::machineValue(const QString &key, const QVariant &def)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    activeRootLocked(s);
    reloadIfChanged(s);
    auto it = s.values.constFind(key);
    if (it != s.values.constEnd())
        return it.value();
    // machine.ini is edited by hand too: accept any case.
    auto f = s.folded.constFind(key.toLower());
    if (f != s.folded.constEnd())
        return s.values.value(f.value());
    return def;
}

quint64 SystemRoot::settingsGeneration()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    activeRootLocked(s);
    reloadIfChanged(s);
    return s.generation;
}

void SystemRoot::setMachineValue(const QString &key, const QVariant &value)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    const QString root = activeRootLocked(s);
    RootLock rl(root);
    writeMachine(root, {{key, value}}, {});
    s.loaded = false;
}

void SystemRoot::removeMachineValue(const QString &key)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    const QString root = activeRootLocked(s);
    RootLock rl(root);
    writeMachine(root, {}, {key});
    s.loaded = false;
}

QStringList SystemRoot::machineKeys(const QString &group)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    activeRootLocked(s);
    reloadIfChanged(s);
    const QString prefix = group.toLower() + QLatin1Char('/');
    QStringList keys;
    for (auto it = s.values.constBegin(); it != s.values.constEnd(); ++it) {
        if (it.key().toLower().startsWith(prefix)) {
            const QString rest = it.key().mid(prefix.size());
            if (!rest.contains(QLatin1Char('/')))
                keys << rest;
        }
    }
    keys.sort(Qt::CaseInsensitive);
    return keys;
}

bool SystemRoot::fault(const QString &name)
{
    return machineValue(QStringLiteral("faults/") + name, false).toBool();
}

void SystemRoot::setFault(const QString &name, bool on)
{
    if (on)
        setMachineValue(QStringLiteral("faults/") + name, true);
    else
        removeMachineValue(QStringLiteral("faults/") + name);
}

QString SystemRoot::journalPath()
{
    return path() + QStringLiteral("/journal.log");
}

void SystemRoot::journal(const QString &action, const QStringList &fields)
{
    QString line = sanitizeField(action);
    for (const QString &f : fields)
        line += QLatin1Char('\t') + sanitizeField(f);
    line += QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();
    const QByteArray file = QFile::encodeName(journalPath());
    // The root's own file: never through a link, never waiting on a FIFO put in its place.
    const int fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        qCWarning(lcPlatform, "journal: cannot open %s", file.constData());
        if (fd >= 0)
            ::close(fd);
        return;
    }
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            qCWarning(lcPlatform, "journal: write failed");
            break;
        }
        done += n;
    }
    ::close(fd);
}

QStringList SystemRoot::journalLines()
{
    const int fd = ::open(QFile::encodeName(journalPath()).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return {};
    }
    QFile f;
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {};
    // Under the writers' lock, so a line being appended is read whole or not at all.
    while (::flock(f.handle(), LOCK_SH) != 0 && errno == EINTR) {
    }
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString SystemRoot::userName()
{
    return machineValue(QStringLiteral("User/Name"), QLatin1String(kUser)).toString();
}

QString SystemRoot::userSid()
{
    return machineValue(QStringLiteral("User/Sid"), QLatin1String(kSid)).toString();
}

QString SystemRoot::computerName()
{
    return machineValue(QStringLiteral("Computer/Name"), QLatin1String(kComputer)).toString();
}

bool SystemRoot::isWow64Process()
{
    return is64BitWindows() && machineValue(QStringLiteral("Process/Wow64"), true).toBool();
}

bool SystemRoot::is64BitWindows()
{
    return machineValue(QStringLiteral("Windows/Is64Bit"), true).toBool();
}

QString SystemRoot::driveFolder(QChar letter)
{
    return path() + QStringLiteral("/drive_") + letter.toLower();
}

QList<QChar> SystemRoot::drives()
{
    QList<QChar> out;
    const QVariant v = machineValue(QStringLiteral("Drives/List"), QStringLiteral("C"));
    const QStringList parts = v.type() == QVariant::StringList ? v.toStringList()
                                                                 : v.toString().split(QLatin1Char(','));
    for (const QString &d : parts) {
        const QString t = d.trimmed();
        if (t.size() >= 1 && t.at(0).isLetter())
            out << t.at(0).toUpper();
    }
    return out;
}

} // namespace platform
