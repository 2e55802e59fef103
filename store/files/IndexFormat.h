// The index file's header and index descriptors as byte images with named
// accessors, so that reserved bytes travel through unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "StoreExport.h"
#include "Bytes.h"

namespace store {

constexpr std::size_t PageSize = 4096;
// PageEntryBytes is PageSize less the PageHeaderBytes page header: 4096 - 13 = 4083 bytes for a
// page's entries.
constexpr std::size_t PageEntryBytes = 4083;
constexpr std::size_t PageHeaderBytes = 13;
constexpr std::size_t IndexDescSize = 120;
// Descriptors follow the header's first 14 bytes, and 33 slots of 120 bytes end at 14 + 33 * 120 =
// 3974, where ActiveRecords begins.
constexpr std::size_t IndexDescOffset = 14;
// Slot numbers run from 0 to 32, PrimaryIndex through SysTextIndex.
constexpr int IndexSlots = 33;
constexpr int PrimaryIndex = 0;
constexpr int MaxSecondaryIndexes = 30;
constexpr int SysDeletedIndex = 31;
constexpr int SysTextIndex = 32;
constexpr int MaxKeyFields = 16;
constexpr std::size_t MaxKeyLength = 522;
constexpr std::uint8_t IndexFileVersion = 5;
constexpr std::int32_t MaxPageNumber = 2000000000;
// The range spans bytes 4294901759 through 4294967294, so ReadLockTop - r lies inside it for r
// from 1 to 65536.
constexpr std::uint64_t IndexLockRangeStart = 4294901759ull;
constexpr std::uint64_t IndexLockRangeLength = 65536ull;
constexpr std::uint64_t ReadLockTop = 4294967295ull;  // read lock r sits at ReadLockTop - r
constexpr std::size_t SysDeletedKeyLength = 5;
constexpr std::size_t SysTextKeyLength = 68;

// A view of 120 descriptor bytes that owns nothing: it must not outlive the buffer it points into,
// and every setter writes straight into that buffer. Bytes 94-95 and 102-119 are reached by no
// accessor and keep their values.
class SAUNO_STORE_EXPORT TIndexDesc {
 public:
  explicit TIndexDesc(std::uint8_t* bytes) : Bytes(bytes, IndexDescSize) {}
  TBytes Raw() { return Bytes; }
  TConstBytes Raw() const { return Bytes; }

  std::uint8_t NameLength() const { return Bytes[0]; }
  // Byte 0 holds the name's length, as NameLength reads it, and KeyLength starts at byte 31.
  std::string Name() const { return GetLenStr(Bytes, 0, 30); }
  void SetName(std::string_view v) { PutLenStr(Bytes, 0, 30, v); }
  std::uint16_t KeyLength() const { return GetU16(Bytes, 31); }
  void SetKeyLength(std::uint16_t v) { PutU16(Bytes, 31, v); }
  bool Descending() const { return Bytes[33] != 0; }
  void SetDescending(bool v) { Bytes[33] = v ? 1 : 0; }
  bool CaseInsensitive() const { return Bytes[34] != 0; }
  void SetCaseInsensitive(bool v) { Bytes[34] = v ? 1 : 0; }
  bool Unique() const { return Bytes[35] != 0; }
  void SetUnique(bool v) { Bytes[35] = v ? 1 : 0; }
  std::uint8_t Compression() const { return Bytes[36]; }
  void SetCompression(std::uint8_t v) { Bytes[36] = v; }
  std::uint8_t FieldCount() const { return Bytes[37]; }
  void SetFieldCount(std::uint8_t v) { Bytes[37] = v; }
  // i must lie in 0 to MaxKeyFields - 1 and is not checked: the 16 flags fill bytes 38 to 53.
  bool FieldDescending(int i) const { return Bytes[38 + static_cast<std::size_t>(i)] != 0; }
  void SetFieldDescending(int i, bool v) { Bytes[38 + static_cast<std::size_t>(i)] = v ? 1 : 0; }
  // Two bytes per field from byte 54, so 16 fields end at byte 85, just before Root.
  std::uint16_t FieldNumber(int i) const { return GetU16(Bytes, 54 + 2 * static_cast<std::size_t>(i)); }
  void SetFieldNumber(int i, std::uint16_t v) { PutU16(Bytes, 54 + 2 * static_cast<std::size_t>(i), v); }
  std::int32_t Root() const { return GetI32(Bytes, 86); }
  void SetRoot(std::int32_t v) { PutI32(Bytes, 86, v); }
  std::int32_t FreeHead() const { return GetI32(Bytes, 90); }
  void SetFreeHead(std::int32_t v) { PutI32(Bytes, 90, v); }
  std::int32_t ParameterPage() const { return GetI32(Bytes, 96); }
  void SetParameterPage(std::int32_t v) { PutI32(Bytes, 96, v); }
  bool NoCounts() const { return Bytes[100] != 0; }
  void SetNoCounts(bool v) { Bytes[100] = v ? 1 : 0; }
  bool Temporary() const { return Bytes[101] != 0; }

 private:
  std::span<std::uint8_t> Bytes;
};

// Owns a whole page image, and copying takes all 4096 bytes, unnamed ones included.
class SAUNO_STORE_EXPORT TIndexHeader {
 public:
  // Zero-filled so that a fresh header has zero in every byte no setter reaches.
  TIndexHeader() { Bytes.fill(0); }
  TIndexHeader(const TIndexHeader& other) : Bytes(other.Bytes) {}
  TIndexHeader& operator=(const TIndexHeader& other) {
    Bytes = other.Bytes;
    return *this;
  }
  TBytes Raw() { return Bytes; }
  TConstBytes Raw() const { return Bytes; }

  std::uint32_t ChangeCounter() const { return GetU32(Bytes, 0); }
  void SetChangeCounter(std::uint32_t v) { PutU32(Bytes, 0, v); }
  std::uint8_t Version() const { return Bytes[8]; }
  void SetVersion(std::uint8_t v) { Bytes[8] = v; }
  std::int32_t NextPage() const { return GetI32(Bytes, 9); }
  void SetNextPage(std::int32_t v) { PutI32(Bytes, 9, v); }
  std::uint8_t SecondaryCount() const { return Bytes[13]; }
  void SetSecondaryCount(std::uint8_t v) { Bytes[13] = v; }
  // Returns a view into this header's own array, so edits through it land in the header. slot is
  // unchecked and must be 0 to 32 to stay within bytes 14 to 3973.
  TIndexDesc Desc(int slot) { return TIndexDesc(Bytes.data() + IndexDescOffset + IndexDescSize * slot); }
  const TIndexDesc Desc(int slot) const {
    // The returned view is const, so only its reading accessors are reachable through the cast.
    return TIndexDesc(const_cast<std::uint8_t*>(Bytes.data()) + IndexDescOffset + IndexDescSize * slot);
  }
  std::int32_t ActiveRecords() const { return GetI32(Bytes, 3974); }
  void SetActiveRecords(std::int32_t v) { PutI32(Bytes, 3974, v); }
  bool NoPrimaryFields() const { return Bytes[3978] != 0; }
  // The raw byte keeps values other than 0 and 1 visible, while NoPrimaryFields treats any of them
  // as true.
  std::uint8_t NoPrimaryFieldsByte() const { return Bytes[3978]; }
  void SetNoPrimaryFields(bool v) { Bytes[3978] = v ? 1 : 0; }
  std::uint8_t DirtyMarker() const { return Bytes[3979]; }
  void SetDirtyMarker(std::uint8_t v) { Bytes[3979] = v; }

 private:
  std::array<std::uint8_t, PageSize> Bytes;
};

}  // namespace store
