/*
 * Writes and reads stored values byte by byte in a fixed little-endian order, so the bytes do not
 * depend on the host's byte order. Each Get call checks the remaining length through Need before
 * it touches any bytes.
 */
#include "runtime/filer.h"

#include <cstring>

#include "platform/exception.h"

namespace sauno::filer {

namespace {

// Compares against the bytes left after pos instead of computing pos + n, so a huge n cannot wrap
// around and pass the check.
void Need(std::span<const uint8_t> in, size_t pos, size_t n)
{
    if (pos > in.size() || in.size() - pos < n) throw Exception("Invalid stored data: truncated");
}

}  // namespace

void PutInt(std::vector<uint8_t>& out, int32_t value)
{
    // Lowest byte first: 0x01020304 is written as 04 03 02 01.
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(uint32_t(value) >> s));
}

void PutFloat(std::vector<uint8_t>& out, float value)
{
    int32_t bits;
    // The float's bits travel as an int, so GetFloat returns the identical value.
    std::memcpy(&bits, &value, 4);
    PutInt(out, bits);
}

void PutString(std::vector<uint8_t>& out, const std::string& value)
{
    PutInt(out, static_cast<int32_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
}

void PutBool(std::vector<uint8_t>& out, bool value) { out.push_back(value ? 1 : 0); }

int32_t GetInt(std::span<const uint8_t> in, size_t& pos)
{
    Need(in, pos, 4);
    const uint8_t* p = in.data() + pos;
    pos += 4;
    // The top byte is widened to unsigned before its 24-bit shift, which keeps that shift out of
    // signed overflow.
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
}

float GetFloat(std::span<const uint8_t> in, size_t& pos)
{
    const int32_t bits = GetInt(in, pos);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

std::string GetString(std::span<const uint8_t> in, size_t& pos)
{
    const int32_t n = GetInt(in, pos);
    // Checked before Need, since a negative count cast to size_t would ask for an enormous length.
    if (n < 0) throw Exception("Invalid stored data: negative string length");
    Need(in, pos, static_cast<size_t>(n));
    std::string value(in.begin() + static_cast<ptrdiff_t>(pos), in.begin() + static_cast<ptrdiff_t>(pos) + n);
    pos += static_cast<size_t>(n);
    return value;
}

bool GetBool(std::span<const uint8_t> in, size_t& pos)
{
    Need(in, pos, 1);
    // Any nonzero byte reads as true.
    return in[pos++] != 0;
}

}  // namespace sauno::filer
