#include "shell/pluginloader.h"

#include "shell/logging.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

// This library's own ELF header: the class, byte order and machine a plug-in must have.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace pluginloader {

namespace {

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Shdr = ElfW(Shdr);
using Dyn = ElfW(Dyn);

// Far above any real library's; a larger dynamic segment or library name is a damaged file.
constexpr quint64 kMaxDynamicBytes = 1u << 20;
constexpr quint64 kMaxNameBytes = 4096;
constexpr int kMaxDependencyDepth = 16;

bool readAt(int fd, void *buffer, quint64 size, quint64 offset)
{
    auto *out = static_cast<char *>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, off_t(offset));
        if (n <= 0)
            return false;
        out += n;
        size -= quint64(n);
        offset += quint64(n);
    }
    return true;
}

// [offset, offset + length) lies inside a file of `size` bytes, without overflow.
bool fits(quint64 offset, quint64 length, quint64 size)
{
    return offset <= size && length <= size - offset;
}

// The file offset of the virtual address `address` through the loaded segment holding it.
bool fileOffsetOf(const std::vector<Phdr> &phdrs, quint64 address, quint64 *offset)
{
    for (const Phdr &p : phdrs) {
        if (p.p_type == PT_LOAD && address >= p.p_vaddr && address - p.p_vaddr < p.p_filesz) {
            *offset = p.p_offset + (address - p.p_vaddr);
            return true;
        }
    }
    return false;
}

// The DT_NEEDED names of the dynamic segment `dynamic`; empty reason when they all read.
QString neededNames(int fd, quint64 size, const std::vector<Phdr> &phdrs, const Phdr &dynamic,
                    QStringList *needed)
{
    std::vector<Dyn> entries(dynamic.p_filesz / sizeof(Dyn));
    if (!readAt(fd, entries.data(), entries.size() * sizeof(Dyn), dynamic.p_offset))
        return QStringLiteral("the dynamic segment cannot be read");
    quint64 strtab = 0;
    quint64 strsz = 0;
    bool haveStrtab = false;
    std::vector<quint64> names;
    for (const Dyn &d : entries) {
        if (d.d_tag == DT_NULL)
            break;
        if (d.d_tag == DT_STRTAB) {
            strtab = d.d_un.d_ptr;
            haveStrtab = true;
        } else if (d.d_tag == DT_STRSZ) {
            strsz = d.d_un.d_val;
        } else if (d.d_tag == DT_NEEDED) {
            names.push_back(d.d_un.d_val);
        }
    }
    if (names.empty())
        return QString();
    quint64 strOffset = 0;
    if (!haveStrtab || strsz == 0 || !fileOffsetOf(phdrs, strtab, &strOffset) || !fits(strOffset, strsz, size))
        return QStringLiteral("its dynamic string table lies outside the file");
    for (quint64 name : names) {
        // A library's name, read up to its terminator inside the table.
        QByteArray text(int(qMin<quint64>(kMaxNameBytes, strsz - qMin(name, strsz))), Qt::Uninitialized);
        const int end = name < strsz && readAt(fd, text.data(), quint64(text.size()), strOffset + name)
                            ? text.indexOf('\0')
                            : -1;
        if (end < 0)
            return QStringLiteral("a needed library's name lies outside its string table");
        if (needed)
            *needed << QFile::decodeName(text.left(end));
    }
    return QString();
}

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

class Loader
{
public:
    Loader(int pluginDir, int libraryDir) : m_pluginDir(pluginDir), m_libraryDir(libraryDir) {}

    // Opens `name` in `dir` after the checks and loads it (its needed libraries of the library
    // folder first); null with the reason in `why`.
    void *load(int dir, const QByteArray &name, QString *why, int depth = 0);

private:
    void *loadPinned(int fd, QString *why, int depth);
    bool loadNeeded(const QStringList &needed, QString *why, int depth);

    int m_pluginDir;
    int m_libraryDir;
};

void *Loader::load(int dir, const QByteArray &name, QString *why, int depth)
{
    // O_PATH neither opens a FIFO for reading nor wakes a device: only the entry is looked up.
    const int pathFd = ::openat(dir, name.constData(), O_PATH | O_CLOEXEC);
    if (pathFd < 0) {
        struct stat link;
        if (errno == ENOENT && ::fstatat(dir, name.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISLNK(link.st_mode))
            *why = QStringLiteral("a dangling link");
        else if (errno == ELOOP)
            *why = QStringLiteral("a link that loops");
        else
            *why = QStringLiteral("cannot be opened: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return nullptr;
    }
    struct stat st {};
    if (::fstat(pathFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = kindOf(st.st_mode);
        ::close(pathFd);
        return nullptr;
    }
    const QString writable = writableByOthers(st.st_mode, st.st_uid, st.st_gid);
    if (!writable.isEmpty()) {
        *why = QStringLiteral("another user can change it: %1").arg(writable);
        ::close(pathFd);
        return nullptr;
    }
    // The same file, now open for reading: nothing renamed over the name meanwhile can be it.
    const QByteArray pinned = "/proc/self/fd/" + QByteArray::number(pathFd);
    const int fd = ::open(pinned.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    ::close(pathFd);
    if (fd < 0) {
        *why = QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return nullptr;
    }
    void *handle = loadPinned(fd, why, depth);
    if (!handle)
        ::close(fd);
    return handle;
}

void *Loader::loadPinned(int fd, QString *why, int depth)
{
    QStringList needed;
    const QString defect = elfDefect(fd, &needed);
    if (!defect.isEmpty()) {
        *why = QStringLiteral("damaged or no library: %1").arg(defect);
        return nullptr;
    }
    if (!loadNeeded(needed, why, depth))
        return nullptr;
    // Every symbol is bound now: a plug-in built against other versions of the program's
    // libraries fails to load here instead of ending the process at its first missing call.
    const QByteArray pinned = "/proc/self/fd/" + QByteArray::number(fd);
    void *handle = ::dlopen(pinned.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *error = ::dlerror();
        *why = QStringLiteral("the system loader refused it: %1").arg(QString::fromLocal8Bit(error ? error : "unknown error"));
    }
    return handle;
}

bool Loader::loadNeeded(const QStringList &needed, QString *why, int depth)
{
    for (const QString &name : needed) {
        const QByteArray file = QFile::encodeName(name);
        if (file.isEmpty() || file.contains('/'))
            continue;   // a path of its own: the system loader's to find
        // Already in the process (the program's own libraries, or loaded for an earlier plug-in).
        if (void *loaded = ::dlopen(file.constData(), RTLD_NOW | RTLD_NOLOAD)) {
            ::dlclose(loaded);
            continue;
        }
        struct stat st;
        if (::fstatat(m_libraryDir, file.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;   // not the program's: found on the system's library path
        if (depth >= kMaxDependencyDepth) {
            *why = QStringLiteral("needs libraries nested too deep (%1)").arg(name);
            return false;
        }
        QString reason;
        if (!load(m_libraryDir, file, &reason, depth + 1)) {
            *why = QStringLiteral("needs %1, which is %2").arg(name, reason);
            return false;
        }
    }
    return true;
}

// The regular files and other entries named "*.so" (any case) in the held folder, hidden ones
// left out as a folder listing leaves them out, in name order ignoring case.
QList<QByteArray> listCandidates(int dir)
{
    QList<QByteArray> names;
    const int listFd = ::dup(dir);
    DIR *listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!listing) {
        if (listFd >= 0)
            ::close(listFd);
        return names;
    }
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.') || !name.toLower().endsWith(".so"))
            continue;
        names << name;
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end(), [](const QByteArray &a, const QByteArray &b) {
        const int c = QFile::decodeName(a).compare(QFile::decodeName(b), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

} // namespace

QString elfDefect(int fd, QStringList *needed)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return QStringLiteral("not a regular file");
    const quint64 size = quint64(st.st_size);
    Ehdr eh;
    if (size < sizeof(eh) || !readAt(fd, &eh, sizeof(eh), 0))
        return QStringLiteral("shorter than an ELF header");
    if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return QStringLiteral("no ELF file");
    const Ehdr &own = __ehdr_start;
    if (eh.e_ident[EI_CLASS] != own.e_ident[EI_CLASS] || eh.e_ident[EI_DATA] != own.e_ident[EI_DATA]
        || eh.e_machine != own.e_machine)
        return QStringLiteral("built for another machine");
    if (eh.e_type != ET_DYN)
        return QStringLiteral("no shared library");
    if (eh.e_phentsize != sizeof(Phdr) || eh.e_phnum == 0 || eh.e_phnum == PN_XNUM
        || !fits(eh.e_phoff, quint64(eh.e_phnum) * sizeof(Phdr), size))
        return QStringLiteral("its program headers end past the end of the file");
    if (eh.e_shoff != 0 || eh.e_shnum != 0) {
        if (eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0
            || !fits(eh.e_shoff, quint64(eh.e_shnum) * sizeof(Shdr), size))
            return QStringLiteral("its section header table ends past the end of the file");
    }
    std::vector<Phdr> phdrs(eh.e_phnum);
    if (!readAt(fd, phdrs.data(), phdrs.size() * sizeof(Phdr), eh.e_phoff))
        return QStringLiteral("its program headers cannot be read");
    const Phdr *dynamic = nullptr;
    bool loads = false;
    for (const Phdr &p : phdrs) {
        if (p.p_type == PT_LOAD) {
            loads = true;
            if (!fits(p.p_offset, p.p_filesz, size) || p.p_filesz > p.p_memsz)
                return QStringLiteral("a loaded segment ends past the end of the file");
        } else if (p.p_type == PT_DYNAMIC) {
            dynamic = &p;
            if (!fits(p.p_offset, p.p_filesz, size))
                return QStringLiteral("its dynamic segment ends past the end of the file");
        }
    }
    if (!loads || !dynamic || dynamic->p_filesz < sizeof(Dyn) || dynamic->p_filesz > kMaxDynamicBytes)
        return QStringLiteral("no loadable shared library");
    return neededNames(fd, size, phdrs, *dynamic, needed);
}

QString writableByOthers(unsigned mode, unsigned uid, unsigned gid)
{
    if (uid != 0 && uid != ::geteuid())
        return QStringLiteral("owned by another user (uid %1)").arg(uid);
    if (mode & S_IWOTH)
        return QStringLiteral("writable by every user");
    if ((mode & S_IWGRP) && gid != ::getegid())
        return QStringLiteral("writable by the group %1").arg(gid);
    return QString();
}

void loadPlugins(const QString &pluginFolder, const QString &libraryFolder,
                 const std::function<void(const QString &, ExportPagesFunc)> &take)
{
    const int pluginDir = ::open(QFile::encodeName(pluginFolder).constData(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pluginDir < 0)
        return;   // no plug-in folder: no pages
    struct stat st;
    const QString writable = ::fstat(pluginDir, &st) == 0
                                 ? writableByOthers(st.st_mode, st.st_uid, st.st_gid)
                                 : QStringLiteral("cannot be examined");
    if (!writable.isEmpty()) {
        qCWarning(lcShell).noquote() << "plug-in folder" << pluginFolder
                                     << "refused: another user can change it:" << writable
                                     << "- no plug-in loaded";
        ::close(pluginDir);
        return;
    }
    const int libraryDir = ::open(QFile::encodeName(libraryFolder).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Loader loader(pluginDir, libraryDir);
    for (const QByteArray &file : listCandidates(pluginDir)) {
        const QString name = QFile::decodeName(file);
        QString why;
        void *handle = loader.load(pluginDir, file, &why);
        if (!handle) {
            qCWarning(lcShell).noquote() << "plug-in" << name << "skipped:" << why;
            continue;
        }
        // Never unloaded: the pages and their code live as long as the process.
        void *symbol = ::dlsym(handle, "ExportPages");
        if (!symbol) {
            qCWarning(lcShell).noquote() << "plug-in" << name << "skipped: it exports no ExportPages";
            continue;
        }
        // Calling a data object of that name would jump into data.
        Dl_info info;
        void *entry = nullptr;
        // The symbol type field is the same in both ELF classes.
        const int type = ::dladdr1(symbol, &info, &entry, RTLD_DL_SYMENT) && entry
                             ? ELF32_ST_TYPE(static_cast<const ElfW(Sym) *>(entry)->st_info)
                             : STT_NOTYPE;
        if (type != STT_FUNC && type != STT_GNU_IFUNC) {
            qCWarning(lcShell).noquote() << "plug-in" << name << "skipped: its ExportPages is no function";
            continue;
        }
        take(name, reinterpret_cast<ExportPagesFunc>(symbol));
    }
    if (libraryDir >= 0)
        ::close(libraryDir);
    ::close(pluginDir);
}

} // namespace pluginloader
