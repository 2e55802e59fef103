/*
 * Keeps one directory object per path and, in each, one shared TDataTable per table name, counting
 * its users under the session's recursive lock so the files close when the last user releases it.
 * The in-memory directory is a folder made with mkdtemp and recorded in a process-wide list, so it
 * is removed when its session goes or, failing that, when the process ends.
 */
#include "DataSession.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "CharTable.h"
#include "DataTable.h"
#include "StoreError.h"
#include "TableFiles.h"

namespace store {
namespace {

// The in-memory folders this process made; those still there when the
// process ends (the default session lives to the end) go with it.
class TMemoryFolders {
 public:
  // Runs at process exit for folders whose session never dropped them; removal errors are ignored.
  ~TMemoryFolders() {
    for (const std::string& path : Paths) Remove(path);
  }
  void Add(const std::string& path) {
    std::lock_guard guard(Guard);
    Paths.push_back(path);
  }
  void Drop(const std::string& path) {
    std::lock_guard guard(Guard);
    // Erased before removal, so the exit destructor does not try the same folder again.
    std::erase(Paths, path);
    Remove(path);
  }

 private:
  static void Remove(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::mutex Guard;
  std::vector<std::string> Paths;
};

TMemoryFolders& MemoryFolders() {
  static TMemoryFolders folders;
  return folders;
}

}  // namespace

TDataDirectory::TDataDirectory(TDataSession& session, std::string path)
    : TDataDirectory(session, std::move(path), false) {}

TDataDirectory::TDataDirectory(TDataSession& session, std::string path, bool inMemory)
    : Owner(session), DirectoryPath(std::move(path)), Memory(inMemory) {}

TDataDirectory::~TDataDirectory() {
  for (auto& table : Tables) table->Close();
}

TDataTable& TDataDirectory::AcquireTable(std::string_view tableName, bool exclusive, bool readOnly) {
  std::lock_guard guard(Owner.Lock());
  for (auto& table : Tables) {
    if (!SameTextNoCase(table->Name(), tableName)) continue;
    // A name differing only in case counts as the same table only when both spellings find the
    // same data file, so on a case-sensitive file system "a" and "A" stay separate tables.
    if (table->Name() != tableName && !SamePlace(FindTableFile(DirectoryPath, table->Name(), DataExtension),
                                                 FindTableFile(DirectoryPath, tableName, DataExtension)))
      continue;
    // Sharing is refused when either side wants exclusive use; the user count is left unchanged.
    if (table->Exclusive() || exclusive) RaiseStoreError(STORE_OSEACCES, table->ErrorName());
    table->AddUser();
    return *table;
  }
  auto table = std::make_unique<TDataTable>(*this, std::string(tableName));
  // Opened before being stored, so a failed open leaves Tables unchanged and the new table is
  // destroyed.
  table->Open(exclusive, readOnly);
  table->AddUser();
  Tables.push_back(std::move(table));
  return *Tables.back();
}

void TDataDirectory::ReleaseTable(TDataTable& table) {
  std::lock_guard guard(Owner.Lock());
  if (!table.RemoveUser()) return;
  auto at = std::find_if(Tables.begin(), Tables.end(), [&](const auto& t) { return t.get() == &table; });
  if (at == Tables.end()) return;
  // Taken out of the list before Close, so the table is gone from Tables even when Close throws.
  std::unique_ptr<TDataTable> closing = std::move(*at);
  Tables.erase(at);
  closing->Close();
}

TDataSession::TDataSession() {
  std::vector<char> buffer(4096);
  // When getcwd fails, for example on a path longer than the 4096-byte buffer, "./" is used
  // instead.
  if (::getcwd(buffer.data(), buffer.size())) DefaultPath = NormaliseDirectory(buffer.data());
  else DefaultPath = "./";
}

TDataSession::~TDataSession() {
  // Read first: Memory points into Directories, which the next line clears.
  const std::string memoryPath = Memory ? Memory->Path() : std::string();
  Directories.clear();  // closes every table first
  if (!memoryPath.empty()) MemoryFolders().Drop(memoryPath);
}

bool TDataSession::IsMemoryName(std::string_view databaseName) {
  return SameTextNoCase(TrimText(databaseName), "Memory");
}

TDataDirectory& TDataSession::MemoryDirectory() {
  std::lock_guard guard(Guard);
  if (Memory) return *Memory;
  std::error_code error;
  std::filesystem::path base = "/dev/shm";
  // /dev/shm is used only when it is a directory this process may write to and search.
  if (!std::filesystem::is_directory(base, error) || ::access(base.c_str(), W_OK | X_OK) != 0)
    base = std::filesystem::temp_directory_path(error);
  std::string pattern = (base / "sauno-memory-XXXXXX").string();
  TMemoryFolders& folders = MemoryFolders();
  if (error || !::mkdtemp(pattern.data())) RaiseStoreError(STORE_OSENOMEM, "");
  const std::string path = NormaliseDirectory(pattern);
  folders.Add(path);
  Directories.push_back(std::make_unique<TDataDirectory>(*this, path, true));
  Memory = Directories.back().get();
  return *Memory;
}

TDataDirectory& TDataSession::OpenDirectory(std::string_view path) {
  std::lock_guard guard(Guard);
  const std::string trimmed(TrimText(path));
  const std::string resolved = trimmed.empty() ? DefaultPath : NormaliseDirectory(trimmed);
  for (auto& directory : Directories)
    if (SameTextNoCase(directory->Path(), resolved) && SamePlace(directory->Path(), resolved)) return *directory;
  Directories.push_back(std::make_unique<TDataDirectory>(*this, resolved));
  return *Directories.back();
}

}  // namespace store
