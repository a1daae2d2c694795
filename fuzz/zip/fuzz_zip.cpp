// Any input compresses to a stream that zlib inflates back to it, however the input arrives, and
// the writer turns any name and data into an archive whose entry inflates to the data.
#include "crashreporter/zip/deflate.h"
#include "crashreporter/zip/zipwriter.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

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
    const bool ok = r == Z_STREAM_END && s.total_out == size && std::memcmp(out.data(), data, size) == 0;
    inflateEnd(&s);
    if (!ok)
        std::abort();
}

uint32_t le(const uint8_t *p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The archive's first entry, found through the end record and the central directory, holds
// exactly `data` (stored or deflated).
void checkFirstEntry(const uint8_t *zip, uint32_t length, const uint8_t *data, size_t size)
{
    const uint8_t *end = zip + length - 22;
    if (le(end, 4) != 0x06054b50 || le(end + 10, 2) < 1)
        std::abort();
    const uint32_t directory = le(end + 16, 4);
    if (directory + 46 > length - 22 || le(zip + directory, 4) != 0x02014b50)
        std::abort();
    const uint8_t *c = zip + directory;
    const uint32_t method = le(c + 10, 2);
    const uint32_t crc = le(c + 16, 4);
    const uint32_t packedSize = le(c + 20, 4);
    const uint32_t offset = le(c + 42, 4);
    if (le(c + 24, 4) != size || crc != crc32(0, data, static_cast<uInt>(size)))
        std::abort();
    if (offset + 30 > directory || le(zip + offset, 4) != 0x04034b50)
        std::abort();
    const uint32_t start = offset + 30 + le(zip + offset + 26, 2) + le(zip + offset + 28, 2);
    if (start + packedSize > directory)
        std::abort();
    if (method == 8)
        checkInflates(zip + start, packedSize, data, size);
    else if (method != 0 || packedSize != size || std::memcmp(zip + start, data, size) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static uint8_t work[16384];
    static DeflateCompressor compressor(work, sizeof work);
    const size_t chunk = size ? 1 + data[0] * 97 : 1;
    ChunkedIo io(data, size, chunk);
    if (compressor.compress(io) != DeflateCompressor::Status::Ok)
        std::abort();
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
    HZIPW zip = zipWriterOpenMemory(nullptr, static_cast<uint32_t>(2 * size + 4096), encrypted ? "pw" : nullptr);
    if (!zip)
        std::abort();
    const ZipResult added = zipWriterAddMemory(zip, name.c_str(), payload, static_cast<uint32_t>(payloadSize));
    zipWriterAddFolder(zip, name.c_str());
    void *buffer = nullptr;
    uint32_t length = 0;
    if (zipWriterGetMemory(zip, &buffer, &length) != ZIP_OK || length < 22)
        std::abort();
    if (added == ZIP_OK && !encrypted)
        checkFirstEntry(static_cast<const uint8_t *>(buffer), length, payload, payloadSize);
    zipWriterClose(zip);
    return 0;
}
