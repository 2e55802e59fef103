/*
 * Checks a table's files without changing them and returns the problems found, in words; an empty
 * list means none were found. Run first compares the index file's length with the header's next
 * page. It then walks each used index's tree, level by level, and its free list, claiming every
 * page so that a page reached twice, or by nothing, is reported. Next it reads every record,
 * rebuilds the keys that each index and SysDeletedIndex should hold, and compares them with the
 * leaf entries the walks gathered. An engine error inside one part becomes a problem of that part,
 * and the check goes on with the next part.
 */
#include "TableCheck.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "BTree.h"
#include "FieldValues.h"
#include "Key.h"
#include "StoreError.h"

namespace store {
namespace {

// One index entry as compared here: the key bytes and the record number. Ordering by key, then by
// number, makes two lists with the same entries sort alike.
struct TEntry {
  std::vector<std::uint8_t> Key;
  std::int32_t Ref;
  bool operator<(const TEntry& o) const { return Key != o.Key ? Key < o.Key : Ref < o.Ref; }
  bool operator==(const TEntry& o) const { return Key == o.Key && Ref == o.Ref; }
};

class TChecker {
 public:
  explicit TChecker(TTableFiles& table) : Table(table), Index(table.IndexFile()), Data(table.DataFile()) {}

  std::vector<std::string> Run() {
    const std::int32_t nextPage = Index.Header().NextPage();
    const std::uint64_t length = Index.Size();
    if (length != static_cast<std::uint64_t>(nextPage) * PageSize)
      Problem("index file is " + std::to_string(length) + " bytes, expected " +
              std::to_string(static_cast<std::uint64_t>(nextPage) * PageSize));
    for (int slot = 0; slot < IndexSlots; ++slot) {
      // The SysTextIndex slot is walked whenever its root is set, even when the slot is not marked
      // in use.
      const bool inUse = Index.SlotInUse(slot) || (slot == SysTextIndex && Index.Header().Desc(slot).Root() != 0);
      if (!inUse) continue;
      Guard("tree of " + Name(slot), [&] { CheckTree(slot); });
      Guard("free list of " + Name(slot), [&] { CheckFreeList(slot); });
    }
    // The scan for pages with no owner needs Owner filled by every tree and free-list walk above.
    // It runs only when the length matches, and starts at page 1 because no walk accepts page 0.
    if (static_cast<std::uint64_t>(length) == static_cast<std::uint64_t>(nextPage) * PageSize)
      for (std::int32_t p = 1; p < nextPage; ++p)
        if (!Owner.count(p)) Problem("page " + std::to_string(p) + " belongs to no index and no free list");
    // Records come last because Compare reads the Entries gathered by the tree walks.
    Guard("records", [&] { CheckRecords(); });
    return Problems;
  }

 private:
  std::string Name(int slot) const {
    std::string name = Index.IndexDisplayName(slot);
    return "index '" + name + "'";
  }
  void Problem(const std::string& text) { Problems.push_back(text); }
  template <typename F>
  void Guard(const std::string& what, F&& body) {
    try {
      body();
    } catch (const EStoreEngineError& e) {
      Problem(what + ": " + e.what());
    }
  }
  // The first claim of a page wins. A second claim is reported and ends the caller's walk, which
  // also stops a looping tree or free list.
  bool Claim(std::int32_t page, int slot, const std::string& role) {
    auto [it, fresh] = Owner.emplace(page, slot);
    if (!fresh) {
      Problem("page " + std::to_string(page) + " of " + Name(slot) + " (" + role + ") is used twice");
      return false;
    }
    return true;
  }

  void CheckTree(int slot) {
    const TKeyDef& def = Index.KeyDef(slot);
    const std::int32_t root = Index.Header().Desc(slot).Root();
    std::vector<TEntry>& leafEntries = Entries[slot];
    if (root == 0) return;
    // `level` holds one depth's page numbers from left to right. expectedFirst and expectedCount
    // hold what each page's parent entry said about it; the root's empty key and -1 skip those
    // checks.
    std::vector<std::int32_t> level{root};
    std::vector<std::vector<std::uint8_t>> expectedFirst{{}};
    std::vector<std::int64_t> expectedCount{-1};
    // The previous leaf key carries across pages, so the order is also checked where one leaf page
    // ends and the next begins.
    std::vector<std::uint8_t> previousKey;
    bool havePrevious = false;
    for (std::size_t depth = 0; !level.empty(); ++depth) {
      if (depth >= MaxTreeDepth) return Problem(Name(slot) + " is deeper than 64 levels");
      std::vector<std::int32_t> below;
      std::vector<std::vector<std::uint8_t>> belowFirst;
      std::vector<std::int64_t> belowCount;
      bool leafLevel = false;
      for (std::size_t i = 0; i < level.size(); ++i) {
        const std::int32_t number = level[i];
        const std::string where = Name(slot) + " page " + std::to_string(number);
        if (!Claim(number, slot, "tree")) return;
        TPageRef page(Index, Index.GetPage(slot, number));
        if (page->Free || page->Count() == 0) return Problem(where + " is empty inside the tree");
        const bool root = depth == 0;
        if (page->IsRoot() != root || page->Type > ptRootLeaf) Problem(where + " has page type " + std::to_string(page->Type));
        // The first page of a level decides whether the level holds leaves, and every other page
        // must agree, so leaves all sit at one depth.
        if (i == 0) leafLevel = page->IsLeaf();
        if (page->IsLeaf() != leafLevel) return Problem(where + ": leaves are not all at the same depth");
        if (!page->Fits() || (!page->Compressed() && page->Count() > page->Capacity()))
          Problem(where + " holds more than a page");
        // Sibling links must name the neighbours within this level, with 0 at both ends. In a
        // level 7, 3, 9, for example, page 3 must link 7 and 9.
        const std::int32_t wantPrevious = i == 0 ? 0 : level[i - 1];
        const std::int32_t wantNext = i + 1 == level.size() ? 0 : level[i + 1];
        if (page->Previous != wantPrevious || page->Next != wantNext)
          Problem(where + " has sibling links " + std::to_string(page->Previous) + "/" + std::to_string(page->Next) +
                  ", expected " + std::to_string(wantPrevious) + "/" + std::to_string(wantNext));
        if (!expectedFirst[i].empty() && std::memcmp(expectedFirst[i].data(), page->Key(0).data(), def.KeyLength()) != 0)
          Problem(where + ": its parent's key is not its lowest key");
        // A count is compared only when the key keeps counts and the parent entry gave one.
        if (expectedCount[i] >= 0 && def.HasCounts() && expectedCount[i] != page->SubtreeCount())
          Problem(where + ": its parent counts " + std::to_string(expectedCount[i]) + " keys, it holds " +
                  std::to_string(page->SubtreeCount()));
        for (std::size_t e = 0; e < page->Count(); ++e) {
          TConstBytes key = page->Key(e);
          if (page->IsLeaf()) {
            if (havePrevious) {
              int order = def.Compare(previousKey, key);
              // Keys going down is always a problem; equal neighbours are a problem only in a
              // unique index. The entry is reported counting from 1.
              if (order > 0 || (order == 0 && def.IsUnique()))
                Problem(where + ": keys out of order at entry " + std::to_string(e + 1));
            }
            previousKey.assign(key.begin(), key.end());
            havePrevious = true;
            leafEntries.push_back({previousKey, page->Ref(e)});
          } else {
            if (e > 0 && def.Compare(page->Key(e - 1), key) > 0)
              Problem(where + ": keys out of order at entry " + std::to_string(e + 1));
            // A branch entry's reference is its child, and its key and count are what that child
            // is checked against at the next depth. The three lists are filled in step.
            below.push_back(page->Ref(e));
            belowFirst.emplace_back(key.begin(), key.end());
            belowCount.push_back(def.HasCounts() ? page->KeyCount(e) : -1);
          }
        }
      }
      // Children are range-checked before the next level reads them; one child out of range ends
      // the walk of this index.
      for (std::int32_t child : below)
        if (child < 1 || child >= Index.Header().NextPage())
          return Problem(Name(slot) + " refers to page " + std::to_string(child) + " outside the file");
      level = std::move(below);
      expectedFirst = std::move(belowFirst);
      expectedCount = std::move(belowCount);
    }
  }

  void CheckFreeList(int slot) {
    std::int32_t number = Index.Header().Desc(slot).FreeHead();
    while (number != 0) {
      if (number < 1 || number >= Index.Header().NextPage())
        return Problem(Name(slot) + " free list refers to page " + std::to_string(number) + " outside the file");
      if (!Claim(number, slot, "free list")) return;
      TPageRef page(Index, Index.GetPage(slot, number));
      // A page on the free list must be marked free.
      if (!page->Free) return Problem(Name(slot) + " free list holds page " + std::to_string(number) + " in use");
      number = page->Next;
    }
  }

  void CheckRecords() {
    const std::int32_t count = Data.RecordCount();
    std::vector<TEntry> sysDeleted;
    std::map<int, std::vector<TEntry>> expected;
    std::set<std::int32_t> deleted;
    std::set<std::int32_t> identifiers;
    std::int32_t active = 0;
    for (std::int32_t n = 1; n <= count; ++n) {
      TRecord& record = Data.GetRecord(n, true, TDirection::drForward);
      // The image is copied so that the record can be released at once; the checks below read only
      // the copy.
      std::vector<std::uint8_t> image = record.Buffer;
      Data.ReleaseRecord(record);
      // Byte 0 is the status: 0 is active, 1 is deleted and any other value is reported. The
      // identifier starts at byte 5.
      const std::uint8_t status = image[0];
      const std::int32_t identifier = GetI32(image, 5);
      if (status > 1) Problem("record " + std::to_string(n) + " has status " + std::to_string(status));
      if (!identifiers.insert(identifier).second)
        Problem("record " + std::to_string(n) + " repeats the identifier " + std::to_string(identifier));
      // Every record, active or deleted, is expected in SysDeletedIndex under a key made from its
      // status and identifier.
      sysDeleted.push_back({SysDeletedKey(status, identifier), n});
      if (status != 0) {
        deleted.insert(n);
        continue;
      }
      ++active;
      CheckValues(n, image);
      // Only active records are expected in the other used indexes.
      for (int slot = 0; slot <= MaxSecondaryIndexes; ++slot)
        if (Index.SlotInUse(slot)) expected[slot].push_back({Index.KeyDef(slot).BuildKey(image), n});
    }
    // Identifiers are handed out from the header's counter: one below a
    // stored identifier would hand that identifier out again.
    if (!identifiers.empty() && *identifiers.rbegin() > Data.HeaderCopy().LastAutoInc())
      Problem("the data header's last identifier " + std::to_string(Data.HeaderCopy().LastAutoInc()) +
              " is below the identifier " + std::to_string(*identifiers.rbegin()) + " a record holds");
    if (active != Index.Header().ActiveRecords())
      Problem("the index header counts " + std::to_string(Index.Header().ActiveRecords()) + " active records, the data file holds " +
              std::to_string(active));
    Compare(SysDeletedIndex, sysDeleted);
    for (auto& [slot, entries] : expected) Compare(slot, entries);
    // An index in use that no active record fills is compared with an empty list, so any key it
    // holds is reported.
    for (int slot = 0; slot <= MaxSecondaryIndexes; ++slot)
      if (Index.SlotInUse(slot) && !expected.count(slot)) {
        std::vector<TEntry> none;
        Compare(slot, none);
      }
    // The deleted-record chain.
    std::set<std::int32_t> chain;
    // Each deleted slot holds the next chain link at byte 1. A link out of range, to an active
    // record, or seen before ends the walk, which stops a looping chain.
    for (std::int32_t n = Data.HeaderCopy().FirstDeleted(); n != 0;) {
      if (n < 0 || n > count || !deleted.count(n) || !chain.insert(n).second)
        return Problem("the deleted-record chain reaches record " + std::to_string(n) + ", which is not a free slot");
      TRecord& record = Data.GetRecord(n, false, TDirection::drForward);
      n = GetI32(record.Buffer, 1);
      Data.ReleaseRecord(record);
    }
    // Only a table that reuses slots must chain every deleted record.
    if (Table.ReuseSlots() && chain.size() != deleted.size())
      Problem("the deleted-record chain holds " + std::to_string(chain.size()) + " of " + std::to_string(deleted.size()) +
              " deleted records");
  }

  // Stored values the field's type cannot mean: a date, time or timestamp
  // outside the range its text form covers.
  void CheckValues(std::int32_t number, const std::vector<std::uint8_t>& image) {
    std::vector<std::uint8_t> value;
    for (const TFieldDesc& field : Data.Fields()) {
      if (field.Type() != ftcDate && field.Type() != ftcTime && field.Type() != ftcTimestamp) continue;
      value.assign(field.PhysicalSize(), 0);
      // A field for which GetField returns false is not range-checked.
      if (GetField(image, field, value, Data.TableName()) && !FieldValueInRange(field, value))
        Problem("record " + std::to_string(number) + ": field '" + field.Name() + "' holds " +
                OutOfRangeWords(field.Type()));
    }
  }
  static const char* OutOfRangeWords(std::uint8_t type) {
    return type == ftcDate   ? "a date outside the years 1 to 9999"
           : type == ftcTime ? "a time outside the 24 hours of a day"
                             : "a timestamp outside the years 1 to 9999";
  }

  void Compare(int slot, std::vector<TEntry>& wanted) {
    std::vector<TEntry>& have = Entries[slot];
    std::vector<TEntry> sortedHave = have;
    std::sort(sortedHave.begin(), sortedHave.end());
    // The lists are compared as sorted copies, so the tree order of `have` does not matter for the
    // match.
    std::sort(wanted.begin(), wanted.end());
    if (sortedHave != wanted)
      Problem(Name(slot) + " holds " + std::to_string(have.size()) + " keys that do not match the " +
              std::to_string(wanted.size()) + " records it should index");
    if (slot != SysDeletedIndex && Index.KeyDef(slot).IsUnique()) {
      const TKeyDef& def = Index.KeyDef(slot);
      // Duplicates are searched in tree order, where equal keys would be neighbours. With keys A,
      // B, B, for example, the third entry matches the second and one problem is reported.
      for (std::size_t i = 1; i < have.size(); ++i)
        if (def.Compare(have[i - 1].Key, have[i].Key) == 0) {
          Problem(Name(slot) + " is unique but holds a key twice");
          break;
        }
    }
  }

  TTableFiles& Table;
  TIndexFile& Index;
  TDataFile& Data;
  // Each claimed page maps to the index slot that first reached it.
  std::map<std::int32_t, int> Owner;
  // Leaf entries for each slot, in tree order, as the walks found them.
  std::map<int, std::vector<TEntry>> Entries;
  std::vector<std::string> Problems;
};

}  // namespace

std::vector<std::string> CheckTable(TTableFiles& table) { return TChecker(table).Run(); }

}  // namespace store
