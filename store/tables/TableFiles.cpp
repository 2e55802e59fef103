#include "TableFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>

#include "FieldValues.h"

#include "BTree.h"
#include "CharTable.h"
#include "Key.h"
#include "RewriteJournal.h"
#include "StoreError.h"

namespace store {

std::string NormaliseDirectory(std::string_view directory) {
  std::string dir(TrimText(directory));
  if (dir.empty()) dir = ".";
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string TableFilePath(std::string_view directory, std::string_view table, std::string_view extension) {
  std::string name(table);
  if (name.size() >= DataExtension.size() &&
      SameTextNoCase(std::string_view(name).substr(name.size() - DataExtension.size()), DataExtension))
    name.resize(name.size() - DataExtension.size());
  return NormaliseDirectory(directory) + name + std::string(extension);
}

bool SamePlace(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

std::string FindTableFile(std::string_view directory, std::string_view table, std::string_view extension) {
  const std::string exact = TableFilePath(directory, table, extension);
  struct stat st {};
  if (::stat(exact.c_str(), &st) == 0) return exact;
  const std::string dir = NormaliseDirectory(directory);
  const std::string wanted = exact.substr(dir.size());
  std::string found;
  if (DIR* handle = ::opendir(dir.c_str())) {
    while (dirent* entry = ::readdir(handle)) {
      if (SameTextNoCase(entry->d_name, wanted)) {
        found = dir + entry->d_name;
        break;
      }
    }
    ::closedir(handle);
  }
  return found.empty() ? exact : found;
}

namespace {
// A descriptor closed when it goes out of scope.
struct TPlainFile {
  int Fd;
  explicit TPlainFile(const std::string& path) : Fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) {}
  ~TPlainFile() {
    if (Fd >= 0) ::close(Fd);
  }
};

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}
}  // namespace

bool DataFileNeverCommitted(const std::string& path) {
  const TPlainFile file(path);
  struct stat st {};
  if (file.Fd < 0 || ::fstat(file.Fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto length = static_cast<std::uint64_t>(st.st_size);
  if (length < DataHeaderSize) return true;
  TDataHeader header;
  if (::pread(file.Fd, header.Raw().data(), DataHeaderSize, 0) != static_cast<ssize_t>(DataHeaderSize)) return false;
  // A header that is not this engine's, or not whole, is damage to report, not a creation.
  if (header.Version() != DataFileVersion || header.FieldCount() > MaxFields) return false;
  return length < DataHeaderSize + static_cast<std::uint64_t>(header.FieldCount()) * FieldDescSize;
}

void ShareLikeDataFile(const std::string& path, const std::string& dataPath) {
  const TPlainFile data(dataPath), file(path);
  TFileSharing sharing;
  if (data.Fd >= 0 && file.Fd >= 0 && SharingOf(data.Fd, sharing)) ShareLike(file.Fd, sharing);
}

TTableFiles::TTableFiles() = default;
TTableFiles::~TTableFiles() { Close(); }
TTableFiles::TTableFiles(TTableFiles&&) noexcept = default;
TTableFiles& TTableFiles::operator=(TTableFiles&&) noexcept = default;

void TTableFiles::Create(std::string_view directory, std::string_view table, const TTableDefinition& definition) {
  Create(directory, table, definition, TCreateMode::cmReplace);
}

void TTableFiles::Create(std::string_view directory, std::string_view table, const TTableDefinition& definition,
                         TCreateMode mode) {
  Close();
  const std::string dataPath = TableFilePath(directory, table, DataExtension);
  const std::string indexPath = TableFilePath(directory, table, IndexExtension);
  const std::string suffix(CreatingSuffix);
  auto data = std::make_unique<store::TDataFile>(dataPath);
  auto index = std::make_unique<store::TIndexFile>(dataPath);
  TDataCreateParams params;
  params.LanguageId = definition.LanguageId;
  params.SortId = definition.SortId;
  params.Description = definition.Description;
  params.Fields = definition.Fields;
  // Everything is checked in memory before the first file is touched.
  index->NewHeader();
  index->DefinePrimaryIndex(definition.Primary, definition.Fields);
  for (const TIndexDefinition& secondary : definition.Secondaries) index->AddSecondaryIndex(secondary, definition.Fields);
  index->Bind(definition.Fields, definition.LanguageId, definition.SortId);
  // The temporary data file, held for exclusive use until it is in place,
  // lets creators of one table take turns; what a dead one left is emptied.
  data->CreateTable(dataPath + suffix, params, true);
  try {
    // Under that turn: the data file in place, held so that nobody uses it
    // while it is replaced.
    TFileHandler previous(dataPath);
    const std::string previousPath = FindTableFile(directory, table, DataExtension);
    const bool replacing = Exists(previousPath);
    TFileSharing sharing;
    bool shared = false;
    if (replacing) {
      if (mode == TCreateMode::cmOnlyNew && !DataFileNeverCommitted(previousPath))
        RaiseStoreError(STORE_TABLEEXISTS, dataPath);
      previous.Open(previousPath, TAccess::acReadWrite, true);
      shared = previous.Sharing(sharing);
      if (shared) data->ShareLike(sharing);
    }
    const std::string previousIndex = FindTableFile(directory, table, IndexExtension);
    index->CreateIndexFile(indexPath + suffix, true, true, shared ? &sharing : nullptr);
    Data = std::move(data);
    Index = std::move(index);
    Commit(true);
    Data->Flush();
    Index->Flush();
    // A table exists while its data file does: the old one goes first, the
    // new one comes last, and each step is on the disk before the next.
    if (replacing) {
      RequireFileDone(RemoveTableFile(previousPath), dataPath);
      RequireFileDone(SyncDirectoryOf(dataPath), dataPath);
    }
    Index->MoveTo(indexPath);
    RequireFileDone(SyncDirectoryOf(dataPath), dataPath);
    Data->MoveTo(dataPath);
    RequireFileDone(SyncDirectoryOf(dataPath), dataPath);
    // An index file of the old table spelled in another case is not this one's.
    if (previousIndex != indexPath && Exists(previousIndex)) (void)RemoveTableFile(previousIndex);
  } catch (...) {
    const bool dataPlaced = Data && Data->Path() == dataPath;
    Close();
    if (!dataPlaced) {
      (void)::unlink((dataPath + suffix).c_str());
      (void)::unlink((indexPath + suffix).c_str());
    }
    throw;
  }
}

void TTableFiles::Open(std::string_view directory, std::string_view table, TAccess access, bool exclusive) {
  OpenFiles(directory, table, access, exclusive);
  try {
    VerifyOpened();
    if (MadeIndex) FillMadeIndex(false);
  } catch (...) {
    Close();
    throw;
  }
}

void TTableFiles::OpenFiles(std::string_view directory, std::string_view table, TAccess access, bool exclusive) {
  Close();
  const std::string dataPath = FindTableFile(directory, table, DataExtension);
  auto data = std::make_unique<store::TDataFile>(dataPath);
  auto index = std::make_unique<store::TIndexFile>(dataPath);
  data->SetCacheLimits(DataCacheBytes, DataCacheRecords);
  index->SetPageCacheCapacity(IndexCacheBytes / 8192);
  {
    struct stat st {};
    if (::stat(dataPath.c_str(), &st) != 0) RaiseOsError(errno, dataPath);
  }
  // A creation cut short: the table never came to exist.
  if (DataFileNeverCommitted(dataPath)) RaiseStoreError(STORE_OSENOENT, dataPath);
  data->OpenTable(dataPath, access, exclusive);
  const std::string indexPath = FindTableFile(directory, table, IndexExtension);
  struct stat st {};
  bool made = false;
  // An empty index file is one whose maker died before writing its header:
  // it is made again, as a missing one is.
  const bool missing = ::stat(indexPath.c_str(), &st) != 0 ? errno == ENOENT : st.st_size == 0;
  if (missing && !data->ReadOnly()) {
    // Made again, it is shared as its data file is, whoever makes it.
    TFileSharing sharing;
    const bool shared = data->Sharing(sharing);
    index->CreateIndexFile(indexPath, exclusive, false, shared ? &sharing : nullptr);
    made = true;
  } else if (missing) {
    // Nobody here may make it: the message names the file that is missing.
    RaiseStoreError(STORE_OSENOENT, indexPath);
  } else {
    index->OpenIndexFile(indexPath, data->ReadOnly() ? TAccess::acReadOnly : access, exclusive);
  }
  Data = std::move(data);
  Index = std::move(index);
  MadeIndex = made;
}

void TTableFiles::VerifyOpened() {
  Data->Verify();
  Index->Verify(Data->Fields());
  Index->Bind(Data->Fields(), Data->HeaderCopy().LanguageId(), Data->HeaderCopy().SortId());
  // Without a commit pending the index file ends where its header says: a
  // file cut short would give a tree whose pages are gone. A journal of
  // rewrites in place past the pages is no damage: a writer completes it
  // (only a power cut without flushes leaves one behind a commit), and a
  // reader never reads there.
  if (!CountersDiffer() && Index->Size() != IndexBytes() && !HoldsJournal())
    RaiseStoreError(STORE_HEADERCORRUPT, Index->Path());
}

void TTableFiles::OpenForRepair(std::string_view directory, std::string_view table) {
  OpenFiles(directory, table, TAccess::acReadWrite, true);
  try {
    if (ReadOnly()) RaiseStoreError(STORE_OSEACCES, Data->TableName());
    // The index file is built again: shared as the data file is, so that a
    // repair run by root or by one player leaves it usable by all.
    // Only a file of the folder's own: not one a link there reaches.
    TFileSharing sharing;
    struct stat entry {};
    if (::lstat(Index->Path().c_str(), &entry) == 0 && S_ISREG(entry.st_mode) && entry.st_nlink == 1 &&
        Data->Sharing(sharing))
      Index->ShareLike(sharing);
    Data->VerifyLayout();
    if (!MadeIndex) {
      try {
        Index->Verify(Data->Fields());
      } catch (const EStoreEngineError& e) {
        if (e.Code() != STORE_HEADERCORRUPT) throw;
        // Half new (a commit's header cut off) or stale: the definitions
        // stay, the trees are rebuilt.
        Index->Empty();
        Index->Verify(Data->Fields());
      }
    }
    Index->Bind(Data->Fields(), Data->HeaderCopy().LanguageId(), Data->HeaderCopy().SortId());
  } catch (...) {
    Close();
    throw;
  }
}

namespace {
// Whether a slot past the header's count holds a record that reached the
// disk whole: an active slot names itself, a deleted one a slot of the
// file, and both carry an identifier (never 0). A slot the file was only
// lengthened for is zero.
bool HoldsRecord(TConstBytes slot, std::int32_t number, std::int32_t slots) {
  if (slot.size() < 9 || GetI32(slot, RecordIdentifierOffset) == 0) return false;
  const std::int32_t link = GetI32(slot, 1);
  if (slot[0] == 0) return link == number;
  return slot[0] == 1 && link >= 0 && link <= slots;
}
}  // namespace

void TTableFiles::TakeSlotsFromLength() {
  TDataFile& data = *Data;
  const std::uint64_t headerEnd = data.HeaderEnd();
  const std::uint64_t length = data.Size();
  const std::size_t recordSize = data.RecordSize();
  if (length < headerEnd || recordSize < 9) RaiseStoreError(STORE_HEADERCORRUPT, data.TableName());
  const std::uint64_t whole = std::min<std::uint64_t>((length - headerEnd) / recordSize, MaxRecordNumber);
  const auto counted = static_cast<std::uint64_t>(std::max(data.HeaderCopy().NextRecord() - 1, 0));
  std::uint64_t slots = std::min(whole, counted);
  std::vector<std::uint8_t> slot(recordSize);
  for (std::uint64_t n = counted + 1; n <= whole; ++n) {
    data.ReadAt(headerEnd + (n - 1) * recordSize, slot, false);
    if (!HoldsRecord(slot, static_cast<std::int32_t>(n), static_cast<std::int32_t>(whole))) break;
    slots = n;
  }
  TDataHeader header = data.HeaderCopy();
  header.SetNextRecord(static_cast<std::int32_t>(slots) + 1);
  if (header.FirstDeleted() < 0 || static_cast<std::uint64_t>(header.FirstDeleted()) > slots) header.SetFirstDeleted(0);
  data.ReplaceHeader(header);
}

void TTableFiles::RepairFromFiles(bool flushOs) {
  if (ReadOnly()) RaiseStoreError(STORE_OSEACCES, Data->TableName());
  MeasureFiles();
  Data->DiscardCache();
  Index->DiscardCache();
  // A rewrite in place that a dead writer left unfinished is completed
  // first: its journal names the data counter as it stands.
  RedoRewrites(flushOs);
  TakeSlotsFromLength();
  // Keys that clash or a full disk stop the repair before its mark, the
  // table as it was.
  RequireUniqueKeys();
  ReserveRebuildSpace();
  if (MadeIndex || !CountersDiffer()) WriteRepairMark(flushOs);
  // Only bytes no header accounts for go: a piece of a slot, or slots past
  // the header's count that hold no record.
  if (Data->Size() > DataBytes()) Data->Truncate(DataBytes());
  if (MadeIndex) {
    // The new index file's header goes out first, with the mark, so that a
    // repair cut off leaves a file the next one reads.
    Index->Header().SetChangeCounter(Data->HeaderCopy().ChangeCounter());
    Index->WriteHeader(true, flushOs);
    MadeIndex = false;
  }
  RebuildFromRecords(flushOs);
}

void TTableFiles::Revert() {
  Data->DiscardCache();
  Index->DiscardCache();
  MeasureFiles();
  Data->ReloadHeader();
  Index->ReloadHeader();
}

std::uint64_t TTableFiles::DataBytes() const {
  return Data->HeaderEnd() + static_cast<std::uint64_t>(Data->RecordCount()) * Data->RecordSize();
}

bool TTableFiles::CutInterruptedAppend() {
  if (!Data || ReadOnly()) return false;
  const std::uint64_t accounted = DataBytes();
  const std::uint64_t length = Data->Size();
  const std::size_t recordSize = Data->RecordSize();
  if (length <= accounted || recordSize < 9) return false;
  // Only slots that show themselves as records of an append in flight are
  // cut: active, with identifiers rising past the last one handed out. A
  // piece too short to show that is cut only behind such a slot.
  std::int32_t previous = Data->HeaderCopy().LastAutoInc();
  bool recognised = false;
  std::vector<std::uint8_t> slot(recordSize);
  for (std::uint64_t at = accounted; at < length; at += recordSize) {
    const std::size_t got = Data->ReadAt(at, slot, true);
    if (got < 9) {
      if (at + got != length || !recognised) return false;
      break;
    }
    const std::int32_t identifier = GetI32(slot, RecordIdentifierOffset);
    if (slot[0] != 0 || identifier <= previous) return false;
    previous = identifier;
    recognised = true;
  }
  Data->Truncate(accounted);
  return true;
}

bool TTableFiles::CountersDiffer() const {
  return Data->HeaderCopy().ChangeCounter() != Index->Header().ChangeCounter();
}

bool TTableFiles::CommitPending() {
  return CountersDiffer() || Data->Size() != DataBytes() || Index->Size() > IndexBytes();
}

std::uint64_t TTableFiles::IndexBytes() const {
  return static_cast<std::uint64_t>(Index->Header().NextPage()) * PageSize;
}

bool TTableFiles::HoldsJournal() {
  return Index->Size() > IndexBytes() && ReadRewriteJournal(*Index, IndexBytes()).has_value();
}

void TTableFiles::WriteRewriteJournal(bool flushOs) {
  // Past every page this commit allocates; the journal names the counter
  // of the data header just written, the commit's mark.
  const std::vector<std::uint8_t> journal =
      EncodeRewriteJournal(Data->DirtyImages(1, INT32_MAX), Data->DiskHeader().ChangeCounter());
  const std::uint64_t at = IndexBytes();
  const std::uint64_t length = Index->Size();
  // A file that goes on past that point (a journal left by a power cut) is
  // cut first, so that this journal is the one that ends it.
  if (length > at) Index->Truncate(at);
  JournalCut = std::min(length, at);
  Index->WriteInOneCall(at, journal);
  if (flushOs) Index->Flush();
}

void TTableFiles::WriteRepairMark(bool flushOs) {
  // The counter alone moves, so that a repair cut off anywhere after it
  // leaves the table as it found it, marked, for the next writer or repair.
  TDataHeader mark = Data->DiskHeader();
  mark.SetChangeCounter(std::max(mark.ChangeCounter(), Index->Header().ChangeCounter()) + 1);
  TDataHeader taken = Data->HeaderCopy();
  Data->WriteRawHeader(mark);
  if (flushOs) Data->Flush();
  taken.SetChangeCounter(mark.ChangeCounter());
  Data->ReplaceHeader(taken);
}

namespace {
// The whole journal that ends the index file when it belongs to the commit
// the data header marks: its counter, and slots that header counts. A
// journal of another commit (one undone, or one whose data header never
// reached the disk) is none: its slots were never rewritten.
std::optional<TRewriteJournal> JournalOfTheMark(TDataFile& data, TIndexFile& index, std::uint64_t pages) {
  if (index.Size() <= pages) return std::nullopt;
  std::optional<TRewriteJournal> journal = ReadRewriteJournal(index, pages);
  const TDataHeader& disk = data.DiskHeader();
  if (!journal || journal->DataCounter != disk.ChangeCounter()) return std::nullopt;
  const std::uint64_t end = data.HeaderEnd() + static_cast<std::uint64_t>(disk.NextRecord() - 1) * data.RecordSize();
  for (const auto& image : journal->Images)
    if (image.Offset < data.HeaderEnd() || image.Bytes.size() > end || image.Offset > end - image.Bytes.size())
      return std::nullopt;
  return journal;
}
}  // namespace

bool TTableFiles::RewriteInterrupted() { return JournalOfTheMark(*Data, *Index, IndexBytes()).has_value(); }

bool TTableFiles::RedoRewrites(bool flushOs) {
  const std::optional<TRewriteJournal> journal = JournalOfTheMark(*Data, *Index, IndexBytes());
  if (!journal) return false;
  for (const auto& image : journal->Images) Data->WriteAt(image.Offset, image.Bytes);
  // On the disk before anything can move the counter the journal names.
  if (flushOs) Data->Flush();
  Data->DiscardCache();
  return true;
}

bool TTableFiles::RepairInterruptedCommit(bool flushOs) {
  if (ReadOnly()) return false;
  MeasureFiles();
  const std::string& table = Data->TableName();
  // A dead writer's rewrite in place is completed first, from its journal;
  // the indexes are then built again as for any commit cut off.
  const bool journal = Index->Size() > IndexBytes();
  const bool redone = journal && RedoRewrites(flushOs);
  const std::uint64_t accounted = DataBytes();
  const std::uint64_t length = Data->Size();
  if (!CountersDiffer() && !redone) {
    bool changed = false;
    if (journal && HoldsJournal()) {
      // Another commit's journal, of no use any more.
      Index->Truncate(IndexBytes());
      changed = true;
    }
    if (length == accounted) return changed;
    if (CutInterruptedAppend()) return true;
    RaiseStoreError(STORE_HEADERCORRUPT, table);
  }
  // A journal completed under equal counters (one a power cut left behind
  // its commit): the mark goes out before the rest of the repair.
  if (!CountersDiffer()) WriteRepairMark(flushOs);
  Data->DiscardCache();
  Index->DiscardCache();
  if (length > accounted && !CutInterruptedAppend()) RaiseStoreError(STORE_HEADERCORRUPT, table);
  if (length < accounted) {
    // The header went out before the slots it counts: those slots, and a
    // piece of one, are the records in flight.
    const std::uint64_t headerEnd = Data->HeaderEnd();
    if (length < headerEnd) RaiseStoreError(STORE_HEADERCORRUPT, table);
    const std::uint64_t slots = (length - headerEnd) / Data->RecordSize();
    if (headerEnd + slots * Data->RecordSize() != length) Data->Truncate(headerEnd + slots * Data->RecordSize());
    TDataHeader header = Data->HeaderCopy();
    header.SetNextRecord(static_cast<std::int32_t>(slots) + 1);
    Data->ReplaceHeader(header);
  }
  RebuildFromRecords(flushOs);
  return true;
}

void TTableFiles::RebuildFromRecords(bool flushOs) {
  if (ReadOnly()) RaiseStoreError(STORE_OSEACCES, Data->TableName());
  MeasureFiles();
  Data->DiscardCache();
  Index->DiscardCache();
  // A full disk, or records whose keys clash in a unique index, stop the
  // rebuild here, before anything is written: the table stays as it was,
  // for readers and for the next writer.
  RequireUniqueKeys();
  ReserveRebuildSpace();
  const std::vector<std::pair<std::int32_t, std::int32_t>> links = RepairDataFromSlots();
  // The data header goes out first, with a counter that cannot equal the
  // index's: the mark stands over every other write of the rebuild until
  // the rebuilt index header is written.
  TDataHeader header = Data->HeaderCopy();
  header.SetChangeCounter(std::max(header.ChangeCounter(), Index->Header().ChangeCounter()));
  Data->ReplaceHeader(header);
  Data->WriteHeader(true, flushOs);
  for (const auto& [slot, next] : links) {
    std::uint8_t bytes[4];
    PutI32(bytes, 0, next);
    Data->WriteAt(Data->HeaderEnd() + static_cast<std::uint64_t>(slot - 1) * Data->RecordSize() + 1, bytes);
  }
  // Records cached by the checks above hold the old links.
  if (!links.empty()) Data->DiscardCache();
  // The links reach the disk before the index header can make the counters equal.
  if (flushOs && !links.empty()) Data->Flush();
  RebuildIndexes(flushOs);
  Index->ReleaseReserved();
}

void TTableFiles::AddIndex(const TIndexDefinition& definition, bool flushOs) {
  if (ReadOnly()) RaiseStoreError(STORE_OSEACCES, Data->TableName());
  Index->AddSecondaryIndex(definition, Data->Fields());
  // The new description reaches the disk with the rebuilt trees, in the
  // index header written last; cut off before that, the table keeps the
  // mark and its old indexes, which the next writer builds again.
  RebuildFromRecords(flushOs);
}

std::vector<std::pair<std::int32_t, std::int32_t>> TTableFiles::RepairDataFromSlots() {
  TDataFile& data = *Data;
  const std::int32_t slots = data.RecordCount();
  const std::size_t recordSize = data.RecordSize();
  std::vector<std::pair<std::int32_t, std::int32_t>> links;
  if (recordSize < 9) return links;
  std::vector<std::uint8_t> status(static_cast<std::size_t>(slots) + 1);
  std::vector<std::int32_t> link(static_cast<std::size_t>(slots) + 1);
  std::int32_t lastIdentifier = data.HeaderCopy().LastAutoInc();
  const std::size_t perRead = std::max<std::size_t>(1, (1u << 20) / recordSize);
  std::vector<std::uint8_t> chunk(perRead * recordSize);
  for (std::int32_t first = 1; first <= slots;) {
    const std::size_t count = std::min<std::size_t>(perRead, static_cast<std::size_t>(slots - first) + 1);
    const std::uint64_t offset = data.HeaderEnd() + static_cast<std::uint64_t>(first - 1) * recordSize;
    data.ReadAt(offset, std::span(chunk.data(), count * recordSize), false);
    for (std::size_t i = 0; i < count; ++i) {
      const std::span<const std::uint8_t> slot(chunk.data() + i * recordSize, recordSize);
      const std::size_t n = static_cast<std::size_t>(first) + i;
      status[n] = slot[0];
      link[n] = GetI32(slot, 1);
      lastIdentifier = std::max(lastIdentifier, GetI32(slot, RecordIdentifierOffset));
    }
    first += static_cast<std::int32_t>(count);
  }
  // The chain keeps its order as far as it leads through deleted slots;
  // deleted slots it does not reach follow it.
  std::vector<std::int32_t> chain;
  std::vector<bool> onChain(static_cast<std::size_t>(slots) + 1);
  const bool reuse = ReuseSlots();
  for (std::int32_t n = data.HeaderCopy().FirstDeleted(); reuse && n >= 1 && n <= slots;) {
    const auto at = static_cast<std::size_t>(n);
    if (status[at] != 1 || onChain[at]) break;
    onChain[at] = true;
    chain.push_back(n);
    n = link[at];
  }
  for (std::int32_t n = slots; n >= 1; --n)
    if (status[static_cast<std::size_t>(n)] == 1 && !onChain[static_cast<std::size_t>(n)]) chain.push_back(n);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    // Without slot reuse every deleted slot links to nothing.
    const std::int32_t next = reuse && i + 1 < chain.size() ? chain[i + 1] : 0;
    const std::int32_t n = chain[i];
    if (link[static_cast<std::size_t>(n)] != next) links.emplace_back(n, next);
  }
  TDataHeader header = data.HeaderCopy();
  std::int32_t head = chain.empty() ? 0 : chain.front();
  if (!reuse) {
    // The head of a table that never reuses slots is its last deletion;
    // any deleted slot will do when that one is not.
    const std::int32_t kept = header.FirstDeleted();
    if (kept >= 1 && kept <= slots && status[static_cast<std::size_t>(kept)] == 1) head = kept;
  }
  header.SetFirstDeleted(head);
  header.SetLastAutoInc(lastIdentifier);
  data.ReplaceHeader(header);
  return links;
}

void TTableFiles::RebuildIndexes(bool flushOs) {
  MeasureFiles();
  // The rebuild may write pages early: the mark covers it until the header.
  const bool deferring = Deferring;
  DeferWrites(false);
  Index->Empty();
  std::int32_t active = 0;
  for (std::int32_t n = 1; n <= Data->RecordCount(); ++n) {
    TRecord& record = Data->GetRecord(n, true, TDirection::drForward);
    const std::vector<std::uint8_t> image = record.Buffer;
    Data->ReleaseRecord(record);
    const std::uint8_t status = image[0];
    if (status == 0) {
      for (int slot = PrimaryIndex; slot <= MaxSecondaryIndexes; ++slot)
        if (Index->SlotInUse(slot)) TIndexTree(*Index, slot).Insert(Index->KeyDef(slot).BuildKey(image), n);
      ++active;
    }
    TIndexTree(*Index, SysDeletedIndex).Insert(SysDeletedKey(status, GetI32(image, RecordIdentifierOffset)), n);
  }
  Index->Header().SetActiveRecords(active);
  Index->FlushPages();
  // Pages of the old trees past the new ones' end go.
  const std::uint64_t used = static_cast<std::uint64_t>(Index->Header().NextPage()) * PageSize;
  if (Index->Size() > used) Index->Truncate(used);
  // The index file stays behind its data file until its header is written,
  // last: a writer that dies before that leaves the same mark for the next
  // one, which builds the indexes again.
  Index->Header().SetChangeCounter(Data->HeaderCopy().ChangeCounter() - 1);
  Index->MarkHeaderDirty();
  Index->FlushPages();
  if (flushOs) Index->Flush();
  Index->WriteHeader(true);
  Data->TrimCache();
  Index->TrimCache();
  DeferWrites(deferring);
}

void TTableFiles::RequireUniqueKeys() {
  std::vector<int> unique;
  for (int slot = PrimaryIndex; slot <= MaxSecondaryIndexes; ++slot)
    if (Index->SlotInUse(slot) && Index->KeyDef(slot).IsUnique()) unique.push_back(slot);
  if (unique.empty()) return;
  std::vector<std::vector<std::pair<std::vector<std::uint8_t>, std::int32_t>>> keys(unique.size());
  for (std::int32_t n = 1; n <= Data->RecordCount(); ++n) {
    TRecord& record = Data->GetRecord(n, true, TDirection::drForward);
    const std::vector<std::uint8_t> image = record.Buffer;
    Data->ReleaseRecord(record);
    if (image[0] != 0) continue;
    for (std::size_t i = 0; i < unique.size(); ++i) keys[i].emplace_back(Index->KeyDef(unique[i]).BuildKey(image), n);
  }
  for (std::size_t i = 0; i < unique.size(); ++i) {
    const TKeyDef& def = Index->KeyDef(unique[i]);
    auto& entries = keys[i];
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const auto& a, const auto& b) { return def.Compare(a.first, b.first) < 0; });
    for (std::size_t e = 1; e < entries.size(); ++e) {
      if (def.Compare(entries[e - 1].first, entries[e].first) != 0) continue;
      TStoreErrorContext context;
      context.Table = Data->TableName();
      context.Index = Index->IndexDisplayName(unique[i]);
      context.Extra = "records " + std::to_string(entries[e - 1].second) + " and " + std::to_string(entries[e].second);
      throw EStoreEngineError(STORE_KEYVIOL, std::move(context));
    }
  }
}

void TTableFiles::ReserveRebuildSpace() {
  // Trees built key by key leave their pages about half full: two pages per
  // half page of entries, interior pages included, is more than they take.
  const std::uint64_t records = static_cast<std::uint64_t>(std::max(Data->RecordCount(), 0));
  std::uint64_t pages = 1;
  for (int slot = 0; slot < IndexSlots; ++slot) {
    if (!Index->SlotInUse(slot)) continue;
    const std::uint64_t entry = Index->KeyDef(slot).KeyLength() + 8u;
    pages += 2 * ((records * entry + PageSize / 2 - 1) / (PageSize / 2)) + 1;
  }
  try {
    Index->Reserve(std::max<std::uint64_t>(Index->Size(), pages * PageSize));
  } catch (...) {
    Index->ReleaseReserved();
    throw;
  }
}

void TTableFiles::ReserveCommitSpace() {
  try {
    Data->Reserve(DataBytes());
    Index->Reserve(static_cast<std::uint64_t>(Index->Header().NextPage()) * PageSize);
  } catch (...) {
    Data->ReleaseReserved();
    Index->ReleaseReserved();
    throw;
  }
}

void TTableFiles::FillMadeIndex(bool flushOs) {
  MeasureFiles();
  // The data counter moves, so that every other user of the table notices
  // the new index file. Then the new file's header goes out, behind the data
  // file: a writer that dies after it leaves an index the next one builds
  // again, one that dies before it an empty file the next one makes again.
  Data->WriteHeader(true, flushOs);
  Index->Header().SetChangeCounter(Data->HeaderCopy().ChangeCounter() - 2);
  Index->WriteHeader(true, flushOs);
  RebuildIndexes(flushOs);
}

bool TTableFiles::DetectChanges() {
  // Every commit and every repair writes the data header, so a data counter
  // that has not moved means that nothing has: one read in the usual case.
  if (!Data->RefreshHeader()) return false;
  // Another process committed: the files' lengths may have moved too. The
  // header is read again once they are known, in case it was read from
  // the mapping of a file since cut short.
  MeasureFiles();
  Data->ReloadHeader();
  if (Index->RefreshHeader()) Index->DiscardCache();
  Data->DiscardCache();
  return true;
}

void TTableFiles::Close() {
  MadeIndex = false;
  Index.reset();
  Data.reset();
}

void TTableFiles::DeferWrites(bool defer) {
  Deferring = defer;
  Data->SetDeferWrites(defer);
  Index->SetDeferWrites(defer);
}

void TTableFiles::MeasureFiles() {
  Data->MeasureForMappedWrites();
  Index->MeasureForMappedWrites();
}

void TTableFiles::WriteLockHeld(bool held) {
  Data->SetMappedReads(held);
  Index->SetMappedReads(held);
}

void TTableFiles::Commit(bool flushOs) {
  TDataFile& data = *Data;
  const TDataHeader before = data.DiskHeader();
  const std::int32_t inFile = data.DiskRecordCount();
  std::vector<TDataFile::TSlotImage> undo;
  TCommitStage stage = TCommitStage::csNothing;
  try {
    const bool rewrites = data.HasDirtyRecords(1, inFile);
    const bool inPlace = rewrites || data.DescriptorsDirty();
    stage = TCommitStage::csHeader;
    data.WriteHeader(true);
    // Slots rewritten in place must not reach the disk before the mark,
    // nor before the journal that completes them when they are cut off.
    if (flushOs && inPlace) data.Flush();
    if (rewrites) WriteRewriteJournal(flushOs);
    data.FlushRecords(1, inFile, &undo);
    data.FlushRecords(inFile + 1, INT32_MAX);
    if (flushOs) data.Flush();
    if (JournalCut != 0) {
      // The slots are written: the journal goes before anything can make
      // the counters equal again. The pages this commit allocates stay.
      Index->Truncate(IndexBytes());
      JournalCut = 0;
    }
    stage = TCommitStage::csIndex;
    Index->FlushPages();
    if (flushOs) Index->Flush();
    Index->WriteHeader(true);
  } catch (...) {
    UndoCommit(stage, before, undo, flushOs);
    throw;
  }
  Data->TrimCache();
  Index->TrimCache();
}

void TTableFiles::UndoCommit(TCommitStage stage, const TDataHeader& before,
                             const std::vector<TDataFile::TSlotImage>& undo, bool flushOs) {
  TDataFile& data = *Data;
  const std::uint64_t bytesBefore =
      data.HeaderEnd() + static_cast<std::uint64_t>(before.NextRecord() - 1) * data.RecordSize();
  try {
    // Until the header is put back, the one this commit wrote keeps the mark.
    for (auto image = undo.rbegin(); image != undo.rend(); ++image) data.WriteAt(image->Offset, image->Bytes);
    if (data.Size() > bytesBefore) data.Truncate(bytesBefore);
    if (JournalCut != 0) {
      // Until the journal goes, a repair would make the slots new again:
      // the old ones reach the disk first, and the cut before the header.
      if (flushOs) data.Flush();
      Index->Truncate(JournalCut);
      if (flushOs) Index->Flush();
      JournalCut = 0;
    }
    if (stage == TCommitStage::csIndex) {
      // Index pages may be half written: the data file goes back with the
      // mark, and the indexes are built again from it.
      TDataHeader marked = before;
      marked.SetChangeCounter(std::max(before.ChangeCounter(), Index->Header().ChangeCounter()) + 1);
      data.WriteRawHeader(marked);
      data.DiscardCache();
      Index->DiscardCache();
      RebuildIndexes(flushOs);
    } else if (stage == TCommitStage::csHeader) {
      data.WriteRawHeader(before);
    }
    if (flushOs) data.Flush();
  } catch (...) {
    // The mark stays on the disk, and the journal when it is still there;
    // the next writer repairs.
  }
  JournalCut = 0;
  Data->ReleaseReserved();
  Index->ReleaseReserved();
  try {
    Revert();
  } catch (...) {
  }
}

}  // namespace store
