/*
 * Packs RGB pixels into a PNG held in a string: the signature, then a header, a data and an end
 * chunk. Rows are gathered into one buffer, wrapped as a zlib stream without compression, and
 * given their length and checksum as a chunk.
 */
#include "fit/Png.h"

#include <algorithm>
#include <array>

namespace {

uint32_t crc32(const std::string& bytes, size_t from) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); ++i) c = table[(c ^ uint8_t(bytes[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// 800 goes out as the bytes 00 00 03 20 (hexadecimal).
void putBigEndian(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
}

// Length, type, data and the CRC of type and data.
void putChunk(std::string& out, const char* type, const std::string& data) {
    putBigEndian(out, uint32_t(data.size()));
    // Taken after the length is written, because the CRC leaves the length out.
    const size_t crcFrom = out.size();
    out += type;
    out += data;
    putBigEndian(out, crc32(out, crcFrom));
}

// A zlib stream of stored deflate blocks (at most 65535 bytes each).
std::string storedZlib(const std::string& raw) {
    constexpr size_t MaxBlock = 65535;
    std::string z = "\x78\x01";
    uint32_t a = 1, b = 0;  // Adler-32
    for (char ch : raw) {
        a = (a + uint8_t(ch)) % 65521;
        b = (b + a) % 65521;
    }
    size_t at = 0;
    // The body runs at least once, so empty input still gets its final block. An 800 x 480 image
    // has 480 * 2401 = 1152480 bytes and takes 18 blocks.
    do {
        const size_t n = std::min(MaxBlock, raw.size() - at);
        const bool last = at + n == raw.size();
        z += char(last ? 1 : 0);
        z += char(n & 0xFF), z += char(n >> 8);
        // The complement of the length, low byte first. ~n sets all the high bits of a size_t, so
        // both bytes are masked.
        z += char(~n & 0xFF), z += char((~n >> 8) & 0xFF);
        z.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    putBigEndian(z, (b << 16) | a);
    return z;
}

}  // namespace

std::string encodePng(int width, int height, const std::vector<uint8_t>& rgb) {
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    putBigEndian(header, uint32_t(width));
    putBigEndian(header, uint32_t(height));
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter method, no interlace
    putChunk(out, "IHDR", header);

    std::string raw;
    raw.reserve(size_t(height) * (3 * width + 1));
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // each row unfiltered
        raw.append(reinterpret_cast<const char*>(rgb.data()) + size_t(y) * 3 * width, size_t(3) * width);
    }
    putChunk(out, "IDAT", storedZlib(raw));
    putChunk(out, "IEND", "");
    return out;
}
