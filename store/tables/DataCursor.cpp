/*
 * Implements a cursor over one table: opening it through the directory, moving in index order or
 * in record order, finding keys, and adding, changing and deleting records. Reads run inside
 * Navigate, which brackets a step with BeginRead and EndRead. When a TTableChanged exception shows
 * that another writer changed the table, Navigate drops both caches and repeats the step. Each
 * change takes the write lock and a record lock through TChangeLocks and tests field rules and
 * uniqueness before anything changes. The change itself runs in ChangeAndCommit, which commits or
 * rolls back. The position is a copy of the current record with its number and key, plus a tree
 * path that stays valid only while the table's generation is unchanged.
 */
#include "DataCursor.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "FieldValues.h"
#include "Key.h"
#include "StoreError.h"

namespace store {
namespace {

// A record pinned in the data file's cache for the length of a scope.
class TRecordPin {
 public:
  // Does not pin the record itself: it wraps the record GetRecord or NewRecord returned, and calls
  // ReleaseRecord when the scope ends, including when it ends by an exception.
  TRecordPin(TDataFile& file, TRecord& record) : File(file), Record(record) {}
  ~TRecordPin() { File.ReleaseRecord(Record); }
  TRecordPin(const TRecordPin&) = delete;
  TRecordPin& operator=(const TRecordPin&) = delete;
  TRecord& operator*() const { return Record; }
  TRecord* operator->() const { return &Record; }

 private:
  TDataFile& File;
  TRecord& Record;
};

// Releases, at the end of a change, the record lock and then the write lock.
class TChangeLocks {
 public:
  explicit TChangeLocks(TDataTable& table) : Table(table) { Table.WriteLock(); }
  // Release errors are swallowed because this destructor may run while an exception is already
  // propagating, and a second throw would end the program. The record lock goes first, and a
  // failure to drop it still lets the write lock go.
  ~TChangeLocks() {
    try {
      // Record 0 means no record lock was taken or adopted.
      if (Record != 0) Table.RecordUnlock(Record);
    } catch (...) {
    }
    try {
      Table.WriteUnlock();
    } catch (...) {
    }
  }
  TChangeLocks(const TChangeLocks&) = delete;
  TChangeLocks& operator=(const TChangeLocks&) = delete;
  void LockRecord(std::int32_t number, const TDataCursor* owner) {
    Table.RecordLock(number, owner);
    Record = number;
  }
  // Takes over a record lock that is already held, so it is dropped with the write lock without
  // being locked a second time.
  void AdoptRecord(std::int32_t number) { Record = number; }

 private:
  TDataTable& Table;
  std::int32_t Record = 0;
};

}  // namespace

TDataCursor::TDataCursor(TDataDirectory& directory) : Directory(directory) {}

// Close may throw, and a destructor must not.
TDataCursor::~TDataCursor() {
  try {
    Close();
  } catch (...) {
  }
}

void TDataCursor::Fail(std::uint16_t code) const { RaiseStoreError(code, Table->ErrorName()); }

void TDataCursor::Open(std::string_view tableName, bool exclusive, bool readOnly) {
  Close();
  Table = &Directory.AcquireTable(tableName, exclusive, readOnly);
  // Opens on the primary index, before the first record, with a zeroed copy sized to the table's
  // records.
  Slot = PrimaryIndex;
  At = TPlace::BeforeFirst;
  Current.assign(RecordSize(), 0);
  CurrentNumber = 0;
  CurrentKey.clear();
  Path.clear();
  PathGeneration = 0;
}

void TDataCursor::Close() {
  if (!Table) return;
  TDataTable* table = Table;
  // Table is cleared before the record locks are released, so a throw still leaves the cursor
  // closed. The table is released on both paths, and the exception is then rethrown.
  Table = nullptr;
  EditLocked = false;
  Path.clear();
  try {
    table->ReleaseRecordLocks(this);
  } catch (...) {
    Directory.ReleaseTable(*table);
    throw;
  }
  Directory.ReleaseTable(*table);
}

const std::vector<TFieldDesc>& TDataCursor::Fields() const { return Table->TableFiles().DataFile().Fields(); }
std::size_t TDataCursor::RecordSize() const { return Table->TableFiles().DataFile().RecordSize(); }
std::uint16_t TDataCursor::LanguageId() const { return Table->TableFiles().DataFile().HeaderCopy().LanguageId(); }

std::int32_t TDataCursor::RecordCount() const {
  Table->ReadLock();
  const std::int32_t count = Table->TableFiles().IndexFile().Header().ActiveRecords();
  Table->ReadUnlock();
  return count;
}

void TDataCursor::SelectIndex(std::string_view name) {
  const int slot = Table->TableFiles().IndexFile().FindIndex(name);
  if (slot < 0) RaiseStoreError(STORE_INVALIDINDEXNAME, Table->ErrorName(), std::string(name), "");
  Slot = slot;
  // The key is rebuilt for the new index from the current copy, and the cleared path makes the
  // next step find the same record again in the new order.
  if (At == TPlace::OnRecord) CurrentKey = KeyOf(Current);
  Path.clear();
  PathGeneration = 0;
}

std::string TDataCursor::IndexName() const { return Table->TableFiles().IndexFile().IndexDisplayName(Slot); }

void TDataCursor::InitRecord(std::vector<std::uint8_t>& buffer) const {
  buffer.assign(RecordSize(), 0);
  InitRecordBuffer(buffer, Fields(), Table->ErrorName());
}

// When the primary index has no fields, the cursor walks slots by number and its keys are empty.
bool TDataCursor::RecordOrder() const {
  return Slot == PrimaryIndex && Table->TableFiles().IndexFile().Header().NoPrimaryFields();
}

std::vector<std::uint8_t> TDataCursor::KeyOf(const std::vector<std::uint8_t>& image) const {
  if (RecordOrder()) return {};
  return Table->TableFiles().IndexFile().KeyDef(Slot).BuildKey(image);
}

void TDataCursor::First() {
  At = TPlace::BeforeFirst;
  Path.clear();
}

void TDataCursor::Last() {
  At = TPlace::AfterLast;
  Path.clear();
}

template <typename Action>
bool TDataCursor::Navigate(Action&& step) {
  // A step that throws TTableChanged is retried after the caches are dropped and the pending
  // commit is resolved. That allows 1001 attempts, numbered 0 to 1000; after the last one fails,
  // Fail throws STORE_LOCKTIMEOUT. Any other exception ends the read and propagates.
  for (int attempt = 0;; ++attempt) {
    Table->BeginRead();
    try {
      const bool moved = step();
      Table->EndRead();
      return moved;
    } catch (const TTableChanged&) {
      Table->EndRead();
      // Pages and records pinned when the change was found are stale as well.
      Table->TableFiles().DataFile().DiscardCache();
      Table->TableFiles().IndexFile().DiscardCache();
      Table->ResolvePendingCommit();
      if (attempt >= 1000) Fail(STORE_LOCKTIMEOUT);
    } catch (...) {
      Table->EndRead();
      throw;
    }
  }
}

bool TDataCursor::Next() {
  return Navigate([this] { return Step(true); });
}

bool TDataCursor::Prior() {
  return Navigate([this] { return Step(false); });
}

bool TDataCursor::FindKey(const std::vector<std::uint8_t>& image) {
  if (RecordOrder()) return false;
  const TKeyDef& def = Table->TableFiles().IndexFile().KeyDef(Slot);
  std::vector<std::uint8_t> key = def.BuildKey(image);
  // Keys of an index that is not unique end in the record identifier: the
  // search starts at the suffix that comes first in the index's order, and
  // a key matches whatever its suffix.
  const std::size_t proper = def.ProperLength();
  std::vector<std::uint8_t> last = key;
  // Filling the suffix with 0x00 and with 0xff gives both ends of the suffix range. Whichever one
  // the key definition's order puts first becomes the search key.
  std::fill(key.begin() + static_cast<std::ptrdiff_t>(proper), key.end(), 0x00);
  std::fill(last.begin() + static_cast<std::ptrdiff_t>(proper), last.end(), 0xff);
  if (def.Compare(last, key) < 0) key.swap(last);
  return Navigate([&] {
    TIndexTree tree(Table->TableFiles().IndexFile(), Slot);
    TTreePath path;
    if (!tree.Seek(key, path)) return false;
    const TConstBytes found = tree.KeyAt(path);
    // The found key's suffix is copied into the probe, so the comparison looks only at the proper
    // part. A difference there means no record has the searched values, and the cursor keeps its
    // old position, since the search used a local path.
    std::vector<std::uint8_t> probe = key;
    std::copy(found.begin() + static_cast<std::ptrdiff_t>(proper), found.begin() + static_cast<std::ptrdiff_t>(key.size()),
              probe.begin() + static_cast<std::ptrdiff_t>(proper));
    if (def.Compare(found, probe) != 0) return false;
    Path = std::move(path);
    TakeRecord(tree.RefAt(Path), tree.KeyAt(Path), TDirection::drForward);
    // The path holds only for this generation; once the generation moves, Step finds the record
    // again by key.
    PathGeneration = Table->Generation();
    return true;
  });
}

void TDataCursor::ReturnToCurrent() {
  // The copy, its number and its key are those of the record the failed step left.
  At = TPlace::OnRecord;
  Path.clear();
  PathGeneration = 0;
}

// exact is true only when the entry found has the same key bytes and refers to the same record
// number. It tells Step whether Path stands on the current record or on the entry that now follows
// where its key stood.
bool TDataCursor::Relocate(TIndexTree& tree, bool& exact) {
  exact = false;
  if (!tree.Seek(CurrentKey, Path)) return false;
  const TConstBytes key = tree.KeyAt(Path);
  exact = std::equal(key.begin(), key.end(), CurrentKey.begin(), CurrentKey.end()) && tree.RefAt(Path) == CurrentNumber;
  return true;
}

void TDataCursor::TakeRecord(std::int32_t number, TConstBytes key, TDirection direction) {
  TDataFile& data = Table->TableFiles().DataFile();
  // The key lives in an index page, which reading the record may drop.
  NextKey.assign(key.begin(), key.end());
  // Reading ahead pays only while the index walks the records in their
  // order; in any other order it would fill the cache with records the walk
  // does not want and push out the ones it comes back to.
  const std::int32_t step = direction == TDirection::drForward ? 1 : -1;
  // Example: on record 7, moving forward to 8 reads ahead; jumping to 12, or starting from
  // BeforeFirst, does not.
  const bool inRecordOrder = At == TPlace::OnRecord && number == CurrentNumber + step;
  TRecordPin record(data, data.GetRecord(number, inRecordOrder, direction));
  // A live record has status byte 0, so an index entry that leads to any other status means the
  // index and the data disagree.
  if (record->Buffer[0] != 0) RaiseStoreError(STORE_INDEXCORRUPT, Table->ErrorName());
  Current = record->Buffer;
  CurrentNumber = number;
  // The swap leaves the previous key in NextKey, which the next call reuses as scratch.
  std::swap(CurrentKey, NextKey);
  At = TPlace::OnRecord;
}

bool TDataCursor::Step(bool forward) {
  const TPlace start = forward ? TPlace::BeforeFirst : TPlace::AfterLast;
  const TPlace end = forward ? TPlace::AfterLast : TPlace::BeforeFirst;
  const TDirection direction = forward ? TDirection::drForward : TDirection::drBackward;
  if (At == end) return false;
  TTableFiles& files = Table->TableFiles();
  if (RecordOrder()) {
    TDataFile& data = files.DataFile();
    const std::int32_t by = forward ? 1 : -1;
    // From an end, n starts at slot 1 or at the last slot; otherwise it starts beside the current
    // number. Slots with a non-zero status are skipped, and running off either end parks the
    // cursor at that end.
    std::int32_t n = At == start ? (forward ? 1 : data.RecordCount()) : CurrentNumber + by;
    for (; n >= 1 && n <= data.RecordCount(); n += by) {
      TRecordPin record(data, data.GetRecord(n, true, direction));
      if (record->Buffer[0] != 0) continue;
      Current = record->Buffer;
      CurrentNumber = n;
      At = TPlace::OnRecord;
      return true;
    }
    At = end;
    return false;
  }
  TIndexTree tree(files.IndexFile(), Slot);
  auto advance = [&] { return forward ? tree.Next(Path) : tree.Prior(Path); };
  bool more = false;
  if (At == start) {
    more = forward ? tree.First(Path) : tree.Last(Path);
  } else if (PathGeneration != Table->Generation() || Path.empty()) {
    // Found again by its key; a record gone since leaves the position where
    // its key stood, on the entry after it.
    bool exact = false;
    // Moving forward from an inexact match, the entry found already follows the vanished record,
    // so it is taken without advancing; in every other case advance moves on from the entry found.
    // When Seek finds nothing at or after the key, a forward step ends and a backward step takes
    // the last entry.
    if (Relocate(tree, exact)) more = forward && !exact ? true : advance();
    else more = forward ? false : tree.Last(Path);
  } else {
    more = advance();
  }
  // Past either end the cursor parks there, and the next step the same way returns false at once.
  if (!more) {
    At = end;
    Path.clear();
    return false;
  }
  TakeRecord(tree.RefAt(Path), tree.KeyAt(Path), direction);
  PathGeneration = Table->Generation();
  return true;
}

// After an add or change, the cursor stands on the written record. The path is cleared so that the
// next step finds it by key.
void TDataCursor::PlaceOn(std::int32_t number, const std::vector<std::uint8_t>& image) {
  Current = image;
  CurrentNumber = number;
  CurrentKey = KeyOf(image);
  At = TPlace::OnRecord;
  Path.clear();
  PathGeneration = 0;
}

// Empty when number is outside 1 to RecordCount. Deleted slots are returned as well, with their
// non-zero status byte, and callers test that byte.
std::vector<std::uint8_t> TDataCursor::StoredRecord(std::int32_t number) {
  std::vector<std::uint8_t> image;
  Navigate([&] {
    TDataFile& data = Table->TableFiles().DataFile();
    if (number < 1 || number > data.RecordCount()) {
      image.clear();
      return false;
    }
    TRecordPin record(data, data.GetRecord(number, false, TDirection::drForward));
    image = record->Buffer;
    return true;
  });
  return image;
}

// Auto-increment fields are not tested. A required field without a value raises STORE_REQDERR, and
// a zero MinLength or MaxLength means that limit is not set.
void TDataCursor::CheckFieldRules(const std::vector<std::uint8_t>& buffer) const {
  const std::string& table = Table->ErrorName();
  for (const TFieldDesc& field : Fields()) {
    if (field.IsAutoInc()) continue;
    const bool hasValue = GetField(buffer, field, {}, table);
    if (field.Required() && !hasValue) RaiseStoreError(STORE_REQDERR, table, "", field.Name());
    if (!hasValue) continue;
    // A limit the field's reader refuses is no limit; a value without a
    // place in the order passes neither.
    if (field.MinLength() != 0) {
      const auto order = CompareFieldWithLimit(buffer, field, field.MinValue(), table);
      if (order && !(*order >= 0)) RaiseStoreError(STORE_MINVALERR, table, "", field.Name());
    }
    if (field.MaxLength() != 0) {
      const auto order = CompareFieldWithLimit(buffer, field, field.MaxValue(), table);
      if (order && !(*order <= 0)) RaiseStoreError(STORE_MAXVALERR, table, "", field.Name());
    }
  }
}

// For a change, any index whose key is unchanged is skipped, because the record's own entry would
// otherwise look like a duplicate. Every other unique index in use has the new key checked by
// RequireAbsent.
void TDataCursor::RequireUnique(const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>* old) const {
  TIndexFile& index = Table->TableFiles().IndexFile();
  for (int slot = PrimaryIndex; slot <= MaxSecondaryIndexes; ++slot) {
    if (!index.SlotInUse(slot) || !index.KeyDef(slot).IsUnique()) continue;
    const std::vector<std::uint8_t> key = index.KeyDef(slot).BuildKey(image);
    if (old && key == index.KeyDef(slot).BuildKey(*old)) continue;
    TIndexTree(index, slot).RequireAbsent(key);
  }
}

// With no active records the error is STORE_NOCURRREC; otherwise it is STORE_BOF or STORE_EOF,
// depending on which end the cursor is parked at.
void TDataCursor::RequireCurrent() const {
  if (At == TPlace::OnRecord) return;
  if (Table->TableFiles().IndexFile().Header().ActiveRecords() == 0) Fail(STORE_NOCURRREC);
  Fail(At == TPlace::BeforeFirst ? STORE_BOF : STORE_EOF);
}

// An exception from the change or from Commit rolls the change back and then propagates.
void TDataCursor::ChangeAndCommit(const std::function<void()>& change) {
  try {
    change();
    Table->Commit();
  } catch (...) {
    Table->Rollback();
    throw;
  }
}

void TDataCursor::AddRecord(std::vector<std::uint8_t> buffer) {
  if (ReadOnly()) Fail(STORE_OSEACCES);
  // A shorter buffer is padded with zeros, and a longer one is cut to the record size.
  buffer.resize(RecordSize(), 0);
  CheckFieldRules(buffer);
  TTableFiles& files = Table->TableFiles();
  TDataFile& data = files.DataFile();
  TIndexFile& index = files.IndexFile();
  TChangeLocks locks(*Table);

  // The slot and identifier the record will get; nothing changes before the
  // uniqueness test has passed.
  const bool reuse = files.ReuseSlots();
  const std::int32_t firstDeleted = data.HeaderCopy().FirstDeleted();
  const bool reused = reuse && firstDeleted != 0;
  // Example: with reuse on and slot 5 first among the deleted slots, the record becomes number 5;
  // otherwise it takes the header's next record number.
  const std::int32_t number = reused ? firstDeleted : data.HeaderCopy().NextRecord();
  // A full table is refused before anything changes: undoing a change on an
  // exclusive table would also drop the changes it has not written yet.
  if (!reused && (number > MaxRecordNumber ||
                  data.HeaderEnd() + static_cast<std::uint64_t>(number) * data.RecordSize() > MaxFileBytes))
    Fail(STORE_TABLEFULL);
  // A slot appended under the write lock is seen by nobody before the
  // commit, so it needs no record lock; a reused one may still be locked by
  // an editor that has not yet seen it deleted.
  if (reused) locks.LockRecord(number, this);
  const std::int32_t last = data.HeaderCopy().LastAutoInc();
  // The identifier wraps from INT32_MAX back to 1.
  const std::int32_t identifier = last == INT32_MAX ? 1 : last + 1;
  // Byte 0 is the status, with 0 meaning live; the record number follows it at offset 1, and the
  // identifier sits at RecordIdentifierOffset.
  buffer[0] = 0;
  PutI32(buffer, 1, number);
  PutI32(buffer, RecordIdentifierOffset, identifier);
  RequireUnique(buffer, nullptr);

  ChangeAndCommit([&] {
    // For a reused slot, its deleted-index key is read before NewRecord rewrites the slot, so that
    // key can later be replaced by the live one.
    std::vector<std::uint8_t> oldDeletedKey;
    if (reused) {
      TRecordPin old(data, data.GetRecord(number, false, TDirection::drForward));
      oldDeletedKey = SysDeletedKey(old->Buffer[0], GetI32(old->Buffer, RecordIdentifierOffset));
    }
    TRecordPin record(data, data.NewRecord(reuse));
    // NewRecord must hand out the same slot and identifier that were tested for uniqueness; a
    // mismatch means the header and the file disagree.
    if (record->RecordNumber != number || GetI32(record->Buffer, RecordIdentifierOffset) != identifier)
      Fail(STORE_FILECORRUPT);
    for (int slot = PrimaryIndex; slot <= MaxSecondaryIndexes; ++slot)
      if (index.SlotInUse(slot)) TIndexTree(index, slot).Insert(index.KeyDef(slot).BuildKey(buffer), number);
    TIndexTree deleted(index, SysDeletedIndex);
    const std::vector<std::uint8_t> deletedKey = SysDeletedKey(0, identifier);
    // A reused slot already has an entry in the deleted index, which is swapped for the live one;
    // an appended slot gets a new entry.
    if (reused) deleted.Replace(oldDeletedKey, number, deletedKey, number);
    else deleted.Insert(deletedKey, number);
    record->Buffer = buffer;
    data.MarkRecordDirty(*record);
    data.SetLastAutoInc(identifier);
    index.Header().SetActiveRecords(index.Header().ActiveRecords() + 1);
    index.MarkHeaderDirty();
  });
  PlaceOn(number, buffer);
}

std::vector<std::uint8_t> TDataCursor::RecordOnDisk(std::int32_t number) {
  // Exclusive tables read through the cache. Shared tables read the slot straight from the file,
  // taking the read lock only when the table holds no lock already, and releasing it on both
  // paths.
  if (Exclusive()) return StoredRecord(number);
  // Under the read lock, which also finds what other writers changed.
  const bool locked = Table->HoldsAnyLock();
  if (!locked) Table->ReadLock();
  std::vector<std::uint8_t> image;
  try {
    TDataFile& data = Table->TableFiles().DataFile();
    if (number >= 1 && number <= data.RecordCount()) image = data.ReadSlot(number);
  } catch (...) {
    if (!locked) Table->ReadUnlock();
    throw;
  }
  if (!locked) Table->ReadUnlock();
  return image;
}

void TDataCursor::BeginEdit(const std::vector<std::uint8_t>& copy) {
  RequireCurrent();
  // Under the pessimistic protocol the record lock is taken here and kept until the edit ends.
  // Under the optimistic protocol no lock is taken, and ModifyRecord repeats the comparison when
  // the change is written.
  const bool pessimistic = Table->Settings().LockProtocol == TLockProtocol::lpPessimistic;
  if (pessimistic) Table->RecordLock(CurrentNumber, this);
  // Compared with the slot in the file, not with a cached copy that another
  // process may have changed since: the lock keeps it as it is from now on.
  bool unchanged = false;
  try {
    unchanged = RecordOnDisk(CurrentNumber) == copy;
  } catch (...) {
    if (pessimistic) Table->RecordUnlock(CurrentNumber);
    throw;
  }
  // A slot that differs from the copy, because it was changed, deleted or is now beyond the file's
  // records, gives STORE_KEYORRECDELETED after the lock is dropped.
  if (!unchanged) {
    if (pessimistic) Table->RecordUnlock(CurrentNumber);
    Fail(STORE_KEYORRECDELETED);
  }
  EditLocked = pessimistic;
}

void TDataCursor::CancelEdit() {
  // Drops only a lock that BeginEdit took; without one, it does nothing.
  if (!EditLocked) return;
  EditLocked = false;
  Table->RecordUnlock(CurrentNumber);
}

void TDataCursor::ModifyRecord(std::vector<std::uint8_t> buffer, const std::vector<std::uint8_t>& copy) {
  if (ReadOnly()) Fail(STORE_OSEACCES);
  RequireCurrent();
  buffer.resize(RecordSize(), 0);
  CheckFieldRules(buffer);
  const std::int32_t number = CurrentNumber;
  TTableFiles& files = Table->TableFiles();
  TDataFile& data = files.DataFile();
  TIndexFile& index = files.IndexFile();
  TChangeLocks locks(*Table);
  // A lock from BeginEdit is handed to the change locks so it is dropped when this change ends.
  // Without one, a shared table's stored record is compared with the copy before locking.
  if (EditLocked) {
    EditLocked = false;
    locks.AdoptRecord(number);
  } else {
    if (!Exclusive() && StoredRecord(number) != copy) Fail(STORE_KEYORRECDELETED);
    locks.LockRecord(number, this);
  }
  // Read again once the record lock is held, so the indexes are updated from what is actually
  // stored.
  const std::vector<std::uint8_t> stored = StoredRecord(number);
  if (stored.empty() || stored[0] != 0) Fail(STORE_KEYORRECDELETED);
  std::memcpy(buffer.data(), stored.data(), 9);  // status, number, identifier stay
  RequireUnique(buffer, &stored);
  ChangeAndCommit([&] {
    for (int slot = PrimaryIndex; slot <= MaxSecondaryIndexes; ++slot) {
      if (!index.SlotInUse(slot)) continue;
      const auto oldKey = index.KeyDef(slot).BuildKey(stored);
      const auto newKey = index.KeyDef(slot).BuildKey(buffer);
      // Only indexes whose key changed are touched. The deleted index is left as it is, because
      // status and identifier stay the same.
      if (oldKey != newKey) TIndexTree(index, slot).Replace(oldKey, number, newKey, number);
    }
    TRecordPin record(data, data.GetRecord(number, false, TDirection::drForward));
    record->Buffer = buffer;
    data.MarkRecordDirty(*record);
  });
  PlaceOn(number, buffer);
}

void TDataCursor::DeleteRecord(const std::vector<std::uint8_t>& copy) {
  if (ReadOnly()) Fail(STORE_OSEACCES);
  RequireCurrent();
  const std::int32_t number = CurrentNumber;
  TTableFiles& files = Table->TableFiles();
  TDataFile& data = files.DataFile();
  TIndexFile& index = files.IndexFile();
  TChangeLocks locks(*Table);
  // A record lock held by another cursor refuses the delete. One held by this cursor, for example
  // from BeginEdit, is adopted and ends with this change.
  if (const TDataCursor* owner = Table->RecordLockOwner(number)) {
    if (owner != this) Fail(STORE_RECLOCKFAILED);
    EditLocked = false;
    locks.AdoptRecord(number);
  } else {
    if (!Exclusive() && StoredRecord(number) != copy) Fail(STORE_KEYORRECDELETED);
    locks.LockRecord(number, this);
  }
  const std::vector<std::uint8_t> stored = StoredRecord(number);
  if (stored.empty() || stored[0] != 0) Fail(STORE_KEYORRECDELETED);
  ChangeAndCommit([&] {
    for (int slot = PrimaryIndex; slot <= MaxSecondaryIndexes; ++slot)
      if (index.SlotInUse(slot)) TIndexTree(index, slot).Delete(index.KeyDef(slot).BuildKey(stored), number);
    const std::int32_t identifier = GetI32(stored, RecordIdentifierOffset);
    // The record's entry in the deleted index moves from status 0 to status 1 under the same
    // identifier.
    TIndexTree(index, SysDeletedIndex)
        .Replace(SysDeletedKey(0, identifier), number, SysDeletedKey(1, identifier), number);
    index.Header().SetActiveRecords(index.Header().ActiveRecords() - 1);
    index.MarkHeaderDirty();
    TRecordPin record(data, data.GetRecord(number, false, TDirection::drForward));
    data.DeleteRecord(*record, files.ReuseSlots());
  });
  // The bookmark stays where the key stood; the next step finds the neighbour.
  CurrentKey = KeyOf(stored);
  // The key was rebuilt from the stored image, not from the caller's copy. At stays OnRecord, and
  // clearing the path and generation makes the next step relocate by that key.
  Path.clear();
  PathGeneration = 0;
}

}  // namespace store
