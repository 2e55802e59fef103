/*
 * Implements one index's balanced tree over pages that the index file caches under a fixed slot,
 * comparing keys with that slot's key definition. Every page is read through Fetch or
 * FetchSibling, which pin it in a TPageRef and check its type, depth and fill, so damage found on
 * the way raises STORE_INDEXCORRUPT. Searches record a TTreePath from root to leaf. Insert and
 * Delete walk that path back up to adjust subtree counts and to copy a changed first key into the
 * ancestors. They then split overflowing pages or merge and share out thin ones, and grow or
 * shrink the root. Interior entries hold the first key of the child they point to, and the pages
 * of each level are chained through Previous and Next.
 */
#include "BTree.h"

#include "StoreError.h"

namespace store {

TIndexTree::TIndexTree(TIndexFile& file, int slot) : File(file), Slot(slot), Def(file.KeyDef(slot)) {}

void TIndexTree::Corrupt() const { RaiseStoreError(STORE_INDEXCORRUPT, File.TableName()); }

TPageRef TIndexTree::Fetch(std::int32_t number, std::size_t depth, bool mayBeEmpty) {
  // depth is the distance from the root; a path reaching MaxTreeDepth is treated as damage, which
  // also stops a loop of page references.
  if (depth >= MaxTreeDepth) Corrupt();
  TPageRef page(File, File.GetPage(Slot, number));
  const bool rootType = page->Type == ptRootInterior || page->Type == ptRootLeaf;
  // A page must be in use and hold entries (empty only where the caller passes mayBeEmpty), have a
  // known type, and have a root type exactly when it sits at depth 0.
  if (page->Free || (page->Count() == 0 && !mayBeEmpty) || page->Type > ptRootLeaf || rootType != (depth == 0)) Corrupt();
  return page;
}

TPageRef TIndexTree::FetchSibling(std::int32_t number) {
  TPageRef page(File, File.GetPage(Slot, number));
  // Siblings, and the child ShrinkRoot promotes, are checked without a depth but may never be root
  // pages.
  if (page->Free || page->IsRoot() || page->Type > ptRootLeaf) Corrupt();
  return page;
}

// Index of the first entry whose key is greater than key: for keys 10, 20, 20, 30 and key 20 it
// returns 3.
std::size_t TIndexTree::UpperBound(const TPage& page, TConstBytes key) const {
  std::size_t lo = 0, hi = page.Count();
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (Def.Compare(page.Key(mid), key) <= 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Index of the first entry whose key is not less than key: for keys 10, 20, 20, 30 and key 20 it
// returns 1.
std::size_t TIndexTree::LowerBound(const TPage& page, TConstBytes key) const {
  std::size_t lo = 0, hi = page.Count();
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (Def.Compare(page.Key(mid), key) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// A compressed page is full when its encoding no longer fits; an uncompressed one when it holds
// more entries than its capacity.
bool TIndexTree::Overflows(const TPage& page) const {
  if (page.Compressed()) return !page.Fits();
  return page.Count() > page.Capacity();
}

// The subtree count an interior entry stores for this page: 0 when the index keeps no counts, and
// a total past int32 is damage.
std::int32_t TIndexTree::CountOf(const TPage& page) const {
  if (!Def.HasCounts()) return 0;
  std::int64_t n = page.SubtreeCount();
  if (n > INT32_MAX) Corrupt();
  return static_cast<std::int32_t>(n);
}

// Returns false, with path empty, only when the tree has no root.
bool TIndexTree::Descend(TConstBytes key, bool lower, TTreePath& path) {
  path.clear();
  std::int32_t number = File.Header().Desc(Slot).Root();
  if (number == 0) return false;
  while (true) {
    TPageRef page = Fetch(number, path.size());
    std::size_t bound = lower ? LowerBound(*page, key) : UpperBound(*page, key);
    if (page->IsLeaf()) {
      path.push_back({number, bound});
      return true;
    }
    // Interior keys are their children's first keys, so the child before the bound is followed,
    // and a key below every entry goes to child 0. With children starting 10, 30, 50 and key 35,
    // UpperBound gives 2 and child 1 is taken.
    std::size_t pos = bound == 0 ? 0 : bound - 1;
    path.push_back({number, pos});
    number = page->Ref(pos);
  }
}

void TIndexTree::PropagateFirstKey(const TTreePath& path, std::size_t level, TConstBytes key) {
  // Walks up only while the changed entry is first in its page, since only then does the key its
  // parent repeats change.
  for (std::size_t l = level; l > 0 && path[l].Position == 0; --l) {
    TPageRef parent = Fetch(path[l - 1].Page, l - 1);
    parent->SetKey(path[l - 1].Position, key);
    File.MarkPageDirty(*parent);
  }
}

void TIndexTree::Insert(TConstBytes key, std::int32_t ref) {
  if (key.size() < Def.KeyLength()) Corrupt();
  TIndexDesc desc = File.Header().Desc(Slot);
  // An empty tree gets a single leaf that is also the root.
  if (desc.Root() == 0) {
    TPageRef root(File, File.NewPage(Slot, ptRootLeaf));
    root->Insert(0, key, ref, 0);
    desc.SetRoot(root->Number);
    File.MarkHeaderDirty();
    return;
  }
  TTreePath path;
  // The upper bound puts a new entry after all entries with an equal key.
  Descend(key, false, path);
  const std::size_t leafLevel = path.size() - 1;
  {
    TPageRef leaf = Fetch(path[leafLevel].Page, leafLevel);
    leaf->Insert(path[leafLevel].Position, key, ref, 0);
    File.MarkPageDirty(*leaf);
  }
  // Each interior entry on the path gains one in its count before any split; splits then recompute
  // the counts of the pages they touch.
  if (Def.HasCounts()) {
    for (std::size_t l = 0; l < leafLevel; ++l) {
      TPageRef page = Fetch(path[l].Page, l);
      page->SetKeyCount(path[l].Position, page->KeyCount(path[l].Position) + 1);
      File.MarkPageDirty(*page);
    }
  }
  // Position 0 makes the key the leaf's new first key, which the ancestors must repeat.
  if (path[leafLevel].Position == 0) PropagateFirstKey(path, leafLevel, key);
  SplitUpwards(path, leafLevel);
}

void TIndexTree::SplitUpwards(TTreePath& path, std::size_t level) {
  while (true) {
    TPageRef page = Fetch(path[level].Page, level);
    if (!Overflows(*page)) return;
    const bool leaf = page->IsLeaf();
    TPageRef right(File, File.NewPage(Slot, leaf ? ptLeaf : ptInterior));
    const std::size_t n = page->Count();
    // MoveTailTo moves the entries from the given index on: from 5 entries the page keeps 3 and
    // right gets 2.
    page->MoveTailTo(*right, n - n / 2);
    const bool wasRoot = level == 0;
    // A split root becomes an ordinary page, and a new root is made above it.
    page->Type = leaf ? ptLeaf : ptInterior;
    right->Type = page->Type;
    if (page->Compressed()) {
      // Entries move across the split one at a time until both halves encode
      // within the page.
      while (!page->Fits() && page->Count() > 1) page->MoveTailTo(*right, page->Count() - 1);
      while (!right->Fits() && right->Count() > 1) right->MoveHeadTo(*page, 1);
      if (!page->Fits() || !right->Fits()) Corrupt();
    }
    right->Previous = page->Number;
    right->Next = page->Next;
    if (page->Next != 0) {
      TPageRef next = FetchSibling(page->Next);
      next->Previous = right->Number;
      File.MarkPageDirty(*next);
    }
    page->Next = right->Number;
    File.MarkPageDirty(*page);
    File.MarkPageDirty(*right);
    if (wasRoot) {
      TPageRef root(File, File.NewPage(Slot, ptRootInterior));
      root->Insert(0, page->Key(0), page->Number, CountOf(*page));
      root->Insert(1, right->Key(0), right->Number, CountOf(*right));
      File.Header().Desc(Slot).SetRoot(root->Number);
      File.MarkHeaderDirty();
      return;
    }
    TPageRef parent = Fetch(path[level - 1].Page, level - 1);
    const std::size_t pos = path[level - 1].Position;
    // The parent's entry for page gets its reduced count and a new entry for right follows it; the
    // parent may now overflow, so the loop goes up a level.
    parent->SetKeyCount(pos, CountOf(*page));
    parent->Insert(pos + 1, right->Key(0), right->Number, CountOf(*right));
    File.MarkPageDirty(*parent);
    --level;
  }
}

// Scans from the first equal key until the reference matches; false when the equal keys run out
// first.
bool TIndexTree::Locate(TConstBytes key, std::int32_t ref, TTreePath& path) {
  if (!Descend(key, true, path)) return false;
  {
    TPageRef leaf = Fetch(path.back().Page, path.size() - 1);
    // The lower bound lies past the leaf's end when the key follows every key there; the search
    // moves to the next leaf's first entry.
    if (path.back().Position >= leaf->Count()) {
      path.back().Position = leaf->Count() - 1;
      if (!Next(path)) return false;
    }
  }
  while (true) {
    TPageRef leaf = Fetch(path.back().Page, path.size() - 1);
    const std::size_t pos = path.back().Position;
    if (Def.Compare(leaf->Key(pos), key) != 0) return false;
    if (leaf->Ref(pos) == ref) return true;
    if (!Next(path)) return false;
  }
}

void TIndexTree::Delete(TConstBytes key, std::int32_t ref) {
  if (key.size() < Def.KeyLength()) Corrupt();
  TTreePath path;
  // An entry that is not in the tree means the index and the data disagree.
  if (!Locate(key, ref, path)) Corrupt();
  const std::size_t leafLevel = path.size() - 1;
  if (Def.HasCounts()) {
    for (std::size_t l = 0; l < leafLevel; ++l) {
      TPageRef page = Fetch(path[l].Page, l);
      if (page->KeyCount(path[l].Position) < 1) Corrupt();
      page->SetKeyCount(path[l].Position, page->KeyCount(path[l].Position) - 1);
      File.MarkPageDirty(*page);
    }
  }
  {
    TPageRef leaf = Fetch(path[leafLevel].Page, leafLevel);
    leaf->Erase(path[leafLevel].Position);
    File.MarkPageDirty(*leaf);
  }
  FixAfterRemoval(path, leafLevel);
}

// Removal then insertion, so key and reference may both change.
void TIndexTree::Replace(TConstBytes oldKey, std::int32_t oldRef, TConstBytes newKey, std::int32_t newRef) {
  Delete(oldKey, oldRef);
  Insert(newKey, newRef);
}

void TIndexTree::Unlink(TPage& page) {
  if (page.Previous != 0) {
    TPageRef previous = FetchSibling(page.Previous);
    previous->Next = page.Next;
    File.MarkPageDirty(*previous);
  }
  if (page.Next != 0) {
    TPageRef next = FetchSibling(page.Next);
    next->Previous = page.Previous;
    File.MarkPageDirty(*next);
  }
}

// While the root is an interior page with one child, the root is freed and that child becomes a
// root with no siblings; the loop repeats in case it too has one child.
void TIndexTree::ShrinkRoot() {
  TIndexDesc desc = File.Header().Desc(Slot);
  while (desc.Root() != 0) {
    TPageRef root = Fetch(desc.Root(), 0);
    if (root->IsLeaf() || root->Count() != 1) return;
    const std::int32_t child = root->Ref(0);
    File.FreePage(*root);
    desc.SetRoot(child);
    File.MarkHeaderDirty();
    TPageRef top = FetchSibling(child);
    top->Type = top->IsLeaf() ? ptRootLeaf : ptRootInterior;
    top->Previous = 0;
    top->Next = 0;
    File.MarkPageDirty(*top);
  }
}

// Each pass either stops or removes a page and moves to the parent, whose entry for that page went
// with it.
void TIndexTree::FixAfterRemoval(TTreePath& path, std::size_t level) {
  while (true) {
    TPageRef page = Fetch(path[level].Page, level, true);
    if (level == 0) {
      // An emptied root means an empty tree, so the slot's root is cleared.
      if (page->Count() == 0) {
        File.FreePage(*page);
        File.Header().Desc(Slot).SetRoot(0);
        File.MarkHeaderDirty();
        return;
      }
      break;
    }
    // A new first entry is copied to the ancestors before the parent's entry is used.
    if (page->Count() > 0 && path[level].Position == 0) PropagateFirstKey(path, level, page->Key(0));
    TPageRef parent = Fetch(path[level - 1].Page, level - 1);
    const std::size_t ppos = path[level - 1].Position;
    auto dropPage = [&] {
      Unlink(*page);
      File.FreePage(*page);
      parent->Erase(ppos);
      File.MarkPageDirty(*parent);
    };
    // Compressed pages have no entry capacity to balance against and are removed only once empty.
    if (page->Compressed()) {
      if (page->Count() != 0) return;
      dropPage();
      --level;
      continue;
    }
    const std::size_t capacity = page->Capacity();
    // With capacity 10, a page of 5 entries stays as it is.
    if (page->Count() >= capacity / 2) return;
    // An only child has no sibling to share with and stays thin unless empty.
    if (parent->Count() == 1) {
      if (page->Count() != 0) return;
      dropPage();
      --level;
      continue;
    }
    const bool withLeft = ppos > 0;
    const std::size_t siblingPos = withLeft ? ppos - 1 : ppos + 1;
    TPageRef sibling = FetchSibling(parent->Ref(siblingPos));
    if (sibling->IsLeaf() != page->IsLeaf()) Corrupt();
    const std::size_t total = page->Count() + sibling->Count();
    // When both fit in one page, the thin page empties into its sibling and is dropped; moving to
    // the front of a right sibling changes that sibling's first key, which the parent must carry.
    if (total < capacity) {
      if (withLeft) {
        page->MoveHeadTo(*sibling, page->Count());
        parent->SetKeyCount(siblingPos, CountOf(*sibling));
      } else {
        page->MoveTailTo(*sibling, 0);
        parent->SetKeyCount(siblingPos, CountOf(*sibling));
        parent->SetKey(siblingPos, sibling->Key(0));
      }
      File.MarkPageDirty(*sibling);
      dropPage();
      --level;
      continue;
    }
    TPage& left = withLeft ? *sibling : *page;
    TPage& right = withLeft ? *page : *sibling;
    const std::size_t leftPos = withLeft ? ppos - 1 : ppos;
    // want is what the left page keeps: for 7 entries in all, 4 when the thin page is on the right
    // and 3 when it is on the left, so the odd entry stays with the sibling.
    const std::size_t want = withLeft ? (total + 1) / 2 : total / 2;
    if (left.Count() > want) left.MoveTailTo(right, want);
    else if (left.Count() < want) right.MoveHeadTo(left, want - left.Count());
    parent->SetKeyCount(leftPos, CountOf(left));
    parent->SetKeyCount(leftPos + 1, CountOf(right));
    parent->SetKey(leftPos, left.Key(0));
    parent->SetKey(leftPos + 1, right.Key(0));
    File.MarkPageDirty(left);
    File.MarkPageDirty(right);
    File.MarkPageDirty(*parent);
    // If the left page is its parent's first child, its new first key is copied upward from the
    // parent's level, whose position is first pointed at that entry.
    if (leftPos == 0) {
      path[level - 1].Position = 0;
      PropagateFirstKey(path, level - 1, left.Key(0));
    }
    // Sharing leaves the parent's entry count unchanged, so nothing above needs rebalancing.
    return;
  }
  ShrinkRoot();
}

void TIndexTree::RequireAbsent(TConstBytes key) {
  TTreePath path;
  if (Find(key, path))
    RaiseStoreError(STORE_KEYVIOL, File.TableName(), File.IndexDisplayName(Slot), {});
}

bool TIndexTree::Find(TConstBytes key, TTreePath& path) {
  if (!Seek(key, path)) return false;
  return Def.Compare(KeyAt(path), key) == 0;
}

// When the first entry not below key lies in a later leaf, Next moves there; false means no entry
// is that large.
bool TIndexTree::Seek(TConstBytes key, TTreePath& path) {
  if (!Descend(key, true, path)) return false;
  TPageRef leaf = Fetch(path.back().Page, path.size() - 1);
  if (path.back().Position < leaf->Count()) return true;
  path.back().Position = leaf->Count() - 1;
  return Next(path);
}

bool TIndexTree::First(TTreePath& path) {
  path.clear();
  std::int32_t number = File.Header().Desc(Slot).Root();
  if (number == 0) return false;
  while (true) {
    TPageRef page = Fetch(number, path.size());
    path.push_back({number, 0});
    if (page->IsLeaf()) return true;
    number = page->Ref(0);
  }
}

bool TIndexTree::Last(TTreePath& path) {
  path.clear();
  std::int32_t number = File.Header().Desc(Slot).Root();
  if (number == 0) return false;
  while (true) {
    TPageRef page = Fetch(number, path.size());
    path.push_back({number, page->Count() - 1});
    if (page->IsLeaf()) return true;
    number = page->Ref(page->Count() - 1);
  }
}

// Climbs to the nearest level whose entry has a successor, advances it, and takes the first entry
// of each page below; at the last entry it returns false with path unchanged.
bool TIndexTree::Next(TTreePath& path) {
  if (path.empty()) return false;
  std::size_t level = path.size() - 1;
  while (true) {
    TPageRef page = Fetch(path[level].Page, level);
    if (path[level].Position + 1 < page->Count()) {
      ++path[level].Position;
      break;
    }
    if (level == 0) return false;
    --level;
  }
  DescendToEdge(path, level, false);
  return true;
}

// A position above zero always has a predecessor in its page, so no page is read before
// DescendToEdge.
bool TIndexTree::Prior(TTreePath& path) {
  if (path.empty()) return false;
  std::size_t level = path.size() - 1;
  while (true) {
    if (path[level].Position > 0) {
      --path[level].Position;
      break;
    }
    if (level == 0) return false;
    --level;
  }
  DescendToEdge(path, level, true);
  return true;
}

void TIndexTree::DescendToEdge(TTreePath& path, std::size_t level, bool toLast) {
  for (; level + 1 < path.size(); ++level) {
    TPageRef page = Fetch(path[level].Page, level);
    const std::int32_t child = page->Ref(path[level].Position);
    TPageRef below = Fetch(child, level + 1);
    // Only the path's last step may be a leaf, so the path keeps the tree's height.
    if (below->IsLeaf() != (level + 1 == path.size() - 1)) Corrupt();
    path[level + 1] = {child, toLast ? below->Count() - 1 : 0};
  }
}

TConstBytes TIndexTree::KeyAt(const TTreePath& path) {
  TPageRef leaf = Fetch(path.back().Page, path.size() - 1);
  if (path.back().Position >= leaf->Count()) Corrupt();
  return leaf->Key(path.back().Position);
}

std::int32_t TIndexTree::RefAt(const TTreePath& path) {
  TPageRef leaf = Fetch(path.back().Page, path.size() - 1);
  if (path.back().Position >= leaf->Count()) Corrupt();
  return leaf->Ref(path.back().Position);
}

// Without counts, every entry is walked from the first; 0 when the path's entry is never reached.
std::int64_t TIndexTree::Ordinal(const TTreePath& path) {
  if (!Def.HasCounts()) {
    TTreePath walk;
    std::int64_t n = 0;
    for (bool more = First(walk); more; more = Next(walk)) {
      ++n;
      if (walk.back().Page == path.back().Page && walk.back().Position == path.back().Position) return n;
    }
    return 0;
  }
  std::int64_t position = 0;
  // Each interior level adds the counts of entries before the one on the path: a root whose
  // entries count 5 and 7, passed through its second entry to leaf position 2, gives 5 + 2 + 1 =
  // 8.
  for (std::size_t l = 0; l + 1 < path.size(); ++l) {
    TPageRef page = Fetch(path[l].Page, l);
    for (std::size_t i = 0; i < path[l].Position; ++i) position += page->KeyCount(i);
  }
  return position + static_cast<std::int64_t>(path.back().Position) + 1;
}

}  // namespace store
