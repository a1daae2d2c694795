/*
 * Computes the ZIP CRC-32 from lookup tables built once on first use. It takes eight bytes per
 * step and finishes the leftover bytes one at a time.
 */
#include "crc32.h"

#include <cstring>

namespace {

struct CrcTables
{
    // table[0] is the classic byte table; tables 1..7 let the loop take eight bytes per step.
    uint32_t table[8][256];

    CrcTables()
    {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[0][n] = c;
        }
        // Each further table moves an entry on by one more zero byte: table[t][n] is the register
        // after byte n and then t zero bytes.
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = table[0][n];
            for (int t = 1; t < 8; ++t) {
                c = table[0][c & 0xff] ^ (c >> 8);
                table[t][n] = c;
            }
        }
    }
};

const CrcTables &crcTables()
{
    static const CrcTables t;
    return t;
}

} // namespace

uint32_t zipCrc32(uint32_t crc, const uint8_t *data, size_t length)
{
    const auto &t = crcTables().table;
    crc = ~crc;
    while (length >= 8) {
        uint32_t lo;
        uint32_t hi;
        std::memcpy(&lo, data, 4);
        std::memcpy(&hi, data + 4, 4);
        lo ^= crc;
        // The first of the eight bytes is followed by seven more, so it takes table 7, and the
        // last byte takes table 0.
        crc = t[7][lo & 0xff] ^ t[6][(lo >> 8) & 0xff] ^ t[5][(lo >> 16) & 0xff] ^ t[4][lo >> 24]
            ^ t[3][hi & 0xff] ^ t[2][(hi >> 8) & 0xff] ^ t[1][(hi >> 16) & 0xff] ^ t[0][hi >> 24];
        data += 8;
        length -= 8;
    }
    while (length--)
        crc = t[0][(crc ^ *data++) & 0xff] ^ (crc >> 8);
    return ~crc;
}
