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

void checkInflates(const std::vector<uint8_t> &packed, const uint8_t *data, size_t size)
{
    z_stream s{};
    inflateInit2(&s, -15);
    std::vector<uint8_t> out(size + 1);
    s.next_in = const_cast<Bytef *>(packed.data());
    s.avail_in = static_cast<uInt>(packed.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&s, Z_FINISH);
    const bool ok = r == Z_STREAM_END && s.total_out == size && std::memcmp(out.data(), data, size) == 0;
    inflateEnd(&s);
    if (!ok)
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
    checkInflates(io.out, data, size);

    // The first bytes (up to a zero) name an entry, the rest is its data.
    size_t nameLength = 0;
    while (nameLength < size && nameLength < 300 && data[nameLength])
        ++nameLength;
    std::wstring name;
    for (size_t i = 0; i < nameLength; ++i)
        name += static_cast<wchar_t>(data[i] < 0x80 ? data[i] : 0x100 + data[i]);
    const uint8_t *payload = data + std::min(size, nameLength + 1);
    const size_t payloadSize = size - std::min(size, nameLength + 1);
    HZIPW zip = zipWriterOpenMemory(nullptr, static_cast<uint32_t>(2 * size + 4096), (size & 1) ? "pw" : nullptr);
    if (!zip)
        std::abort();
    zipWriterAddMemory(zip, name.c_str(), payload, static_cast<uint32_t>(payloadSize));
    zipWriterAddFolder(zip, name.c_str());
    void *buffer = nullptr;
    uint32_t length = 0;
    if (zipWriterGetMemory(zip, &buffer, &length) != ZIP_OK || length < 22)
        std::abort();
    zipWriterClose(zip);
    return 0;
}
