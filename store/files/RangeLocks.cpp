/*
 * Maps keyed holds, each a byte range and mode, onto one descriptor's open file description locks,
 * which keep one mode per byte rather than one per hold. The mode needed at a byte is therefore
 * the strongest among its covering holds. Acquire and Release split the range at hold boundaries,
 * compare modes with and without the change, and request only the pieces that differ. No request
 * waits for a conflicting lock.
 */
#include "RangeLocks.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace store {
namespace {
constexpr std::uint64_t NoKey = ~std::uint64_t{0};

// The greater enum value counts as the stronger mode.
TLockMode Stronger(TLockMode a, TLockMode b) { return a > b ? a : b; }
}  // namespace

// Between neighbouring points the set of covering holds is constant, so the mode at a piece's
// start is valid for the whole piece. For example, a hold on [10, 20) and an acquire of [15, 30)
// give points 15, 20 and 30.
std::vector<std::uint64_t> TRangeLockSet::Boundaries(std::uint64_t start, std::uint64_t end) const {
  std::vector<std::uint64_t> points{start, end};
  for (const THold& h : HoldList) {
    if (h.Start > start && h.Start < end) points.push_back(h.Start);
    if (h.End > start && h.End < end) points.push_back(h.End);
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

TLockMode TRangeLockSet::ModeExcluding(std::uint64_t offset, std::uint64_t excludedKey) const {
  TLockMode mode = TLockMode::lmNone;
  for (const THold& h : HoldList)
    if (h.Key != excludedKey && offset >= h.Start && offset < h.End) mode = Stronger(mode, h.Mode);
  return mode;
}

TLockMode TRangeLockSet::ModeAt(std::uint64_t offset) const { return ModeExcluding(offset, NoKey); }

bool TRangeLockSet::Holds(std::uint64_t key) const {
  return std::any_of(HoldList.begin(), HoldList.end(), [key](const THold& h) { return h.Key == key; });
}

bool TRangeLockSet::Apply(std::uint64_t start, std::uint64_t end, TLockMode mode) const {
  struct flock request {};
  request.l_type = mode == TLockMode::lmWrite ? F_WRLCK : mode == TLockMode::lmRead ? F_RDLCK : F_UNLCK;
  request.l_whence = SEEK_SET;
  request.l_start = static_cast<off_t>(start);
  request.l_len = static_cast<off_t>(end - start);
  // F_OFD_SETLK requires l_pid 0. An interrupted request is retried, and any other failure, such
  // as a conflicting lock, returns false.
  request.l_pid = 0;
  while (fcntl(Fd, F_OFD_SETLK, &request) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool TRangeLockSet::Acquire(std::uint64_t key, std::uint64_t start, std::uint64_t length, TLockMode mode) {
  // A key already held returns true with nothing changed, even when asked for another range or
  // mode.
  if (Holds(key)) return true;
  if (length == 0 || mode == TLockMode::lmNone) return false;
  const std::uint64_t end = start + length;
  const std::vector<std::uint64_t> points = Boundaries(start, end);

  // Pieces whose strongest mode must rise; neighbours with the same target are
  // joined so that the usual case is a single atomic request.
  struct TPiece {
    std::uint64_t Start, End;
    TLockMode Before, After;
  };
  // With a read hold on [10, 20), a write acquire of [15, 30) makes two pieces, read to write and
  // none to write, which stay apart because their earlier modes differ.
  std::vector<TPiece> pieces;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    TLockMode before = ModeAt(points[i]);
    TLockMode after = Stronger(before, mode);
    if (before == after) continue;
    if (!pieces.empty() && pieces.back().End == points[i] && pieces.back().After == after &&
        pieces.back().Before == before)
      pieces.back().End = points[i + 1];
    else
      pieces.push_back({points[i], points[i + 1], before, after});
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // If a piece is refused, the pieces already raised return to their earlier modes and no hold
    // is recorded.
    if (!Apply(pieces[i].Start, pieces[i].End, pieces[i].After)) {
      for (std::size_t j = 0; j < i; ++j) Apply(pieces[j].Start, pieces[j].End, pieces[j].Before);
      return false;
    }
  }
  HoldList.push_back({key, start, end, mode});
  return true;
}

bool TRangeLockSet::Release(std::uint64_t key) {
  auto it = std::find_if(HoldList.begin(), HoldList.end(), [key](const THold& h) { return h.Key == key; });
  if (it == HoldList.end()) return false;
  const THold hold = *it;
  const std::vector<std::uint64_t> points = Boundaries(hold.Start, hold.End);
  bool ok = true;
  // Downgrades first, then unlocks, so that no byte still needed is ever
  // unlocked in between.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      TLockMode before = ModeAt(points[i]);
      TLockMode after = ModeExcluding(points[i], key);
      if (before == after) continue;
      // Pass 0 takes pieces that keep a weaker lock, and pass 1 takes those left unlocked.
      if ((pass == 0) != (after != TLockMode::lmNone)) continue;
      ok = Apply(points[i], points[i + 1], after) && ok;
    }
  }
  // The hold is dropped even after a failed request, and the result only reports the failure.
  HoldList.erase(std::find_if(HoldList.begin(), HoldList.end(), [key](const THold& h) { return h.Key == key; }));
  return ok;
}

// Each Release erases the hold it names, so the loop ends.
void TRangeLockSet::ReleaseAll() {
  while (!HoldList.empty()) Release(HoldList.back().Key);
}

}  // namespace store
