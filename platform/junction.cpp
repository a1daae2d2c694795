#include "platform/junction.h"

#include "platform/fileops_p.h"
#include "platform/savefile.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

using namespace detail;

namespace {

const QString kNtPrefix = QStringLiteral("\\??\\");

bool fail(std::uint32_t error)
{
    SetLastError(error);
    return false;
}

bool isDrivePath(const QString &p)
{
    return p.size() >= 3 && p.at(1) == QLatin1Char(':') && p.at(2) == QLatin1Char('\\')
        && ((p.at(0) >= QLatin1Char('A') && p.at(0) <= QLatin1Char('Z'))
            || (p.at(0) >= QLatin1Char('a') && p.at(0) <= QLatin1Char('z')));
}

QString readLinkText(const QString &host)
{
    const QByteArray text = readLink(host);
    return text.isEmpty() ? QString() : QFile::decodeName(text);
}

// The Windows target of the link at `host`, or empty when it leads outside the drives.
QString linkTarget(const QString &host)
{
    QString text = readLinkText(host);
    if (text.isEmpty())
        return {};
    // A relative text (what the platform writes inside the root) counts from where the link's
    // folder really is (for a pinned path, where its held folder lies).
    if (!text.startsWith(QLatin1Char('/')))
        text = realHostLocation(parentOf(host), true) + QLatin1Char('/') + text;
    return fromHost(QDir::cleanPath(text));
}

// REPARSE_DATA_BUFFER of a mount point: substitute name at offset 0, empty print name after it.
QByteArray mountPointData(const QString &substituteName)
{
    const int nameBytes = substituteName.size() * 2;
    const int dataLength = 8 + nameBytes + 4;
    QByteArray b(8 + dataLength, '\0');
    char *p = b.data();
    qToLittleEndian<quint32>(IO_REPARSE_TAG_MOUNT_POINT, p);
    qToLittleEndian<quint16>(quint16(dataLength), p + 4);
    qToLittleEndian<quint16>(0, p + 8);                        // substitute name offset
    qToLittleEndian<quint16>(quint16(nameBytes), p + 10);      // substitute name length
    qToLittleEndian<quint16>(quint16(nameBytes + 2), p + 12);  // print name offset
    qToLittleEndian<quint16>(0, p + 14);                       // print name length
    for (int k = 0; k < substituteName.size(); ++k)
        qToLittleEndian<quint16>(substituteName.at(k).unicode(), p + 16 + 2 * k);
    return b;
}

// The reparse data a SET gave, kept beside the drives so that GET answers those bytes (names as
// written, the print name too), as NTFS keeps them. A record is named after the link's device
// and inode and holds the link text it was made for: a link made or re-aimed by other means
// gets the data built from its target instead.
// The record of a junction's reparse data, in the root's own ".reparse" folder, pinned: the
// folder is reached without following any link (one put at ".reparse" or at the root's place
// leads nowhere), so a record is never read or written through a link to a host file.
PinnedPath reparseRecord(const struct stat &st, bool makeFolder = false)
{
    const QString root = realHostLocation(SystemRoot::path(), true);
    if (root.isEmpty())
        return PinnedPath();
    const QString folder = root + QStringLiteral("/.reparse");
    if (makeFolder)
        makeFolders(folder);
    return PinnedPath::pinReal(folder + QStringLiteral("/%1-%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino)));
}

void removeRecord(const struct stat &linkStat)
{
    const PinnedPath record = reparseRecord(linkStat);
    if (record.isValid())
        ::unlinkat(record.dirFd(), record.name().constData(), 0);
}

void saveReparseData(const QString &host, const QByteArray &data)
{
    struct stat st;
    if (!lstatHost(host, &st) || !S_ISLNK(st.st_mode))
        return;
    const PinnedPath record = reparseRecord(st, true);
    const QByteArray text = readLink(host);
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(quint32(text.size()), bytes.data());
    if (record.isValid())
        saveAtPin(record, bytes + text + data);
}

} // namespace

namespace detail {

void dropReparseRecord(const struct stat &linkStat)
{
    removeRecord(linkStat);
}

} // namespace detail

namespace {

void dropReparseData(const QString &host)
{
    struct stat st;
    if (lstatHost(host, &st) && S_ISLNK(st.st_mode))
        removeRecord(st);
}

QByteArray savedReparseData(const QString &host, const struct stat &st)
{
    // Opened without following a link and without waiting; a record that is no regular file
    // holds nothing.
    const PinnedPath recordPin = reparseRecord(st);
    const int fd = recordPin.isValid()
        ? ::openat(recordPin.dirFd(), recordPin.name().constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
        : -1;
    if (fd < 0)
        return {};
    struct stat rs;
    QByteArray record;
    if (::fstat(fd, &rs) == 0 && S_ISREG(rs.st_mode)) {
        record.resize(4 + 4096 + MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
        qint64 done = 0;
        for (;;) {
            const ssize_t n = ::read(fd, record.data() + done, std::size_t(record.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
            if (done == record.size())
                break;
        }
        record.resize(int(done));
    }
    ::close(fd);
    if (record.size() < 4)
        return {};
    const quint32 textSize = qFromLittleEndian<quint32>(record.constData());
    if (textSize > quint32(record.size() - 4) || record.mid(4, int(textSize)) != readLink(host))
        return {};
    return record.mid(4 + int(textSize));
}

// The text of a link at `host` to `targetHost`: relative when both lie in the root, so a root
// copied or moved elsewhere stays whole (an absolute text would still reach the old root's
// files, or none); absolute otherwise.
QString linkTextFor(const QString &host, const QString &targetHost)
{
    const QString root = realHostLocation(SystemRoot::path(), true);
    const QString folder = realHostLocation(parentOf(host), true);
    const QString target = realHostLocation(targetHost, true);
    if (root.isEmpty() || folder.isEmpty() || target.isEmpty() || !isUnderFolder(folder, root)
        || !isUnderFolder(target, root))
        return targetHost;
    return QDir(folder).relativeFilePath(target);
}

// Replaces the empty folder `host` by a link to `targetHost`; the folder comes back when the
// link cannot be made.
bool replaceFolderByLink(const QString &host, const QString &targetHost)
{
    struct stat st;
    if (!lstatHost(host, &st))
        return fail(win32Error(errno));
    const QByteArray h = native(host);
    const QByteArray t = native(linkTextFor(host, targetHost));
    if (S_ISLNK(st.st_mode)) {
        // Re-aim an existing junction in one step: a new link renamed over the old one.
        const QByteArray tmp = native(parentOf(host) + QStringLiteral("/.fwlink-") + QString::number(::getpid())
                                      + QLatin1Char('-') + nameOf(host));
        ::unlink(tmp.constData());
        if (::symlink(t.constData(), tmp.constData()) != 0)
            return fail(win32Error(errno));
        if (::rename(tmp.constData(), h.constData()) != 0) {
            const int e = errno;
            ::unlink(tmp.constData());
            return fail(win32Error(e));
        }
        return true;
    }
    if (!S_ISDIR(st.st_mode))
        return fail(ERROR_DIRECTORY);
    if (::rmdir(h.constData()) != 0)
        return fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : win32Error(errno));
    if (::symlink(t.constData(), h.constData()) != 0) {
        const int e = errno;
        ::mkdir(h.constData(), st.st_mode & 07777);
        return fail(win32Error(e));
    }
    return true;
}

bool replaceLinkByFolder(const QString &host)
{
    struct stat st;
    if (!lstatHost(host, &st))
        return fail(win32Error(errno));
    if (!S_ISLNK(st.st_mode))
        return fail(ERROR_NOT_A_REPARSE_POINT);
    const QString text = readLinkText(host);
    const QByteArray h = native(host);
    if (::unlink(h.constData()) != 0)
        return fail(win32Error(errno));
    if (::mkdir(h.constData(), 0777) != 0) {
        const int e = errno;
        if (!text.isEmpty())
            ::symlink(native(text).constData(), h.constData());
        return fail(win32Error(e));
    }
    return true;
}

} // namespace

ReparseHandle::ReparseHandle(const QString &windowsPath, std::uint32_t desiredAccess)
    : m_access(desiredAccess)
{
    // The handle keeps the entry's folder open: later calls act on what was opened here.
    std::uint32_t error = ERROR_SUCCESS;
    m_pin = std::make_shared<PinnedPath>(pinWindowsPath(windowsPath, &error));
    m_host = m_pin->path();
    if (error) {
        SetLastError(error);
        return;
    }
    struct stat st;
    if (!lstatOrSetError(m_host, &st))
        return;
    m_valid = true;
    SetLastError(ERROR_SUCCESS);
}

bool ReparseHandle::deviceIoControl(std::uint32_t controlCode, const void *inBuffer, std::uint32_t inSize,
                                    void *outBuffer, std::uint32_t outSize, std::uint32_t *bytesReturned)
{
    if (bytesReturned)
        *bytesReturned = 0;
    if (!m_valid)
        return fail(ERROR_INVALID_HANDLE);
    const auto *in = static_cast<const unsigned char *>(inBuffer);

    switch (controlCode) {
    case FSCTL_SET_REPARSE_POINT: {
        if (!(m_access & GENERIC_WRITE))
            return fail(ERROR_ACCESS_DENIED);
        if (!in || inSize < REPARSE_DATA_BUFFER_HEADER_SIZE || inSize > MAXIMUM_REPARSE_DATA_BUFFER_SIZE)
            return fail(ERROR_INVALID_PARAMETER);
        const quint32 tag = qFromLittleEndian<quint32>(in);
        const quint16 dataLength = qFromLittleEndian<quint16>(in + 4);
        if (quint32(dataLength) + REPARSE_DATA_BUFFER_HEADER_SIZE > inSize)
            return fail(ERROR_INVALID_REPARSE_DATA);
        if ((tag & 0x1FFF0000u) || tag <= 1)
            return fail(ERROR_REPARSE_TAG_INVALID);
        if (tag != IO_REPARSE_TAG_MOUNT_POINT)
            return fail(ERROR_NOT_SUPPORTED);
        if (dataLength < 8)
            return fail(ERROR_INVALID_REPARSE_DATA);
        const quint16 subOffset = qFromLittleEndian<quint16>(in + 8);
        const quint16 subLength = qFromLittleEndian<quint16>(in + 10);
        const quint16 printOffset = qFromLittleEndian<quint16>(in + 12);
        const quint16 printLength = qFromLittleEndian<quint16>(in + 14);
        const quint32 pathBytes = dataLength - 8u;
        if ((subLength % 2) || (subOffset % 2) || quint32(subOffset) + subLength > pathBytes
            || quint32(printOffset) + printLength > pathBytes || subLength == 0)
            return fail(ERROR_INVALID_REPARSE_DATA);
        QString name(subLength / 2, Qt::Uninitialized);
        for (int k = 0; k < name.size(); ++k)
            name[k] = QChar(qFromLittleEndian<quint16>(in + 16 + subOffset + 2 * k));
        if (!name.startsWith(kNtPrefix))
            return fail(ERROR_INVALID_REPARSE_DATA);
        const QString target = name.mid(kNtPrefix.size());
        if (!isDrivePath(target) || target.contains(QChar(0)))
            return fail(ERROR_INVALID_REPARSE_DATA);
        // The target need not exist, but it must be a valid name on the machine.
        std::uint32_t error = ERROR_SUCCESS;
        const QString targetHost = toHost(target, &error, true);
        if (error)
            return fail(ERROR_INVALID_REPARSE_DATA);
        dropReparseData(m_host);
        // Absolute whatever the root's path looks like: the link must lead to the same place
        // from wherever it is read.
        if (!replaceFolderByLink(m_host, QDir::cleanPath(QFileInfo(targetHost).absoluteFilePath())))
            return false;
        saveReparseData(m_host, QByteArray(reinterpret_cast<const char *>(in),
                                           int(REPARSE_DATA_BUFFER_HEADER_SIZE + dataLength)));
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    case FSCTL_GET_REPARSE_POINT: {
        struct stat st;
        if (!lstatHost(m_host, &st))
            return fail(win32Error(errno));
        if (!S_ISLNK(st.st_mode))
            return fail(ERROR_NOT_A_REPARSE_POINT);
        const QString target = linkTarget(m_host);
        if (!isDrivePath(target))
            return fail(ERROR_INVALID_REPARSE_DATA);
        QByteArray data = savedReparseData(m_host, st);
        if (data.isEmpty())
            data = mountPointData(kNtPrefix + target);
        if (!outBuffer || outSize < REPARSE_DATA_BUFFER_HEADER_SIZE)
            return fail(ERROR_INSUFFICIENT_BUFFER);
        const std::uint32_t n = std::min<std::uint32_t>(outSize, std::uint32_t(data.size()));
        std::memcpy(outBuffer, data.constData(), n);
        if (bytesReturned)
            *bytesReturned = n;
        if (n < std::uint32_t(data.size()))
            return fail(ERROR_MORE_DATA);
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    case FSCTL_DELETE_REPARSE_POINT: {
        if (!(m_access & GENERIC_WRITE))
            return fail(ERROR_ACCESS_DENIED);
        if (!in || (inSize != REPARSE_DATA_BUFFER_HEADER_SIZE && inSize != REPARSE_GUID_DATA_BUFFER_HEADER_SIZE))
            return fail(ERROR_INVALID_PARAMETER);
        const quint32 tag = qFromLittleEndian<quint32>(in);
        const quint16 dataLength = qFromLittleEndian<quint16>(in + 4);
        if (dataLength != 0)
            return fail(ERROR_INVALID_REPARSE_DATA);
        struct stat st;
        if (!lstatHost(m_host, &st))
            return fail(win32Error(errno));
        if (!S_ISLNK(st.st_mode))
            return fail(ERROR_NOT_A_REPARSE_POINT);
        if (tag != IO_REPARSE_TAG_MOUNT_POINT)
            return fail(ERROR_REPARSE_TAG_MISMATCH);
        dropReparseData(m_host);
        return replaceLinkByFolder(m_host) && (SetLastError(ERROR_SUCCESS), true);
    }
    default:
        return fail(ERROR_INVALID_FUNCTION);
    }
}

bool setMountPoint(const QString &dir, const QString &windowsTarget)
{
    QString target = windowsTarget;
    target.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (!target.startsWith(kNtPrefix))
        target = kNtPrefix + target;
    const QByteArray data = mountPointData(target);
    ReparseHandle h(dir, GENERIC_READ | GENERIC_WRITE);
    return h.isValid()
        && h.deviceIoControl(FSCTL_SET_REPARSE_POINT, data.constData(), std::uint32_t(data.size()), nullptr, 0,
                             nullptr);
}

QString mountPointTarget(const QString &path)
{
    ReparseHandle h(path, GENERIC_READ);
    if (!h.isValid())
        return {};
    QByteArray buf(int(MAXIMUM_REPARSE_DATA_BUFFER_SIZE), '\0');
    std::uint32_t got = 0;
    if (!h.deviceIoControl(FSCTL_GET_REPARSE_POINT, nullptr, 0, buf.data(), std::uint32_t(buf.size()), &got))
        return {};
    const auto *p = reinterpret_cast<const unsigned char *>(buf.constData());
    const quint16 offset = qFromLittleEndian<quint16>(p + 8);
    const quint16 length = qFromLittleEndian<quint16>(p + 10);
    QString name(length / 2, Qt::Uninitialized);
    for (int k = 0; k < name.size(); ++k)
        name[k] = QChar(qFromLittleEndian<quint16>(p + 16 + offset + 2 * k));
    return name;
}

bool deleteMountPoint(const QString &dir)
{
    unsigned char block[REPARSE_GUID_DATA_BUFFER_HEADER_SIZE] = {};
    qToLittleEndian<quint32>(IO_REPARSE_TAG_MOUNT_POINT, block);
    ReparseHandle h(dir, GENERIC_READ | GENERIC_WRITE);
    return h.isValid() && h.deviceIoControl(FSCTL_DELETE_REPARSE_POINT, block, sizeof block, nullptr, 0, nullptr);
}

bool isReparsePoint(const QString &path)
{
    struct stat st;
    std::uint32_t error = ERROR_SUCCESS;
    const PinnedPath pin = pinWindowsPath(path, &error);
    return !error && lstatHost(pin.path(), &st) && S_ISLNK(st.st_mode);
}

} // namespace platform
