/*
 * Builds a private repaired copy of a table. The data and index files are copied byte for byte
 * into a new folder under the temporary root. The files object then opens, repairs and verifies
 * that folder. The guards below close the descriptors, and unlink the copies and remove the
 * folder, when the function leaves, whether it returns or raises. An engine error of the repair
 * closes the files and is raised again under the table's name, not the copy's path.
 */
#include "RepairedCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "StoreError.h"

namespace store {
namespace {

// Closes a descriptor when it goes out of scope.
struct TDescriptor {
  // -1 means no descriptor, so a failed open leaves nothing for the destructor to close.
  int Fd = -1;
  ~TDescriptor() {
    if (Fd >= 0) ::close(Fd);
  }
};

// The folder and its two files, removed when the scope ends whatever happened.
struct TPrivateFolder {
  std::string Path;
  std::vector<std::string> Files;
  // Path stays empty until mkdtemp succeeds, so rmdir is skipped when no folder exists. Unlinking
  // a listed copy that was never made just fails, and both results are ignored.
  ~TPrivateFolder() {
    for (const std::string& file : Files) ::unlink(file.c_str());
    if (!Path.empty()) ::rmdir(Path.c_str());
  }
};

void CopyFile(const std::string& from, const std::string& to, const std::string& tableName) {
  TDescriptor in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.Fd < 0) RaiseOsError(errno, tableName);
  // O_EXCL makes the open fail when the name already exists, so nothing already there is written
  // into. Mode 0600 leaves the copy readable by its owner only.
  TDescriptor out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (out.Fd < 0) RaiseOsError(errno, tableName);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(in.Fd, buffer.data(), buffer.size());
    // A read interrupted by a signal is retried; a result of 0 is the end of the file.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) RaiseOsError(errno, tableName);
    if (got == 0) break;
    // A write may take fewer bytes than asked, so this loop goes on from `done` until the whole
    // chunk is out.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.Fd, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) RaiseOsError(errno, tableName);
      done += put;
    }
  }
}

std::string TemporaryRoot() {
  // A set-group-ID process does not take its folder from the environment.
  const char* root = secure_getenv("TMPDIR");
  // Only a non-empty absolute TMPDIR is used; a value that is unset, empty or relative falls back
  // to /tmp.
  return root && *root == '/' ? root : "/tmp";
}

}  // namespace

void OpenRepairedCopy(TTableFiles& files, const std::string& dataPath, const std::string& indexPath,
                      std::string_view table, const std::string& tableName) {
  TPrivateFolder folder;
  std::string pattern = TemporaryRoot() + "/sauno-table-XXXXXX";
  // mkdtemp fills in the six X characters in place, so `pattern` then names the new folder.
  if (!::mkdtemp(pattern.data())) RaiseOsError(errno, tableName);
  folder.Path = pattern;
  const std::string copyData = TableFilePath(folder.Path, table, DataExtension);
  const std::string copyIndex = TableFilePath(folder.Path, table, IndexExtension);
  // Both names are listed before either copy is made, so a failure while copying the index still
  // removes the data copy.
  folder.Files = {copyData, copyIndex};
  CopyFile(dataPath, copyData, tableName);
  CopyFile(indexPath, copyIndex, tableName);
  try {
    // The repair works on the copy in the private folder, so the table's own files are only read.
    files.OpenForRepair(folder.Path, table);
    files.RepairFromFiles(false);
    files.VerifyOpened();
  } catch (const EStoreEngineError& e) {
    // Only engine errors are caught here; a system error raised inside passes on unchanged.
    files.Close();
    // The copy's damage is the table's: the message names the table.
    TStoreErrorContext context = e.Context();
    context.Table = tableName;
    throw EStoreEngineError(e.Code(), std::move(context));
  }
}

}  // namespace store
