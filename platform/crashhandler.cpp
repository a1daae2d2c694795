#include "platform/crashhandler.h"
#include "platform/logging.h"

#include "platform/winpath.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// SIGTRAP: a library's fatal error may end in a breakpoint instruction (GLib's does).
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
const int kSignalCount = int(sizeof(kSignals) / sizeof(kSignals[0]));
const size_t kAltStackSize = 64 * 1024;
const int kMaxFrames = 64;
const int kStackWords = 64;
const size_t kTextMax = 4096;
const int kDefaultWaitLimitMs = 30000;
// Other names tried when something already lies at the dump's name.
const int kDumpNameAlternatives = 100;

// Everything the signal handler and the handler thread touch lives here, allocated when the
// handler is installed: nothing is allocated after a crash.
struct CrashState {
    std::atomic<int> crashing{0};
    std::atomic<pid_t> crashTid{0};
    std::atomic<pid_t> handlerTid{0};
    std::atomic<int> waitLimitMs{kDefaultWaitLimitMs};
    int wake[2] = {-1, -1};
    int done[2] = {-1, -1};
    pthread_t thread;
    bool threadRunning = false;
    bool signalsInstalled = false;
    void *altStack = nullptr;
    struct sigaction previous[kSignalCount];

    char hostPath[kTextMax] = {};
    wchar_t folder[kTextMax] = {};
    wchar_t id[kTextMax] = {};
    wchar_t path[kTextMax] = {};
    // The name the dump went to when the planned one was taken ("<name>.<n>.dmp"), and its id.
    char usedHostPath[kTextMax] = {};
    wchar_t usedId[kTextMax] = {};
    wchar_t usedPath[kTextMax] = {};
    int usedAlternative = 0;
    CrashHandler::DumpCallback callback = nullptr;
    void *context = nullptr;

    int signal = 0;
    siginfo_t info;
    ucontext_t uc;
    void *frames[kMaxFrames];
    int frameCount = 0;
    // Set while the crashed thread unwinds its own stack, which may be broken: a fault there
    // jumps back and the dump keeps the frames found so far.
    std::atomic<bool> unwinding{false};
    sigjmp_buf unwindJump;
};

CrashState *g_state = nullptr;
CrashHandler *g_active = nullptr;

void putText(int fd, const char *s, bool *ok)
{
    size_t n = std::strlen(s);
    while (n > 0) {
        const ssize_t w = ::write(fd, s, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            *ok = false;
            return;
        }
        s += w;
        n -= size_t(w);
    }
}

void putHex(int fd, unsigned long long v, bool *ok)
{
    char buf[19];
    buf[0] = '0';
    buf[1] = 'x';
    for (int i = 0; i < 16; ++i)
        buf[2 + i] = "0123456789abcdef"[(v >> (60 - 4 * i)) & 0xf];
    buf[18] = '\0';
    putText(fd, buf, ok);
}

void putDec(int fd, long long v, bool *ok)
{
    char buf[24];
    int i = 23;
    buf[i] = '\0';
    const bool neg = v < 0;
    unsigned long long u = neg ? 0ULL - (unsigned long long)v : (unsigned long long)v;
    do {
        buf[--i] = char('0' + u % 10);
        u /= 10;
    } while (u && i > 1);
    if (neg)
        buf[--i] = '-';
    putText(fd, buf + i, ok);
}

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "?";
    }
}

void putRegister(int fd, const char *name, unsigned long long v, bool *ok)
{
    putText(fd, "  ", ok);
    putText(fd, name, ok);
    putText(fd, " ", ok);
    putHex(fd, v, ok);
    putText(fd, "\n", ok);
}

unsigned long long stackPointer(const ucontext_t &uc)
{
#if defined(__x86_64__)
    return (unsigned long long)uc.uc_mcontext.gregs[REG_RSP];
#elif defined(__aarch64__)
    return (unsigned long long)uc.uc_mcontext.sp;
#else
    (void)uc;
    return 0;
#endif
}

void putRegisters(int fd, const ucontext_t &uc, bool *ok)
{
    putText(fd, "registers:\n", ok);
#if defined(__x86_64__)
    static const struct { const char *name; int index; } regs[] = {
        {"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
        {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
        {"r9", REG_R9}, {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
        {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL},
    };
    for (const auto &r : regs)
        putRegister(fd, r.name, (unsigned long long)uc.uc_mcontext.gregs[r.index], ok);
#elif defined(__aarch64__)
    putRegister(fd, "pc", uc.uc_mcontext.pc, ok);
    putRegister(fd, "sp", uc.uc_mcontext.sp, ok);
    static const char *const names[] = {"x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9",
                                        "x10", "x11", "x12", "x13", "x14", "x15", "x16", "x17", "x18",
                                        "x19", "x20", "x21", "x22", "x23", "x24", "x25", "x26", "x27",
                                        "x28", "x29", "x30"};
    for (int i = 0; i < 31; ++i)
        putRegister(fd, names[i], uc.uc_mcontext.regs[i], ok);
#else
    (void)uc;
    putText(fd, "  unavailable\n", ok);
#endif
}

void putStack(int fd, unsigned long long sp, bool *ok)
{
    putText(fd, "stack:\n", ok);
    if (!sp)
        return;
    unsigned long long words[kStackWords];
    // Read through the kernel: an unmapped stack gives an error, not a second fault.
    struct iovec local = {words, sizeof(words)};
    struct iovec remote = {reinterpret_cast<void *>(sp), sizeof(words)};
    const ssize_t got = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    for (ssize_t i = 0; got > 0 && i < got / ssize_t(sizeof(words[0])); ++i) {
        putText(fd, "  ", ok);
        putHex(fd, sp + (unsigned long long)i * sizeof(words[0]), ok);
        putText(fd, " ", ok);
        putHex(fd, words[i], ok);
        putText(fd, "\n", ok);
    }
}

// Reads a file line by line into a caller's buffer, without allocating.
class LineReader {
public:
    explicit LineReader(int fd) : m_fd(fd) {}

    // The next line without its line break, cut to `size - 1` characters; false at the end.
    bool next(char *line, size_t size)
    {
        size_t n = 0;
        bool any = false;
        for (;;) {
            if (m_pos == m_len) {
                const ssize_t got = ::read(m_fd, m_buf, sizeof(m_buf));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                m_len = got;
                m_pos = 0;
            }
            any = true;
            const char c = m_buf[m_pos++];
            if (c == '\n')
                break;
            if (n + 1 < size)
                line[n++] = c;
        }
        line[n] = '\0';
        return any;
    }

private:
    int m_fd;
    char m_buf[4096];
    ssize_t m_len = 0;
    ssize_t m_pos = 0;
};

unsigned long long parseHex(const char **p)
{
    unsigned long long v = 0;
    for (;; ++*p) {
        const char c = **p;
        if (c >= '0' && c <= '9')
            v = v * 16 + (unsigned long long)(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + (unsigned long long)(c - 'a' + 10);
        else
            return v;
    }
}

const char *skipField(const char *p)
{
    while (*p && *p != ' ')
        ++p;
    while (*p == ' ')
        ++p;
    return p;
}

// The mapped file holding `address` and the address's offset in it, from /proc/self/maps.
// Not dladdr: that takes the dynamic loader's lock, which the crashed thread may hold (a crash
// while a plug-in loads).
bool findModule(unsigned long long address, char *module, size_t size, unsigned long long *offset)
{
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return false;
    LineReader reader(maps);
    char line[1024];
    bool found = false;
    while (!found && reader.next(line, sizeof(line))) {
        // "start-end perms offset dev inode   path"
        const char *p = line;
        const unsigned long long start = parseHex(&p);
        if (*p++ != '-')
            continue;
        const unsigned long long end = parseHex(&p);
        if (address < start || address >= end)
            continue;
        p = skipField(skipField(p));              // past the permissions, to the offset
        const unsigned long long fileOffset = parseHex(&p);
        p = skipField(skipField(skipField(p)));   // past device and inode, to the path
        size_t n = 0;
        while (p[n] && n + 1 < size) {
            module[n] = p[n];
            ++n;
        }
        module[n] = '\0';
        *offset = address - start + fileOffset;
        found = true;
    }
    ::close(maps);
    return found;
}

// "#n address module+offset" per frame; the maps that follow resolve the rest offline.
void putFrames(int fd, const CrashState *s, bool *ok)
{
    putText(fd, "backtrace:\n", ok);
    for (int i = 0; i < s->frameCount; ++i) {
        const unsigned long long address = (unsigned long long)(uintptr_t)s->frames[i];
        putText(fd, "  #", ok);
        putDec(fd, i, ok);
        putText(fd, " ", ok);
        putHex(fd, address, ok);
        char module[1024];
        unsigned long long offset = 0;
        if (findModule(address, module, sizeof(module), &offset)) {
            putText(fd, " ", ok);
            putText(fd, module[0] ? module : "[anonymous]", ok);
            putText(fd, "+", ok);
            putHex(fd, offset, ok);
        }
        putText(fd, "\n", ok);
    }
}

void putMaps(int fd, bool *ok)
{
    putText(fd, "maps:\n", ok);
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) {
        *ok = false;
        return;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(maps, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        ssize_t off = 0;
        while (off < n) {
            const ssize_t w = ::write(fd, buf + off, size_t(n - off));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                *ok = false;
                break;
            }
            off += w;
        }
    }
    ::close(maps);
}

// `base` with ".<n>" put before a final ".dmp" (or appended when there is none) into `out`;
// false when that does not fit. Plain loops: it runs after a crash.
template <typename Ch>
bool numberedName(const Ch *base, int n, Ch *out, size_t outSize)
{
    size_t length = 0;
    while (base[length])
        ++length;
    size_t stem = length;
    if (length >= 4 && base[length - 4] == Ch('.') && base[length - 3] == Ch('d') && base[length - 2] == Ch('m')
        && base[length - 1] == Ch('p'))
        stem = length - 4;
    char digits[16];
    size_t count = 0;
    do {
        digits[count++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    if (length + 1 + count + 1 > outSize)
        return false;
    size_t o = 0;
    for (size_t i = 0; i < stem; ++i)
        out[o++] = base[i];
    out[o++] = Ch('.');
    while (count > 0)
        out[o++] = Ch(digits[--count]);
    for (size_t i = stem; i < length; ++i)
        out[o++] = base[i];
    out[o] = Ch(0);
    return true;
}

// The dump is a new file of the user's alone: created exclusively, without following a link or
// waiting on a pipe. Whatever lies at the planned name already (a hard link to another file, a
// FIFO, an older dump) is left alone, and the dump goes to "<name>.<n>.dmp" instead.
int createDumpFile(CrashState *s)
{
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    s->usedAlternative = 0;
    int fd = ::open(s->hostPath, flags, 0600);
    for (int n = 1; fd < 0 && errno == EEXIST && n <= kDumpNameAlternatives; ++n) {
        if (!numberedName(s->hostPath, n, s->usedHostPath, kTextMax))
            break;
        fd = ::open(s->usedHostPath, flags, 0600);
        if (fd >= 0)
            s->usedAlternative = n;
    }
    return fd;
}

bool writeDump(CrashState *s)
{
    const int fd = createDumpFile(s);
    if (fd < 0)
        return false;
    bool ok = true;
    putText(fd, "FWDUMP 1\npid: ", &ok);
    putDec(fd, ::getpid(), &ok);
    putText(fd, "\ntid: ", &ok);
    putDec(fd, s->crashTid.load(), &ok);
    putText(fd, "\nsignal: ", &ok);
    putDec(fd, s->signal, &ok);
    putText(fd, " ", &ok);
    putText(fd, signalName(s->signal), &ok);
    putText(fd, "\ncode: ", &ok);
    putDec(fd, s->info.si_code, &ok);
    putText(fd, "\naddress: ", &ok);
    putHex(fd, (unsigned long long)(uintptr_t)s->info.si_addr, &ok);
    putText(fd, "\n", &ok);
    putRegisters(fd, s->uc, &ok);
    putStack(fd, stackPointer(s->uc), &ok);
    putFrames(fd, s, &ok);
    putMaps(fd, &ok);
    if (::fsync(fd) != 0 && errno != EINVAL)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

void *handlerThread(void *arg)
{
    CrashState *s = static_cast<CrashState *>(arg);
    s->handlerTid = pid_t(::syscall(SYS_gettid));
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(s->wake[0], &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (c != 'c')
        return nullptr;           // uninstalled
    const bool ok = writeDump(s);
    const wchar_t *id = s->id;
    const wchar_t *path = s->path;
    if (s->usedAlternative > 0 && numberedName(s->id, s->usedAlternative, s->usedId, kTextMax)
        && numberedName(s->path, s->usedAlternative, s->usedPath, kTextMax)) {
        id = s->usedId;
        path = s->usedPath;
    }
    if (s->callback)
        s->callback(s->folder, id, path, s->context, ok);
    const char d = 'd';
    while (::write(s->done[1], &d, 1) < 0 && errno == EINTR) {
    }
    return nullptr;
}

void dieBySignal(int sig)
{
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof(dfl));
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // Pending now, delivered with the default action once the handler returns and the signal
    // is unblocked; a faulting instruction would raise it again anyway.
    ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), sig);
}

// The crashed thread's own stack, unwound where it stands (the unwinder's lookups take no lock
// here). Faults while unwinding a broken stack are caught: the dump then keeps the frames found
// before the fault.
void unwindCrashedStack(CrashState *s)
{
    std::memset(s->frames, 0, sizeof(s->frames));
    s->frameCount = 0;
    sigset_t faults;
    sigemptyset(&faults);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
        sigaddset(&faults, sig);
    s->unwinding = true;
    if (sigsetjmp(s->unwindJump, 1) == 0) {
        sigset_t blocked;
        pthread_sigmask(SIG_UNBLOCK, &faults, &blocked);
        s->frameCount = backtrace(s->frames, kMaxFrames);
        pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
    } else {
        int n = 0;
        while (n < kMaxFrames && s->frames[n])
            ++n;
        s->frameCount = n;
    }
    s->unwinding = false;
}

// Waits for the handler thread, at most the wait limit: a callback stuck on a lock that the
// crashed thread held must not keep the dead process alive.
void waitForHandlerThread(CrashState *s)
{
    struct timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    const long long limit = s->waitLimitMs.load();
    struct pollfd p;
    p.fd = s->done[0];
    p.events = POLLIN;
    for (;;) {
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long long spent = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000LL;
        if (spent >= limit)
            return;
        p.revents = 0;
        const int r = ::poll(&p, 1, int(limit - spent));
        if (r < 0 && errno == EINTR)
            continue;
        return;
    }
}

void onSignal(int sig, siginfo_t *info, void *ucv)
{
    CrashState *s = g_state;
    const pid_t self = pid_t(::syscall(SYS_gettid));
    int expected = 0;
    if (!s || !s->threadRunning || !s->crashing.compare_exchange_strong(expected, 1)) {
        if (s && s->unwinding.load() && s->crashTid.load() == self)
            siglongjmp(s->unwindJump, 1);
        // A crash inside the crash handling, or no handler thread: die now. Another thread
        // crashing meanwhile waits for the first crash to end the process.
        if (s && s->crashTid.load() != self && s->handlerTid.load() != self) {
            for (;;)
                ::pause();
        }
        dieBySignal(sig);
        return;
    }
    s->crashTid = self;
    s->signal = sig;
    if (info)
        std::memcpy(&s->info, info, sizeof(s->info));
    if (ucv)
        std::memcpy(&s->uc, ucv, sizeof(s->uc));
    unwindCrashedStack(s);
    const char c = 'c';
    while (::write(s->wake[1], &c, 1) < 0 && errno == EINTR) {
    }
    waitForHandlerThread(s);
    dieBySignal(sig);
}

bool toWide(const QString &text, wchar_t *out)
{
    const std::wstring w = text.toStdWString();
    if (w.size() + 1 > kTextMax)
        return false;
    std::memcpy(out, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
    return true;
}

bool installSignals(CrashState *s)
{
    if (::pipe2(s->wake, O_CLOEXEC) != 0 || ::pipe2(s->done, O_CLOEXEC) != 0)
        return false;
    // Loads the unwinder now: its first use may allocate, which a signal handler must not.
    void *warm[2];
    backtrace(warm, 2);
    if (pthread_create(&s->thread, nullptr, &handlerThread, s) != 0)
        return false;
    s->threadRunning = true;

    s->altStack = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (s->altStack != MAP_FAILED) {
        stack_t ss;
        std::memset(&ss, 0, sizeof(ss));
        ss.ss_sp = s->altStack;
        ss.ss_size = kAltStackSize;
        ::sigaltstack(&ss, nullptr);
    } else {
        s->altStack = nullptr;
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = &onSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        sigaddset(&sa.sa_mask, sig);
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &sa, &s->previous[i]);
    s->signalsInstalled = true;
    return true;
}

void uninstallSignals(CrashState *s)
{
    // Only actions that were saved are put back.
    if (s->signalsInstalled) {
        for (int i = 0; i < kSignalCount; ++i)
            ::sigaction(kSignals[i], &s->previous[i], nullptr);
        s->signalsInstalled = false;
    }
    if (s->threadRunning) {
        const char q = 'q';
        while (::write(s->wake[1], &q, 1) < 0 && errno == EINTR) {
        }
        pthread_join(s->thread, nullptr);
        s->threadRunning = false;
    }
    if (s->altStack) {
        stack_t ss;
        std::memset(&ss, 0, sizeof(ss));
        ss.ss_flags = SS_DISABLE;
        ::sigaltstack(&ss, nullptr);
        ::munmap(s->altStack, kAltStackSize);
        s->altStack = nullptr;
    }
    for (int *p : {s->wake, s->done}) {
        for (int i = 0; i < 2; ++i) {
            if (p[i] >= 0)
                ::close(p[i]);
            p[i] = -1;
        }
    }
}

} // namespace

CrashHandler::CrashHandler(const QString &dumpFolder, DumpCallback callback, void *context, Naming naming)
    : m_folder(dumpFolder), m_callback(callback), m_context(context), m_naming(std::move(naming))
{
    if (g_active) {
        // One handler per process: the newer one takes over.
        uninstallSignals(g_state);
        g_active->m_installed = false;
        g_active = nullptr;
    }
    if (!g_state)
        g_state = new CrashState;      // kept for the life of the process
    CrashState *s = g_state;
    s->callback = m_callback;
    s->context = m_context;
    s->crashing = 0;
    s->waitLimitMs = kDefaultWaitLimitMs;
    rename();
    if (!installSignals(s)) {
        uninstallSignals(s);
        return;
    }
    m_installed = true;
    g_active = this;
}

CrashHandler::~CrashHandler()
{
    if (m_installed && g_active == this) {
        uninstallSignals(g_state);
        g_active = nullptr;
    }
}

void CrashHandler::rename()
{
    m_id.clear();
    m_path.clear();
    if (m_naming) {
        m_naming(m_folder, &m_id, &m_path);
    } else {
        m_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_path = m_folder + QLatin1Char('\\') + m_id + QStringLiteral(".dmp");
    }
    // The program names its dumps itself: a host path (the program folder is on no drive) is
    // taken as it is, without making the emulated machine exist for it.
    if (m_path.startsWith(QLatin1Char('/')))
        m_hostPath = QDir::cleanPath(QString(m_path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    else
        m_hostPath = toHost(m_path);
    CrashState *s = g_state;
    const QByteArray host = QFile::encodeName(m_hostPath);
    // A name that does not fit is refused rather than cut: a cut path could name another file.
    if (size_t(host.size()) + 1 > kTextMax || !toWide(m_folder, s->folder) || !toWide(m_id, s->id)
        || !toWide(m_path, s->path)) {
        qCWarning(lcPlatform, "crash handler: dump path too long; crashes will not be dumped");
        s->hostPath[0] = '\0';
        return;
    }
    std::memcpy(s->hostPath, host.constData(), size_t(host.size()) + 1);
}

bool CrashHandler::isInstalled() const
{
    return m_installed && g_active == this;
}

void CrashHandler::setDumpFolder(const QString &dumpFolder)
{
    m_folder = dumpFolder;
    if (isInstalled())
        rename();
}

QString CrashHandler::dumpFolder() const
{
    return m_folder;
}

QString CrashHandler::dumpId() const
{
    return m_id;
}

QString CrashHandler::dumpPath() const
{
    return m_path;
}

QString CrashHandler::hostDumpPath() const
{
    return m_hostPath;
}

void CrashHandler::setWaitLimit(int msecs)
{
    if (isInstalled())
        g_state->waitLimitMs = qMax(0, msecs);
}

} // namespace platform
