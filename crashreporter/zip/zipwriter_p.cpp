/*
 * Implements the ZipWriter behind the plain interface. It sends archive bytes to a file descriptor
 * or a memory block, reads each entry's data from a named file, a descriptor or a memory source,
 * and writes local headers, entry data, data descriptors and the central directory in APPNOTE
 * layout. An add opens the source and writes a provisional local header. It then writes the
 * optional 12-byte encryption header, then stored or deflated data, while readSource accumulates
 * the CRC and the byte count. finishEntry then either rewrites the local header in place or
 * appends a data descriptor, and the entry joins the list that end() turns into the central
 * directory. All output goes through put, which advances written and applies the PKWARE key stream
 * while encrypting; a sticky error or a failed end refuses every later add.
 */
#include "zipwriter_p.h"

#include "crc32.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Wide names are cut to 259 characters before conversion, and a UTF-8 form longer than 259 bytes
// (a folder's added slash included) is refused.
constexpr size_t kMaxNameBytes = 259; // the name buffer holds 260 bytes with its terminator
constexpr size_t kMaxNameChars = 259;
// Size of the traditional encryption header that precedes an encrypted entry's data; it is counted
// in the entry's compressed size.
constexpr uint32_t kEncryptionHeader = 12;
// Without Zip64 the end record counts entries in 16 bits.
constexpr size_t kMaxEntries = 0xFFFF;
// A local header without its name (the fixed fields and the 17-byte time extra), and a data descriptor.
constexpr uint64_t kLocalHeaderFixed = 30 + 17;
constexpr uint64_t kDataDescriptorSize = 16;

// General purpose flag bits: bit 0 marks encryption, bit 1 together with method 8 marks maximum
// compression, bit 3 puts the final CRC and sizes in a data descriptor.
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagMaxCompression = 0x0002;
constexpr uint16_t kFlagDataDescriptor = 0x0008;

// The low 16 bits of the external attributes hold DOS attribute bits; the high 16 bits hold a Unix
// mode built from the kMode values.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kModeDirectory = 0x4000;
constexpr uint32_t kModeRegular = 0x8000;
constexpr uint32_t kModeOwnerRead = 0x0100;
constexpr uint32_t kModeOwnerWrite = 0x0080;
constexpr uint32_t kModeOwnerExec = 0x0040;
constexpr uint32_t kAttrUnknownSource = 0x80000000u;
constexpr uint32_t kAttrFolderEntry = 0x41C00010u;

// Little-endian, as every ZIP field is; put32 writes the low half first.
void put16(std::vector<uint8_t> &b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t> &b, uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// Encodes each wide character as UTF-8. A high surrogate followed by a low one becomes one code
// point: 0xD83D 0xDE00 gives U+1F600 and four bytes. A lone surrogate or a value above U+10FFFF
// becomes U+FFFD.
std::string toUtf8(const std::wstring &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = static_cast<uint32_t>(text[i]);
        // UTF-16 pairs, in case a caller hands those in.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            const uint32_t lo = static_cast<uint32_t>(text[i + 1]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Only the text from the last dot counts, with ASCII letters lower-cased: "a.tar.GZ" gives ".gz"
// and is stored, while a name without a dot is deflated.
bool isStoredExtension(const std::wstring &name)
{
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos)
        return false;
    std::wstring ext = name.substr(dot);
    for (wchar_t &c : ext) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    static const wchar_t *const kStored[] = {L".z", L".zip", L".zoo", L".arc", L".lzh", L".arj", L".gz", L".tgz"};
    for (const wchar_t *s : kStored) {
        if (ext == s)
            return true;
    }
    return false;
}

// Fills the DOS date and time fields from broken-down time. Years past 2107 are stored as 2107,
// and seconds are halved, so 59 s is stored as 29.
void dosDateTime(const struct tm &t, uint16_t *date, uint16_t *time)
{
    // The format counts years from 1980 in seven bits.
    const int year = std::clamp(t.tm_year + 1900, 1980, 2107);
    *date = static_cast<uint16_t>(((year - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    *time = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

// Programs are recognised by their own headers: ELF, or a Windows program ("MZ" stub whose header
// offset at 0x3C leads to "PE\0\0"). Two letters alone would make a text file that starts with
// "MZ" a program.
bool isProgram(int fd)
{
    // A file shorter than 64 bytes can still match ELF but never the Windows test, which needs the
    // offset at 0x3C.
    uint8_t head[64] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F')
        return true;
    if (n < static_cast<ssize_t>(sizeof head) || head[0] != 'M' || head[1] != 'Z')
        return false;
    // The PE header offset is a little-endian 32-bit value. An offset at or past the file's end
    // makes the second pread return short, so the file counts as no program.
    const off_t peOffset = static_cast<off_t>(head[0x3C] | (head[0x3D] << 8) | (head[0x3E] << 16))
                           | (static_cast<off_t>(head[0x3F]) << 24);
    uint8_t pe[4] = {};
    return ::pread(fd, pe, sizeof pe, peOffset) == 4 && pe[0] == 'P' && pe[1] == 'E' && pe[2] == 0 && pe[3] == 0;
}

// Milliseconds of the monotonic clock, wrapped to 32 bits; add mixes them into the rand seed.
uint32_t tickCount()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// The fields that local and central headers share, from "version needed" to the extra length.
void putEntryFields(std::vector<uint8_t> &h, const ZipWriter::Entry &e, uint16_t flags, uint16_t extraLength)
{
    put16(h, e.versionNeeded);
    put16(h, flags);
    put16(h, e.method);
    put16(h, e.dosTime);
    put16(h, e.dosDate);
    put32(h, e.crc);
    put32(h, e.compressedSize);
    put32(h, e.uncompressedSize);
    // The name length counts UTF-8 bytes, which add limits to 259.
    put16(h, static_cast<uint32_t>(e.name.size()));
    put16(h, extraLength);
}

} // namespace

// Connects the compressor to the writer. Input comes through readSource, so CRC, byte count and
// size cap work as in the stored path; output goes through put with the current encryption flag.
class ZipWriter::DeflateIo : public DeflateCompressor::Io
{
public:
    explicit DeflateIo(ZipWriter &w) : writer(w) {}
    size_t read(uint8_t *buffer, size_t maxBytes) override { return writer.readSource(buffer, maxBytes); }
    bool write(const uint8_t *data, size_t length) override
    {
        const uint32_t n = static_cast<uint32_t>(length);
        // A refused or short write fails the compression; compressedSize counts only the bytes the
        // writer took.
        if (!writer.roomFor(n) || writer.put(data, n, writer.encrypting) != n)
            return false;
        writer.compressedSize += n;
        return true;
    }

private:
    ZipWriter &writer;
};

// ---- output -------------------------------------------------------------------------------------

ZipResult ZipWriter::openFile(const wchar_t *fileName)
{
    if (!fileName || !*fileName)
        return ZIP_ERR_ARGS;
    const std::string path = toUtf8(fileName);
    // A link at the archive's name is replaced, never written through.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a link refused by O_NOFOLLOW (ELOOP) is removed. The retry with O_EXCL fails if
    // something appears at the name between the unlink and the open.
    if (fd < 0 && errno == ELOOP && ::unlink(path.c_str()) == 0)
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return ZIP_ERR_NOFILE;
    // The file was truncated, so archive offsets start at 0.
    outFd = fd;
    ownsFd = true;
    canSeek = true;
    startOffset = 0;
    return ZIP_OK;
}

ZipResult ZipWriter::openHandle(ZipFile file)
{
    // F_GETFD only checks that the descriptor is open. The caller keeps ownership, so
    // releaseOutput never closes it.
    if (file < 0 || fcntl(file, F_GETFD) < 0)
        return ZIP_ERR_ARGS;
    outFd = file;
    ownsFd = false;
    // The archive starts at the descriptor's current position: a descriptor at 4096 puts 4096 in
    // the first local header's offset field. A pipe fails lseek and is never sought back, so every
    // entry then ends with a data descriptor.
    const off_t pos = ::lseek(file, 0, SEEK_CUR);
    canSeek = pos >= 0;
    startOffset = canSeek ? static_cast<uint64_t>(pos) : 0;
    return ZIP_OK;
}

ZipResult ZipWriter::openMemory(void *buffer, uint32_t length)
{
    if (length == 0)
        return ZIP_ERR_MEMSIZE;
    // A caller's buffer stays the caller's. A null buffer gets an anonymous private mapping of
    // length bytes, which releaseOutput unmaps.
    if (buffer) {
        mem = static_cast<uint8_t *>(buffer);
    } else {
        void *block = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return ZIP_ERR_NOALLOC;
        mem = static_cast<uint8_t *>(block);
        ownsMem = true;
    }
    memSize = length;
    memPos = 0;
    canSeek = true;
    return ZIP_OK;
}

void ZipWriter::releaseOutput()
{
    // Releases only what the writer obtained itself; a caller's buffer or descriptor is left as it
    // is. The source of an unfinished add is closed too.
    if (ownsMem && mem)
        ::munmap(mem, memSize);
    if (ownsMem)
        mem = nullptr;
    ownsMem = false;
    if (ownsFd && outFd >= 0)
        ::close(outFd);
    if (ownsFd)
        outFd = -1;
    ownsFd = false;
    closeSource();
}

uint32_t ZipWriter::rawWrite(const uint8_t *data, uint32_t length)
{
    if (mem) {
        // The last byte of a memory archive stays unused.
        if (static_cast<uint64_t>(memPos) + length >= memSize) {
            setSticky(ZIP_ERR_MEMSIZE);
            return 0;
        }
        std::memcpy(mem + memPos, data, length);
        memPos += length;
        return length;
    }
    if (outFd >= 0) {
        uint32_t done = 0;
        // Retries after EINTR and continues after partial writes. Any other failure or a zero
        // write returns the count written so far, which callers compare with the length.
        while (done < length) {
            const ssize_t n = ::write(outFd, data + done, length - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<uint32_t>(n);
        }
        return done;
    }
    // Reached when neither a memory block nor a descriptor is set, i.e. no open succeeded.
    setSticky(ZIP_ERR_NOTINITED);
    return 0;
}

uint32_t ZipWriter::put(const uint8_t *data, uint32_t length, bool encrypt)
{
    // Each key stream byte is taken before the keys absorb the plain byte. The scratch buffer
    // grows to twice the request, at least 64 bytes, so later calls of similar size need no
    // resize.
    if (encrypt) {
        if (scratch.size() < length)
            scratch.resize(std::max<size_t>(static_cast<size_t>(length) * 2, 64));
        for (uint32_t i = 0; i < length; ++i) {
            const uint8_t c = data[i];
            scratch[i] = c ^ keyStreamByte();
            updateKeys(c);
        }
        data = scratch.data();
    }
    const uint32_t n = rawWrite(data, length);
    // written counts the archive bytes actually accepted. It serves as the archive position for
    // offsets, take-back and the directory.
    written += n;
    return n;
}

// Takes back what a failed add wrote, where the output can seek: the archive is as it was before
// the add (a file is cut back, though never below what it held before), and the next entry or the
// directory goes on from there. Elsewhere the bytes stay, unreferenced.
void ZipWriter::takeBack(uint64_t entryStart, int64_t fileSizeBefore)
{
    if (written == entryStart || !canSeek)
        return;
    if (mem) {
        memPos = static_cast<uint32_t>(entryStart);
        written = entryStart;
        return;
    }
    // A descriptor opened at 0 on a 5000-byte file, with an entry that started at 1200, returns to
    // 1200 and is cut to max(1200, 5000) = 5000 bytes. A fileSizeBefore of -1 skips the
    // truncation.
    const off_t target = static_cast<off_t>(startOffset + entryStart);
    if (outFd < 0 || ::lseek(outFd, target, SEEK_SET) != target)
        return;
    written = entryStart;
    if (fileSizeBefore >= 0)
        (void)::ftruncate(outFd, std::max<off_t>(target, static_cast<off_t>(fileSizeBefore)));
}

bool ZipWriter::seekTo(uint64_t archivePosition)
{
    // A memory archive seeks within its block and a descriptor seeks relative to startOffset; an
    // unseekable output records ZIP_ERR_SEEK.
    if (mem) {
        if (archivePosition >= memSize) {
            setSticky(ZIP_ERR_MEMSIZE);
            return false;
        }
        memPos = archivePosition;
        return true;
    }
    if (outFd >= 0 && canSeek) {
        const off_t target = static_cast<off_t>(startOffset + archivePosition);
        return ::lseek(outFd, target, SEEK_SET) == target;
    }
    setSticky(ZIP_ERR_SEEK);
    return false;
}

// ---- source -------------------------------------------------------------------------------------

void ZipWriter::useCurrentTime()
{
    // Serves sources without file information: the DOS fields use local time, and all three Unix
    // times are set to now.
    const time_t now = ::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    dosDateTime(local, &dosDate, &dosTime);
    mtime = atime = ctime = static_cast<uint32_t>(now);
}

ZipResult ZipWriter::readFileInfo(const std::string &path)
{
    struct stat st;
    if (::fstat(inFd, &st) != 0)
        return ZIP_ERR_NOFILE;
    const bool directory = S_ISDIR(st.st_mode);
    const bool readOnly = (st.st_mode & S_IWUSR) == 0;
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Hidden means a base name that starts with a dot, other than "." and "..". The path is empty
    // for a descriptor whose link could not be read, and such a source is never hidden.
    const bool hidden = !base.empty() && base[0] == '.' && base != "." && base != "..";

    // The format cannot record a size of 4 GiB - 1 or more (no Zip64): refused before anything is
    // written.
    if (static_cast<uint64_t>(st.st_size) > kMaxField32)
        return ZIP_ERR_ARGS;
    const bool executable = !directory && isProgram(inFd);

    uint32_t win = 0;
    if (readOnly)
        win |= kAttrReadOnly;
    if (hidden)
        win |= kAttrHidden;
    if (directory)
        win |= kAttrDirectory;
    else
        win |= kAttrArchive;
    uint32_t mode = (directory ? kModeDirectory : kModeRegular) | kModeOwnerRead;
    if (!readOnly)
        mode |= kModeOwnerWrite;
    if (executable)
        mode |= kModeOwnerExec;
    // A writable regular file that is no program gives mode 0x8180 and DOS bits 0x20, so its
    // attributes are 0x81800020.
    attributes = (mode << 16) | win;

    announcedSize = static_cast<uint32_t>(st.st_size);
    mtime = static_cast<uint32_t>(st.st_mtim.tv_sec);
    atime = static_cast<uint32_t>(st.st_atim.tv_sec);
    ctime = static_cast<uint32_t>(st.st_ctim.tv_sec);
    struct statx sx;
    // Where statx reports a birth time, it replaces the status change time in the ctime slot.
    if (::statx(inFd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        ctime = static_cast<uint32_t>(sx.stx_btime.tv_sec);

    // The DOS fields come from the modification time in UTC, whereas useCurrentTime uses local
    // time.
    const time_t lastWrite = st.st_mtim.tv_sec;
    struct tm utc;
    gmtime_r(&lastWrite, &utc);
    dosDateTime(utc, &dosDate, &dosTime);
    return ZIP_OK;
}

ZipResult ZipWriter::openSource(const void *source, uint32_t length, int kind)
{
    // Every per-entry counter is reset here, so nothing of the previous entry's source reaches the
    // next one, even after a failed add.
    inFd = -1;
    ownsInFd = false;
    inMem = nullptr;
    inLength = 0;
    inPos = 0;
    bytesRead = 0;
    crc = 0;
    compressedSize = 0;
    tooLarge = false;
    announcedSize = kUnknownSize;
    inSeekable = false;

    std::string path;
    switch (kind) {
    case ZIP_SOURCE_FILENAME: {
        const auto *fileName = static_cast<const wchar_t *>(source);
        if (!fileName || !*fileName)
            return ZIP_ERR_ARGS;
        path = toUtf8(fileName);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return ZIP_ERR_NOFILE;
        struct stat st;
        // A folder cannot be opened as a file source.
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(fd);
            return ZIP_ERR_NOFILE;
        }
        inFd = fd;
        ownsInFd = true;
        break;
    }
    // The caller's descriptor is not owned. Its path, read from /proc/self/fd, serves only the
    // hidden-name test.
    case ZIP_SOURCE_HANDLE: {
        const auto *file = static_cast<const ZipFile *>(source);
        if (!file || *file < 0 || fcntl(*file, F_GETFD) < 0)
            return ZIP_ERR_ARGS;
        inFd = *file;
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", inFd);
        char target[4096];
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        if (n > 0)
            path.assign(target, static_cast<size_t>(n));
        break;
    }
    // The whole block is the data and its length is known, so a stored entry's sizes are final in
    // the first local header.
    case ZIP_SOURCE_MEMORY:
        if (!source || length == 0 || length > kMaxField32)
            return ZIP_ERR_ARGS;
        inMem = static_cast<const uint8_t *>(source);
        inLength = length;
        attributes = kAttrUnknownSource;
        announcedSize = length;
        inSeekable = true;
        useCurrentTime();
        return ZIP_OK;
    // A folder has no data; announcedSize 0 lets add check its bound and records size 0.
    case ZIP_SOURCE_FOLDER:
        attributes = kAttrFolderEntry;
        announcedSize = 0;
        useCurrentTime();
        return ZIP_OK;
    default:
        return ZIP_ERR_ARGS;
    }

    // A file handle: seekable when its position can be read.
    if (::lseek(inFd, 0, SEEK_CUR) >= 0) {
        inSeekable = true;
        const ZipResult r = readFileInfo(path);
        if (r != ZIP_OK) {
            closeSource();
            return r;
        }
        ::lseek(inFd, 0, SEEK_SET);
    } else {
        inSeekable = false;
        attributes = kAttrUnknownSource;
        announcedSize = length ? length : kUnknownSize;
        useCurrentTime();
    }
    return ZIP_OK;
}

void ZipWriter::closeSource()
{
    if (ownsInFd && inFd >= 0)
        ::close(inFd);
    inFd = -1;
    ownsInFd = false;
    inMem = nullptr;
}

size_t ZipWriter::readSource(uint8_t *buffer, size_t maxBytes)
{
    size_t n = 0;
    if (inMem) {
        // inPos never passes inLength, so n reaches 0 at the end of the block.
        n = std::min<size_t>(maxBytes, inLength - inPos);
        std::memcpy(buffer, inMem + inPos, n);
        inPos += static_cast<uint32_t>(n);
    } else if (inFd >= 0) {
        ssize_t r;
        do {
            r = ::read(inFd, buffer, maxBytes);
        } while (r < 0 && errno == EINTR);
        n = r > 0 ? static_cast<size_t>(r) : 0; // a failed read ends the data
    }
    if (n) {
        // A source of unknown length that grows past what the entry can record ends the data
        // with a failure instead of wrapping its size.
        if (bytesRead + n > kMaxField32) {
            tooLarge = true;
            return 0;
        }
        crc = zipCrc32(crc, buffer, n);
        bytesRead += n;
    }
    return n;
}

// ---- entries ------------------------------------------------------------------------------------

std::vector<uint8_t> ZipWriter::localHeader(const Entry &e, uint16_t flags) const
{
    // Writes the signature, the shared fields and the name, then the 17-byte extended timestamp
    // extra (tag 0x5455, size 13, flags 7, then mtime, atime and ctime). Its size depends only on
    // the name, so finishEntry can rewrite it in place.
    std::vector<uint8_t> h;
    h.reserve(30 + e.name.size() + 17);
    put32(h, 0x04034b50);
    putEntryFields(h, e, flags, 17);
    h.insert(h.end(), e.name.begin(), e.name.end());
    put16(h, 0x5455);
    put16(h, 13);
    h.push_back(7);
    put32(h, mtime);
    put32(h, atime);
    put32(h, ctime);
    return h;
}

bool ZipWriter::writeData(uint16_t method)
{
    // Stored data is copied through work in chunks of kWorkSize, each checked by roomFor before
    // put. The end of input counts as failure when readSource stopped at the size cap.
    if (method == 0) {
        for (;;) {
            const size_t n = readSource(work, kWorkSize);
            if (n == 0)
                return !tooLarge;
            if (!roomFor(n))
                return false;
            const uint32_t w = put(work, static_cast<uint32_t>(n), encrypting);
            compressedSize += w;
            if (w != n)
                return false;
        }
    }
    // The compressor is created on the first deflated entry and kept for later ones. It writes
    // into work, which only the stored path uses as a read buffer, so one entry never uses work
    // both ways.
    if (!compressor)
        compressor = std::make_unique<DeflateCompressor>(work, kWorkSize);
    DeflateIo io(*this);
    return compressor->compress(io) == DeflateCompressor::Status::Ok && !tooLarge;
}

ZipResult ZipWriter::finishEntry(Entry &e, uint16_t localFlags, uint32_t localCompressedSize)
{
    // On a seekable output without encryption, the final CRC and sizes are written over the
    // provisional local header, with the descriptor flag cleared, and the position returns to the
    // end of the data. Encrypted entries keep the descriptor flag, which goes with the DOS-time
    // check byte written in add.
    if (canSeek && !(e.flags & kFlagEncrypted)) {
        e.flags &= static_cast<uint16_t>(~kFlagDataDescriptor);
        const uint64_t end = written;
        if (!seekTo(e.offset - startOffset))
            return ZIP_ERR_SEEK;
        const std::vector<uint8_t> h = localHeader(e, e.flags);
        const uint32_t n = rawWrite(h.data(), static_cast<uint32_t>(h.size()));
        if (!seekTo(end))
            return ZIP_ERR_SEEK;
        if (n != h.size())
            return ZIP_ERR_WRITE;
        return ZIP_OK;
    }
    // The local header stays as written; a data descriptor carries the final values.
    if (e.method == 0 && e.compressedSize != localCompressedSize)
        return ZIP_ERR_NOCHANGE;
    // The descriptor holds signature, CRC and both sizes, the 16 bytes that add reserved. The
    // central entry takes the local flags, so both headers state the descriptor.
    std::vector<uint8_t> dd;
    put32(dd, 0x08074b50);
    put32(dd, e.crc);
    put32(dd, e.compressedSize);
    put32(dd, e.uncompressedSize);
    e.flags = localFlags;
    if (put(dd.data(), static_cast<uint32_t>(dd.size()), false) != dd.size())
        return ZIP_ERR_WRITE;
    return ZIP_OK;
}

ZipResult ZipWriter::add(const wchar_t *name, const void *source, uint32_t length, int kind)
{
    // A sticky output error or a failed end refuses every later add with ZIP_ERR_FAILED; an add
    // after a successful end gets ZIP_ERR_ENDED.
    if (sticky != ZIP_OK || endFailure != ZIP_OK)
        return ZIP_ERR_FAILED;
    if (ended)
        return ZIP_ERR_ENDED;
    // The end record counts entries in 16 bits.
    if (entries.size() >= kMaxEntries)
        return ZIP_ERR_ARGS;
    const bool folder = kind == ZIP_SOURCE_FOLDER;
    // Folders are never encrypted, even when a password is set.
    const bool encrypt = !password.empty() && !folder;
    const uint32_t extra = encrypt ? kEncryptionHeader : 0;

    if (!name || !*name)
        return ZIP_ERR_ARGS;
    // A name such as logs\a.txt becomes "logs/a.txt", and a folder named logs becomes "logs/".
    std::wstring wideName(name, std::min(std::wcslen(name), kMaxNameChars));
    std::replace(wideName.begin(), wideName.end(), L'\\', L'/');
    std::string utf8 = toUtf8(wideName);
    if (folder && (utf8.empty() || utf8.back() != '/'))
        utf8 += '/';
    if (utf8.size() > kMaxNameBytes)
        return ZIP_ERR_ARGS;
    // Folders and names with an already-compressed extension are stored (method 0); all others are
    // deflated (method 8).
    const uint16_t method = folder || isStoredExtension(wideName) ? 0 : 8;

    const ZipResult opened = openSource(source, length, kind);
    if (opened != ZIP_OK)
        return opened;
    // The local header's offset must fit its 32-bit field.
    if (written + startOffset > kMaxField32) {
        closeSource();
        return ZIP_ERR_WRITE;
    }
    // An entry of known size that could end past 4 GiB, however it compresses, is refused before
    // anything of it is written: the archive behind it stays whole and can still be ended.
    if (announcedSize != kUnknownSize) {
        // A stored 1000-byte source with a 5-byte name, no password, at position 0 ends at 47 + 5
        // + 1000 + 16 = 1068. Deflated, the bound 1000 + 125 + 1 + 64 = 1190 is used instead,
        // giving 1258.
        const uint64_t dataBound = method == 0 ? announcedSize : DeflateCompressor::bound(announcedSize);
        const uint64_t entryEnd = written + startOffset + kLocalHeaderFixed + utf8.size() + extra + dataBound
                                  + kDataDescriptorSize;
        if (entryEnd > kMaxField32) {
            closeSource();
            return ZIP_ERR_ARGS;
        }
    }

    Entry e;
    e.name = std::move(utf8);
    e.flags = kFlagDataDescriptor | (encrypt ? kFlagEncrypted : 0);
    e.method = method;
    e.dosDate = dosDate;
    e.dosTime = dosTime;
    e.crc = 0;
    // Only a stored entry of known size can state its compressed size in advance, encryption
    // header included: 1000 + 12 = 1012.
    e.compressedSize = (method == 0 && announcedSize != kUnknownSize) ? announcedSize + extra : 0;
    e.uncompressedSize = announcedSize;
    e.externalAttributes = attributes;
    e.offset = static_cast<uint32_t>(written + startOffset);
    // These record what the first local header states, for the descriptor path of finishEntry.
    const uint16_t localFlags = e.flags;
    const uint32_t localCompressedSize = e.compressedSize;

    // A failed add leaves no part of its entry in an archive that can take it back.
    const uint64_t entryStart = written;
    struct stat outStat;
    // The size is taken only for a regular output file; -1 tells takeBack not to truncate.
    const int64_t fileSizeBefore = !mem && outFd >= 0 && ::fstat(outFd, &outStat) == 0 && S_ISREG(outStat.st_mode)
                                       ? static_cast<int64_t>(outStat.st_size)
                                       : -1;
    // (A sticky error ends the archive's additions anyway: what it holds stays as it is.)
    const auto failed = [&](ZipResult r) {
        closeSource();
        encrypting = false;
        if (sticky == ZIP_OK)
            takeBack(entryStart, fileSizeBefore);
        return r;
    };

    // The provisional header carries the descriptor flag and CRC 0; finishEntry completes it.
    const std::vector<uint8_t> header = localHeader(e, localFlags);
    if (put(header.data(), static_cast<uint32_t>(header.size()), false) != header.size())
        return failed(ZIP_ERR_WRITE);
    if (sticky != ZIP_OK)
        return failed(sticky);

    // The generator is seeded before every entry; the process id stands in for the desktop window.
    std::srand(tickCount() ^ static_cast<unsigned>(::getpid()));
    // The keys and header bytes are prepared for every entry but written only when encrypting.
    // Each random byte is bits 7 to 14 of rand's result.
    initKeys();
    uint8_t encryptionHeader[kEncryptionHeader];
    for (uint32_t i = 0; i < kEncryptionHeader; ++i)
        encryptionHeader[i] = static_cast<uint8_t>((std::rand() & 0x7FFF) >> 7);
    // The check byte of entries written with a data descriptor: the high byte of the DOS time.
    encryptionHeader[kEncryptionHeader - 1] = static_cast<uint8_t>(dosTime >> 8);

    bool dataOk = true;
    // put encrypts while encrypting is set, so the header and the data share one key stream. The
    // flag is cleared before descriptors and the directory are written.
    encrypting = encrypt;
    extraLength = extra;
    if (encrypt && put(encryptionHeader, kEncryptionHeader, true) != kEncryptionHeader)
        dataOk = false;
    compressedSize = 0;
    if (dataOk && !folder) {
        // The maximum-compression flag is set only on e.flags. It reaches the headers on the
        // rewrite path; the descriptor path restores localFlags.
        if (method == 8)
            e.flags |= kFlagMaxCompression;
        dataOk = writeData(method);
    }
    encrypting = false;
    closeSource();
    if (sticky != ZIP_OK)
        return failed(sticky);
    if (!dataOk)
        return failed(ZIP_ERR_WRITE);

    // The compressed size includes the encryption header; the uncompressed size counts the bytes
    // readSource returned.
    e.crc = crc;
    e.compressedSize = static_cast<uint32_t>(compressedSize + extra);
    e.uncompressedSize = static_cast<uint32_t>(bytesRead);

    const ZipResult finished = finishEntry(e, localFlags, localCompressedSize);
    if (finished != ZIP_OK)
        return failed(finished);
    if (sticky != ZIP_OK)
        return failed(sticky);

    // The central directory carries a short extended timestamp extra: tag 0x5455, size 5, flags 7
    // and only the modification time, little-endian.
    e.centralExtra[0] = 0x55;
    e.centralExtra[1] = 0x54;
    e.centralExtra[2] = 5;
    e.centralExtra[3] = 0;
    e.centralExtra[4] = 7;
    for (int i = 0; i < 4; ++i)
        e.centralExtra[5 + i] = static_cast<uint8_t>(mtime >> (8 * i));
    entries.push_back(std::move(e));
    return ZIP_OK;
}

ZipResult ZipWriter::end()
{
    if (ended)
        return ZIP_OK;
    // A failed end stays failed: the archive was never finished, and a directory may be half out.
    if (endFailure != ZIP_OK)
        return endFailure;
    // After one successful writeDirectory, further ends return ZIP_OK without writing again.
    endFailure = writeDirectory();
    if (endFailure == ZIP_OK)
        ended = true;
    return endFailure;
}

ZipResult ZipWriter::writeDirectory()
{
    const uint64_t directoryStart = written;
    // Without Zip64 the end record cannot point past 4 GiB: such an archive cannot be ended.
    if (directoryStart + startOffset > kMaxField32)
        return ZIP_ERR_WRITE;
    // Each central header takes 46 bytes plus the name and the 9-byte extra, with the entry's
    // final flags, CRC, sizes, attributes and local header offset.
    for (const Entry &e : entries) {
        std::vector<uint8_t> h;
        h.reserve(46 + e.name.size() + 9);
        put32(h, 0x02014b50);
        put16(h, 0x0B17);
        putEntryFields(h, e, e.flags, sizeof e.centralExtra);
        put16(h, 0); // comment
        put16(h, 0); // disk
        put16(h, 0); // internal attributes
        put32(h, e.externalAttributes);
        put32(h, e.offset);
        h.insert(h.end(), e.name.begin(), e.name.end());
        h.insert(h.end(), e.centralExtra, e.centralExtra + sizeof e.centralExtra);
        if (put(h.data(), static_cast<uint32_t>(h.size()), false) != h.size())
            return ZIP_ERR_WRITE;
    }
    // The end record holds disk numbers 0, the entry count twice (this disk and total), the
    // directory's size and offset, and no comment.
    std::vector<uint8_t> r;
    put32(r, 0x06054b50);
    put16(r, 0);
    put16(r, 0);
    put16(r, static_cast<uint32_t>(entries.size()));
    put16(r, static_cast<uint32_t>(entries.size()));
    // Two entries named a.txt and b.txt give a directory of 2 × (46 + 5 + 9) = 120 bytes.
    put32(r, static_cast<uint32_t>(written - directoryStart));
    put32(r, static_cast<uint32_t>(directoryStart + startOffset));
    put16(r, 0);
    if (put(r.data(), static_cast<uint32_t>(r.size()), false) != r.size())
        return ZIP_ERR_WRITE;
    return ZIP_OK;
}

ZipResult ZipWriter::getMemory(void **buffer, uint32_t *length)
{
    // Ends the archive first. For an output that is not a memory block, an end error takes
    // precedence over ZIP_ERR_NOTMEMORY. The length given is written, the archive's size, not the
    // block's size.
    const ZipResult r = end();
    if (!mem) {
        if (buffer)
            *buffer = nullptr;
        if (length)
            *length = 0;
        return r != ZIP_OK ? r : ZIP_ERR_NOTMEMORY;
    }
    if (buffer)
        *buffer = mem;
    if (length)
        *length = static_cast<uint32_t>(written);
    return r;
}

// ---- encryption ---------------------------------------------------------------------------------

void ZipWriter::updateKeys(uint8_t c)
{
    // keys[0] advances by one CRC step over the byte. keys[1] advances by a linear congruential
    // step over keys[0]'s low byte. keys[2] advances by a CRC step over keys[1]'s top byte.
    keys[0] = zipCrc32(keys[0] ^ 0xFFFFFFFFu, &c, 1) ^ 0xFFFFFFFFu;
    keys[1] = (keys[1] + (keys[0] & 0xff)) * 134775813u + 1;
    const uint8_t k = static_cast<uint8_t>(keys[1] >> 24);
    keys[2] = zipCrc32(keys[2] ^ 0xFFFFFFFFu, &k, 1) ^ 0xFFFFFFFFu;
}

uint8_t ZipWriter::keyStreamByte() const
{
    // Gives bits 8 to 15 of t·(t^1), where t is the low 16 bits of keys[2] with bit 1 forced on.
    const uint32_t t = (keys[2] & 0xffff) | 2;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

void ZipWriter::initKeys()
{
    // Sets the traditional starting keys, then applies one update per password byte. Each entry
    // rebuilds its keys here, so its stream depends on the password alone.
    keys[0] = 0x12345678u;
    keys[1] = 0x23456789u;
    keys[2] = 0x34567890u;
    for (const char c : password)
        updateKeys(static_cast<uint8_t>(c));
}
