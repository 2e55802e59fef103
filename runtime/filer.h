#pragma once
// The binary form of stored objects (behaviours, sound sources): little-endian 32-bit integers
// and floats, strings as a 32-bit length and their bytes, booleans as one byte. The readers
// advance `pos` and raise an Exception for data that ends too soon or a negative length.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/export.h"

namespace sauno::filer {

SAUNO_RUNTIME_EXPORT void PutInt(std::vector<uint8_t>& out, int32_t value);
SAUNO_RUNTIME_EXPORT void PutFloat(std::vector<uint8_t>& out, float value);
SAUNO_RUNTIME_EXPORT void PutString(std::vector<uint8_t>& out, const std::string& value);
SAUNO_RUNTIME_EXPORT void PutBool(std::vector<uint8_t>& out, bool value);

SAUNO_RUNTIME_EXPORT int32_t GetInt(std::span<const uint8_t> in, size_t& pos);
SAUNO_RUNTIME_EXPORT float GetFloat(std::span<const uint8_t> in, size_t& pos);
SAUNO_RUNTIME_EXPORT std::string GetString(std::span<const uint8_t> in, size_t& pos);
SAUNO_RUNTIME_EXPORT bool GetBool(std::span<const uint8_t> in, size_t& pos);

}  // namespace sauno::filer
