/*
 * Takes and gives up a table's shared locks through the byte locks of its data and index files,
 * keeping in its own fields which ones this object holds so that each is taken at most once and
 * ReleaseAll can undo them all. The read, write and table locks go through Retry, which tries a
 * set number of times with a wait between tries. Record locks keep their own loop, which gives up
 * a held read lock while it waits. Every failure is raised with the data file's table name.
 */
#include "TableLocks.h"

#include <chrono>
#include <random>
#include <thread>

#include "StoreError.h"

namespace store {
namespace {

constexpr std::uint64_t ReadKey = 0x5244ull << 32;      // "RD"
constexpr std::uint64_t WriteRangeKey = 0x5752ull << 32;  // "WR"
constexpr std::uint64_t WriteSemaphoreHolder = 1;
constexpr std::uint64_t TableSemaphoreHolder = 2;

// Calls attempt up to retry.Attempts times and sleeps only between tries. With the defaults that
// is 32767 tries and 32766 waits of 3 ms, about 98 s. Zero or fewer attempts give false without
// trying.
template <typename TryOnce>
bool Retry(const TLockRetry& retry, TryOnce&& attempt) {
  for (int i = 0; i < retry.Attempts; ++i) {
    if (attempt()) return true;
    if (i + 1 < retry.Attempts) std::this_thread::sleep_for(std::chrono::milliseconds(retry.WaitMilliseconds));
  }
  return false;
}

// Gives 1 to 65535: the remainder is 0 to 65534 before the 1 is added, so the result is never 0,
// the value ReadSlot uses for no read lock held.
int RandomReadSlot() {
  static thread_local std::mt19937 random(std::random_device{}());
  return static_cast<int>(random() % 65535) + 1;
}

}  // namespace

// Exceptions from releasing are swallowed, since a destructor that throws would end the program.
TTableLocks::~TTableLocks() {
  try {
    ReleaseAll();
  } catch (...) {
  }
}

void TTableLocks::Fail(std::uint16_t code) const { RaiseStoreError(code, Data.TableName()); }

void TTableLocks::ReadLock(const TLockRetry& retry) {
  // Already held, or covered by the write lock, which locks the whole index range.
  if (ReadSlot != 0 || WriteHeld) return;
  int slot = 0;
  bool taken = Retry(retry, [&] {
    slot = RandomReadSlot();  // a new byte for each attempt
    return Index.LockRange(ReadKey, ReadTopOffset(slot), 1, TLockMode::lmRead);
  });
  if (!taken) Fail(STORE_LOCKTIMEOUT);
  // Set only once the byte is locked, so a timeout leaves the object holding nothing.
  ReadSlot = slot;
}

void TTableLocks::ReadUnlock() {
  if (ReadSlot == 0) return;
  // Cleared before the unlock, so ReleaseAll does not try again after an unlock that failed.
  ReadSlot = 0;
  if (!Index.UnlockRange(ReadKey)) Fail(STORE_LOCKTIMEOUT);
}

void TTableLocks::WriteLock(const TLockRetry& retry) {
  if (WriteHeld) return;
  if (!Retry(retry, [&] { return Data.LockSemaphore(WriteSemaphoreHolder); })) Fail(STORE_LOCKTIMEOUT);
  if (!Retry(retry, [&] {
        return Index.LockRange(WriteRangeKey, IndexLockRangeStart, IndexLockRangeLength, TLockMode::lmWrite);
      })) {
    // Neither half is kept when the range cannot be had.
    Data.UnlockSemaphore(WriteSemaphoreHolder);
    Fail(STORE_LOCKTIMEOUT);
  }
  WriteHeld = true;
}

void TTableLocks::WriteUnlock() {
  if (!WriteHeld) return;
  WriteHeld = false;
  // Reverse order of taking: index range, then the semaphore.
  bool ok = Index.UnlockRange(WriteRangeKey);
  // The semaphore unlock is evaluated before ok, so it runs even when the range unlock failed.
  ok = Data.UnlockSemaphore(WriteSemaphoreHolder) && ok;
  if (!ok) Fail(STORE_LOCKTIMEOUT);
}

void TTableLocks::TableLock(const TLockRetry& retry) {
  if (TableHeld) return;
  if (!Retry(retry, [&] { return Data.LockSemaphore(TableSemaphoreHolder); })) Fail(STORE_LOCKTIMEOUT);
  TableHeld = true;
}

void TTableLocks::TableUnlock() {
  if (!TableHeld) return;
  TableHeld = false;
  if (!Data.UnlockSemaphore(TableSemaphoreHolder)) Fail(STORE_LOCKTIMEOUT);
}

void TTableLocks::RecordLock(std::int32_t recordNumber, int retries, int waitMilliseconds) {
  if (Records.count(recordNumber)) Fail(STORE_RECLOCKFAILED);
  // retries + 1 tries: with the defaults, 16 tries and 15 waits of 100 ms.
  for (int attempt = 0; attempt <= retries; ++attempt) {
    if (Data.LockRecordByte(recordNumber)) {
      Records.insert(recordNumber);
      return;
    }
    if (attempt == retries) break;
    // Give other processes a chance at the table while waiting.
    const bool hadRead = ReadSlot != 0;
    if (hadRead) ReadUnlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMilliseconds));
    // Retaken with the default retry, so a timeout here raises STORE_LOCKTIMEOUT rather than the
    // record error.
    if (hadRead) ReadLock();
  }
  Fail(STORE_RECLOCKFAILED);
}

void TTableLocks::RecordUnlock(std::int32_t recordNumber) {
  // The record leaves the set before its byte is unlocked; a record that is not in the set skips
  // the unlock.
  if (!Records.erase(recordNumber) || !Data.UnlockRecordByte(recordNumber)) Fail(STORE_UNLOCKFAILED);
}

void TTableLocks::ReleaseAll() {
  while (!Records.empty()) RecordUnlock(*Records.begin());
  TableUnlock();
  WriteUnlock();
  ReadUnlock();
}

}  // namespace store
