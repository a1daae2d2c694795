#pragma once

#include <cstddef>
#include <cstdint>

// The ZIP CRC-32 (reflected polynomial 0xEDB88320). Start with crc 0 and feed the previous result
// back for each further chunk; the inversion before and after each update is done here.
uint32_t zipCrc32(uint32_t crc, const uint8_t *data, size_t length);
