/*
 * Keeps a table's data file: a header, one descriptor per field, then fixed-size record slots
 * numbered from 1. Header and descriptors change in a memory copy and reach the file through
 * WriteHeader. WriteHeader compares against OnDisk, the copy the file holds, to choose between one
 * whole write and a few field writes. Records pass through a cache: GetRecord reads runs of slots
 * in the direction of travel, NewRecord and DeleteRecord change buffers and mark them dirty, and
 * FlushRecords writes dirty, unpinned records in runs. A slot's first byte is its status, 0 live
 * or 1 deleted, and a deleted slot keeps the next deleted number in bytes 1 to 4.
 */
#include "DataFile.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>

#include "CharTable.h"
#include "Collation.h"
#include "FieldValues.h"
#include "StoreError.h"

namespace store {
namespace {

// Each lock key puts a tag in bits 40 and up, so a record's key, with its number in the low 32
// bits, never equals a semaphore key.
constexpr std::uint64_t RecordLockKey = 0x52ull << 40;  // 'R'
constexpr std::uint64_t SemaphoreKey = 0x53ull << 40;   // 'S'

// Local time as days since 30 December 1899 with fraction, less 693594.
double LastUpdateStamp() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  std::int32_t day = DayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // Seconds of the day over 86400: for example, 12:00:00 gives 43200 / 86400 = 0.5.
  double fraction = ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) / 86400.0;
  const std::int32_t day1899 = DayNumber(1899, 12, 30);
  return static_cast<double>(day - day1899) + fraction - 693594.0;
}

void GrowTo(std::vector<std::uint8_t>& buffer, std::size_t size) {
  // Only grows, in whole 4096-byte steps: asking for 5000 bytes gives 8192, and a later request
  // for 100 keeps it at 8192.
  if (buffer.size() < size) buffer.resize((size + 4095) / 4096 * 4096);
}

}  // namespace

TDataFile::TDataFile(std::string tableName) : TFileHandler(std::move(tableName)) {}

TDataFile::~TDataFile() { TDataFile::Close(); }

void TDataFile::LayoutFields(std::vector<TFieldDesc>& fields, const std::string& table) {
  // Offsets start at 9, and each stored field takes its physical size plus one byte. Fields of
  // sizes 4 and 10 therefore sit at 9 and 14, with the next at 25.
  std::uint32_t offset = 9;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TFieldDesc& f = fields[i];
    f.SetNumber(static_cast<std::uint16_t>(i + 1));
    if (TypeHasDeclaredSize(f.Type())) {
      if (f.DeclaredSize() < 1 || f.DeclaredSize() > 250) RaiseStoreError(STORE_INVALIDFLDTYPE, table, {}, f.Name());
    } else if (f.DeclaredSize() != 0) {
      RaiseStoreError(STORE_INVALIDFLDTYPE, table, {}, f.Name());
    }
    int size = PhysicalSizeOf(f.Type(), f.DeclaredSize());
    // A negative size means PhysicalSizeOf knows no such type; type codes 0 and 20 to 23 are
    // refused as well.
    if (size < 0 || f.Type() == 0 || (f.Type() >= 20 && f.Type() <= 23))
      RaiseStoreError(STORE_INVALIDFLDTYPE, table, {}, f.Name());
    f.SetPhysicalSize(static_cast<std::uint8_t>(size));
    // Autoinc fields share the record's identifier at offset 5 and add nothing to the running
    // offset.
    if (f.IsAutoInc()) {
      f.SetOffset(5);
      continue;
    }
    f.SetOffset(static_cast<std::uint16_t>(std::min<std::uint32_t>(offset, 65535)));
    offset += static_cast<std::uint32_t>(size) + 1;
  }
}

void TDataFile::CreateTable(const std::string& path, const TDataCreateParams& params, bool exclusive) {
  // These checks come before Close, so a refused create leaves any open file as it was.
  if (params.Encrypted) RaiseStoreError(STORE_INVALIDPASSWORD, TableName());
  if (params.Fields.size() > MaxFields) RaiseStoreError(STORE_FLDLIMIT, TableName());
  TDataHeader header;
  header.SetLanguageId(params.LanguageId);
  header.SetSortId(params.SortId);
  header.SetUserVersion1(params.UserVersion1);
  header.SetUserVersion2(params.UserVersion2);
  header.SetDescription(params.Description);
  header.SetFieldCount(static_cast<std::uint16_t>(params.Fields.size()));
  header.SetBlobBlockSize(params.BlobBlockSize);
  std::uint32_t blobs = 0;
  std::uint32_t recordSize = 9;
  for (const TFieldDesc& f : params.Fields) {
    // The BLOB count is checked before the loop below, so too many BLOB fields report
    // STORE_BLOBLIMIT rather than the field type error.
    if (f.IsBlob() && ++blobs > MaxBlobFields) RaiseStoreError(STORE_BLOBLIMIT, TableName());
    if (!f.IsAutoInc() && !f.NoStorage()) recordSize += f.PhysicalSize() + 1u;
  }
  // Values of BLOB fields would live in a block file this engine does not make.
  for (const TFieldDesc& f : params.Fields)
    if (f.IsBlob()) RaiseStoreError(STORE_INVALIDFLDTYPE, TableName(), {}, f.Name());
  if (recordSize > 65535) RaiseStoreError(STORE_RECTOOBIG, TableName());
  header.SetBlobFieldCount(static_cast<std::uint16_t>(blobs));
  header.SetVersion(DataFileVersion);
  header.SetRecordSize(static_cast<std::uint16_t>(recordSize));
  header.SetFirstDeleted(0);
  header.SetNextRecord(1);
  header.SetLastAutoInc(0);

  // Any open file is closed first; Header and the flags are set only after Create returns.
  Close();
  TFileHandler::Create(path, exclusive);
  Header = header;
  // Nothing is in the new file yet: every slot is an append, and the
  // header goes out whole.
  OnDisk = header;
  HeaderOnDisk = false;
  FieldList = params.Fields;
  IsHeaderDirty = true;
  DescriptorsPending = true;
  SizeCache();
}

void TDataFile::ReadHeaderAndDescriptors() {
  TDataHeader header;
  // A file too short for its header or descriptors is a damaged header.
  if (ReadAt(0, header.Raw(), true) != DataHeaderSize) RaiseStoreError(STORE_HEADERCORRUPT, TableName());
  if (header.Version() != DataFileVersion) RaiseStoreError(STORE_OLDVERSION, TableName());
  if (header.FieldCount() > MaxFields) RaiseStoreError(STORE_HEADERCORRUPT, TableName());
  if (header.Encrypted() != 0) RaiseStoreError(STORE_NOTSUFFTABLERIGHTS, TableName());
  header.SetDirtyMarker(0);
  std::vector<std::uint8_t> block(FieldDescSize * header.FieldCount());
  // Descriptors follow the header directly, FieldDescSize bytes each, in field order.
  if (ReadAt(DataHeaderSize, block, true) != block.size()) RaiseStoreError(STORE_HEADERCORRUPT, TableName());
  std::vector<TFieldDesc> fields(header.FieldCount());
  for (std::size_t i = 0; i < fields.size(); ++i)
    std::memcpy(fields[i].Raw().data(), block.data() + i * FieldDescSize, FieldDescSize);
  Header = header;
  OnDisk = header;
  HeaderOnDisk = true;
  FieldList = std::move(fields);
}

void TDataFile::OpenTable(const std::string& path, TAccess access, bool exclusive) {
  Close();
  TFileHandler::Open(path, access, exclusive);
  // Any failure after the open closes the file again, so the object is never left half open.
  try {
    ReadHeaderAndDescriptors();
    IsHeaderDirty = false;
    DescriptorsPending = false;
    SizeCache();
  } catch (...) {
    Close();
    throw;
  }
}

void TDataFile::SizeCache() {
  const std::size_t recordSize = Header.RecordSize();
  // With the defaults and 100-byte records, a miss reads up to 8192 / 100 = 81 slots, and the
  // cache keeps min(16384 / 100, 8192) = 163 records.
  ReadAheadCount = recordSize == 0 ? 1 : std::max<std::size_t>(1, 8192 / recordSize);
  BaseCapacity = recordSize == 0 ? CacheRecords
                                 : std::max<std::size_t>(1, std::min<std::size_t>(CacheBytes / recordSize, CacheRecords));
  Cache.Reset(recordSize, BaseCapacity);
}

void TDataFile::Verify() {
  VerifyLayout();
  VerifyLength();
}

void TDataFile::VerifyLayout() {
  const std::string& t = TableName();
  if (Header.Version() != DataFileVersion) RaiseStoreError(STORE_OLDVERSION, t);
  if (Header.LanguageId() != 0 && !LocaleAvailable(Header.LanguageId(), Header.SortId()))
    RaiseStoreError(STORE_CANNOTLOADLDDRV, t);
  const std::size_t n = FieldList.size();
  // Recomputes the offsets LayoutFields would give and compares them field by field; the final
  // offset must equal the header's record size.
  std::uint32_t running = 9;
  std::set<std::string> names;
  std::set<std::uint16_t> numbers;
  for (std::size_t i = 0; i < n; ++i) {
    const TFieldDesc& f = FieldList[i];
    auto corrupt = [&] { RaiseStoreError(STORE_HEADERCORRUPT, t); };
    if (f.NameLength() == 0) corrupt();
    if (!IsIdentifierStart(static_cast<unsigned char>(f.Raw()[3]))) corrupt();
    if (f.NameLength() > 30) corrupt();
    // Names must stay unique after TrimText and UpperText, and numbers must be unique as well.
    if (!names.insert(UpperText(TrimText(f.Name()))).second) corrupt();
    if (!numbers.insert(f.Number()).second) corrupt();
    if (f.Type() == 0) corrupt();
    if (TypeHasDeclaredSize(f.Type()) ? f.DeclaredSize() > 250 : f.DeclaredSize() != 0) corrupt();
    // A type code no table holds, or a physical size that disagrees with the
    // type, would let values run into their neighbours.
    int size = PhysicalSizeOf(f.Type(), f.DeclaredSize());
    if (size < 0 || size != f.PhysicalSize()) corrupt();
    if (f.MinLength() > 50 || f.MaxLength() > 50 || f.DefaultLength() > 50) corrupt();
    if (!TextValidForField(f, f.MinValue(), false) || !TextValidForField(f, f.MaxValue(), false) ||
        !TextValidForField(f, f.DefaultValue(), true))
      corrupt();
    if (f.Scale() != 0 && f.Type() != ftcBCD) corrupt();
    if (f.IsAutoInc()) {
      if (f.Offset() != 5) corrupt();
    } else {
      if (f.Offset() != running) corrupt();
      running += f.PhysicalSize() + 1u;
    }
    if (f.Number() != i + 1) corrupt();
  }
  if (running != Header.RecordSize()) RaiseStoreError(STORE_HEADERCORRUPT, t);
}

void TDataFile::VerifyLength() {
  const std::string& t = TableName();
  const std::uint64_t length = Size();
  const std::uint64_t headerEnd = HeaderEnd();
  if (length < headerEnd) RaiseStoreError(STORE_HEADERCORRUPT, t);
  const std::uint64_t body = length - headerEnd;
  // With a header end of 1000 and 50-byte records, a 1150-byte file holds 3 slots. The next record
  // number must then be 4, and the first deleted must lie between 0 and 3.
  if (body % Header.RecordSize() != 0) RaiseStoreError(STORE_HEADERCORRUPT, t);
  const std::uint64_t slots = body / Header.RecordSize();
  if (static_cast<std::uint64_t>(static_cast<std::int64_t>(Header.NextRecord()) - 1) != slots ||
      Header.NextRecord() < 1 || Header.FirstDeleted() < 0 ||
      static_cast<std::uint64_t>(Header.FirstDeleted()) > slots)
    RaiseStoreError(STORE_HEADERCORRUPT, t);
}

void TDataFile::Close() {
  // Every flag is reset so that a later CreateTable or OpenTable starts from nothing.
  Cache.Clear();
  HeaderOnDisk = false;
  FieldList.clear();
  IsHeaderDirty = false;
  DescriptorsPending = false;
  TFileHandler::Close();
}

bool TDataFile::RefreshHeader() {
  TDataHeader fresh;
  if (ReadAt(0, fresh.Raw(), true) != DataHeaderSize) RaiseStoreError(STORE_HEADERCORRUPT, TableName());
  // An unchanged change counter means nothing was committed since the header was last read or
  // written. The memory copy, with any pending changes, then stays.
  if (fresh.ChangeCounter() == Header.ChangeCounter()) return false;
  TakeHeader(fresh);
  return true;
}

// Unlike RefreshHeader, takes the file's header even when the counter matches.
void TDataFile::ReloadHeader() {
  TDataHeader fresh;
  if (ReadAt(0, fresh.Raw(), true) != DataHeaderSize) RaiseStoreError(STORE_HEADERCORRUPT, TableName());
  TakeHeader(fresh);
}

void TDataFile::TakeHeader(TDataHeader& fresh) {
  // Another writer may change counts, never the shape of the table.
  if (fresh.Version() != DataFileVersion || fresh.RecordSize() != Header.RecordSize() ||
      fresh.FieldCount() != Header.FieldCount())
    RaiseStoreError(STORE_HEADERCORRUPT, TableName());
  fresh.SetDirtyMarker(0);
  Header = fresh;
  OnDisk = fresh;
  // The memory copy now equals the file, so nothing is pending, and the next write may go out
  // field by field.
  HeaderOnDisk = true;
  IsHeaderDirty = false;
}

bool TDataFile::WriteHeader(bool force, bool flushOs) {
  bool written = false;
  if (IsHeaderDirty || force) {
    TDataHeader next = Header;
    // Each write steps the change counter, which RefreshHeader compares to tell whether the file
    // has changed.
    next.SetChangeCounter(Header.ChangeCounter() + 1);
    next.SetEngineVersion(EngineVersionStamp);
    next.SetLastUpdate(LastUpdateStamp());
    WriteHeaderBytes(next);
    // Header and OnDisk take the new bytes only after WriteHeaderBytes returns, so a failed write
    // leaves the header still dirty.
    Header = next;
    OnDisk = next;
    IsHeaderDirty = false;
    written = true;
  }
  // The descriptor block goes out whether or not the header changed. Either write makes the call
  // return true and, with flushOs, flush.
  if (WriteDescriptors()) written = true;
  if (written && flushOs) Flush();
  return written;
}

namespace {
// The header fields a commit changes, as (offset, size): the first deleted
// record, the next record number, the last identifier, the last-update
// stamp, the dirty marker, the last BLOB number and the writer's version.
constexpr std::pair<std::size_t, std::size_t> CommitFields[] = {{9, 4},   {13, 4},  {17, 4}, {27, 8},
                                                                 {111, 1}, {112, 4}, {116, 8}};
}  // namespace

void TDataFile::WriteHeaderBytes(const TDataHeader& next) {
  const TConstBytes now = next.Raw(), was = OnDisk.Raw();
  // Bytes 0 to 3 are left out of the scan since they are always written. Any other differing byte
  // outside CommitFields forces the whole-header write.
  bool fieldsOnly = HeaderOnDisk;
  for (std::size_t i = 4; fieldsOnly && i < DataHeaderSize; ++i) {
    if (now[i] == was[i]) continue;
    bool inField = false;
    for (const auto& [at, size] : CommitFields) inField = inField || (i >= at && i < at + size);
    fieldsOnly = inField;
  }
  if (!fieldsOnly) {
    // A header the file does not hold yet, or one whose shape or text
    // changed: one system call, so that a kill leaves all of it or none.
    WriteInOneCall(0, now);
    HeaderOnDisk = true;
    return;
  }
  // The counter first, the commit's mark, then each changed field with a
  // store of its own: a kill between any two leaves the mark over fields
  // each old or new, all of which the repair takes from the slots.
  WriteAt(0, now.first(4));
  for (const auto& [at, size] : CommitFields)
    if (!std::equal(now.begin() + at, now.begin() + at + size, was.begin() + at)) WriteAt(at, now.subspan(at, size));
}

void TDataFile::WriteRawHeader(const TDataHeader& header) {
  WriteInOneCall(0, header.Raw());
  HeaderOnDisk = true;
  Header = header;
  OnDisk = header;
  IsHeaderDirty = false;
}

bool TDataFile::WriteDescriptors() {
  if (!DescriptorsPending) return false;
  std::vector<std::uint8_t> block(FieldDescSize * FieldList.size());
  for (std::size_t i = 0; i < FieldList.size(); ++i)
    std::memcpy(block.data() + i * FieldDescSize, FieldList[i].Raw().data(), FieldDescSize);
  // The block sits right after the header; with no fields nothing is written, yet the call still
  // reports a write.
  if (!block.empty()) WriteAt(DataHeaderSize, block);
  DescriptorsPending = false;
  return true;
}

std::uint64_t TDataFile::SlotOffset(std::int32_t recordNumber) const {
  // Record n starts n - 1 record sizes past the descriptors: with a header end of 2000 and 50-byte
  // records, record 3 is at 2100.
  return HeaderEnd() + static_cast<std::uint64_t>(recordNumber - 1) * Header.RecordSize();
}

TRecord& TDataFile::CacheSlot(std::int32_t recordNumber) {
  // A full cache first writes dirty records to free space, unless the table is locked or writes
  // are deferred; if it is still full, it grows by 64.
  if (!Cache.MakeRoom()) {
    if (!TableLocked && !DeferWrites) FlushRecords();
    if (!Cache.MakeRoom()) Cache.Grow(64);
  }
  return Cache.Add(recordNumber);
}

TRecord& TDataFile::GetRecord(std::int32_t recordNumber, bool readAhead, TDirection direction) {
  if (TRecord* cached = Cache.Find(recordNumber)) {
    // A hit pins the cached copy without touching the file or checking the range.
    ++cached->PinCount;
    return *cached;
  }
  BeforeCacheMiss();
  const std::int32_t slots = RecordCount();
  if (recordNumber < 1 || recordNumber > slots) RaiseStoreError(STORE_FILECORRUPT, TableName());
  std::int32_t count = 1;
  if (readAhead) {
    // Forward counts the slots from here to the end, backward those from here down to 1. With 100
    // slots and 81 to read ahead, forward from 90 reads 11 slots starting at 90, and backward from
    // 5 reads 5 slots starting at 1.
    std::int32_t remaining = direction == TDirection::drForward ? slots - recordNumber + 1 : recordNumber;
    count = std::min<std::int32_t>(static_cast<std::int32_t>(ReadAheadCount), remaining);
  }
  const std::int32_t first = direction == TDirection::drForward ? recordNumber : recordNumber - count + 1;
  const std::size_t recordSize = Header.RecordSize();
  const std::size_t bytes = static_cast<std::size_t>(count) * recordSize;
  GrowTo(IoBuffer, bytes);
  // The slots past the end of the file may exist only in the cache (not yet
  // written); such a short read is fine for them but not for the wanted one.
  std::size_t got = ReadAt(SlotOffset(first), std::span(IoBuffer.data(), bytes), true);
  const std::size_t wantedAt = static_cast<std::size_t>(recordNumber - first) * recordSize;
  if (got < wantedAt + recordSize) RaiseStoreError(STORE_FILECORRUPT, TableName());
  const std::int32_t complete = static_cast<std::int32_t>(got / recordSize);

  TRecord& wanted = CacheSlot(recordNumber);
  std::memcpy(wanted.Buffer.data(), IoBuffer.data() + wantedAt, recordSize);
  // A live slot, status 0, gets its own number in bytes 1 to 4; a deleted one keeps its chain link
  // there.
  if (wanted.Buffer[0] == 0) PutI32(wanted.Buffer, 1, recordNumber);
  ++wanted.PinCount;
  // Only slots read in full are cached, and cached ones that are pinned or dirty keep their bytes.
  for (std::int32_t i = 0; i < complete; ++i) {
    const std::int32_t number = first + i;
    if (number == recordNumber) continue;
    TRecord* record = Cache.Find(number);
    if (record && (record->PinCount > 0 || record->Dirty)) continue;
    if (!record) {
      if (!Cache.MakeRoom()) break;  // read-ahead never forces writes
      record = &Cache.Add(number);
    }
    std::memcpy(record->Buffer.data(), IoBuffer.data() + static_cast<std::size_t>(i) * recordSize, recordSize);
    if (record->Buffer[0] == 0) PutI32(record->Buffer, 1, number);
  }
  Cache.Find(recordNumber);  // the wanted record stays the most recent
  if (wanted.RecordNumber != recordNumber) RaiseStoreError(STORE_FILECORRUPT, TableName());
  return wanted;
}

void TDataFile::ReleaseRecord(TRecord& record) {
  if (record.PinCount > 0) --record.PinCount;
}

TRecord& TDataFile::NewRecord(bool reuseSlots, std::optional<std::int32_t> identifier) {
  TRecord* record = nullptr;
  const std::int32_t firstDeleted = Header.FirstDeleted();
  // A reused slot comes from the deleted chain. Its status must be 1, and its link must name
  // another slot from 0 to the record count, else the chain is damaged.
  if (reuseSlots && firstDeleted != 0) {
    TRecord& reused = GetRecord(firstDeleted, false, TDirection::drForward);
    const std::int32_t next = GetI32(reused.Buffer, 1);
    if (reused.Buffer[0] != 1 || next < 0 || next > RecordCount() || next == firstDeleted) {
      ReleaseRecord(reused);
      RaiseStoreError(STORE_FILECORRUPT, TableName());
    }
    Header.SetFirstDeleted(next);
    record = &reused;
  } else {
    const std::int32_t number = Header.NextRecord();
    if (number > MaxRecordNumber ||
        HeaderEnd() + static_cast<std::uint64_t>(number) * Header.RecordSize() > MaxFileBytes)
      RaiseStoreError(STORE_TABLEFULL, TableName());
    // Any cached copy under the appended number is removed, so the new slot gets a fresh cache
    // entry.
    if (TRecord* stale = Cache.Find(number)) Cache.Remove(*stale);
    record = &CacheSlot(number);
    ++record->PinCount;
    Header.SetNextRecord(number + 1);
  }
  MarkHeaderDirty();
  // The reused slot's old bytes, including its chain link, are cleared before the new values go
  // in.
  std::fill(record->Buffer.begin(), record->Buffer.end(), 0);
  record->Buffer[0] = 0;
  PutI32(record->Buffer, 1, record->RecordNumber);
  PutI32(record->Buffer, RecordIdentifierOffset, identifier ? *identifier : NextRecordIdentifier());
  MarkRecordDirty(*record);
  return *record;
}

void TDataFile::DeleteRecord(TRecord& record, bool reuseSlots) {
  record.Buffer[0] = 1;
  // With reuse, the slot links to the old chain head. Without it the link is 0, so the head
  // becomes this slot alone, and slots deleted earlier leave the chain.
  PutI32(record.Buffer, 1, reuseSlots ? Header.FirstDeleted() : 0);
  Header.SetFirstDeleted(record.RecordNumber);
  MarkHeaderDirty();
  MarkRecordDirty(record);
}

std::vector<std::uint8_t> TDataFile::ReadSlot(std::int32_t recordNumber) {
  if (recordNumber < 1 || recordNumber > RecordCount()) RaiseStoreError(STORE_FILECORRUPT, TableName());
  std::vector<std::uint8_t> slot(Header.RecordSize());
  if (ReadAt(SlotOffset(recordNumber), slot, true) != slot.size()) RaiseStoreError(STORE_FILECORRUPT, TableName());
  // As in GetRecord, a live slot's bytes 1 to 4 take its number.
  if (slot[0] == 0) PutI32(slot, 1, recordNumber);
  // A clean cached copy takes the file's bytes too.
  if (TRecord* cached = Cache.Find(recordNumber); cached && !cached->Dirty && cached->PinCount == 0)
    cached->Buffer = slot;
  return slot;
}

void TDataFile::CollectDirty(std::int32_t first, std::int32_t last, std::vector<TRecord*>& out) {
  out.clear();
  // Sorting and dropping repeats lets a record be marked dirty many times. For example, {7, 3, 7,
  // 5} becomes {3, 5, 7}, and if 5 was written since, {3, 7} is kept.
  std::sort(DirtyNumbers.begin(), DirtyNumbers.end());
  DirtyNumbers.erase(std::unique(DirtyNumbers.begin(), DirtyNumbers.end()), DirtyNumbers.end());
  // Numbers whose records were written or dropped since leave the list.
  std::size_t kept = 0;
  for (std::int32_t number : DirtyNumbers) {
    TRecord* r = Cache.Peek(number);
    if (!r || !r->Dirty) continue;
    DirtyNumbers[kept++] = number;
    // Pinned or out-of-range records stay listed for a later flush but are not returned.
    if (r->PinCount == 0 && number >= first && number <= last) out.push_back(r);
  }
  DirtyNumbers.resize(kept);
}

bool TDataFile::HasDirtyRecords(std::int32_t first, std::int32_t last) {
  std::vector<TRecord*>& dirty = DirtyScratch;
  CollectDirty(first, last, dirty);
  return !dirty.empty();
}

template <typename F>
void TDataFile::ForEachDirtyRun(std::int32_t first, std::int32_t last, F&& each) {
  const std::size_t recordSize = Header.RecordSize();
  std::vector<TRecord*>& dirty = DirtyScratch;
  CollectDirty(first, last, dirty);
  std::size_t i = 0;
  while (i < dirty.size()) {
    std::size_t j = i + 1;
    while (j < dirty.size() && dirty[j]->RecordNumber == dirty[j - 1]->RecordNumber + 1) ++j;
    const std::size_t bytes = (j - i) * recordSize;
    TConstBytes run(dirty[i]->Buffer.data(), recordSize);
    // A single record is passed from its own buffer; longer runs are copied side by side into
    // WriteBuffer, which is kept apart from IoBuffer.
    if (j - i > 1) {
      GrowTo(WriteBuffer, bytes);
      for (std::size_t k = i; k < j; ++k)
        std::memcpy(WriteBuffer.data() + (k - i) * recordSize, dirty[k]->Buffer.data(), recordSize);
      run = TConstBytes(WriteBuffer.data(), bytes);
    }
    each(SlotOffset(dirty[i]->RecordNumber), run, std::span(dirty).subspan(i, j - i));
    i = j;
  }
}

bool TDataFile::FlushRecords(std::int32_t first, std::int32_t last, std::vector<TSlotImage>* undo) {
  bool written = false;
  ForEachDirtyRun(first, last, [&](std::uint64_t offset, TConstBytes run, std::span<TRecord*> records) {
    if (undo) {
      TSlotImage image{offset, std::vector<std::uint8_t>(run.size())};
      // The undo image holds only what the file had: for slots past its end the read is short, and
      // the image shrinks to match.
      image.Bytes.resize(ReadAt(offset, image.Bytes, true));
      undo->push_back(std::move(image));
    }
    // One system call: a kill between two of the system's page copies is
    // completed from the commit's journal (TTableFiles::Commit); a copy
    // into the mapping could stop at any byte.
    WriteInOneCall(offset, run);
    // Dirty flags clear only after the write returns, so a failed write leaves the records dirty.
    for (TRecord* record : records) record->Dirty = false;
    written = true;
  });
  return written;
}

std::vector<TDataFile::TSlotImage> TDataFile::DirtyImages(std::int32_t first, std::int32_t last) {
  std::vector<TSlotImage> images;
  ForEachDirtyRun(first, last, [&](std::uint64_t offset, TConstBytes run, std::span<TRecord*>) {
    images.push_back({offset, std::vector<std::uint8_t>(run.begin(), run.end())});
  });
  return images;
}

void TDataFile::TrimCache() {
  Cache.Trim(BaseCapacity);
  // The capacity falls back to the base size but never below the number of records still held.
  Cache.SetCapacity(std::max(BaseCapacity, Cache.Size()));
}

void TDataFile::DiscardCache() { Cache.DropUnpinned(); }

std::int32_t TDataFile::NextRecordIdentifier() {
  std::int32_t last = Header.LastAutoInc();
  // Identifiers wrap from 2147483647 to 1, skipping 0 and negative values.
  std::int32_t next = last == 2147483647 ? 1 : last + 1;
  Header.SetLastAutoInc(next);
  MarkHeaderDirty();
  return next;
}

void TDataFile::SetLastAutoInc(std::int32_t value) {
  if (Header.LastAutoInc() == value) return;
  Header.SetLastAutoInc(value);
  MarkHeaderDirty();
}

TFieldDesc TDataFile::FieldByNumber(std::uint16_t number) const {
  // Numbers are 1-based; 0 or any number past the last field raises STORE_OUTOFRANGE.
  if (number < 1 || number > FieldList.size())
    RaiseStoreError(STORE_OUTOFRANGE, TableName(), {}, std::to_string(number));
  return FieldList[number - 1u];
}

void TDataFile::SetFieldDescriptor(std::uint16_t number, const TFieldDesc& field) {
  const TFieldDesc current = FieldByNumber(number);
  if (field.Number() != current.Number() || field.Type() != current.Type() || field.Subtype() != current.Subtype() ||
      field.DeclaredSize() != current.DeclaredSize() || field.PhysicalSize() != current.PhysicalSize() ||
      field.Offset() != current.Offset() || field.Scale() != current.Scale())
    RaiseStoreError(STORE_INVALIDFLDTYPE, TableName(), {}, current.Name());
  if (!TextValidForField(field, field.MinValue(), false) || !TextValidForField(field, field.MaxValue(), false) ||
      !TextValidForField(field, field.DefaultValue(), true))
    RaiseStoreError(STORE_INVALIDVCHKSTRUCT, TableName(), {}, current.Name());
  const std::string name(TrimText(field.Name()));
  // The name is judged after TrimText: it must be 1 to 30 characters, start like an identifier and
  // match no other field's name regardless of case.
  if (name.empty() || name.size() > 30 || !IsIdentifierStart(static_cast<unsigned char>(name[0])))
    RaiseStoreError(STORE_INVALIDFIELDNAME, TableName(), {}, field.Name());
  for (const TFieldDesc& other : FieldList)
    if (other.Number() != number && SameTextNoCase(TrimText(other.Name()), name))
      RaiseStoreError(STORE_INVALIDFIELDNAME, TableName(), {}, field.Name());
  FieldList[number - 1u] = field;
  DescriptorsPending = true;
}

std::uint16_t TDataFile::FieldNumber(std::string_view name) const {
  for (std::size_t i = 0; i < FieldList.size(); ++i)
    if (SameTextNoCase(TrimText(FieldList[i].Name()), TrimText(name))) return static_cast<std::uint16_t>(i + 1);
  return 0;
}

bool TDataFile::LockRecordByte(std::int32_t recordNumber) {
  // Each record locks one byte, counting down from RecordLockBase: record 1 at RecordLockBase - 1,
  // record 2 one below it.
  return LockRange(RecordLockKey | static_cast<std::uint32_t>(recordNumber),
                   RecordLockBase - static_cast<std::uint64_t>(recordNumber), 1, TLockMode::lmWrite);
}

bool TDataFile::UnlockRecordByte(std::int32_t recordNumber) {
  return UnlockRange(RecordLockKey | static_cast<std::uint32_t>(recordNumber));
}

bool TDataFile::LockSemaphore(std::uint64_t holder) {
  // The holder goes into the key, so each holder's lock on the semaphore byte has a key of its own
  // for UnlockSemaphore.
  return LockRange(SemaphoreKey | holder, SemaphoreByte, 1, TLockMode::lmWrite);
}

bool TDataFile::UnlockSemaphore(std::uint64_t holder) { return UnlockRange(SemaphoreKey | holder); }

}  // namespace store
