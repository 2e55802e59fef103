/*
 * Encodes the journal of slot images that a rewrite in place appends to the index file, and finds
 * it again. Each image is stored as an offset, a length and its bytes, followed by a fixed
 * trailer. Reading starts from the file's last bytes: it takes the trailer, then uses the stored
 * length to take the whole journal. The journal is accepted only if every bound, the page
 * alignment of its start and the checksum hold, and if the entries exactly fill the body. Any
 * failed check yields no journal rather than an error.
 */
#include "RewriteJournal.h"

#include <cstring>

#include "IndexFormat.h"

namespace store {
namespace {

constexpr std::uint8_t Magic[8] = {'R', 'E', 'W', 'R', 'I', 'T', 'E', 'S'};
// 8 bytes of offset plus 4 of length; the trailer lays out its fields at 0, 8, 12, 16 and 24.
constexpr std::size_t EntryHead = 12;  // u64 offset, u32 length
// Magic, u32 data counter, u32 image count, u64 journal length (trailer
// included), u64 checksum of every byte before it.
constexpr std::size_t TrailerSize = 32;
// A journal is a few slots, at most a batch's: anything longer is not one.
constexpr std::uint64_t MaxJournalBytes = 1ull << 30;

std::uint64_t Checksum(TConstBytes bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;  // 64-bit FNV-1a
  for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
  return hash;
}

}  // namespace

std::vector<std::uint8_t> EncodeRewriteJournal(std::span<const TDataFile::TSlotImage> images,
                                               std::uint32_t dataCounter) {
  // For example, images of 100 and 50 bytes give 32 + 112 + 62 = 206 bytes. The trailer then
  // starts at 174, and its length field records 206.
  std::size_t size = TrailerSize;
  for (const auto& image : images) size += EntryHead + image.Bytes.size();
  std::vector<std::uint8_t> out(size);
  std::size_t at = 0;
  for (const auto& image : images) {
    PutLE<std::uint64_t>(out, at, image.Offset);
    PutU32(out, at + 8, static_cast<std::uint32_t>(image.Bytes.size()));
    std::memcpy(out.data() + at + EntryHead, image.Bytes.data(), image.Bytes.size());
    at += EntryHead + image.Bytes.size();
  }
  std::memcpy(out.data() + at, Magic, sizeof Magic);
  PutU32(out, at + 8, dataCounter);
  PutU32(out, at + 12, static_cast<std::uint32_t>(images.size()));
  PutLE<std::uint64_t>(out, at + 16, size);
  // The checksum covers every image plus the magic, counter, count and length, so a changed count
  // or length is caught as well.
  PutLE<std::uint64_t>(out, at + 24, Checksum(std::span(out).first(at + 24)));
  return out;
}

std::optional<TRewriteJournal> ReadRewriteJournal(TFileHandler& index, std::uint64_t from) {
  const std::uint64_t size = index.Size();
  // With no room for a trailer after `from`, there is no journal. This check also lets `size -
  // from` below be computed without wrapping.
  if (size < from + TrailerSize) return std::nullopt;
  std::uint8_t trailer[TrailerSize];
  if (index.ReadAt(size - TrailerSize, trailer, true) != TrailerSize) return std::nullopt;
  if (std::memcmp(trailer, Magic, sizeof Magic) != 0) return std::nullopt;
  const std::uint64_t length = GetLE<std::uint64_t>(trailer, 16);
  // The stored length is bounded before any buffer is sized from it. The journal must lie between
  // `from` and the end, and its start must fall on a page boundary.
  if (length < TrailerSize || length > size - from || length > MaxJournalBytes || (size - length) % PageSize != 0)
    return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  if (index.ReadAt(size - length, bytes, true) != bytes.size()) return std::nullopt;
  const std::size_t body = bytes.size() - TrailerSize;
  // The checksum is recomputed over the body and the first 24 trailer bytes, which is everything
  // before the stored checksum.
  if (Checksum(std::span(bytes).first(body + 24)) != GetLE<std::uint64_t>(bytes, body + 24)) return std::nullopt;
  TRewriteJournal journal;
  journal.DataCounter = GetU32(bytes, body + 8);
  journal.Start = size - length;
  const std::uint32_t count = GetU32(bytes, body + 12);
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The count from the trailer is not trusted: each entry's head and bytes are checked against
    // what is left of the body before they are read.
    if (body - at < EntryHead) return std::nullopt;
    const std::uint64_t offset = GetLE<std::uint64_t>(bytes, at);
    const std::size_t bytesHere = GetU32(bytes, at + 8);
    at += EntryHead;
    if (body - at < bytesHere) return std::nullopt;
    journal.Images.push_back({offset, std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                                bytes.begin() + static_cast<std::ptrdiff_t>(at + bytesHere))});
    at += bytesHere;
  }
  // Bytes left over after `count` entries mean the count and the body disagree.
  if (at != body) return std::nullopt;
  return journal;
}

}  // namespace store
