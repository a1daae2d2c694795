#include "deflate.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kWindowSize = 32768;
constexpr uint32_t kWindowMask = kWindowSize - 1;
constexpr int kHashBits = 15;
constexpr uint32_t kHashSize = 1u << kHashBits;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kMinLookahead = kMaxMatch + kMinMatch + 1;
constexpr uint32_t kMaxDist = kWindowSize - kMinLookahead;
constexpr uint32_t kTooFar = 4096;

// Level 8.
constexpr uint32_t kGoodLength = 32;
constexpr uint32_t kMaxLazy = 128;
constexpr uint32_t kNiceLength = 258;
constexpr uint32_t kMaxChain = 1024;

// The input buffer holds two windows; positions fit in 16 bits, which keeps the hash tables and
// the window small enough to stay in cache. When the lookahead runs short, the upper window moves
// down and the hash tables are rebased.
constexpr uint32_t kBufferSize = 2 * kWindowSize;
// Matching reads whole words up to 8 bytes past a maximal match.
constexpr uint32_t kBufferPad = 512;

constexpr uint32_t kLitBufSize = 0x8000;
constexpr uint32_t kDistBufSize = 0x8000;

constexpr int kLiterals = 256;
constexpr int kEndBlock = 256;
constexpr int kLengthCodes = 29;
constexpr int kLCodes = kLiterals + 1 + kLengthCodes; // 286
constexpr int kDCodes = 30;
constexpr int kBLCodes = 19;
constexpr int kMaxBits = 15;
constexpr int kMaxBLBits = 7;

constexpr uint8_t kExtraLBits[kLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kExtraDBits[kDCodes] = {0, 0, 0, 0, 1, 1, 2, 2, 3,  3,  4,  4,  5,  5,  6,
                                          6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kExtraBLBits[kBLCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
constexpr uint8_t kBLOrder[kBLCodes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct Tables
{
    uint8_t lengthCode[256];   // match length - 3 -> length code
    uint8_t distCode[512];     // see dcode()
    uint16_t baseLength[kLengthCodes];
    uint16_t baseDist[kDCodes];
    uint8_t staticLLen[288];
    uint16_t staticLCode[288];
    uint8_t staticDLen[kDCodes];
    uint16_t staticDCode[kDCodes];

    Tables();
};

uint16_t reverseBits(uint32_t code, int length)
{
    uint32_t r = 0;
    for (int i = 0; i < length; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return static_cast<uint16_t>(r);
}

// Canonical codes from code lengths, bit-reversed for LSB-first output.
void makeCodes(const uint8_t *lengths, int count, uint16_t *codes)
{
    uint32_t blCount[kMaxBits + 1] = {};
    for (int i = 0; i < count; ++i)
        ++blCount[lengths[i]];
    blCount[0] = 0;
    uint32_t next[kMaxBits + 2] = {};
    uint32_t code = 0;
    for (int bits = 1; bits <= kMaxBits; ++bits) {
        code = (code + blCount[bits - 1]) << 1;
        next[bits] = code;
    }
    for (int i = 0; i < count; ++i) {
        const int len = lengths[i];
        codes[i] = len ? reverseBits(next[len]++, len) : 0;
    }
}

Tables::Tables()
{
    int length = 0;
    for (int code = 0; code < kLengthCodes - 1; ++code) {
        baseLength[code] = static_cast<uint16_t>(length);
        for (int n = 0; n < (1 << kExtraLBits[code]); ++n)
            lengthCode[length++] = static_cast<uint8_t>(code);
    }
    // Length 258 has a code of its own, shorter than code 284 with five extra bits.
    lengthCode[255] = kLengthCodes - 1;
    baseLength[kLengthCodes - 1] = 255;

    int dist = 0;
    for (int code = 0; code < 16; ++code) {
        baseDist[code] = static_cast<uint16_t>(dist);
        for (int n = 0; n < (1 << kExtraDBits[code]); ++n)
            distCode[dist++] = static_cast<uint8_t>(code);
    }
    dist >>= 7;
    for (int code = 16; code < kDCodes; ++code) {
        baseDist[code] = static_cast<uint16_t>(dist << 7);
        for (int n = 0; n < (1 << (kExtraDBits[code] - 7)); ++n)
            distCode[256 + dist++] = static_cast<uint8_t>(code);
    }

    for (int n = 0; n < 288; ++n)
        staticLLen[n] = n < 144 ? 8 : n < 256 ? 9 : n < 280 ? 7 : 8;
    makeCodes(staticLLen, 288, staticLCode);
    for (int n = 0; n < kDCodes; ++n)
        staticDLen[n] = 5;
    makeCodes(staticDLen, kDCodes, staticDCode);
}

const Tables &tables()
{
    static const Tables t;
    return t;
}

inline uint32_t load32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t load64(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint16_t load16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void store32le(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Multiplicative hashes of the three and the four bytes at p (little-endian load; for three
// bytes the fourth is shifted out).
inline uint32_t hash3(const uint8_t *p)
{
    return ((load32(p) << 8) * 2654435761u) >> (32 - kHashBits);
}

inline uint32_t hash4(const uint8_t *p)
{
    return (load32(p) * 2246822519u) >> (32 - kHashBits);
}

inline int dcode(uint32_t distMinus1)
{
    const Tables &t = tables();
    return distMinus1 < 256 ? t.distCode[distMinus1] : t.distCode[256 + (distMinus1 >> 7)];
}

// Optimal code lengths for the weights in a[0..n) sorted ascending, computed in place
// (Moffat and Katajainen); a[i] becomes the length of the i-th weight.
void minimumRedundancy(uint32_t *a, int n)
{
    if (n == 0)
        return;
    if (n == 1) {
        a[0] = 0;
        return;
    }
    a[0] += a[1];
    int root = 0;
    int leaf = 2;
    for (int next = 1; next < n - 1; ++next) {
        if (leaf >= n || a[root] < a[leaf]) {
            a[next] = a[root];
            a[root++] = static_cast<uint32_t>(next);
        } else {
            a[next] = a[leaf++];
        }
        if (leaf >= n || (root < next && a[root] < a[leaf])) {
            a[next] += a[root];
            a[root++] = static_cast<uint32_t>(next);
        } else {
            a[next] += a[leaf++];
        }
    }
    a[n - 2] = 0;
    for (int next = n - 3; next >= 0; --next)
        a[next] = a[a[next]] + 1;
    int avail = 1;
    int used = 0;
    uint32_t depth = 0;
    root = n - 2;
    int next = n - 1;
    while (avail > 0) {
        while (root >= 0 && a[root] == depth) {
            ++used;
            --root;
        }
        while (avail > used) {
            a[next--] = depth;
            --avail;
        }
        avail = 2 * used;
        ++depth;
        used = 0;
    }
}

// Length-limited Huffman code lengths for freq[0..count). At least two symbols get a code, as
// the format asks for at least one distance code and one bit per code.
void buildLengths(const uint32_t *freq, int count, int maxBits, uint8_t *lengths)
{
    std::memset(lengths, 0, static_cast<size_t>(count));
    uint16_t symbols[288];
    uint32_t weights[288];
    int used = 0;
    for (int i = 0; i < count; ++i) {
        if (freq[i])
            symbols[used++] = static_cast<uint16_t>(i);
    }
    if (used < 2) {
        const int first = used ? symbols[0] : 0;
        lengths[first] = 1;
        lengths[first == 0 ? 1 : 0] = 1;
        return;
    }
    std::sort(symbols, symbols + used, [freq](uint16_t x, uint16_t y) {
        return freq[x] != freq[y] ? freq[x] < freq[y] : x < y;
    });
    for (int i = 0; i < used; ++i)
        weights[i] = freq[symbols[i]];
    minimumRedundancy(weights, used);

    // weights[] now holds lengths, longest first. Clamp to maxBits and repair the Kraft sum by
    // lengthening the shortest codes that can give room.
    uint32_t blCount[kMaxBits + 1 + 32] = {};
    for (int i = 0; i < used; ++i)
        ++blCount[std::min<uint32_t>(weights[i], static_cast<uint32_t>(maxBits))];
    uint32_t total = 0;
    for (int bits = maxBits; bits > 0; --bits)
        total += blCount[bits] << (maxBits - bits);
    while (total > (1u << maxBits)) {
        --blCount[maxBits];
        for (int bits = maxBits - 1; bits > 0; --bits) {
            if (blCount[bits]) {
                --blCount[bits];
                blCount[bits + 1] += 2;
                break;
            }
        }
        --total;
    }
    int i = 0;
    for (int bits = maxBits; bits > 0; --bits) {
        for (uint32_t k = blCount[bits]; k > 0; --k)
            lengths[symbols[i++]] = static_cast<uint8_t>(bits);
    }
}

struct RleToken
{
    uint8_t code;
    uint8_t extra;
};

// Run-length codes (16, 17, 18) for a list of code lengths.
int rleLengths(const uint8_t *lengths, int count, RleToken *out)
{
    int n = 0;
    int prev = -1;
    int i = 0;
    while (i < count) {
        const int cur = lengths[i];
        int run = 1;
        while (i + run < count && lengths[i + run] == cur)
            ++run;
        i += run;
        if (cur == 0) {
            while (run >= 11) {
                const int r = std::min(run, 138);
                out[n++] = {18, static_cast<uint8_t>(r - 11)};
                run -= r;
            }
            if (run >= 3) {
                out[n++] = {17, static_cast<uint8_t>(run - 3)};
                run = 0;
            }
            while (run-- > 0)
                out[n++] = {0, 0};
        } else {
            if (cur != prev) {
                out[n++] = {static_cast<uint8_t>(cur), 0};
                --run;
            }
            while (run >= 3) {
                const int r = std::min(run, 6);
                out[n++] = {16, static_cast<uint8_t>(r - 3)};
                run -= r;
            }
            while (run-- > 0)
                out[n++] = {static_cast<uint8_t>(cur), 0};
        }
        prev = cur;
    }
    return n;
}

} // namespace

struct DeflateCompressor::State
{
    // Output
    uint8_t *out;
    size_t outSize;
    size_t outPos = 0;
    uint64_t bitBuf = 0;
    unsigned bitCount = 0;
    bool writeFailed = false;
    Io *io = nullptr;

    // Input window and hash chains. Positions are offsets into window; 0 is the empty entry.
    std::vector<uint8_t> window;
    std::vector<uint16_t> head;  // chains of positions with equal four-byte hashes
    std::vector<uint16_t> prev;
    std::vector<uint16_t> head3; // the latest position of each three-byte hash
    // What the last stream left in the position tables: positions below usedEnd, or anything
    // once the window moved (usedAll).
    uint32_t usedEnd = 0;
    bool usedAll = false;
    uint32_t strstart = 0;
    uint32_t lookahead = 0;
    uint32_t matchStart = 0;
    bool inputEnded = false;
    int64_t blockStart = 0;

    // Symbols of the current block: dist 0 marks a literal.
    std::vector<uint16_t> dbuf;
    std::vector<uint8_t> lbuf;
    uint32_t lastLit = 0;
    uint32_t lastDist = 0;
    uint32_t lfreq[288];
    uint32_t dfreq[kDCodes];

    State(uint8_t *o, size_t size)
        : out(o), outSize(size), window(kBufferSize + kBufferPad, 0), head(kHashSize, 0),
          prev(kWindowSize, 0), head3(kHashSize, 0), dbuf(kLitBufSize), lbuf(kLitBufSize)
    {
    }

    void flushOut()
    {
        if (outPos && !writeFailed && !io->write(out, outPos))
            writeFailed = true;
        outPos = 0;
    }
    void ensureRoom()
    {
        if (outPos + 16 > outSize)
            flushOut();
    }
    void sendBits(uint32_t value, unsigned length)
    {
        bitBuf |= static_cast<uint64_t>(value) << bitCount;
        bitCount += length;
        if (bitCount >= 32) {
            store32le(out + outPos, static_cast<uint32_t>(bitBuf));
            outPos += 4;
            bitBuf >>= 32;
            bitCount -= 32;
        }
    }
    void windup()
    {
        while (bitCount > 0) {
            out[outPos++] = static_cast<uint8_t>(bitBuf);
            bitBuf >>= 8;
            bitCount = bitCount > 8 ? bitCount - 8 : 0;
        }
        bitBuf = 0;
    }

    void initBlock()
    {
        std::memset(lfreq, 0, sizeof lfreq);
        std::memset(dfreq, 0, sizeof dfreq);
        lfreq[kEndBlock] = 1;
        lastLit = 0;
        lastDist = 0;
    }

    // Inserts pos under its four-byte hash h4 and three-byte hash h3; gives the previous heads of
    // its four-byte chain and of its three-byte slot.
    uint32_t insert(uint32_t pos, uint32_t h4, uint32_t h3, uint32_t *near3)
    {
        const uint32_t old = head[h4];
        prev[pos & kWindowMask] = uint16_t(old);
        head[h4] = uint16_t(pos);
        *near3 = head3[h3];
        head3[h3] = uint16_t(pos);
        return old;
    }
    void insert(uint32_t pos)
    {
        uint32_t near3;
        insert(pos, hash4(&window[pos]), hash3(&window[pos]), &near3);
    }

    void clearPositions();
    void fillWindow();
    uint32_t longestMatch(uint32_t curMatch, uint32_t near3, uint32_t prevLength);
    bool tallyLit(uint8_t c);
    bool tallyMatch(uint32_t dist, uint32_t lengthMinus3);
    bool blockIsFull();
    bool flushBlock(bool last);
    void sendStored(const uint8_t *data, uint32_t length, bool last);
    void sendSymbols(const uint8_t *lLen, const uint16_t *lCode, const uint8_t *dLen, const uint16_t *dCode);
    Status run();
};

DeflateCompressor::DeflateCompressor(uint8_t *outputBuffer, size_t outputSize)
    : d(new State(outputBuffer, outputSize))
{
    tables();
}

DeflateCompressor::~DeflateCompressor() = default;

DeflateCompressor::Status DeflateCompressor::compress(Io &io)
{
    if (!d->out || d->outSize < 1024)
        return Status::InternalError;
    State &s = *d;
    s.io = &io;
    s.outPos = 0;
    s.bitBuf = 0;
    s.bitCount = 0;
    s.writeFailed = false;
    s.clearPositions();
    s.strstart = 0;
    s.lookahead = 0;
    s.matchStart = 0;
    s.inputEnded = false;
    s.blockStart = 0;
    s.initBlock();
    const Status status = s.run();
    s.io = nullptr;
    // Every position this stream inserted lies below strstart (each step moves it on).
    s.usedEnd = std::min<uint32_t>(s.strstart + 1, kBufferSize);
    return status;
}

namespace {

// Rebases a table of positions after the window moved down by kWindowSize: positions below it
// become empty (0). A saturating subtract, so the loop vectorises.
void slidePositions(uint16_t *table)
{
    for (uint32_t i = 0; i < kWindowSize; ++i)
        table[i] = static_cast<uint16_t>(table[i] >= kWindowSize ? table[i] - kWindowSize : 0);
}

} // namespace

// Empties the position tables for the next stream. A short stream touched few entries: its
// positions are hashed again (the window still holds their bytes, and the bytes after them are
// unchanged since they were inserted) and only their slots are cleared, instead of 192 KB of
// tables for every small entry. The tables end up all empty either way.
void DeflateCompressor::State::clearPositions()
{
    constexpr uint32_t kRehashLimit = kWindowSize / 4; // past this, clearing all is cheaper
    if (usedAll || usedEnd > kRehashLimit) {
        std::fill(head.begin(), head.end(), uint16_t(0));
        std::fill(prev.begin(), prev.end(), uint16_t(0));
        std::fill(head3.begin(), head3.end(), uint16_t(0));
    } else if (usedEnd) {
        const uint8_t *const base = window.data();
        for (uint32_t pos = 0; pos < usedEnd; ++pos) {
            head[hash4(base + pos)] = 0;
            head3[hash3(base + pos)] = 0;
        }
        std::fill(prev.begin(), prev.begin() + usedEnd, uint16_t(0));
    }
    usedEnd = 0;
    usedAll = false;
}

void DeflateCompressor::State::fillWindow()
{
    while (lookahead < kMinLookahead && !inputEnded) {
        if (strstart >= kWindowSize + kMaxDist) {
            // Positions move down by a whole window, so they keep their low bits (prev[] indices).
            const uint32_t delta = kWindowSize;
            usedAll = true;
            std::memmove(window.data(), window.data() + delta, strstart + lookahead - delta);
            strstart -= delta;
            matchStart -= delta;
            blockStart -= delta;
            static_assert(kHashSize == kWindowSize, "the three position tables have one size");
            slidePositions(head.data());
            slidePositions(prev.data());
            slidePositions(head3.data());
        }
        const uint32_t room = kBufferSize - strstart - lookahead;
        const size_t n = io->read(&window[strstart + lookahead], room);
        if (n == 0 || n > room) {
            inputEnded = true;
            break;
        }
        lookahead += static_cast<uint32_t>(n);
    }
}

uint32_t DeflateCompressor::State::longestMatch(uint32_t curMatch, uint32_t near3, uint32_t prevLength)
{
    uint32_t chain = kMaxChain;
    const uint8_t *const base = window.data();
    const uint8_t *const scan = base + strstart;
    uint32_t bestLen = prevLength;
    uint32_t nice = kNiceLength;
    const uint32_t limit = strstart > kMaxDist ? strstart - kMaxDist : 0;
    if (prevLength >= kGoodLength)
        chain >>= 2;
    if (nice > lookahead)
        nice = lookahead;
    const uint16_t scanStart = load16(scan);
    uint16_t scanEnd = load16(scan + bestLen - 1);
    if (curMatch > limit) do {
        const uint8_t *match = base + curMatch;
        // The two bytes that would make a longer match come first: most candidates fail there.
        if (load16(match + bestLen - 1) != scanEnd || load16(match) != scanStart)
            continue;
        uint32_t len = 2;
        for (;;) {
            const uint64_t x = load64(scan + len) ^ load64(match + len);
            if (x) {
                len += static_cast<uint32_t>(__builtin_ctzll(x)) >> 3;
                break;
            }
            len += 8;
            if (len >= kMaxMatch)
                break;
        }
        if (len > kMaxMatch)
            len = kMaxMatch;
        if (len > bestLen) {
            matchStart = curMatch;
            bestLen = len;
            if (len >= nice)
                break;
            scanEnd = load16(scan + bestLen - 1);
        }
    } while ((curMatch = prev[curMatch & kWindowMask]) > limit && --chain != 0);
    // No match of four bytes or more: the nearest one of three, if any. Three-byte matches farther
    // than kTooFar are dropped anyway, so farther candidates are not even looked at.
    if (bestLen < kMinMatch && near3 > limit && strstart - near3 <= kTooFar) {
        const uint8_t *match = base + near3;
        if (load16(match) == scanStart && match[2] == scan[2]) {
            uint32_t len = 3;
            while (len < kMaxMatch && match[len] == scan[len])
                ++len;
            matchStart = near3;
            bestLen = len;
        }
    }
    return bestLen <= lookahead ? bestLen : lookahead;
}

bool DeflateCompressor::State::blockIsFull()
{
    // The classic estimate: every 4096 symbols, cut the block when matches are rare enough and the
    // block already compresses to less than half.
    if ((lastLit & 0xfff) == 0) {
        uint64_t outLength = static_cast<uint64_t>(lastLit) * 8;
        const uint64_t inLength = static_cast<uint64_t>(static_cast<int64_t>(strstart) - blockStart);
        for (int code = 0; code < kDCodes; ++code)
            outLength += static_cast<uint64_t>(dfreq[code]) * (5 + kExtraDBits[code]);
        outLength >>= 3;
        if (lastDist < lastLit / 2 && outLength < inLength / 2)
            return true;
    }
    return lastLit == kLitBufSize - 1 || lastDist == kDistBufSize;
}

inline bool DeflateCompressor::State::tallyLit(uint8_t c)
{
    dbuf[lastLit] = 0;
    lbuf[lastLit++] = c;
    ++lfreq[c];
    // Most literals cannot end a block: the estimate looks every 4096 symbols, and the buffers
    // fill at kLitBufSize - 1 (matches are never more than the symbols).
    return ((lastLit & 0xfff) == 0 || lastLit == kLitBufSize - 1) && blockIsFull();
}

bool DeflateCompressor::State::tallyMatch(uint32_t dist, uint32_t lengthMinus3)
{
    dbuf[lastLit] = static_cast<uint16_t>(dist);
    lbuf[lastLit++] = static_cast<uint8_t>(lengthMinus3);
    ++lastDist;
    ++lfreq[tables().lengthCode[lengthMinus3] + kLiterals + 1];
    ++dfreq[dcode(dist - 1)];
    return blockIsFull();
}

void DeflateCompressor::State::sendSymbols(const uint8_t *lLen, const uint16_t *lCode, const uint8_t *dLen,
                                           const uint16_t *dCode)
{
    const Tables &t = tables();
    for (uint32_t i = 0; i < lastLit; ++i) {
        const uint32_t dist = dbuf[i];
        const uint32_t lc = lbuf[i];
        if (dist == 0) {
            sendBits(lCode[lc], lLen[lc]);
        } else {
            const int code = t.lengthCode[lc];
            const int sym = code + kLiterals + 1;
            sendBits(lCode[sym] | ((lc - t.baseLength[code]) << lLen[sym]), lLen[sym] + kExtraLBits[code]);
            const uint32_t d1 = dist - 1;
            const int dc = dcode(d1);
            sendBits(dCode[dc] | ((d1 - t.baseDist[dc]) << dLen[dc]), dLen[dc] + kExtraDBits[dc]);
        }
        ensureRoom();
    }
    sendBits(lCode[kEndBlock], lLen[kEndBlock]);
}

void DeflateCompressor::State::sendStored(const uint8_t *data, uint32_t length, bool last)
{
    // A stored block holds at most 65535 bytes; a longer run goes out as several.
    do {
        const uint32_t chunk = std::min<uint32_t>(length, 65535);
        length -= chunk;
        const bool final = last && length == 0;
        ensureRoom();
        sendBits(final ? 1 : 0, 3);
        windup();
        out[outPos++] = static_cast<uint8_t>(chunk);
        out[outPos++] = static_cast<uint8_t>(chunk >> 8);
        out[outPos++] = static_cast<uint8_t>(~chunk);
        out[outPos++] = static_cast<uint8_t>(~chunk >> 8);
        uint32_t left = chunk;
        while (left) {
            if (outPos == outSize)
                flushOut();
            const size_t n = std::min<size_t>(left, outSize - outPos);
            std::memcpy(out + outPos, data, n);
            outPos += n;
            data += n;
            left -= static_cast<uint32_t>(n);
        }
    } while (length);
}

bool DeflateCompressor::State::flushBlock(bool last)
{
    const Tables &t = tables();
    uint8_t lLen[288];
    uint8_t dLen[kDCodes];
    uint16_t lCode[288];
    uint16_t dCode[kDCodes];
    buildLengths(lfreq, kLCodes, kMaxBits, lLen);
    buildLengths(dfreq, kDCodes, kMaxBits, dLen);

    int lCount = kLCodes;
    while (lCount > 257 && lLen[lCount - 1] == 0)
        --lCount;
    int dCount = kDCodes;
    while (dCount > 1 && dLen[dCount - 1] == 0)
        --dCount;

    RleToken tokens[kLCodes + kDCodes];
    const int lTokens = rleLengths(lLen, lCount, tokens);
    const int nTokens = lTokens + rleLengths(dLen, dCount, tokens + lTokens);
    uint32_t blFreq[kBLCodes] = {};
    for (int i = 0; i < nTokens; ++i)
        ++blFreq[tokens[i].code];
    uint8_t blLen[kBLCodes];
    uint16_t blCode[kBLCodes];
    buildLengths(blFreq, kBLCodes, kMaxBLBits, blLen);
    int blCount = kBLCodes;
    while (blCount > 4 && blLen[kBLOrder[blCount - 1]] == 0)
        --blCount;

    uint64_t dynBits = 3 + 5 + 5 + 4 + 3 * static_cast<uint64_t>(blCount);
    uint64_t staticBits = 3;
    for (int i = 0; i < kBLCodes; ++i)
        dynBits += static_cast<uint64_t>(blFreq[i]) * (blLen[i] + kExtraBLBits[i]);
    for (int i = 0; i < kLCodes; ++i) {
        const uint32_t extra = i > kLiterals ? kExtraLBits[i - kLiterals - 1] : 0;
        dynBits += static_cast<uint64_t>(lfreq[i]) * (lLen[i] + extra);
        staticBits += static_cast<uint64_t>(lfreq[i]) * (t.staticLLen[i] + extra);
    }
    for (int i = 0; i < kDCodes; ++i) {
        dynBits += static_cast<uint64_t>(dfreq[i]) * (dLen[i] + kExtraDBits[i]);
        staticBits += static_cast<uint64_t>(dfreq[i]) * (5 + kExtraDBits[i]);
    }
    uint64_t optBytes = (dynBits + 7) >> 3;
    const uint64_t staticBytes = (staticBits + 7) >> 3;
    if (staticBytes <= optBytes)
        optBytes = staticBytes;
    const int64_t storedLen = static_cast<int64_t>(strstart) - blockStart;
    if (storedLen < 0)
        return false;

    ensureRoom();
    if (blockStart >= 0 && static_cast<uint64_t>(storedLen) + 4 <= optBytes) {
        sendStored(&window[static_cast<size_t>(blockStart)], static_cast<uint32_t>(storedLen), last);
    } else if (staticBytes == optBytes) {
        sendBits((1 << 1) | (last ? 1 : 0), 3);
        sendSymbols(t.staticLLen, t.staticLCode, t.staticDLen, t.staticDCode);
    } else {
        makeCodes(lLen, lCount, lCode);
        makeCodes(dLen, dCount, dCode);
        makeCodes(blLen, kBLCodes, blCode);
        sendBits((2 << 1) | (last ? 1 : 0), 3);
        sendBits(static_cast<uint32_t>(lCount - 257), 5);
        sendBits(static_cast<uint32_t>(dCount - 1), 5);
        sendBits(static_cast<uint32_t>(blCount - 4), 4);
        for (int i = 0; i < blCount; ++i)
            sendBits(blLen[kBLOrder[i]], 3);
        for (int i = 0; i < nTokens; ++i) {
            const int code = tokens[i].code;
            sendBits(blCode[code] | (static_cast<uint32_t>(tokens[i].extra) << blLen[code]),
                     blLen[code] + kExtraBLBits[code]);
            ensureRoom();
        }
        sendSymbols(lLen, lCode, dLen, dCode);
    }
    if (last)
        windup();
    blockStart = strstart;
    initBlock();
    ensureRoom();
    return true;
}

DeflateCompressor::Status DeflateCompressor::State::run()
{
    uint32_t matchLength = kMinMatch - 1;
    uint32_t prevLength;
    uint32_t prevMatch;
    bool matchAvailable = false;
    // The hashes of the next position, computed one step ahead so that its table entries and its
    // first candidate can be fetched while this position is searched: on data without matches the
    // search is bound by those loads. Valid while the window neither moved nor took input
    // (fillWindow) and strstart went on by one.
    uint32_t hashedPos = ~0u;
    uint32_t nextH4 = 0;
    uint32_t nextH3 = 0;

    for (;;) {
        if (lookahead < kMinLookahead) {
            fillWindow();
            hashedPos = ~0u;
            if (lookahead == 0)
                break;
        }
        uint32_t hashHead = 0;
        uint32_t near3 = 0;
        if (lookahead >= kMinMatch) {
            const uint8_t *p = &window[strstart];
            const uint32_t h4 = hashedPos == strstart ? nextH4 : hash4(p);
            const uint32_t h3 = hashedPos == strstart ? nextH3 : hash3(p);
            nextH4 = hash4(p + 1);
            nextH3 = hash3(p + 1);
            hashedPos = strstart + 1;
            __builtin_prefetch(&head[nextH4]);
            __builtin_prefetch(&head3[nextH3]);
            const uint32_t nextCandidate = head[nextH4];
            __builtin_prefetch(&window[nextCandidate]);
            __builtin_prefetch(&prev[nextCandidate & kWindowMask]);
            hashHead = insert(strstart, h4, h3, &near3);
        }

        prevLength = matchLength;
        prevMatch = matchStart;
        matchLength = kMinMatch - 1;
        if (prevLength < kMaxLazy
            && ((hashHead != 0 && strstart - hashHead <= kMaxDist) || (near3 != 0 && strstart - near3 <= kTooFar))) {
            matchLength = longestMatch(hashHead, near3, prevLength);
            // A three-byte match far away costs more than its literals.
            if (matchLength == kMinMatch && strstart - matchStart > kTooFar)
                matchLength = kMinMatch - 1;
        }

        if (prevLength >= kMinMatch && matchLength <= prevLength) {
            const uint32_t maxInsert = strstart + lookahead - kMinMatch;
            const bool full = tallyMatch(strstart - 1 - prevMatch, prevLength - kMinMatch);
            lookahead -= prevLength - 1;
            uint32_t left = prevLength - 2;
            do {
                if (++strstart <= maxInsert)
                    insert(strstart);
            } while (--left != 0);
            matchAvailable = false;
            matchLength = kMinMatch - 1;
            ++strstart;
            if (full) {
                if (!flushBlock(false))
                    return Status::InternalError;
                if (writeFailed)
                    return Status::WriteFailed;
            }
        } else if (matchAvailable) {
            if (tallyLit(window[strstart - 1])) {
                if (!flushBlock(false))
                    return Status::InternalError;
                if (writeFailed)
                    return Status::WriteFailed;
            }
            ++strstart;
            --lookahead;
        } else {
            matchAvailable = true;
            ++strstart;
            --lookahead;
        }
    }
    if (matchAvailable)
        tallyLit(window[strstart - 1]);
    if (!flushBlock(true))
        return Status::InternalError;
    flushOut();
    return writeFailed ? Status::WriteFailed : Status::Ok;
}
