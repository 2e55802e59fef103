/*
 * Implements the write-fault test hooks around one process-wide counter, which WriteShouldFail
 * advances once per write. The three thresholds come from the environment on first use and may be
 * replaced by SetWriteFaults, which also resets the count. KillInsideWrite and AfterWrite compare
 * the count with their threshold without advancing it, so for each write they must follow
 * WriteShouldFail. A journal callback, empty until set, receives the file events passed to
 * JournalWrite.
 */
#include "WriteFaults.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace store {
namespace {

// Test hooks: a process started with privileges its user lacks never takes them from the
// environment, so that nobody can make a privileged writer fail or die where they choose.
std::uint64_t FromEnvironment(const char* name) {
  // A missing variable, or text strtoull cannot read, gives 0, which turns that fault off.
  const char* text = secure_getenv(name);
  return text ? std::strtoull(text, nullptr, 10) : 0;
}

struct TFaultState {
  std::atomic<std::uint64_t> Count{0};
  std::atomic<std::uint64_t> FailAt{0};
  std::atomic<std::uint64_t> KillAfter{0};
  std::atomic<std::uint64_t> KillInside{0};
};

TFaultState& State() {
  static TFaultState state;
  static std::once_flag once;
  // call_once reads the environment exactly once, on the first call from any thread.
  // SetWriteFaults calls State before assigning, so the environment can never overwrite its values
  // later.
  std::call_once(once, [] {
    state.FailAt = FromEnvironment("SAUNO_STORE_FAIL_WRITE");
    state.KillAfter = FromEnvironment("SAUNO_STORE_KILL_AFTER_WRITE");
    state.KillInside = FromEnvironment("SAUNO_STORE_KILL_INSIDE_WRITE");
  });
  return state;
}

}  // namespace

void SetWriteFaults(const TWriteFaults& faults) {
  TFaultState& s = State();
  s.Count = 0;
  s.FailAt = faults.FailAt;
  s.KillAfter = faults.KillAfter;
  s.KillInside = faults.KillInside;
}

std::uint64_t WritesSoFar() { return State().Count; }

namespace {
TWriteJournal& Journal() {
  static TWriteJournal journal;
  return journal;
}
}  // namespace

void SetWriteJournal(TWriteJournal journal) { Journal() = std::move(journal); }

void JournalWrite(const std::string& path, TFileEvent event, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (Journal()) Journal()(path, event, offset, bytes);
}

bool WriteShouldFail() {
  TFaultState& s = State();
  // The pre-increment makes the count start at 1: FailAt 3 fails the third write.
  const std::uint64_t n = ++s.Count;
  if (s.FailAt != 0 && n == s.FailAt) {
    errno = ENOSPC;
    return true;
  }
  return false;
}

void KillInsideWrite(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  TFaultState& s = State();
  if (s.KillInside == 0 || s.Count != s.KillInside) return;
  constexpr std::uint64_t Page = 4096;
  // The first page boundary above offset. Offset 5000 gives 8192; a 4000-byte write there ends at
  // 9000, so 3192 bytes go out before the kill. A write that starts exactly on a boundary is
  // measured from the next one.
  const std::uint64_t boundary = (offset / Page + 1) * Page;
  if (boundary < offset + bytes.size()) {
    const std::size_t before = static_cast<std::size_t>(boundary - offset);
    // A short write ends the process with status 97 instead of the kill.
    if (::pwrite(fd, bytes.data(), before, static_cast<off_t>(offset)) != static_cast<ssize_t>(before)) ::_exit(97);
  }
  ::kill(::getpid(), SIGKILL);
}

void AfterWrite() {
  TFaultState& s = State();
  if (s.KillAfter != 0 && s.Count == s.KillAfter) ::kill(::getpid(), SIGKILL);
}

}  // namespace store
