/*
 * Runs the table tool and the lock probe as separate processes for the store tests. RunCommand
 * reads a shell line's whole output through popen and turns its wait status into one number;
 * RunTool and MakeScores build on it. TChild forks a program with piped input and output, writes
 * all its input and closes the pipe before the caller reads lines. TChild keeps the first status
 * it reaps, so Running and Wait never reap twice, and its destructor kills a child not yet reaped.
 */
#include "ComponentSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace store_test {
namespace {

// Exit code for a normal exit, 128 plus the signal for a killed process (SIGKILL gives 137), -1
// otherwise.
int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

TToolRun RunCommand(const std::string& line) {
  TToolRun run;
  // When popen fails, Status stays -1 and Out stays empty.
  if (FILE* pipe = ::popen(line.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Out.append(buffer, n);
    // pclose waits for the shell, so Status belongs to the finished command.
    run.Status = StatusOf(::pclose(pipe));
  }
  return run;
}

TToolRun RunTool(const std::string& args, const std::string& environment) {
  // 2>&1 puts the tool's error messages into Out, where MakeScores reports them.
  return RunCommand(environment + " " + SAUNO_TABLE_TOOL + " " + args + " 2>&1");
}

std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  // Only std::exception is caught; anything else escapes.
  return "";
}

void MakeScores(const std::string& dir) {
  TToolRun run = RunTool("create-scores " + dir);
  if (run.Status != 0) throw std::runtime_error("create-scores failed: " + run.Out);
}

TChild::TChild(const std::vector<std::string>& argv, const std::string& input) {
  int out[2], in[2];
  if (::pipe(out) != 0 || ::pipe(in) != 0) throw std::runtime_error("pipe");
  Pid = ::fork();
  // The child reads stdin from the in pipe and writes stdout to the out pipe; execv does no PATH
  // search, and a failed exec exits 127.
  if (Pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(in[0], 0);
    ::close(out[0]);
    ::close(in[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(in[0]);
  OutFd = out[0];
  // The input pipe is closed after writing, so the child sees end of file; a failed write stops
  // early.
  std::size_t done = 0;
  while (done < input.size()) {
    ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(in[1]);
}

TChild::~TChild() {
  if (Pid > 0 && Status < 0) {
    ::kill(Pid, SIGKILL);
    Wait();
  }
  if (OutFd >= 0) ::close(OutFd);
}

// Reading byte by byte consumes nothing past the newline; at end of file the partial or empty line
// is returned.
std::string TChild::ReadLine() {
  std::string line;
  char c;
  while (::read(OutFd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

bool TChild::Running() {
  if (Status >= 0) return false;
  int status = 0;
  // WNOHANG: a child still running leaves Status at -1.
  if (::waitpid(Pid, &status, WNOHANG) == Pid) {
    Status = StatusOf(status);
    return false;
  }
  return true;
}

int TChild::Wait() {
  if (Status >= 0) return Status;
  int status = 0;
  ::waitpid(Pid, &status, 0);
  Status = StatusOf(status);
  return Status;
}

std::vector<std::string> ProbeArgs(const std::string& command, const std::string& dir, const std::string& what,
                                   int milliseconds) {
  return {STORE_LOCK_PROBE, command, dir, "enkat", what, std::to_string(milliseconds)};
}

std::string Lines(const std::string& name, int from, int count) {
  std::string text;
  // Lines("w0", 0, 2) gives "w0\t0\nw0\t1\n".
  for (int i = from; i < from + count; ++i) text += name + "\t" + std::to_string(i) + "\n";
  return text;
}

std::vector<std::unique_ptr<TChild>> StartWriters(const std::string& dir, int writers, int each,
                                                  const std::string& mode) {
  std::vector<std::unique_ptr<TChild>> children;
  // Each writer starts at once with its own lines, so all run at the same time.
  for (int w = 0; w < writers; ++w)
    children.push_back(std::make_unique<TChild>(std::vector<std::string>{SAUNO_TABLE_TOOL, "insert", dir, "enkat", mode},
                                                Lines("w" + std::to_string(w), 0, each)));
  return children;
}

std::unique_ptr<sauno::TStoreTable> OpenScores(const std::string& dir, const std::string& index,
                                               const std::string& session) {
  auto table = std::make_unique<sauno::TStoreTable>(nullptr);
  table->DatabaseName = dir;
  table->SessionName = session;
  table->TableName = "enkat";
  table->IndexName = index;
  table->Open();
  return table;
}

std::vector<std::string> ListLines(const std::string& dir, const std::string& index) {
  // An empty index adds no --index option.
  TToolRun run = RunTool("list " + dir + " enkat" + (index.empty() ? "" : " --index " + index));
  std::vector<std::string> lines;
  std::istringstream in(run.Out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace store_test
