// Any input compresses to a stream that zlib inflates back to it, however the input arrives, and
// the writer turns any name and data into an archive that holds exactly the entries it accepted:
// each under the name the writer's rules give (backslashes as slashes, a folder's "/"), with the
// method its extension asks for, its data decrypted (traditional PKWARE, checked here with an
// implementation of its own), inflated and compared. Inputs of odd size are encrypted; inputs
// whose second bit is set get a memory archive that may be too small, so adds fail: a failed add
// leaves no entry, and the archive, when it can still be ended, is whole.
#include "crashreporter/zip/deflate.h"
#include "crashreporter/zip/zipwriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kPassword[] = "pw";

class ChunkedIo : public DeflateCompressor::Io
{
public:
    ChunkedIo(const uint8_t *d, size_t n, size_t chunk) : data(d), size(n), chunkSize(chunk) {}
    size_t read(uint8_t *buffer, size_t maxBytes) override
    {
        size_t n = std::min(std::min(maxBytes, chunkSize), size - pos);
        std::memcpy(buffer, data + pos, n);
        pos += n;
        return n;
    }
    bool write(const uint8_t *d, size_t n) override
    {
        out.insert(out.end(), d, d + n);
        return true;
    }
    std::vector<uint8_t> out;

private:
    const uint8_t *data;
    size_t size;
    size_t chunkSize;
    size_t pos = 0;
};

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void checkInflates(const uint8_t *packed, size_t packedSize, const uint8_t *data, size_t size)
{
    z_stream s{};
    inflateInit2(&s, -15);
    std::vector<uint8_t> out(size + 1);
    s.next_in = const_cast<Bytef *>(packed);
    s.avail_in = static_cast<uInt>(packedSize);
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&s, Z_FINISH);
    const bool ok = r == Z_STREAM_END && s.total_out == size && s.avail_in == 0
                    && std::memcmp(out.data(), data, size) == 0;
    inflateEnd(&s);
    check(ok);
}

uint32_t le(const uint8_t *p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Traditional PKWARE decryption as APPNOTE 6.1 gives it, on zlib's CRC table.
class Decrypter
{
public:
    explicit Decrypter(const char *password)
    {
        for (const char *p = password; *p; ++p)
            update(static_cast<uint8_t>(*p));
    }
    uint8_t decrypt(uint8_t c)
    {
        const uint32_t t = (keys[2] & 0xffff) | 2;
        const uint8_t plain = c ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8);
        update(plain);
        return plain;
    }

private:
    static uint32_t crcByte(uint32_t crc, uint8_t b) { return get_crc_table()[(crc ^ b) & 0xff] ^ (crc >> 8); }
    void update(uint8_t c)
    {
        keys[0] = crcByte(keys[0], c);
        keys[1] = (keys[1] + (keys[0] & 0xff)) * 134775813u + 1;
        keys[2] = crcByte(keys[2], static_cast<uint8_t>(keys[1] >> 24));
    }
    uint32_t keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// What the archive should hold for one accepted add.
struct Expected
{
    std::string name;
    const uint8_t *data;
    size_t size;
    bool folder;
};

// The entry name the writer's rules give: at most 259 characters, backslashes as slashes, UTF-8
// (every character here is below U+0800), a folder's trailing slash; empty when it is refused.
std::string entryName(const std::wstring &name, bool folder)
{
    std::string out;
    for (size_t i = 0; i < std::min<size_t>(name.size(), 259); ++i) {
        const uint32_t c = name[i] == L'\\' ? L'/' : static_cast<uint32_t>(name[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    if (folder && (out.empty() || out.back() != '/'))
        out += '/';
    return name.empty() || out.size() > 259 ? std::string() : out;
}

bool storedExtension(const std::string &name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = name.substr(dot);
    for (char &c : ext)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char *s : {".z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"}) {
        if (ext == s)
            return true;
    }
    return false;
}

// The archive holds exactly `expected`, in order, found through the end record and the central
// directory, every local header agreeing, and every file entry's data decrypted and inflated
// back to what was added.
void checkArchive(const uint8_t *zip, uint32_t length, const std::vector<Expected> &expected, bool encrypted)
{
    check(length >= 22);
    const uint8_t *end = zip + length - 22;
    check(le(end, 4) == 0x06054b50 && le(end + 8, 2) == expected.size() && le(end + 10, 2) == expected.size());
    const uint32_t directory = le(end + 16, 4);
    check(directory <= length - 22 && le(end + 12, 4) == length - 22 - directory);
    uint32_t at = directory;
    for (const Expected &x : expected) {
        check(at + 46 <= length - 22 && le(zip + at, 4) == 0x02014b50);
        const uint8_t *c = zip + at;
        const uint32_t flags = le(c + 8, 2);
        const uint32_t method = le(c + 10, 2);
        const uint32_t crc = le(c + 16, 4);
        const uint32_t packedSize = le(c + 20, 4);
        const uint32_t nameLength = le(c + 28, 2);
        const uint32_t offset = le(c + 42, 4);
        check(at + 46 + nameLength + le(c + 30, 2) <= length - 22);
        check(std::string(reinterpret_cast<const char *>(c + 46), nameLength) == x.name);
        check(le(c + 24, 4) == x.size && crc == crc32(0, x.data, static_cast<uInt>(x.size)));
        const bool entryEncrypted = encrypted && !x.folder;
        check(((flags & 1) != 0) == entryEncrypted);
        check(method == (x.folder || storedExtension(x.name) ? 0u : 8u));
        check(offset + 30 <= directory && le(zip + offset, 4) == 0x04034b50);
        const uint8_t *local = zip + offset;
        check(le(local + 26, 2) == nameLength && std::memcmp(local + 30, c + 46, nameLength) == 0);
        check(le(local + 8, 2) == method);
        const uint32_t start = offset + 30 + nameLength + le(local + 28, 2);
        check(start <= directory && packedSize <= directory - start);
        std::vector<uint8_t> data(zip + start, zip + start + packedSize);
        if (entryEncrypted) {
            // The 12-byte header, whose last byte checks the password: the DOS time's high byte
            // for an entry written with a data descriptor.
            check(data.size() >= 12 && (flags & 8));
            Decrypter d(kPassword);
            for (uint8_t &b : data)
                b = d.decrypt(b);
            check(data[11] == static_cast<uint8_t>(le(local + 10, 2) >> 8));
            data.erase(data.begin(), data.begin() + 12);
        }
        if (x.folder)
            check(data.empty());
        else if (method == 8)
            checkInflates(data.data(), data.size(), x.data, x.size);
        else
            check(data.size() == x.size && (x.size == 0 || std::memcmp(data.data(), x.data, x.size) == 0));
        at += 46 + nameLength + le(c + 30, 2) + le(c + 32, 2);
    }
    check(at == length - 22);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static uint8_t work[16384];
    static DeflateCompressor compressor(work, sizeof work);
    const size_t chunk = size ? 1 + data[0] * 97 : 1;
    ChunkedIo io(data, size, chunk);
    check(compressor.compress(io) == DeflateCompressor::Status::Ok);
    checkInflates(io.out.data(), io.out.size(), data, size);

    // The first bytes (up to a zero) name an entry, the rest is its data.
    size_t nameLength = 0;
    while (nameLength < size && nameLength < 300 && data[nameLength])
        ++nameLength;
    std::wstring name;
    for (size_t i = 0; i < nameLength; ++i)
        name += static_cast<wchar_t>(data[i] < 0x80 ? data[i] : 0x100 + data[i]);
    const uint8_t *payload = data + std::min(size, nameLength + 1);
    const size_t payloadSize = size - std::min(size, nameLength + 1);
    const bool encrypted = size & 1;
    // Roomy, or (second bit) possibly too small for what is added.
    const bool tight = size & 2;
    const uint32_t room = tight ? static_cast<uint32_t>(size / 2 + (size > 2 ? data[size - 1] : 0) + 1)
                                : static_cast<uint32_t>(2 * size + 4096);
    HZIPW zip = zipWriterOpenMemory(nullptr, room, encrypted ? kPassword : nullptr);
    check(zip != nullptr);

    std::vector<Expected> expected;
    const ZipResult added = zipWriterAddMemory(zip, name.c_str(), payload, static_cast<uint32_t>(payloadSize));
    const std::string fileName = entryName(name, false);
    if (added == ZIP_OK)
        expected.push_back({fileName, payload, payloadSize, false});
    const ZipResult folder = zipWriterAddFolder(zip, name.c_str());
    if (folder == ZIP_OK)
        expected.push_back({entryName(name, true), nullptr, 0, true});
    // Refusals before anything is written: an empty or too long name, no data.
    if (fileName.empty() || payloadSize == 0)
        check(added == ZIP_ERR_ARGS);
    if (!tight) {
        check(added == ZIP_OK || fileName.empty() || payloadSize == 0);
        check(folder == ZIP_OK || entryName(name, true).empty());
    } else {
        // Out of room: the error sticks, and every later add is refused.
        check(added == ZIP_OK || added == ZIP_ERR_ARGS || added == ZIP_ERR_MEMSIZE || added == ZIP_ERR_WRITE);
        if (added == ZIP_ERR_MEMSIZE || added == ZIP_ERR_WRITE)
            check(folder == ZIP_ERR_FAILED);
    }

    void *buffer = nullptr;
    uint32_t length = 0;
    const ZipResult ended = zipWriterGetMemory(zip, &buffer, &length);
    check(ended == ZIP_OK || (tight && ended == ZIP_ERR_WRITE));
    if (ended == ZIP_OK)
        checkArchive(static_cast<const uint8_t *>(buffer), length, expected, encrypted);
    check(zipWriterClose(zip) == ended);
    return 0;
}
