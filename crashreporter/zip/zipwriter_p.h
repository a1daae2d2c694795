#pragma once

// One archive being written: its output (file, handle or memory), the source of the entry being
// added, the local and central records, and the traditional PKWARE encryption. The plain interface
// of zipwriter.h (zipwriter.cpp: handles, the last result, result texts) drives it.

#include "deflate.h"
#include "zipwriter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ZipWriter
{
public:
    // What the central directory records of an entry once its data is written.
    struct Entry
    {
        uint16_t versionNeeded = 20;
        uint16_t flags = 0;
        uint16_t method = 0;
        uint16_t dosTime = 0;
        uint16_t dosDate = 0;
        uint32_t crc = 0;
        uint32_t compressedSize = 0;
        uint32_t uncompressedSize = 0;
        uint32_t externalAttributes = 0;
        uint32_t offset = 0;
        std::string name;
        uint8_t centralExtra[9] = {};
    };

    explicit ZipWriter(const char *pw) : password(pw ? pw : "") {}
    ~ZipWriter() { releaseOutput(); }

    ZipResult openFile(const wchar_t *fileName);
    ZipResult openHandle(ZipFile file);
    ZipResult openMemory(void *buffer, uint32_t length);
    ZipResult add(const wchar_t *name, const void *source, uint32_t length, int kind);
    ZipResult end();
    ZipResult getMemory(void **buffer, uint32_t *length);
    void releaseOutput();

private:
    static constexpr uint32_t kWorkSize = 16384;
    static constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;
    // Without Zip64 the format holds sizes and offsets in 32 bits, and 0xFFFFFFFF there tells a
    // reader to look for a Zip64 value (it is also this writer's "unknown size").
    static constexpr uint64_t kMaxField32 = 0xFFFFFFFEu;

    class DeflateIo;

    // Output
    uint32_t rawWrite(const uint8_t *data, uint32_t length);
    uint32_t put(const uint8_t *data, uint32_t length, bool encrypt);
    bool seekTo(uint64_t archivePosition);
    void takeBack(uint64_t entryStart, int64_t fileSizeBefore);
    void setSticky(ZipResult r)
    {
        if (sticky == ZIP_OK)
            sticky = r;
    }

    // Source
    ZipResult openSource(const void *source, uint32_t length, int kind);
    ZipResult readFileInfo(const std::string &path);
    void closeSource();
    size_t readSource(uint8_t *buffer, size_t maxBytes);
    // Whether n more compressed bytes still fit the entry's 32-bit size field.
    bool roomFor(uint64_t n)
    {
        if (compressedSize + extraLength + n > kMaxField32)
            tooLarge = true;
        return !tooLarge;
    }
    void useCurrentTime();

    // Entry
    std::vector<uint8_t> localHeader(const Entry &e, uint16_t flags) const;
    bool writeData(uint16_t method);
    ZipResult finishEntry(Entry &e, uint16_t localFlags, uint32_t localCompressedSize);
    ZipResult writeDirectory();

    // Traditional PKWARE encryption
    void initKeys();
    void updateKeys(uint8_t c);
    uint8_t keyStreamByte() const;

    std::string password;

    int outFd = -1;
    bool ownsFd = false;
    uint8_t *mem = nullptr;
    uint32_t memSize = 0;
    uint32_t memPos = 0;
    bool ownsMem = false;
    uint64_t startOffset = 0;
    uint64_t written = 0; // may pass what the format can hold: checked where it is recorded
    bool canSeek = false;
    ZipResult sticky = ZIP_OK;
    bool ended = false;
    ZipResult endFailure = ZIP_OK; // what a failed end answered; it answers so from then on
    std::vector<Entry> entries;

    // The entry being added.
    int inFd = -1;
    bool ownsInFd = false;
    const uint8_t *inMem = nullptr;
    uint32_t inLength = 0;
    uint32_t inPos = 0;
    uint32_t announcedSize = kUnknownSize;
    uint64_t bytesRead = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint32_t extraLength = 0;  // the encryption header, counted in the compressed size
    bool tooLarge = false;     // the entry outgrew the format's 32-bit sizes
    uint32_t attributes = 0;
    uint32_t mtime = 0;
    uint32_t atime = 0;
    uint32_t ctime = 0;
    uint16_t dosDate = 0;
    uint16_t dosTime = 0;
    bool inSeekable = false;
    bool encrypting = false;

    uint8_t work[kWorkSize];
    std::unique_ptr<DeflateCompressor> compressor;
    uint32_t keys[3] = {};
    std::vector<uint8_t> scratch;
};
