/*
 * Converts index pages between two forms: in memory, each entry is a fixed-stride slot of key,
 * reference and optional count, already in disk byte order; on disk, it is the 4096-byte image.
 * Insert, Erase, the move methods and the setters record the range of entries they touch.
 * ImageWritten snapshots the header after a read or write, so HeaderChanged, ChangedBytes and
 * EncodeRange can later rewrite only part of an uncompressed page. Compressed leaves are always
 * encoded whole with prefix and trailing-zero codes.
 */
#include "Page.h"

#include <algorithm>
#include <cstring>

namespace store {

// Prefix counts leading bytes shared with the previous key, only for modes 1 and 3 and only when
// there is a previous key. TrailingZeros, for modes 2 and 3, counts zero bytes at the end of the
// key proper and never reaches back into the prefix. Both counts stop at 255 so that each fits one
// code byte. Example with KeyLength 10, ProperLength 6 and mode 3: previous proper bytes A, B, C,
// 0, 0, 0 and key proper bytes A, B, 0, 0, 0, 0 give Prefix 2. Bytes 5 down to 2 are then zero, so
// TrailingZeros is 4 and no proper byte is stored.
TEntryCodes EntryCodesFor(const TPageLayout& layout, const std::uint8_t* previousKey, const std::uint8_t* key) {
  TEntryCodes codes;
  const std::size_t k = layout.KeyLength;
  const std::size_t proper = layout.ProperLength;
  if (previousKey && (layout.Compression == 1 || layout.Compression == 3)) {
    std::size_t p = 0;
    while (p < k && p < 255 && previousKey[p] == key[p]) ++p;
    codes.Prefix = p;
  }
  if (layout.Compression == 2 || layout.Compression == 3) {
    const std::size_t from = std::min(codes.Prefix, proper);
    std::size_t t = 0;
    while (proper - t > from && t < 255 && key[proper - t - 1] == 0) ++t;
    codes.TrailingZeros = t;
  }
  return codes;
}

// Modes 1 and 2 use one code byte and mode 3 uses two, each plus the 4-byte reference. The example
// above takes 10 - 2 - 4 + 6 = 10 bytes.
std::size_t EncodedEntrySize(const TPageLayout& layout, const TEntryCodes& codes) {
  const std::size_t k = layout.KeyLength;
  switch (layout.Compression) {
    case 1: return k - codes.Prefix + 5;
    case 2: return k - codes.TrailingZeros + 5;
    case 3: return k - codes.Prefix - codes.TrailingZeros + 6;
    default: return k + 4;
  }
}

void TPage::Reset(std::int32_t number, const TPageLayout& layout) {
  Number = number;
  Type = ptRootLeaf;
  Previous = Next = 0;
  Free = false;
  Dirty = false;
  PinCount = 0;
  PageLayout = layout;
  Clear();
}

void TPage::Clear() {
  Entries.clear();
  EntryCount = 0;
  Stride = 0;
  // An emptied page is written whole: it may be reused as another kind.
  ImageKnown = false;
}

// Leaves and non-counting interior pages use KeyLength + 4, and counting interior pages use
// KeyLength + 8. That width is how HoldsCounts tells them apart later.
std::size_t TPage::StrideFor(std::uint8_t type) const {
  const bool leaf = type == ptLeaf || type == ptRootLeaf;
  return PageLayout.KeyLength + (!leaf && PageLayout.Counts ? 8 : 4);
}

void TPage::StartEntries() {
  // Stride is set only while the page is empty, so changing Type on a page with entries keeps its
  // slots as laid out.
  if (EntryCount == 0) Stride = StrideFor(Type);
}

void TPage::Touch(std::size_t from, std::size_t to) {
  if (ChangedFrom >= ChangedTo) {
    ChangedFrom = from;
    ChangedTo = to;
  } else {
    ChangedFrom = std::min(ChangedFrom, from);
    ChangedTo = std::max(ChangedTo, to);
  }
}

void TPage::SetKey(std::size_t i, TConstBytes key) {
  std::memcpy(Entry(i), key.data(), PageLayout.KeyLength);
  Touch(i, i + 1);
}

void TPage::SetRef(std::size_t i, std::int32_t v) {
  PutI32(TBytes(Entry(i), Stride), PageLayout.KeyLength, v);
  Touch(i, i + 1);
}

void TPage::SetKeyCount(std::size_t i, std::int32_t v) {
  if (!HoldsCounts()) return;
  PutI32(TBytes(Entry(i), Stride), PageLayout.KeyLength + 4, v);
  Touch(i, i + 1);
}

// i must be 0 to Count(). Every slot from i to the new end counts as touched because later entries
// shift: inserting at 1 into 3 entries touches [1, 4). A page without a count field drops count.
void TPage::Insert(std::size_t i, TConstBytes key, std::int32_t ref, std::int32_t count) {
  StartEntries();
  const std::size_t k = PageLayout.KeyLength;
  Entries.insert(Entries.begin() + static_cast<std::ptrdiff_t>(i * Stride), Stride, 0);
  ++EntryCount;
  TBytes entry(Entry(i), Stride);
  std::memcpy(entry.data(), key.data(), k);
  PutI32(entry, k, ref);
  if (HoldsCounts()) PutI32(entry, k + 4, count);
  Touch(i, EntryCount);
}

void TPage::Erase(std::size_t i) {
  Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(i * Stride),
                Entries.begin() + static_cast<std::ptrdiff_t>((i + 1) * Stride));
  // Touching happens before the decrement so the range reaches the old last slot: erasing entry 1
  // of 4 touches [1, 4) and leaves 3 entries.
  Touch(i, EntryCount);
  --EntryCount;
}

// Slots are copied as bytes, so both pages need the same stride; an empty other takes its stride
// from its own type. All of other is touched because its old entries shift up.
void TPage::MoveTailTo(TPage& other, std::size_t from) {
  other.StartEntries();
  const auto cut = Entries.begin() + static_cast<std::ptrdiff_t>(from * Stride);
  const std::size_t moved = EntryCount - from;
  other.Entries.insert(other.Entries.begin(), cut, Entries.end());
  other.EntryCount += moved;
  other.Touch(0, other.EntryCount);
  Entries.erase(cut, Entries.end());
  Touch(from, EntryCount);
  EntryCount = from;
}

// Only the appended slots of other are touched, while every remaining entry here shifts down and
// is touched as [0, old count).
void TPage::MoveHeadTo(TPage& other, std::size_t n) {
  other.StartEntries();
  const auto cut = Entries.begin() + static_cast<std::ptrdiff_t>(n * Stride);
  other.Entries.insert(other.Entries.end(), Entries.begin(), cut);
  other.Touch(other.EntryCount, other.EntryCount + n);
  other.EntryCount += n;
  Entries.erase(Entries.begin(), cut);
  Touch(0, EntryCount);
  EntryCount -= n;
}

// The sum is kept in 64 bits because many 32-bit counts can exceed the int32 range. A non-counting
// interior page yields 0.
std::int64_t TPage::SubtreeCount() const {
  if (IsLeaf()) return static_cast<std::int64_t>(Count());
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < EntryCount; ++i) sum += KeyCount(i);
  return sum;
}

// A leaf with KeyLength 20 has stride 24 and holds 4083 / 24 = 170 entries, and a counting
// interior page of stride 28 holds 145.
std::size_t TPage::Capacity() const { return PageEntryBytes / StrideFor(Type); }

std::size_t TPage::EncodedSize() const {
  if (!Compressed()) return Count() * StrideFor(Type);
  std::size_t total = 0;
  for (std::size_t i = 0; i < Count(); ++i) {
    const std::uint8_t* previous = i == 0 ? nullptr : Entry(i - 1);
    total += EncodedEntrySize(PageLayout, EntryCodesFor(PageLayout, previous, Entry(i)));
  }
  return total;
}

// The header holds the type at byte 0, the count at 1-2, the previous page at 3-6, the next page
// at 7-10 and the encoded length at 11-12, zero here. A free page keeps only Next, its link in the
// free chain, and Decode reads its zero count back as free.
void TPage::EncodeHeader(TBytes image) const {
  image[0] = Free ? 0 : Type;
  PutU16(image, 1, static_cast<std::uint16_t>(Free ? 0 : Count()));
  PutI32(image, 3, Free ? 0 : Previous);
  PutI32(image, 7, Next);
  PutU16(image, 11, 0);
}

void TPage::Encode(TBytes image) const {
  EncodeHeader(image);
  // Zeroing the body first makes every byte past the last entry zero, as EncodeRange also writes
  // them.
  std::memset(image.data() + PageHeaderBytes, 0, PageSize - PageHeaderBytes);
  if (Free) return;
  if (!Compressed()) {
    if (EntryCount > 0) std::memcpy(image.data() + PageHeaderBytes, Entries.data(), EntryCount * Stride);
    return;
  }
  const std::size_t k = PageLayout.KeyLength;
  const std::size_t proper = PageLayout.ProperLength;
  std::size_t at = PageHeaderBytes;
  for (std::size_t i = 0; i < Count(); ++i) {
    const std::uint8_t* key = Entry(i);
    const TEntryCodes codes = EntryCodesFor(PageLayout, i == 0 ? nullptr : Entry(i - 1), key);
    const std::size_t p = codes.Prefix, t = codes.TrailingZeros;
    if (PageLayout.Compression != 2) image[at++] = static_cast<std::uint8_t>(p);
    if (PageLayout.Compression != 1) image[at++] = static_cast<std::uint8_t>(t);
    // Key proper from p on without its t trailing zeros, then the suffix
    // (from p on when the shared prefix reaches into it).
    if (p < proper) {
      std::memcpy(image.data() + at, key + p, proper - t - p);
      at += proper - t - p;
    }
    const std::size_t suffixFrom = std::max(p, proper);
    std::memcpy(image.data() + at, key + suffixFrom, k - suffixFrom);
    at += k - suffixFrom;
    PutI32(image, at, Ref(i));
    at += 4;
  }
  PutU16(image, 11, static_cast<std::uint16_t>(at - PageHeaderBytes));
}

bool TPage::Decode(TConstBytes image) {
  Clear();
  Free = false;
  const std::size_t k = PageLayout.KeyLength;
  Type = image[0];
  const std::size_t count = GetU16(image, 1);
  Previous = GetI32(image, 3);
  Next = GetI32(image, 7);
  const std::size_t encoded = GetU16(image, 11);
  // Decode rejects any type above ptParameters and any layout without a key. A parameters page is
  // accepted only with a zero count, and no entries are read from it. A zero count on any other
  // type marks a free page.
  if (Type > ptParameters || k == 0) return false;
  if (Type == ptParameters) return count == 0;
  if (count == 0) {
    Free = true;
    return true;
  }
  Stride = StrideFor(Type);
  if (!Compressed()) {
    // An uncompressed image must have a zero length field and at most Capacity entries, and a
    // counting page must have no negative count.
    if (encoded != 0 || count > Capacity()) return Clear(), false;
    Entries.assign(image.begin() + PageHeaderBytes,
                   image.begin() + static_cast<std::ptrdiff_t>(PageHeaderBytes + count * Stride));
    EntryCount = count;
    if (HoldsCounts())
      for (std::size_t i = 0; i < count; ++i)
        if (KeyCount(i) < 0) return Clear(), false;
    ImageWritten();
    return true;
  }
  if (encoded > PageEntryBytes) return Clear(), false;
  Entries.assign(count * Stride, 0);
  const std::size_t proper = PageLayout.ProperLength;
  const std::size_t end = PageHeaderBytes + encoded;
  std::size_t at = PageHeaderBytes;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t codeBytes = PageLayout.Compression == 3 ? 2 : 1;
    if (at + codeBytes > end) return Clear(), false;
    std::size_t p = 0, t = 0;
    if (PageLayout.Compression != 2) p = image[at++];
    if (PageLayout.Compression != 1) t = image[at++];
    // The first entry has no predecessor, so its prefix must be 0. A prefix at or past the key
    // proper allows no trailing zeros, and in other cases trailing zeros may not reach into the
    // prefix, the same bounds EntryCodesFor keeps.
    if (p > k || (i == 0 && p != 0)) return Clear(), false;
    if (p >= proper ? t != 0 : t > proper - p) return Clear(), false;
    std::uint8_t* key = Entry(i);
    // Entries is contiguous, so key - Stride is the previous slot, already decoded.
    if (p > 0) std::memcpy(key, key - Stride, p);
    std::size_t stored = k - p - t;
    if (at + stored + 4 > end) return Clear(), false;
    if (p < proper) {
      std::memcpy(key + p, image.data() + at, proper - t - p);
      std::memset(key + proper - t, 0, t);
      at += proper - t - p;
    }
    const std::size_t suffixFrom = std::max(p, proper);
    std::memcpy(key + suffixFrom, image.data() + at, k - suffixFrom);
    at += k - suffixFrom;
    std::memcpy(key + k, image.data() + at, 4);
    at += 4;
  }
  if (at != end) return Clear(), false;
  EntryCount = count;
  ImageWritten();
  return true;
}

bool TPage::HeaderChanged() const {
  return ImageType != Type || ImageCount != EntryCount || ImagePrevious != Previous || ImageNext != Next;
}

// The result is a pair of image offsets. It covers the touched entries clipped to the current
// count, widened to the old tail when the page shrank, because those bytes must become zero.
// Example with stride 24: an image of 5 entries with entry 1 erased twice has touched [1, 5),
// which clips to [1, 3), and the tail extends it to 5. That gives {13 + 24, 13 + 120} = {37, 133},
// and nothing to write gives {0, 0}.
std::pair<std::size_t, std::size_t> TPage::ChangedBytes() const {
  std::size_t from = SIZE_MAX, to = 0;
  if (ChangedFrom < ChangedTo) {
    const std::size_t end = std::min(ChangedTo, EntryCount);
    if (ChangedFrom < end) {
      from = ChangedFrom * Stride;
      to = end * Stride;
    }
  }
  if (ImageCount > EntryCount) {
    from = std::min(from, EntryCount * Stride);
    to = std::max(to, ImageCount * Stride);
  }
  if (from >= to) return {0, 0};
  return {PageHeaderBytes + from, PageHeaderBytes + to};
}

// from is an image offset at or past PageHeaderBytes. Bytes within the current entries are copied
// and the rest of out is zeroed, matching Encode.
void TPage::EncodeRange(std::size_t from, TBytes out) const {
  const std::size_t used = PageHeaderBytes + EntryCount * Stride;
  std::size_t at = 0;
  if (from < used) {
    at = std::min(out.size(), used - from);
    std::memcpy(out.data(), Entries.data() + (from - PageHeaderBytes), at);
  }
  std::memset(out.data() + at, 0, out.size() - at);
}

// A free page is never recorded as known, so it is never patched.
void TPage::ImageWritten() {
  ImageKnown = !Free;
  ImageCount = EntryCount;
  ImageStride = Stride;
  ImageType = Type;
  ImagePrevious = Previous;
  ImageNext = Next;
  ChangedFrom = ChangedTo = 0;
}

}  // namespace store
