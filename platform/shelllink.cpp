/*
 * Reads and writes Windows shell link files as byte images and keeps their parts as fields of
 * ShellLink. load opens a file given by Windows path, accepts only a regular file of at most 16
 * MiB, and passes its bytes to loadFromData. loadFromData parses the header, the optional ID list,
 * the link info, the counted strings and the extra data blocks into a local ShellLink, and assigns
 * it to *this only on success. setPath, setIconLocation and setShowCommand edit that state;
 * setPath marks the target as changed, so toData drops the stored ID list and rebuilds link info
 * through buildLinkInfo. save serialises with toData and writes the bytes atomically, and every
 * failure leaves a message in m_error.
 */
#include "platform/shelllink.h"
#include "platform/savefile.h"

#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/fileops_p.h"
#include "platform/win32.h"
#include "platform/winpath.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Size of the fixed header: loadFromData requires the first field to equal it, toData writes it
// there, and the variable sections begin right after it.
constexpr quint32 kHeaderSize = 0x4C;
// Compared byte for byte with the 16 bytes at offset 4 on load, and written there on save.
const unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// LinkFlags
constexpr quint32 HasLinkTargetIDList = 1u << 0;
// Each bit says an optional section follows; loadFromData reads the sections in this bit order,
// and toData recomputes these bits from what it actually writes.
constexpr quint32 HasLinkInfo = 1u << 1;
constexpr quint32 HasName = 1u << 2;
constexpr quint32 HasRelativePath = 1u << 3;
constexpr quint32 HasWorkingDir = 1u << 4;
constexpr quint32 HasArguments = 1u << 5;
constexpr quint32 HasIconLocation = 1u << 6;
// toData always sets IsUnicode, so saved strings are UTF-16 even when the loaded file used 8-bit
// text.
constexpr quint32 IsUnicode = 1u << 7;
// Bit 8 is not in kBehaviourFlags, so it never survives a save.
constexpr quint32 ForceNoLinkInfo = 1u << 8;
constexpr quint32 HasExpString = 1u << 9;
constexpr quint32 HasDarwinID = 1u << 12;
constexpr quint32 HasExpIcon = 1u << 14;
// Flags that describe how the link behaves rather than what it holds: kept on save.
constexpr quint32 kBehaviourFlags = (1u << 10) | (1u << 13) | (1u << 15) | (1u << 17) | (1u << 18)
    | (1u << 19) | (1u << 20) | (1u << 21) | (1u << 22) | (1u << 23) | (1u << 24) | (1u << 25)
    | (1u << 26);

// LinkInfoFlags
constexpr quint32 VolumeIDAndLocalBasePath = 0x1;
constexpr quint32 CommonNetworkRelativeLinkAndPathSuffix = 0x2;

// Extra data block signatures
constexpr quint32 EnvironmentVariableDataBlock = 0xA0000001;
// setPath removes blocks with these signatures as describing the old target; the environment block
// is also parsed into m_envTarget.
constexpr quint32 TrackerDataBlock = 0xA0000003;
constexpr quint32 SpecialFolderDataBlock = 0xA0000005;
constexpr quint32 DarwinDataBlock = 0xA0000006;
constexpr quint32 IconEnvironmentDataBlock = 0xA0000007;
constexpr quint32 KnownFolderDataBlock = 0xA000000B;
constexpr quint32 VistaAndAboveIDListDataBlock = 0xA000000C;
// Required total size of an environment block: 8 header bytes + a 260-byte ANSI target + a
// 520-byte UTF-16 target = 788 = 0x314.
constexpr quint32 kEnvironmentBlockSize = 0x314;

// Checked against the file size before readAll, so load never reads more than 16 MiB.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

// 8-bit link texts are decoded as Windows-1252.
QString fromAnsi(const QByteArray &bytes)
{
    return fromWindows1252(bytes);
}

// Any code point above 0x7F, such as "é", returns false, which makes buildLinkInfo add UTF-16
// copies.
bool isAscii(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

// Bounds-checked little-endian reads on one block of bytes.
class Reader {
public:
    explicit Reader(const QByteArray &data) : m_d(data) {}    // holds its own (shared) copy
    int size() const { return m_d.size(); }
    bool has(qint64 offset, qint64 length) const
    {
        // For a 0x4C-byte buffer, has(0x48, 4) is true and has(0x49, 4) is false; every typed read
        // goes through this test and leaves *v unchanged when it fails.
        return offset >= 0 && length >= 0 && offset + length <= m_d.size();
    }
    bool u16(qint64 offset, quint16 *v) const
    {
        if (!has(offset, 2))
            return false;
        *v = qFromLittleEndian<quint16>(m_d.constData() + offset);
        return true;
    }
    bool u32(qint64 offset, quint32 *v) const
    {
        if (!has(offset, 4))
            return false;
        *v = qFromLittleEndian<quint32>(m_d.constData() + offset);
        return true;
    }
    bool u64(qint64 offset, quint64 *v) const
    {
        if (!has(offset, 8))
            return false;
        *v = qFromLittleEndian<quint64>(m_d.constData() + offset);
        return true;
    }
    // Zero-terminated 8-bit text starting at `offset`, ending before `limit`.
    bool ansiZ(qint64 offset, qint64 limit, QString *out) const
    {
        // Clamping means a caller's limit past the end can never let the scan leave the data.
        limit = qMin<qint64>(limit, m_d.size());
        if (offset < 0 || offset >= limit)
            return false;
        for (qint64 i = offset; i < limit; ++i) {
            if (m_d.at(int(i)) == '\0') {
                *out = fromAnsi(m_d.mid(int(offset), int(i - offset)));
                return true;
            }
        }
        // No zero byte before limit makes the read fail rather than return an unterminated text.
        return false;
    }
    // Zero-terminated UTF-16LE text starting at `offset`, ending before `limit`.
    bool utf16Z(qint64 offset, qint64 limit, QString *out) const
    {
        limit = qMin<qint64>(limit, m_d.size());
        if (offset < 0 || offset >= limit)
            return false;
        QString s;
        // i + 1 < limit keeps both bytes of each unit before limit; a lone trailing byte is
        // ignored and the read fails.
        for (qint64 i = offset; i + 1 < limit; i += 2) {
            const quint16 c = qFromLittleEndian<quint16>(m_d.constData() + i);
            if (c == 0) {
                *out = s;
                return true;
            }
            s += QChar(c);
        }
        return false;
    }
    // Does no bounds check: callers must first confirm has(offset, 2 * chars), as the string loop
    // in loadFromData does.
    QString utf16(qint64 offset, int chars) const
    {
        QString s(chars, Qt::Uninitialized);
        for (int k = 0; k < chars; ++k)
            s[k] = QChar(qFromLittleEndian<quint16>(m_d.constData() + offset + 2 * k));
        return s;
    }
    QByteArray mid(qint64 offset, qint64 length) const { return m_d.mid(int(offset), int(length)); }

private:
    // A const copy, so the reader cannot change the bytes it checks.
    const QByteArray m_d;
};

// Appends little-endian values to a growing buffer; putU32 overwrites four already-written bytes
// to patch sizes and offsets once known.
class Writer {
public:
    void u16(quint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        m_d.append(b, 2);
    }
    void u32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        m_d.append(b, 4);
    }
    void u64(quint64 v)
    {
        char b[8];
        qToLittleEndian(v, b);
        m_d.append(b, 8);
    }
    void bytes(const QByteArray &b) { m_d.append(b); }
    void utf16(const QString &s)
    {
        for (QChar c : s)
            u16(c.unicode());
    }
    void putU32(int at, quint32 v) { qToLittleEndian(v, m_d.data() + at); }
    int size() const { return m_d.size(); }
    QByteArray data() const { return m_d; }

private:
    QByteArray m_d;
};

// Windows-1252 bytes plus a terminating zero, the form buildLinkInfo uses for 8-bit texts.
QByteArray ansiZ(const QString &s)
{
    QByteArray b = toWindows1252(s);
    b.append('\0');
    return b;
}

// ("C:\", "a") gives "C:\a"; ("\\srv\share", "d\f") gives "\\srv\share\d\f"; an empty suffix
// returns base unchanged.
QString joinPath(const QString &base, const QString &suffix)
{
    if (suffix.isEmpty())
        return base;
    if (base.isEmpty() || base.endsWith(QLatin1Char('\\')))
        return base + suffix;
    return base + QLatin1Char('\\') + suffix;
}

// FILETIME: 100 ns steps since 1601-01-01 UTC.
quint64 toFileTime(qint64 secondsSinceEpoch, long nanoseconds)
{
    // Seconds from 1601 to 1970; Unix time 0 gives 11644473600 × 10^7 steps, and 250 ns adds 2
    // steps because the remainder below 100 ns is dropped.
    constexpr quint64 kEpochDelta = 11644473600ull;
    return (quint64(secondsSinceEpoch) + kEpochDelta) * 10000000ull + quint64(nanoseconds / 100);
}

} // namespace

ShellLink::ShellLink() = default;

// Assigning a default object resets every field, including m_error, m_extra and m_targetChanged.
void ShellLink::clear()
{
    *this = ShellLink();
}

bool ShellLink::fail(const QString &why)
{
    // Clearing first means a failed load never leaves a partly filled link, only the message.
    clear();
    m_error = why;
    return false;
}

bool ShellLink::load(const QString &windowsPath)
{
    // Opened without waiting and read only when it is a regular file: a pipe under a shortcut's
    // name would otherwise hold the reader until something writes to it.
    // The file where the check found it (its folder held open; a link swapped in fails).
    std::uint32_t error = ERROR_SUCCESS;
    const detail::PinnedPath pin = detail::pinWindowsPath(windowsPath, &error, true);
    // The host path is computed before the error check, but it is used only after the check
    // passes.
    const QByteArray host = QFile::encodeName(pin.path());
    if (error) {
        SetLastError(error);
        return fail(QStringLiteral("cannot open %1: invalid path").arg(windowsPath));
    }
    // O_NOFOLLOW makes open fail when the last component is a symlink.
    const int fd = ::open(host.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        // ENOENT is reported through missingError for the host path; other errno values go through
        // win32Error.
        SetLastError(e == ENOENT ? detail::missingError(QFile::decodeName(host)) : detail::win32Error(e));
        return fail(QStringLiteral("cannot open %1: %2").arg(windowsPath, qt_error_string(e)));
    }
    struct stat st;
    QFile file;
    // Until file.open succeeds the descriptor is closed by hand; after that, AutoCloseHandle lets
    // the QFile close it, including on the too-large return.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(QStringLiteral("cannot open %1: not a file").arg(windowsPath));
    }
    if (file.size() > kMaxFileSize)
        return fail(QStringLiteral("%1 is too large for a shell link").arg(windowsPath));
    const QByteArray data = file.readAll();
    if (!loadFromData(data)) {
        // loadFromData left only its own message, so the path is prefixed here.
        m_error = QStringLiteral("%1: %2").arg(windowsPath, m_error);
        return false;
    }
    return true;
}

bool ShellLink::loadFromData(const QByteArray &data)
{
    // A failure in any check below leaves *this empty except for m_error.
    clear();
    const Reader r(data);

    quint32 headerSize = 0;
    // has(0, kHeaderSize) also guarantees that the class-id bytes at offsets 4–19 exist before
    // memcmp reads them.
    if (!r.u32(0, &headerSize) || headerSize != kHeaderSize || !r.has(0, kHeaderSize))
        return fail(QStringLiteral("not a shell link (bad header size)"));
    if (memcmp(data.constData() + 4, kLinkClsid, sizeof kLinkClsid) != 0)
        return fail(QStringLiteral("not a shell link (bad class id)"));

    quint32 flags = 0, attributes = 0, fileSize = 0, iconIndex = 0, show = 0;
    quint16 hotKey = 0;
    quint64 ctime = 0, atime = 0, wtime = 0;
    // All these offsets lie inside the header checked above, so these reads cannot fail.
    r.u32(0x14, &flags);
    r.u32(0x18, &attributes);
    r.u64(0x1C, &ctime);
    r.u64(0x24, &atime);
    r.u64(0x2C, &wtime);
    r.u32(0x34, &fileSize);
    r.u32(0x38, &iconIndex);
    r.u32(0x3C, &show);
    r.u16(0x40, &hotKey);

    // Fields go into l and reach *this only after every section has parsed.
    ShellLink l;
    l.m_flags = flags;
    l.m_fileAttributes = attributes;
    l.m_creationTime = ctime;
    l.m_accessTime = atime;
    l.m_writeTime = wtime;
    l.m_fileSize = fileSize;
    // Stored signed: 0xFFFFFFFF becomes -1.
    l.m_iconIndex = int(qint32(iconIndex));
    // Any other show value becomes SW_SHOWNORMAL, the same rule setShowCommand applies.
    l.m_showCommand = (show == SW_SHOWMAXIMIZED || show == SW_SHOWMINNOACTIVE) ? int(show) : SW_SHOWNORMAL;
    l.m_hotKey = hotKey;

    qint64 pos = kHeaderSize;

    // A 16-bit size followed by raw bytes; a size of 0x14 at 0x4C moves pos to 0x4C + 2 + 0x14 =
    // 0x62.
    if (flags & HasLinkTargetIDList) {
        quint16 idSize = 0;
        if (!r.u16(pos, &idSize) || !r.has(pos + 2, idSize))
            return fail(QStringLiteral("truncated target ID list"));
        l.m_idList = r.mid(pos + 2, idSize);
        pos += 2 + idSize;
    }

    if (flags & HasLinkInfo) {
        quint32 size = 0, liHeader = 0, liFlags = 0, volOff = 0, lbpOff = 0, cnrlOff = 0, cpsOff = 0;
        // At least 0x1C bytes are needed for the fixed fields read below, and the whole block must
        // lie in the data.
        if (!r.u32(pos, &size) || size < 0x1C || !r.has(pos, size))
            return fail(QStringLiteral("truncated link info"));
        // A sub-reader over only the LinkInfo bytes makes inner offsets relative to its start and
        // keeps every read inside it.
        const Reader li(data.mid(int(pos), int(size)));
        li.u32(4, &liHeader);
        li.u32(8, &liFlags);
        li.u32(12, &volOff);
        li.u32(16, &lbpOff);
        li.u32(20, &cnrlOff);
        li.u32(24, &cpsOff);
        // The header must be exactly 0x1C, or from 0x24 up to size; 0x1D–0x23 would hold only part
        // of the two UTF-16 offset fields.
        if (liHeader < 0x1C || liHeader > size || (liHeader > 0x1C && liHeader < 0x24))
            return fail(QStringLiteral("bad link info header"));
        quint32 lbpOffU = 0, cpsOffU = 0;
        if (liHeader >= 0x24) {
            li.u32(28, &lbpOffU);
            li.u32(32, &cpsOffU);
        }

        QString suffix;
        // The UTF-16 suffix wins when its offset is nonzero; with neither offset set, the suffix
        // stays empty.
        if (cpsOffU) {
            if (!li.utf16Z(cpsOffU, size, &suffix))
                return fail(QStringLiteral("bad common path suffix"));
        } else if (cpsOff) {
            if (!li.ansiZ(cpsOff, size, &suffix))
                return fail(QStringLiteral("bad common path suffix"));
        }

        if (liFlags & VolumeIDAndLocalBasePath) {
            quint32 volSize = 0;
            // The volume ID's contents are not used; it only has to be at least 0x10 bytes and fit
            // in the block.
            if (!li.u32(volOff, &volSize) || volSize < 0x10 || !li.has(volOff, volSize))
                return fail(QStringLiteral("bad volume id"));
            QString base;
            const bool ok = lbpOffU ? li.utf16Z(lbpOffU, size, &base) : li.ansiZ(lbpOff, size, &base);
            if (!ok)
                return fail(QStringLiteral("bad local base path"));
            l.m_localPath = joinPath(base, suffix);
        }
        if (liFlags & CommonNetworkRelativeLinkAndPathSuffix) {
            quint32 cnrlSize = 0, netOff = 0;
            if (!li.u32(cnrlOff, &cnrlSize) || cnrlSize < 0x14 || !li.has(cnrlOff, cnrlSize))
                return fail(QStringLiteral("bad network link"));
            li.u32(cnrlOff + 8, &netOff);
            quint32 netOffU = 0;
            // The UTF-16 name offset at 0x14 is read only when NetNameOffset lies past 0x14 and
            // the block reaches 0x1C.
            if (netOff > 0x14 && cnrlSize >= 0x1C)
                li.u32(cnrlOff + 0x14, &netOffU);
            QString net;
            // Network texts are bounded by the end of this network block, not by the whole
            // LinkInfo.
            const qint64 end = qint64(cnrlOff) + cnrlSize;
            const bool ok = netOffU ? li.utf16Z(qint64(cnrlOff) + netOffU, end, &net)
                                    : li.ansiZ(qint64(cnrlOff) + netOff, end, &net);
            if (!ok)
                return fail(QStringLiteral("bad network name"));
            // With both flags set, both paths are filled and path() picks between them.
            l.m_networkPath = joinPath(net, suffix);
        }
        // Raw bytes are kept so toData can write them back unchanged while the target is
        // untouched.
        l.m_linkInfo = data.mid(int(pos), int(size));
        pos += size;
    }

    const bool unicode = flags & IsUnicode;
    const quint32 stringFlags[] = {HasName, HasRelativePath, HasWorkingDir, HasArguments, HasIconLocation};
    QString *strings[] = {&l.m_description, &l.m_relativePath, &l.m_workingDirectory, &l.m_arguments,
                          &l.m_iconLocation};
    for (int k = 0; k < 5; ++k) {
        if (!(flags & stringFlags[k]))
            continue;
        quint16 count = 0;
        if (!r.u16(pos, &count))
            return fail(QStringLiteral("truncated string data"));
        // Counts are in characters, so a UTF-16 count of 5 means 10 bytes and pos advances by 12.
        const qint64 length = unicode ? 2 * qint64(count) : qint64(count);
        if (!r.has(pos + 2, length))
            return fail(QStringLiteral("truncated string data"));
        *strings[k] = unicode ? r.utf16(pos + 2, count) : fromAnsi(r.mid(pos + 2, length));
        pos += 2 + length;
    }

    // The loop stops at a block size below 4 (the terminal block) or when fewer than 4 bytes
    // remain; sizes 4–7 are rejected.
    while (r.has(pos, 4)) {
        quint32 blockSize = 0, signature = 0;
        r.u32(pos, &blockSize);
        if (blockSize < 4)
            break;    // terminal block
        if (blockSize < 8 || !r.has(pos, blockSize))
            return fail(QStringLiteral("bad extra data block"));
        r.u32(pos + 4, &signature);
        if (signature == EnvironmentVariableDataBlock) {
            if (blockSize != kEnvironmentBlockSize)
                return fail(QStringLiteral("bad environment block"));
            QString target;
            // The UTF-16 target at pos + 268 is preferred; when it is missing or empty, the ANSI
            // field at pos + 8 is tried, and its failure leaves target empty.
            if (!r.utf16Z(pos + 8 + 260, pos + 8 + 260 + 520, &target) || target.isEmpty())
                r.ansiZ(pos + 8, pos + 8 + 260, &target);
            l.m_envTarget = target;
        }
        // Every block, the environment one included, is kept raw in file order for toData to write
        // back.
        l.m_extra.append({signature, r.mid(pos, blockSize)});
        pos += blockSize;
    }

    *this = l;
    return true;
}

bool ShellLink::save(const QString &windowsPath) const
{
    // An empty result means toData has already set m_error.
    const QByteArray data = toData();
    if (data.isEmpty())
        return false;
    std::uint32_t error = ERROR_SUCCESS;
    // In this const method m_error can be assigned only because it is mutable.
    const QString host = toHost(windowsPath, &error, true);
    if (error) {
        SetLastError(error);
        m_error = QStringLiteral("cannot write %1: invalid path").arg(windowsPath);
        return false;
    }
    QString reason;
    // saveFileAtomically reports its failure through reason, which becomes part of m_error.
    if (!saveFileAtomically(host, data, &reason)) {
        m_error = QStringLiteral("cannot write %1: %2").arg(windowsPath, reason);
        return false;
    }
    return true;
}

void ShellLink::setPath(const QString &windowsPath)
{
    QString p = windowsPath;
    // Paths beginning with two backslashes become network paths and all others local, including
    // relative ones, which toData later rejects.
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Clearing the ID list and raw link info forces toData to build fresh link info.
    m_idList.clear();
    m_linkInfo.clear();
    m_localPath.clear();
    m_networkPath.clear();
    m_envTarget.clear();
    if (p.startsWith(QLatin1String("\\\\")))
        m_networkPath = p;
    else
        m_localPath = p;
    m_targetChanged = true;

    // Blocks that describe the old target no longer apply.
    for (int k = m_extra.size() - 1; k >= 0; --k) {
        const quint32 s = m_extra.at(k).signature;
        if (s == EnvironmentVariableDataBlock || s == TrackerDataBlock || s == SpecialFolderDataBlock
            || s == KnownFolderDataBlock || s == VistaAndAboveIDListDataBlock || s == DarwinDataBlock)
            m_extra.remove(k);
    }

    // Header facts about the target, as the shell fills them in.
    m_fileAttributes = 0;
    // If the path cannot be pinned or lstat fails, these stay zero.
    m_creationTime = m_accessTime = m_writeTime = 0;
    m_fileSize = 0;
    struct stat st;
    std::uint32_t error = ERROR_SUCCESS;
    const detail::PinnedPath pin = detail::pinWindowsPath(p, &error, true);
    // lstat does not follow a final symlink, so a symlink target reports its own type and times.
    if (!error && ::lstat(QFile::encodeName(pin.path()).constData(), &st) == 0) {
        m_fileAttributes = S_ISDIR(st.st_mode) ? 0x10 : 0x20;
        // st_ctim is the inode change time, written as the creation time.
        m_creationTime = toFileTime(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
        m_accessTime = toFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
        m_writeTime = toFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        // A file's size is cut to 32 bits; a directory gets 0.
        m_fileSize = S_ISDIR(st.st_mode) ? 0 : quint32(st.st_size);
    }
}

QString ShellLink::path(unsigned flags) const
{
    // The order is: SLGP_RAWPATH gives the unexpanded environment target, SLGP_UNCPRIORITY prefers
    // the network path, otherwise local, then network, then the expanded environment target, which
    // may be empty.
    if ((flags & SLGP_RAWPATH) && !m_envTarget.isEmpty())
        return m_envTarget;
    if ((flags & SLGP_UNCPRIORITY) && !m_networkPath.isEmpty())
        return m_networkPath;
    if (!m_localPath.isEmpty())
        return m_localPath;
    if (!m_networkPath.isEmpty())
        return m_networkPath;
    return expandEnvironmentStrings(m_envTarget);
}

void ShellLink::setIconLocation(const QString &path, int index)
{
    // The icon environment block is dropped only when the location changes, so a new index on the
    // same path keeps it.
    if (path != m_iconLocation) {
        for (int k = m_extra.size() - 1; k >= 0; --k)
            if (m_extra.at(k).signature == IconEnvironmentDataBlock)
                m_extra.remove(k);
    }
    m_iconLocation = path;
    m_iconIndex = index;
}

void ShellLink::setShowCommand(int show)
{
    m_showCommand = (show == SW_SHOWMAXIMIZED || show == SW_SHOWMINNOACTIVE) ? show : SW_SHOWNORMAL;
}

// LinkInfo for the current target: a volume and local base path for "X:\...", a network
// share and common path suffix for "\\server\share\...". 8-bit texts in the ANSI code page,
// plus the UTF-16 forms when a text does not fit into it.
QByteArray ShellLink::buildLinkInfo() const
{
    if (!m_localPath.isEmpty()) {
        // A relative, driveless or UNC local path yields empty link info, which toData rejects for
        // a changed target.
        if (!isAbsoluteWindowsPath(m_localPath) || m_localPath.startsWith(QLatin1String("\\\\")))
            return {};
        const bool unicode = !isAscii(m_localPath);
        // A 0x24 header adds two UTF-16 offset fields, so the offset table has 6 slots instead of
        // 4.
        const quint32 header = unicode ? 0x24 : 0x1C;
        Writer w;
        w.u32(0);                       // size, patched below
        w.u32(header);
        w.u32(VolumeIDAndLocalBasePath);
        const int offsets = w.size();
        for (int k = 0; k < (unicode ? 6 : 4); ++k)
            w.u32(0);
        const int volOff = w.size();
        w.u32(0x11);                    // VolumeID: size, DRIVE_FIXED, serial, label offset, ""
        w.u32(3);
        w.u32(0);
        w.u32(0x10);
        w.bytes(QByteArray(1, '\0'));
        const int lbpOff = w.size();
        // For "C:\a.txt": volOff 0x1C, the 0x11-byte volume ends at lbpOff 0x2D, 9 path bytes give
        // cpsOff 0x36, and the total is 0x37.
        w.bytes(ansiZ(m_localPath));
        const int cpsOff = w.size();
        w.bytes(QByteArray(1, '\0'));
        w.putU32(offsets, quint32(volOff));
        w.putU32(offsets + 4, quint32(lbpOff));
        // No network link in a local LinkInfo, so its offset is zero.
        w.putU32(offsets + 8, 0);
        w.putU32(offsets + 12, quint32(cpsOff));
        if (unicode) {
            const int lbpU = w.size();
            w.utf16(m_localPath);
            w.u16(0);
            const int cpsU = w.size();
            w.u16(0);
            w.putU32(offsets + 16, quint32(lbpU));
            w.putU32(offsets + 20, quint32(cpsU));
        }
        // The total size is patched last, after every section is appended.
        w.putU32(0, quint32(w.size()));
        return w.data();
    }
    if (!m_networkPath.isEmpty()) {
        // "\\server\share" and the rest.
        const QStringList parts = m_networkPath.mid(2).split(QLatin1Char('\\'));
        if (parts.size() < 2 || parts.at(0).isEmpty() || parts.at(1).isEmpty())
            return {};
        const QString net = QStringLiteral("\\\\") + parts.at(0) + QLatin1Char('\\') + parts.at(1);
        const QString suffix = QStringList(parts.mid(2)).join(QLatin1Char('\\'));
        // One non-ASCII character anywhere in the path makes both the net name and the suffix get
        // UTF-16 copies.
        const bool unicode = !isAscii(m_networkPath);
        Writer w;
        w.u32(0);
        w.u32(unicode ? 0x24 : 0x1C);
        w.u32(CommonNetworkRelativeLinkAndPathSuffix);
        const int offsets = w.size();
        for (int k = 0; k < (unicode ? 6 : 4); ++k)
            w.u32(0);
        const int cnrlOff = w.size();
        // A separate writer makes offsets inside the network block relative to its start, as
        // loadFromData reads them.
        Writer c;                       // CommonNetworkRelativeLink
        c.u32(0);
        c.u32(0x2);                     // ValidNetType
        // 0x1C lies past 0x14 and the block is at least 0x1C bytes, so the loader's condition for
        // reading the UTF-16 name offset holds.
        c.u32(unicode ? 0x1C : 0x14);   // NetNameOffset
        c.u32(0);                       // DeviceNameOffset
        c.u32(0x00020000);              // WNNC_NET_LANMAN
        if (unicode) {
            c.u32(0);
            c.u32(0);
        }
        c.bytes(ansiZ(net));
        if (unicode) {
            // Fills the UTF-16 name offset reserved at 0x14 now that its position is known.
            c.putU32(0x14, quint32(c.size()));
            c.utf16(net);
            c.u16(0);
        }
        c.putU32(0, quint32(c.size()));
        w.bytes(c.data());
        const int cpsOff = w.size();
        w.bytes(ansiZ(suffix));
        // Volume ID and local base path offsets stay zero for a network target.
        w.putU32(offsets + 8, quint32(cnrlOff));
        w.putU32(offsets + 12, quint32(cpsOff));
        if (unicode) {
            const int cpsU = w.size();
            w.utf16(suffix);
            w.u16(0);
            w.putU32(offsets + 20, quint32(cpsU));
        }
        w.putU32(0, quint32(w.size()));
        return w.data();
    }
    return {};
}

QByteArray ShellLink::toData() const
{
    const QString *strings[] = {&m_description, &m_relativePath, &m_workingDirectory, &m_arguments,
                                &m_iconLocation};
    const quint32 stringFlags[] = {HasName, HasRelativePath, HasWorkingDir, HasArguments, HasIconLocation};
    for (const QString *s : strings) {
        // String counts are 16-bit, so a longer text is rejected before anything is built.
        if (s->size() > 0xFFFF) {
            m_error = QStringLiteral("a text of the link is longer than 65535 characters");
            return {};
        }
    }

    // Loaded link info is reused unless the target changed or none was loaded.
    const QByteArray linkInfo = m_linkInfo.isEmpty() || m_targetChanged ? buildLinkInfo() : m_linkInfo;
    // A target the link info cannot describe (relative, rooted without a drive, a share without
    // its name) would be written as no target at all: the shortcut would lose what it starts.
    if (m_targetChanged && linkInfo.isEmpty() && !(m_localPath.isEmpty() && m_networkPath.isEmpty())) {
        m_error = QStringLiteral("the target %1 is not an absolute path")
                      .arg(m_localPath.isEmpty() ? m_networkPath : m_localPath);
        return {};
    }
    // An ID list describes the old target, so it is written only when loaded and the target is
    // unchanged.
    const bool keepIdList = !m_idList.isEmpty() && !m_targetChanged;

    // Only behaviour bits survive; content bits are set below from what is actually written.
    quint32 flags = (m_flags & kBehaviourFlags) | IsUnicode;
    if (keepIdList)
        flags |= HasLinkTargetIDList;
    if (!linkInfo.isEmpty())
        flags |= HasLinkInfo;
    else
        flags &= ~ForceNoLinkInfo;
    for (int k = 0; k < 5; ++k)
        if (!strings[k]->isEmpty())
            flags |= stringFlags[k];
    // Extra-block flags follow whichever blocks remain after setPath and setIconLocation.
    for (const ExtraBlock &b : m_extra) {
        if (b.signature == EnvironmentVariableDataBlock)
            flags |= HasExpString;
        else if (b.signature == IconEnvironmentDataBlock)
            flags |= HasExpIcon;
        else if (b.signature == DarwinDataBlock)
            flags |= HasDarwinID;
    }

    Writer w;
    w.u32(kHeaderSize);
    w.bytes(QByteArray(reinterpret_cast<const char *>(kLinkClsid), sizeof kLinkClsid));
    w.u32(flags);
    w.u32(m_fileAttributes);
    w.u64(m_creationTime);
    w.u64(m_accessTime);
    w.u64(m_writeTime);
    w.u32(m_fileSize);
    w.u32(quint32(m_iconIndex));
    w.u32(quint32(m_showCommand));
    w.u16(m_hotKey);
    // These zero fields bring the header to 0x42 + 10 = 0x4C bytes.
    w.u16(0);
    w.u32(0);
    w.u32(0);
    if (keepIdList) {
        w.u16(quint16(m_idList.size()));
        w.bytes(m_idList);
    }
    w.bytes(linkInfo);
    for (const QString *s : strings) {
        if (s->isEmpty())
            continue;
        // The count is in UTF-16 units, matching QString::size.
        w.u16(quint16(s->size()));
        w.utf16(*s);
    }
    for (const ExtraBlock &b : m_extra)
        w.bytes(b.data);
    w.u32(0);    // terminal block

    // Records the flags actually written, in this const method through a mutable member.
    m_flags = flags;
    m_error.clear();
    return w.data();
}

QString ShellLink::symLinkTarget(const QString &windowsLinkPath)
{
    ShellLink link;
    if (!link.load(windowsLinkPath))
        return {};
    // A failed load gives an empty string; otherwise the network path is preferred and backslashes
    // become forward slashes.
    QString target = link.path(SLGP_UNCPRIORITY);
    target.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return target;
}

} // namespace platform
