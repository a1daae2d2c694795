#pragma once

// Raw deflate (RFC 1951) compressor of the ZIP writer, run at level 8: lazy matching with good
// length 32, maximum lazy match 128, nice length 258 and hash chains of at most 1024 entries over a
// 32 KB window and 15-bit hashes. The chains link positions whose first four bytes hash alike; a
// second table keeps the latest position of each three-byte hash for the nearest three-byte match,
// so a search walks only candidates that can give four bytes or more. Blocks hold at most 32767
// symbols or 32768 matches and are cut earlier by the classic size estimate; each block goes out
// stored, with fixed or with dynamic codes, whichever is smallest.
//
// The state (some hundreds of kilobytes) is allocated once and reused for every stream.

#include <cstddef>
#include <cstdint>
#include <memory>

class DeflateCompressor
{
public:
    // Where the compressor reads its input and writes its output.
    class Io
    {
    public:
        virtual ~Io() = default;
        // Up to maxBytes bytes of input; 0 ends the input.
        virtual size_t read(uint8_t *buffer, size_t maxBytes) = 0;
        // Takes the compressed bytes; false ends the stream with WriteFailed.
        virtual bool write(const uint8_t *data, size_t length) = 0;
    };

    enum class Status { Ok, WriteFailed, InternalError };

    // outputBuffer receives the compressed stream and is handed to Io::write whenever it is (nearly)
    // full and at the end; it must hold at least 1024 bytes.
    DeflateCompressor(uint8_t *outputBuffer, size_t outputSize);
    ~DeflateCompressor();
    DeflateCompressor(const DeflateCompressor &) = delete;
    DeflateCompressor &operator=(const DeflateCompressor &) = delete;

    // Compresses the whole input into one complete deflate stream.
    Status compress(Io &io);

    // The most bytes the stream of `inputBytes` bytes can take, whatever they are. A block that the
    // window has already moved past cannot go out stored: it takes at most 9 bits a byte (fixed
    // codes; dynamic ones are used only when smaller). Every block holds at least 4096 bytes but
    // the last, and its header, a stored block's length fields and the final bits take at most
    // 5 bytes.
    static constexpr uint64_t bound(uint64_t inputBytes) { return inputBytes + (inputBytes >> 3) + (inputBytes >> 9) + 64; }

private:
    struct State;
    std::unique_ptr<State> d;
};
