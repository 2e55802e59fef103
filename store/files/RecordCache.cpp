/*
 * Keeps a data file's cached records in three views, and every add and remove updates all three
 * together: a deque of owning pointers sorted by record number, a hash map from number to record,
 * and an intrusive recency list. Find tries the four most recent entries before the map. MakeRoom
 * and Trim walk the recency list from its least recent end and evict only clean, unpinned records.
 * Removed records go to a pool, and Add reuses a pooled record before allocating a new one.
 */
#include "RecordCache.h"

#include <algorithm>

namespace store {

TRecordCache::TRecordCache(std::size_t recordSize, std::size_t capacity)
    : RecordSize(recordSize), Capacity(capacity) {}

// Clear first moves every record into the pool, and the pool is then emptied, so buffers sized for
// the old record size are never handed out again.
void TRecordCache::Reset(std::size_t recordSize, std::size_t capacity) {
  Clear();
  Pool.clear();
  RecordSize = recordSize;
  Capacity = capacity;
}

// Binary search over the sorted deque for the first record whose number is not below recordNumber,
// or Size() when all are below: with numbers 3, 7 and 9 cached, asking for 8 gives 2.
std::size_t TRecordCache::IndexOf(std::int32_t recordNumber) const {
  auto it = std::lower_bound(Records.begin(), Records.end(), recordNumber,
                             [](const std::unique_ptr<TRecord>& r, std::int32_t n) { return r->RecordNumber < n; });
  return static_cast<std::size_t>(it - Records.begin());
}

TRecord* TRecordCache::Find(std::int32_t recordNumber) {
  TRecord* found = nullptr;
  int tried = 0;
  // A short scan of the recency head serves repeated access to the same few records without
  // hashing; after four misses the map decides.
  for (TRecord* r = Mru.Head; r && tried < 4; r = r->MruNext, ++tried)
    if (r->RecordNumber == recordNumber) {
      found = r;
      break;
    }
  if (!found) {
    auto at = ByNumber.find(recordNumber);
    if (at != ByNumber.end()) found = at->second;
  }
  // A hit that is not already at the head moves there, so eviction sees it as the most recent.
  if (found && found != Mru.Head) {
    Mru.Unlink(*found);
    Mru.PushFront(*found);
  }
  return found;
}

bool TRecordCache::MakeRoom() {
  // Below capacity nothing is evicted. At or above it, at most one record goes; a cache whose
  // every record is dirty or pinned answers false and is left unchanged.
  if (Records.size() < Capacity) return true;
  for (TRecord* r = Mru.Tail; r; r = r->MruPrev) {
    if (!r->Dirty && r->PinCount == 0) {
      Remove(*r);
      return true;
    }
  }
  return false;
}

TRecord& TRecordCache::Add(std::int32_t recordNumber) {
  std::unique_ptr<TRecord> record;
  if (!Pool.empty()) {
    record = std::move(Pool.back());
    Pool.pop_back();
  } else {
    record = std::make_unique<TRecord>();
  }
  // A pooled record keeps its allocation, so every field is reset here and the buffer is refilled
  // with zeros at the current record size.
  record->RecordNumber = recordNumber;
  record->Buffer.assign(RecordSize, 0);
  record->Dirty = false;
  record->PinCount = 0;
  TRecord& ref = *record;
  // The map entry is overwritten without a check, which is why the number must not be cached
  // already.
  ByNumber[recordNumber] = &ref;
  // Appends, the usual case, need no search.
  if (Records.empty() || Records.back()->RecordNumber < recordNumber)
    Records.push_back(std::move(record));
  else
    Records.insert(Records.begin() + static_cast<std::ptrdiff_t>(IndexOf(recordNumber)), std::move(record));
  Mru.PushFront(ref);
  return ref;
}

void TRecordCache::Remove(TRecord& record) {
  Mru.Unlink(record);
  ByNumber.erase(record.RecordNumber);
  std::size_t at = IndexOf(record.RecordNumber);
  // The pointer test leaves the deque untouched when the record at the searched position is not
  // this one.
  if (at < Records.size() && Records[at].get() == &record) {
    Pool.push_back(std::move(Records[at]));
    Records.erase(Records.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

// Pointers are collected first because Remove erases from the deque this loop would otherwise be
// walking.
void TRecordCache::DropUnpinned() {
  std::vector<TRecord*> drop;
  for (auto& r : Records)
    if (r->PinCount == 0) drop.push_back(r.get());
  for (TRecord* r : drop) Remove(*r);
}

void TRecordCache::Clear() {
  while (!Records.empty()) Remove(*Records.back());
}

void TRecordCache::Trim(std::size_t capacity) {
  // previous is read before Remove unlinks r. Dirty or pinned records are passed over, so the
  // cache may stay above capacity.
  for (TRecord* r = Mru.Tail; r && Records.size() > capacity;) {
    TRecord* previous = r->MruPrev;
    if (!r->Dirty && r->PinCount == 0) Remove(*r);
    r = previous;
  }
}

}  // namespace store
