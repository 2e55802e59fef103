// What every kind of change leaves behind when its process dies after any
// of its writes, and what other users of the table see meanwhile: other
// processes, other sessions of this process, and readers beside writers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "ComponentSupport.h"
#include "DataCursor.h"
#include "StoreError.h"
#include "StoreSession.h"
#include "WriteFaults.h"

using namespace store_test;

namespace {

int EngineCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const store::EStoreEngineError& e) {
    return e.Code();
  }
  return 0;
}

std::vector<std::string> ListOf(const std::string& dir, const std::string& table, const std::string& index = "") {
  TToolRun run = RunTool("list " + dir + " " + table + (index.empty() ? "" : " --index " + index));
  EXPECT_EQ(run.Status, 0) << "list " << dir << " " << table;
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = run.Out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(run.Out.substr(start, end - start));
  return lines;
}

bool TableVerifies(const std::string& dir, const std::string& table) {
  return RunTool("verify " + dir + " " + table).Out == "ok\n";
}

// Records p1 ... pN with times 1 ... N, so that record order and the
// descending "aika" index are each other's reverse.
void Fill(const std::string& dir, const std::string& table, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "p" + std::to_string(i) + "\t" + std::to_string(i) + "\n";
  TChild fill({SAUNO_TABLE_TOOL, "insert", dir, table, "--stdin"}, text);
  ASSERT_EQ(fill.Wait(), 0);
}

// A table whose slots are reused: it has a primary index.
void MakeKeyedTable(const std::string& dir) {
  ASSERT_EQ(RunTool("create " + dir + " t nimi:string:20 aika:integer --primary nimi --index aika=aika").Status, 0);
}

struct TKillPoints {
  int Points = 0;
  int Changed = 0;  // the change is in the table after the repair
  int Unchanged = 0;
};

// Runs `command` (tool arguments, WORK standing for the table's directory)
// on a fresh copy of `seed`, killed after its first write, then its second,
// and so on until it completes (or inside each write, with
// SAUNO_STORE_KILL_INSIDE_WRITE as the `fault`); after each kill `check`
// looks at the copy and says whether the change is there.
TKillPoints KillAtEveryWrite(const TScratchDir& dir, const std::string& seed, const std::string& command,
                             const std::function<bool(const std::string& work)>& check,
                             const std::string& fault = "SAUNO_STORE_KILL_AFTER_WRITE") {
  TKillPoints result;
  const std::string work = dir.File("work");
  for (int write = 1; write < 200; ++write) {
    std::filesystem::remove_all(work);
    std::filesystem::copy(seed, work);
    std::string line = command;
    line.replace(line.find("WORK"), 4, work);
    TToolRun run = RunTool(line, fault + "=" + std::to_string(write));
    if (run.Status == 0) {
      EXPECT_GT(write, 1) << line << ": " << run.Out;
      return result;
    }
    EXPECT_EQ(run.Status, 128 + 9) << line << " after write " << write << ": " << run.Out;
    if (run.Status != 128 + 9) return result;
    ++result.Points;
    (check(work) ? result.Changed : result.Unchanged)++;
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << fault << "=" << write << " for: " << command;
      return result;
    }
  }
  ADD_FAILURE() << "the command never completed";
  return result;
}

// A directory of `dir` holding `table` ("enkat", or the keyed "t") with p1 ... p10.
std::string Seed(const TScratchDir& dir, const std::string& table) {
  const std::string seed = dir.File("seed");
  std::filesystem::create_directory(seed);
  if (table == "enkat") MakeScores(seed);
  else MakeKeyedTable(seed);
  Fill(seed, table, 10);
  return seed;
}

// Some kill points left the change in the table and some did not.
void ExpectBothOutcomes(const TKillPoints& points) {
  EXPECT_GE(points.Points, 3);
  EXPECT_GE(points.Changed, 1);
  EXPECT_GE(points.Unchanged, 1);
}

std::vector<std::string> Expected(int count, const std::string& except = "", const std::string& replaced = "") {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    const std::string line = "p" + std::to_string(i) + "\t" + std::to_string(i);
    if (line == except) {
      if (!replaced.empty()) lines.push_back(replaced);
      continue;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

TEST(StoreCrashes, ADeleteKilledAfterAnyWriteLeavesTheRecordOrItsAbsence) {
  TScratchDir dir;
  const std::string seed = Seed(dir, "enkat");
  TKillPoints points = KillAtEveryWrite(dir, seed, "delete WORK enkat nimi=p5", [&](const std::string& work) {
    const std::vector<std::string> lines = ListOf(work, "enkat");
    const bool gone = lines == Expected(10, "p5\t5");
    EXPECT_TRUE(gone || lines == Expected(10));
    EXPECT_TRUE(TableVerifies(work, "enkat"));
    // The table takes further changes.
    EXPECT_EQ(RunTool("insert " + work + " enkat nimi=later aika=0").Status, 0);
    EXPECT_TRUE(TableVerifies(work, "enkat"));
    EXPECT_EQ(ListOf(work, "enkat", "aika").back(), "later\t0");
    return gone;
  });
  ExpectBothOutcomes(points);
}

TEST(StoreCrashes, AnEditKilledAfterAnyWriteLeavesTheOldRecordOrTheNewOne) {
  TScratchDir dir;
  const std::string seed = Seed(dir, "enkat");
  TKillPoints points = KillAtEveryWrite(dir, seed, "update WORK enkat nimi=p5 aika=500", [&](const std::string& work) {
    const std::vector<std::string> lines = ListOf(work, "enkat");
    const bool changed = lines == Expected(10, "p5\t5", "p5\t500");
    EXPECT_TRUE(changed || lines == Expected(10));
    // The index follows the record: "aika" lists the highest time first.
    EXPECT_EQ(ListOf(work, "enkat", "aika").front(), changed ? "p5\t500" : "p10\t10");
    EXPECT_TRUE(TableVerifies(work, "enkat"));
    return changed;
  });
  ExpectBothOutcomes(points);
}

TEST(StoreCrashes, AnInsertIntoADeletedSlotKilledAfterAnyWriteKeepsTheChainWhole) {
  TScratchDir dir;
  const std::string seed = Seed(dir, "t");
  ASSERT_EQ(RunTool("delete " + seed + " t nimi=p3").Status, 0);
  ASSERT_EQ(RunTool("delete " + seed + " t nimi=p7").Status, 0);
  TKillPoints points = KillAtEveryWrite(dir, seed, "insert WORK t nimi=x aika=50", [&](const std::string& work) {
    std::vector<std::string> lines = ListOf(work, "t", "aika");
    const bool added = std::find(lines.begin(), lines.end(), "x\t50") != lines.end();
    EXPECT_EQ(lines.size(), added ? 9u : 8u);
    EXPECT_TRUE(TableVerifies(work, "t"));
    // Both remaining deleted slots are still found: two more inserts reuse
    // them or append, and the table stays sound.
    EXPECT_EQ(RunTool("insert " + work + " t nimi=y aika=60").Status, 0);
    EXPECT_EQ(RunTool("insert " + work + " t nimi=z aika=70").Status, 0);
    EXPECT_EQ(RunTool("insert " + work + " t nimi=w aika=80").Status, 0);
    EXPECT_TRUE(TableVerifies(work, "t"));
    EXPECT_EQ(ListOf(work, "t", "aika").size(), added ? 12u : 11u);
    return added;
  });
  ExpectBothOutcomes(points);
}

namespace {
bool Exists(const std::string& path) { return std::filesystem::exists(path); }
}  // namespace

// The game's table made by create-scores, killed after each of its writes,
// renames included: what is left is no table (the game is told to make it)
// or the whole table, never one nothing opens; the next create-scores ends
// with a table that verifies, whatever the dead one left behind.
TEST(StoreCrashes, ACreationKilledAfterAnyWriteIsMadeWholeByTheNextCreateScores) {
  TScratchDir dir;
  const std::string seed = dir.File("seed");
  std::filesystem::create_directory(seed);
  int absent = 0;
  TKillPoints points = KillAtEveryWrite(dir, seed, "create-scores WORK", [&](const std::string& work) {
    const bool made = Exists(work + "/enkat.DAT");
    // A data file is there only once the index file is, and then whole.
    if (made) EXPECT_TRUE(Exists(work + "/enkat.IDX"));
    const TToolRun listed = RunTool("list " + work + " enkat");
    if (made) EXPECT_EQ(listed.Status, 0) << listed.Out;
    else EXPECT_NE(listed.Out.find("does not exist"), std::string::npos) << listed.Out;
    absent += !made;
    const TToolRun again = RunTool("create-scores " + work);
    EXPECT_EQ(again.Status, 0) << again.Out;
    EXPECT_TRUE(TableVerifies(work, "enkat"));
    EXPECT_FALSE(Exists(work + "/enkat.DAT.new") || Exists(work + "/enkat.IDX.new")) << "temporary files left";
    EXPECT_EQ(RunTool("insert " + work + " enkat nimi=first aika=7").Status, 0);
    EXPECT_EQ(ListOf(work, "enkat", "aika"), std::vector<std::string>{"first\t7"});
    return made;
  });
  // Cut before the data file's rename (writes and the index's rename) and after it.
  EXPECT_GE(points.Points, 5);
  EXPECT_GE(absent, 3);
  EXPECT_GE(points.Changed, 1);
}

// A table with records is never made anew: create-scores that gives a lost
// index file its index "aika" back, killed after any of its writes, leaves
// the records for the next create-scores, which finishes the job.
TEST(StoreCrashes, CreateScoresKilledWhileMendingATableKeepsEveryRecord) {
  TScratchDir dir;
  const std::string seed = Seed(dir, "enkat");
  std::filesystem::remove(seed + "/enkat.IDX");
  std::vector<std::string> byTime = Expected(10);
  std::reverse(byTime.begin(), byTime.end());
  TKillPoints points = KillAtEveryWrite(dir, seed, "create-scores WORK", [&](const std::string& work) {
    const TToolRun again = RunTool("create-scores " + work);
    EXPECT_EQ(again.Status, 0) << again.Out;
    EXPECT_TRUE(TableVerifies(work, "enkat"));
    EXPECT_EQ(ListOf(work, "enkat", "aika"), byTime);
    return true;
  });
  EXPECT_GE(points.Points, 3);
}

// What a creation that wrote its data file in place left when cut short
// (nothing, or the header alone), with or without an index file: no table
// for the game and the tools, and made whole by create-scores.
TEST(StoreCrashes, ADataFileThatNeverCommittedIsATableToMakeAgain) {
  TScratchDir dir;
  const std::string sound = dir.File("sound");
  std::filesystem::create_directory(sound);
  MakeScores(sound);
  const std::vector<std::uint8_t> data = ReadFileBytes(sound + "/enkat.DAT");
  const std::vector<std::uint8_t> index = ReadFileBytes(sound + "/enkat.IDX");
  const std::string work = dir.File("work");
  for (std::size_t length : {std::size_t{0}, std::size_t{127}, data.size() - 1}) {
    for (bool withIndex : {false, true}) {
      SCOPED_TRACE("data file of " + std::to_string(length) + " bytes, " + (withIndex ? "with" : "without") +
                   " an index file");
      std::filesystem::remove_all(work);
      std::filesystem::create_directory(work);
      WriteFileBytes(work + "/enkat.DAT", std::vector<std::uint8_t>(data.begin(), data.begin() + long(length)));
      if (withIndex) WriteFileBytes(work + "/enkat.IDX", index);
      EXPECT_EQ(EngineCodeOf([&] { OpenScores(work); }), store::STORE_OSENOENT);
      EXPECT_NE(RunTool("verify " + work + " enkat").Out.find("does not exist"), std::string::npos);
      const TToolRun made = RunTool("create-scores " + work);
      EXPECT_EQ(made.Out, "enkat made; what a creation cut short left was replaced\n");
      EXPECT_TRUE(TableVerifies(work, "enkat"));
      EXPECT_EQ(ReadFileBytes(work + "/enkat.DAT").size(), data.size());
      EXPECT_NO_THROW(OpenScores(work));
    }
  }
  // A data file whole up to its descriptors is a table: never made anew.
  std::filesystem::remove_all(work);
  std::filesystem::copy(sound, work);
  ASSERT_EQ(RunTool("insert " + work + " enkat nimi=kept aika=3").Status, 0);
  EXPECT_EQ(RunTool("create-scores " + work).Out, "enkat exists; left as it is\n");
  EXPECT_EQ(ListOf(work, "enkat"), std::vector<std::string>{"kept\t3"});
}

TEST(StoreCrashes, AnEditBasedOnAStaleCopyIsRefusedAfterAnotherProcessChangedTheRecord) {
  TScratchDir dir;
  MakeScores(dir.Path());
  Fill(dir.Path(), "enkat", 3);
  auto update = [&](int value) {
    ASSERT_EQ(RunTool("update " + dir.Path() + " enkat nimi=p1 aika=" + std::to_string(value)).Status, 0);
  };
  {
    // Pessimistic: the edit starts from this process's cached p1, which
    // another process has changed since; the lock is taken and the slot
    // on the disk compared.
    auto mine = OpenScores(dir.Path(), "");
    mine->First();
    ASSERT_EQ(mine->FieldByName("aika")->AsInteger(), 1);
    update(70);
    EXPECT_EQ(EngineCodeOf([&] { mine->Edit(); }), store::STORE_KEYORRECDELETED);
    mine->First();
    EXPECT_EQ(mine->FieldByName("aika")->AsInteger(), 70);
    mine->Edit();
    mine->FieldByName("aika")->SetAsInteger(170);
    mine->Post();
  }
  {
    // Optimistic: the other process changes the record between this
    // edit's start and its post.
    sauno::TStoreSession session(nullptr);
    session.SetSessionName("optimistic");
    session.LockProtocol = store::TLockProtocol::lpOptimistic;
    auto mine = OpenScores(dir.Path(), "", "optimistic");
    mine->First();
    mine->Edit();
    update(71);
    mine->FieldByName("aika")->SetAsInteger(2);
    EXPECT_EQ(EngineCodeOf([&] { mine->Post(); }), store::STORE_KEYORRECDELETED);
    mine->Cancel();
    mine->First();
    EXPECT_EQ(mine->FieldByName("aika")->AsInteger(), 71);
  }
  EXPECT_EQ(ListOf(dir.Path(), "enkat").front(), "p1\t71");
  EXPECT_TRUE(TableVerifies(dir.Path(), "enkat"));
}

TEST(StoreCrashes, TwoSessionsOfOneProcessLockAgainstEachOtherAsTwoProcessesDo) {
  TScratchDir dir;
  MakeScores(dir.Path());
  Fill(dir.Path(), "enkat", 3);
  sauno::TStoreSession second(nullptr);
  second.SetSessionName("second");
  second.LockRetryCount = 1;
  second.LockWaitTime = 10;
  second.StrictChangeDetection = true;
  auto a = OpenScores(dir.Path(), "");
  auto b = OpenScores(dir.Path(), "", "second");

  // A record lock of one session is another's foreign lock.
  a->First();
  b->First();
  a->Edit();
  EXPECT_EQ(EngineCodeOf([&] { b->Edit(); }), store::STORE_RECLOCKFAILED);
  a->FieldByName("aika")->SetAsInteger(11);
  a->Post();
  b->First();
  b->Edit();
  b->FieldByName("aika")->SetAsInteger(12);
  b->Post();

  // One session's write lock holds the other's insert until it goes; both
  // records are kept and each session releases only its own lock.
  store::TDataTable& engine = a->Cursor().DataTable();
  engine.BeginBatch();
  std::atomic<bool> inserted{false};
  std::thread writer([&] {
    b->Insert();
    b->FieldByName("nimi")->SetAsString("from b");
    b->FieldByName("aika")->SetAsInteger(20);
    b->Post();
    inserted = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(inserted) << "the second session must wait for the first's write lock";
  a->Insert();
  a->FieldByName("nimi")->SetAsString("from a");
  a->FieldByName("aika")->SetAsInteger(10);
  a->Post();
  EXPECT_NO_THROW(engine.EndBatch());
  writer.join();
  EXPECT_TRUE(inserted);
  EXPECT_EQ(ListOf(dir.Path(), "enkat"),
            (std::vector<std::string>{"p1\t12", "p2\t2", "p3\t3", "from a\t10", "from b\t20"}));
  a->Close();
  b->Close();
  EXPECT_TRUE(TableVerifies(dir.Path(), "enkat"));
}

// Eight processes commit one record at a time while this process deletes
// and changes records of theirs: nothing committed is lost, every change
// lands, and the table verifies.
TEST(StoreCrashes, EightPerRecordWritersBesideDeletesAndEdits) {
  TScratchDir dir;
  MakeScores(dir.Path());
  constexpr int Writers = 8, Each = 2000;
  std::vector<std::unique_ptr<TChild>> children = StartWriters(dir.Path(), Writers, Each, "--each");
  sauno::TStoreSession strict(nullptr);
  strict.SetSessionName("strict");
  strict.StrictChangeDetection = true;
  auto t = OpenScores(dir.Path(), "", "strict");
  std::set<std::string> deleted;
  std::map<std::string, std::string> edited;  // line before → line after
  std::set<std::string> touched;
  int changes = 0, whileWriting = 0;
  auto running = [&] {
    return std::any_of(children.begin(), children.end(), [](auto& c) { return c->Running(); });
  };
  // Deletes and edits near the end of the table, where the writers append.
  while (changes < 60) {
    const bool writing = running();
    bool found = false;
    for (t->Last(); !t->Bof(); t->Prior()) {
      const std::string line = t->FieldByName("nimi")->AsString() + "\t" + t->FieldByName("aika")->AsString();
      if (!t->IsEmpty() && touched.insert(line).second) {
        found = true;
        break;
      }
    }
    if (!found) continue;
    const std::string name = t->FieldByName("nimi")->AsString();
    const int time = t->FieldByName("aika")->AsInteger();
    const std::string line = name + "\t" + std::to_string(time);
    if (++changes % 2 == 0) {
      t->Delete();
      deleted.insert(line);
    } else {
      t->Edit();
      t->FieldByName("aika")->SetAsInteger(time + 100000);
      t->Post();
      const std::string now = name + "\t" + std::to_string(time + 100000);
      edited[line] = now;
      touched.insert(now);
    }
    if (writing) ++whileWriting;
  }
  for (auto& child : children) EXPECT_EQ(child->Wait(), 0);
  EXPECT_GT(whileWriting, 5) << "the changes should interleave with the writers";
  t->Close();
  std::multiset<std::string> expected;
  for (int w = 0; w < Writers; ++w)
    for (int i = 0; i < Each; ++i) {
      const std::string line = "w" + std::to_string(w) + "\t" + std::to_string(i);
      if (deleted.count(line)) continue;
      expected.insert(edited.count(line) ? edited[line] : line);
    }
  const std::vector<std::string> listed = ListOf(dir.Path(), "enkat");
  EXPECT_EQ(std::multiset<std::string>(listed.begin(), listed.end()), expected);
  EXPECT_TRUE(TableVerifies(dir.Path(), "enkat"));
}

// A reader walks the index while a per-record writer is killed inside one
// of its commits: every walk is whole and in order, and the reader's own
// next read completes the dead writer's commit.
TEST(StoreCrashes, AReaderBesideAWriterKilledInsideACommitNeverMeetsAHalfWrittenIndex) {
  // A commit makes about five writes: these kill points fall on each of
  // them in some commit after the first sixty.
  for (int write : {301, 302, 303, 304, 305}) {
    TScratchDir dir;
    MakeScores(dir.Path());
    Fill(dir.Path(), "enkat", 400);
    auto reader = OpenScores(dir.Path());
    TChild writer({"/usr/bin/env", "SAUNO_STORE_KILL_AFTER_WRITE=" + std::to_string(write), SAUNO_TABLE_TOOL,
                   "insert", dir.Path(), "enkat", "--each"},
                  Lines("w", 1000, 200));
    int walks = 0;
    bool dead = false;
    while (!dead || walks < 3) {
      std::vector<int> times;
      ASSERT_NO_THROW({
        for (reader->First(); !reader->Eof(); reader->Next()) times.push_back(reader->FieldByName("aika")->AsInteger());
      }) << "walk " << walks;
      ASSERT_TRUE(std::is_sorted(times.rbegin(), times.rend()));
      ++walks;
      if (!dead && !writer.Running()) dead = true;
    }
    EXPECT_EQ(writer.Wait(), 128 + 9);
    reader->Close();
    EXPECT_TRUE(TableVerifies(dir.Path(), "enkat")) << "write " << write;
  }
}

// The records a component shows through the "aika" index, as `list` prints them.
std::vector<std::string> WalkScores(sauno::TStoreTable& table) {
  std::vector<std::string> lines;
  for (table.First(); !table.Eof(); table.Next())
    lines.push_back(table.FieldByName("nimi")->AsString() + "\t" + std::to_string(table.FieldByName("aika")->AsInteger()));
  return lines;
}

bool FolderEmpty(const std::string& path) { return std::filesystem::is_empty(path); }

// TMPDIR for a scope, so that a failed assertion leaves it as it was.
struct TTemporaryFolder {
  explicit TTemporaryFolder(const std::string& path) { ::setenv("TMPDIR", path.c_str(), 1); }
  ~TTemporaryFolder() { ::unsetenv("TMPDIR"); }
};

// A reader that cannot write the files meets a dead writer's mark after
// each write of an append, an edit and a delete. It reads, never fails:
// the files as they stand when they agree, else a private repaired copy,
// and sees exactly what the repair by the next writer then makes. It
// writes nothing, leaves no copy behind, and a copy it cannot make is an
// error that names the reason and the command that mends the table.
TEST(StoreCrashes, AReaderThatCannotWriteReadsWhatADeadWriterLeftCommitted) {
  TScratchDir pristine, scratch, nowhere;
  MakeScores(pristine.Path());
  Fill(pristine.Path(), "enkat", 20);
  const std::vector<std::string> before = ListLines(pristine.Path());
  const std::string missingTmp = nowhere.Path() + "/missing";
  struct TChange {
    std::string Args;
    std::vector<std::string> After;
  };
  std::vector<std::string> appended = before, edited = before, deleted = before;
  appended.insert(appended.begin(), "x\t99");
  edited.erase(std::find(edited.begin(), edited.end(), "p5\t5"));
  edited.insert(edited.begin(), "p5\t77");
  deleted.erase(std::find(deleted.begin(), deleted.end(), "p5\t5"));
  const std::vector<TChange> changes = {{"insert DIR enkat nimi=x aika=99", appended},
                                        {"update DIR enkat nimi=p5 aika=77", edited},
                                        {"delete DIR enkat nimi=p5", deleted}};
  int readAsTheyStand = 0, readFromCopies = 0;
  for (const TChange& change : changes) {
    for (int write = 1;; ++write) {
      TScratchDir dir;
      const std::string d = dir.Path();
      for (const char* name : {"/enkat.DAT", "/enkat.IDX"})
        std::filesystem::copy_file(pristine.Path() + name, d + name);
      std::string args = change.Args;
      args.replace(args.find("DIR"), 3, d);
      const int status = RunTool(args, "SAUNO_STORE_KILL_AFTER_WRITE=" + std::to_string(write)).Status;
      if (status == 0) break;
      ASSERT_EQ(status, 128 + 9) << args << " write " << write;
      for (const char* name : {"/enkat.DAT", "/enkat.IDX"}) ::chmod((d + name).c_str(), 0444);
      const auto data = ReadFileBytes(d + "/enkat.DAT"), index = ReadFileBytes(d + "/enkat.IDX");
      const std::string where = args + ", killed after write " + std::to_string(write);

      // Without a folder for a copy: read as they stand, or a clear refusal.
      std::optional<TTemporaryFolder> tmp(missingTmp);
      try {
        auto reader = OpenScores(d);
        const std::vector<std::string> seen = WalkScores(*reader);
        EXPECT_TRUE(seen == before || seen == change.After) << where;
        ++readAsTheyStand;
      } catch (const store::EStoreEngineError& e) {
        EXPECT_EQ(e.Code(), store::STORE_HEADERCORRUPT) << where << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find("sauno-table repair " + d + " enkat"), std::string::npos) << e.what();
        ++readFromCopies;
      }
      tmp.emplace(scratch.Path());
      std::vector<std::string> seen;
      ASSERT_NO_THROW({
        auto reader = OpenScores(d);
        seen = WalkScores(*reader);
      }) << where;
      tmp.reset();
      EXPECT_TRUE(seen == before || seen == change.After) << where;
      EXPECT_TRUE(FolderEmpty(scratch.Path())) << where;
      EXPECT_EQ(ReadFileBytes(d + "/enkat.DAT"), data) << where;
      EXPECT_EQ(ReadFileBytes(d + "/enkat.IDX"), index) << where;
      // The tool, reading the same way, lists the same and calls the table pending.
      EXPECT_EQ(ListLines(d), seen) << where;
      // Unless the kill came after the commit's last write.
      const TToolRun verified = RunTool("verify " + d + " enkat");
      EXPECT_TRUE(verified.Out == "ok\n" ? seen == change.After : verified.Status == 1) << where;

      // A writer completes the commit: the table it makes is what the reader saw.
      for (const char* name : {"/enkat.DAT", "/enkat.IDX"}) ::chmod((d + name).c_str(), 0644);
      EXPECT_EQ(ListLines(d), seen) << where;
      EXPECT_TRUE(TableVerifies(d, "enkat")) << where;
    }
  }
  EXPECT_GT(readAsTheyStand, 0);
  EXPECT_GT(readFromCopies, 0);
}

// A reader open with ReadOnly and strict change detection, beside a writer
// that dies inside a commit: its next walk reads around the mark instead
// of failing, and sees what the next writer's repair makes.
TEST(StoreCrashes, AnOpenReadOnlyReaderWalksOnPastADeadWritersMark) {
  TScratchDir pristine, scratch;
  MakeScores(pristine.Path());
  Fill(pristine.Path(), "enkat", 20);
  const std::vector<std::string> before = ListLines(pristine.Path());
  sauno::TStoreSession strict(nullptr);
  strict.SetSessionName("strict");
  strict.StrictChangeDetection = true;
  for (int write = 1;; ++write) {
    TScratchDir dir;
    const std::string d = dir.Path();
    for (const char* name : {"/enkat.DAT", "/enkat.IDX"}) std::filesystem::copy_file(pristine.Path() + name, d + name);
    auto reader = std::make_unique<sauno::TStoreTable>(nullptr);
    reader->DatabaseName = d;
    reader->SessionName = "strict";
    reader->TableName = "enkat";
    reader->IndexName = "aika";
    reader->ReadOnly = true;
    reader->Open();
    ASSERT_EQ(WalkScores(*reader), before);
    const int status = RunTool("insert " + d + " enkat nimi=x aika=99",
                               "SAUNO_STORE_KILL_AFTER_WRITE=" + std::to_string(write)).Status;
    if (status == 0) break;
    ASSERT_EQ(status, 128 + 9);
    std::vector<std::string> seen;
    {
      TTemporaryFolder tmp(scratch.Path());
      ASSERT_NO_THROW(seen = WalkScores(*reader)) << "write " << write;
      reader.reset();
    }
    EXPECT_TRUE(FolderEmpty(scratch.Path()));
    EXPECT_EQ(ListLines(d), seen) << "write " << write;
  }
}

// verify reads under the read lock: beside writers committing record by
// record it never reports damage they are about to complete.
TEST(StoreCrashes, VerifyBesidePerRecordWritersAlwaysFindsTheTableSound) {
  TScratchDir dir;
  MakeScores(dir.Path());
  constexpr int Each = 20000;
  TChild a({SAUNO_TABLE_TOOL, "insert", dir.Path(), "enkat", "--each"}, Lines("a", 0, Each));
  TChild b({SAUNO_TABLE_TOOL, "insert", dir.Path(), "enkat", "--each"}, Lines("b", 0, Each));
  int passes = 0, sound = 0;
  while (a.Running() || b.Running()) {
    const TToolRun run = RunTool("verify " + dir.Path() + " enkat");
    ++passes;
    if (run.Out == "ok\n" && run.Status == 0) ++sound;
    else ADD_FAILURE() << run.Out;
  }
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  // At least one pass after the first, so that one surely ran while the writers wrote; how
  // many more fit depends on the machine's load.
  EXPECT_GE(passes, 2);
  EXPECT_EQ(sound, passes);
  EXPECT_EQ(ListOf(dir.Path(), "enkat").size(), 2u * Each);
}

namespace {

// A write, a flush or a cut of one file, as the store made it; or, laid out
// by DiskUnits, what of it may reach the disk as one piece.
struct TJournalEntry {
  bool Index;  // the index file, else the data file
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> Pieces;  // offset, bytes
  bool Flush = false;
  std::optional<std::uint64_t> Cut = std::nullopt;  // the file cut to this length
  std::int64_t Unit = -1;            // the sector or page the bytes fill; -1: bytes that lengthen the file
};

void Apply(std::vector<std::uint8_t>& file, const TJournalEntry& write) {
  if (write.Cut) file.resize(*write.Cut);
  for (const auto& [offset, bytes] : write.Pieces) {
    if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
  }
}

// A change made on a copy of a seed with every write journaled, and the
// table's files and records before and after it.
struct TRecordedChange {
  std::vector<std::string> Before, After;
  std::vector<std::uint8_t> DataBase, IndexBase;
  std::vector<TJournalEntry> Journal;
};

TRecordedChange RecordChange(const std::string& seed, const std::string& live, const std::string& table,
                             const std::function<void(sauno::TStoreTable&)>& change, bool flush) {
  TRecordedChange recorded;
  std::filesystem::remove_all(live);
  std::filesystem::copy(seed, live);
  recorded.Before = ListOf(live, table, "aika");
  recorded.DataBase = ReadFileBytes(live + "/" + table + ".DAT");
  recorded.IndexBase = ReadFileBytes(live + "/" + table + ".IDX");
  {
    sauno::TStoreSession session(nullptr);
    session.SetSessionName("journaled");
    session.ForceBufferFlush = flush;
    auto t = std::make_unique<sauno::TStoreTable>(nullptr);
    t->DatabaseName = live;
    t->TableName = table;
    t->SessionName = "journaled";
    t->Open();
    store::SetWriteJournal([&](const std::string& path, store::TFileEvent event, std::uint64_t offset,
                               std::span<const std::uint8_t> bytes) {
      TJournalEntry entry{path.size() >= 4 && path.compare(path.size() - 4, 4, ".IDX") == 0, {}};
      if (event == store::TFileEvent::feWrite) entry.Pieces.push_back({offset, {bytes.begin(), bytes.end()}});
      entry.Flush = event == store::TFileEvent::feFlush;
      if (event == store::TFileEvent::feTruncate) entry.Cut = offset;
      recorded.Journal.push_back(std::move(entry));
    });
    change(*t);
    store::SetWriteJournal({});
    t->Close();
  }
  recorded.After = ListOf(live, table, "aika");
  return recorded;
}

constexpr std::size_t SectorBytes = 512, PageBytes = 4096;

// The writes as a disk takes them: bytes written over bytes a file holds
// reach it `unit` bytes at a time (512: sectors, 4096: pages), each unit as
// the cache held it after the write, so that a later unit of a sector kept
// brings what earlier writes put there too; writes that follow each other
// into one unit count as one (the data header's counter and its fields, the
// index header's body and then its counter when a page is the unit). Bytes
// that lengthen a file reach it whole with the new length, or not at all:
// file systems write them before they record the length.
std::vector<TJournalEntry> DiskUnits(const TRecordedChange& recorded, std::size_t unit) {
  std::vector<std::uint8_t> files[2] = {recorded.DataBase, recorded.IndexBase};
  std::vector<TJournalEntry> units;
  auto add = [&](bool index, std::uint64_t from, std::uint64_t to, std::int64_t which) {
    const std::vector<std::uint8_t>& file = files[index];
    TJournalEntry piece{index, {{from, {file.begin() + static_cast<std::ptrdiff_t>(from),
                                        file.begin() + static_cast<std::ptrdiff_t>(to)}}}};
    piece.Unit = which;
    if (which >= 0 && !units.empty() && units.back().Index == index && units.back().Unit == which) {
      units.back() = piece;
      return;
    }
    units.push_back(piece);
  };
  for (const TJournalEntry& event : recorded.Journal) {
    std::vector<std::uint8_t>& file = files[event.Index];
    if (event.Flush || event.Cut) {
      Apply(file, event);
      units.push_back(event);
      continue;
    }
    const std::uint64_t length = file.size();
    const std::uint64_t offset = event.Pieces[0].first, end = offset + event.Pieces[0].second.size();
    Apply(file, event);
    for (std::uint64_t first = offset / unit * unit; first < std::min(end, length); first += unit)
      add(event.Index, first, std::min<std::uint64_t>(first + unit, length), static_cast<std::int64_t>(first / unit));
    if (end > length) add(event.Index, length, end, -1);
  }
  return units;
}

// What a table left in `dir` becomes: the records after the engine opened
// it when it then verifies, else after `sauno-table repair`; empty when the
// repair failed or the result does not verify.
std::optional<std::vector<std::string>> OpenedOrRepaired(const std::string& dir, const std::string& table,
                                                         bool* repaired) {
  auto list = [&]() -> std::optional<std::vector<std::string>> {
    TToolRun run = RunTool("list " + dir + " " + table + " --index aika");
    if (run.Status != 0) return std::nullopt;
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = run.Out.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(run.Out.substr(start, end - start));
    return lines;
  };
  *repaired = false;
  if (auto lines = list(); lines && TableVerifies(dir, table)) return lines;
  *repaired = true;
  if (RunTool("repair " + dir + " " + table).Status != 0) return std::nullopt;
  auto lines = list();
  if (!lines || !TableVerifies(dir, table)) return std::nullopt;
  return lines;
}

// Which of the `open` units a state keeps: every subset while there are at
// most 32, else none, all, each alone, all but each, and a seeded sample.
std::vector<std::vector<std::size_t>> KeptSubsets(const std::vector<std::size_t>& open, std::mt19937& random) {
  std::vector<std::vector<std::size_t>> kept;
  auto subset = [&](std::uint64_t bits) {
    std::vector<std::size_t> keep;
    for (std::size_t i = 0; i < open.size(); ++i)
      if (bits >> i & 1) keep.push_back(open[i]);
    kept.push_back(std::move(keep));
  };
  const std::uint64_t all = open.size() >= 64 ? ~0ull : (1ull << open.size()) - 1;
  if (open.size() <= 5) {
    for (std::uint64_t bits = 0; bits <= all; ++bits) subset(bits);
    return kept;
  }
  subset(0);
  subset(all);
  for (std::size_t i = 0; i < open.size(); ++i) {
    subset(1ull << i);
    subset(all & ~(1ull << i));
  }
  while (kept.size() < 32) subset(random() & all);
  return kept;
}

// Runs `change` on a copy of `seed` with every write, flush and cut
// journaled, then lays out what the disk may hold after a power cut at each
// point of it: the units (DiskUnits) a flush of their file has passed are
// there, and any subset of the others (KeptSubsets). With pages as the unit
// each such table must open, verify and hold the old records or the new
// ones, the new ones once the change has returned. With sectors it is
// opened or else repaired, with the same outcome: a torn index header may
// hold equal counters over stale trees, which the repair builds again from
// the records, but a record is never torn.
void PowerCutAtEveryPoint(const std::string& seed, const std::string& table,
                          const std::function<void(sauno::TStoreTable&)>& change, std::size_t unit = PageBytes) {
  TScratchDir scratch;
  const std::string cut = scratch.File("cut");
  TRecordedChange recorded = RecordChange(seed, scratch.File("live"), table, change, true);
  const std::vector<std::string>& before = recorded.Before;
  const std::vector<TJournalEntry> journal = DiskUnits(recorded, unit);
  const std::vector<std::string>& after = recorded.After;
  ASSERT_NE(before, after);
  ASSERT_GE(journal.size(), 4u);
  std::mt19937 random(37);
  int states = 0;
  for (std::size_t point = 0; point <= journal.size(); ++point) {
    // Units before `point` not yet passed by a flush of their file.
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < point; ++i) {
      if (journal[i].Flush) {
        std::erase_if(open, [&](std::size_t w) { return journal[w].Index == journal[i].Index; });
      } else {
        open.push_back(i);
      }
    }
    for (const auto& keep : KeptSubsets(open, random)) {
      std::vector<std::uint8_t> data = recorded.DataBase, index = recorded.IndexBase;
      for (std::size_t i = 0; i < point; ++i) {
        const bool lost = std::find(open.begin(), open.end(), i) != open.end() &&
                          std::find(keep.begin(), keep.end(), i) == keep.end();
        if (journal[i].Flush || lost) continue;
        Apply(journal[i].Index ? index : data, journal[i]);
      }
      std::filesystem::remove_all(cut);
      std::filesystem::create_directory(cut);
      WriteFileBytes(cut + "/" + table + ".DAT", data);
      WriteFileBytes(cut + "/" + table + ".IDX", index);
      ++states;
      std::vector<std::string> lines;
      if (unit == PageBytes) {
        lines = ListOf(cut, table, "aika");
        EXPECT_TRUE(TableVerifies(cut, table)) << "cut before unit " << point;
      } else {
        bool repaired = false;
        const auto mended = OpenedOrRepaired(cut, table, &repaired);
        ASSERT_TRUE(mended) << "cut before unit " << point << " with " << keep.size() << " of " << open.size()
                            << " open units kept: neither opened nor repaired";
        lines = *mended;
      }
      if (point == journal.size()) EXPECT_EQ(lines, after) << "after the change returned, " << keep.size() << " kept";
      else EXPECT_TRUE(lines == before || lines == after) << "cut before unit " << point << ", " << keep.size() << " of "
                                                          << open.size() << " open units kept";
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(states, 8);
}

void InsertNew(sauno::TStoreTable& t) {
  t.Insert();
  t.FieldByName("nimi")->SetAsString("new");
  t.FieldByName("aika")->SetAsInteger(1000);
  t.Post();
}

void FindRecord(sauno::TStoreTable& t, const std::string& name) {
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName("nimi")->AsString() == name) return;
  FAIL() << "no " << name;
}

void FindP5(sauno::TStoreTable& t) { FindRecord(t, "p5"); }

using TChange = std::function<void(sauno::TStoreTable&)>;

// An append whose key splits a leaf, a delete and an edit on the game's
// table, and an insert into a keyed table's deleted slot: `run` gets each,
// with the seed directory and table it is made on.
void ForEveryKindOfChange(
    const std::function<void(const std::string& seed, const std::string& table, const TChange& change)>& run) {
  TScratchDir dir;
  const std::string scores = dir.File("scores"), keyed = dir.File("keyed");
  std::filesystem::create_directory(scores);
  std::filesystem::create_directory(keyed);
  MakeScores(scores);
  Fill(scores, "enkat", 320);  // the next key splits a leaf of "aika"
  MakeKeyedTable(keyed);
  Fill(keyed, "t", 20);
  ASSERT_EQ(RunTool("delete " + keyed + " t nimi=p4").Status, 0);
  run(scores, "enkat", InsertNew);
  run(scores, "enkat", [](sauno::TStoreTable& t) {
    FindP5(t);
    t.Delete();
  });
  run(scores, "enkat", [](sauno::TStoreTable& t) {
    FindP5(t);
    t.Edit();
    t.FieldByName("aika")->SetAsInteger(5000);
    t.Post();
  });
  run(keyed, "t", InsertNew);  // into the deleted slot of p4
}

}  // namespace

TEST(StoreCrashes, APowerCutAnywhereInAFlushedCommitLeavesTheOldTableOrTheNewOne) {
  ForEveryKindOfChange([](const std::string& seed, const std::string& table, const TChange& change) {
    PowerCutAtEveryPoint(seed, table, change);
  });
}

// Counters that differ either way are a commit to complete; a stray byte
// at the end of the data file is damage on every path, never cut silently.
TEST(StoreCrashes, AnIndexAheadOfItsDataIsRebuiltAndAStrayTailIsCorruptEverywhere) {
  TScratchDir dir;
  const std::string d = dir.Path();
  MakeScores(d);
  Fill(d, "enkat", 30);
  const std::vector<std::string> sound = ListOf(d, "enkat", "aika");
  auto index = ReadFileBytes(d + "/enkat.IDX");
  index[0] += 1;  // the index header's change counter, one ahead
  // and a tree that no longer matches: "aika" has the root of "Sys Deleted"
  std::copy_n(index.begin() + 14 + 31 * 120 + 86, 4, index.begin() + 14 + 120 + 86);
  WriteFileBytes(d + "/enkat.IDX", index);
  EXPECT_EQ(ListOf(d, "enkat", "aika"), sound);
  EXPECT_TRUE(TableVerifies(d, "enkat"));

  auto data = ReadFileBytes(d + "/enkat.DAT");
  data.push_back(0);
  WriteFileBytes(d + "/enkat.DAT", data);
  EXPECT_EQ(EngineCodeOf([&] { OpenScores(d); }), store::STORE_HEADERCORRUPT);
  EXPECT_EQ(RunTool("verify " + d + " enkat").Status, 1);
  EXPECT_EQ(ReadFileBytes(d + "/enkat.DAT"), data) << "nothing is cut";
}

// Commits write through shared mappings of the files where the bytes
// exist; a file cut short behind this process's back (damage, not a writer
// of the protocol) is measured again at the next commit, so that the write
// becomes an ordinary one and nothing touches pages that are gone.
TEST(StoreCrashes, AFileCutShortBetweenTwoCommitsIsWrittenNotCrashedInto) {
  TScratchDir dir;
  const std::string d = dir.Path();
  MakeScores(d);
  Fill(d, "enkat", 2000);
  auto t = OpenScores(d);
  auto add = [&](int seconds) {
    t->Insert();
    t->FieldByName("nimi")->SetAsString("late");
    t->FieldByName("aika")->SetAsInteger(seconds);
    t->Post();
  };
  add(5000);
  ASSERT_EQ(::truncate((d + "/enkat.IDX").c_str(), 4096), 0);
  ASSERT_EQ(::truncate((d + "/enkat.DAT").c_str(), 127 + 2 * 768), 0);
  // The commit may go through or fail; it must not bring the process down.
  EngineCodeOf([&] { add(6000); });
  t->Cancel();
  t->Close();
  EXPECT_FALSE(TableVerifies(d, "enkat"));
}

namespace {

// Without flushes the disk may keep any subset of a commit's writes after a
// power cut; a page goes out whole, so the writes of one page that follow
// each other count as one. Every subset, laid over the old files, must end
// as the old table or the new one: opened as it is, or else repaired.
void PowerCutWithoutFlushes(const std::string& seed, const std::string& table,
                            const std::function<void(sauno::TStoreTable&)>& change, int* repairs) {
  TScratchDir scratch;
  const std::string cut = scratch.File("cut");
  const TRecordedChange change1 = RecordChange(seed, scratch.File("live"), table, change, false);
  ASSERT_NE(change1.Before, change1.After);
  for (const TJournalEntry& w : change1.Journal) ASSERT_FALSE(w.Flush) << "a commit without flushes flushed";
  const std::vector<TJournalEntry> units = DiskUnits(change1, PageBytes);
  ASSERT_GE(units.size(), 3u);
  ASSERT_LE(units.size(), 12u);
  for (std::uint32_t kept = 0; kept < (1u << units.size()); ++kept) {
    std::vector<std::uint8_t> data = change1.DataBase, index = change1.IndexBase;
    for (std::size_t u = 0; u < units.size(); ++u)
      if (kept & (1u << u))
        Apply(units[u].Index ? index : data, units[u]);
    std::filesystem::remove_all(cut);
    std::filesystem::create_directory(cut);
    WriteFileBytes(cut + "/" + table + ".DAT", data);
    WriteFileBytes(cut + "/" + table + ".IDX", index);
    bool repaired = false;
    const auto lines = OpenedOrRepaired(cut, table, &repaired);
    *repairs += repaired;
    ASSERT_TRUE(lines) << "writes kept (bit per page) " << kept << ": neither opened nor repaired";
    EXPECT_TRUE(*lines == change1.Before || *lines == change1.After) << "writes kept (bit per page) " << kept;
    if (kept + 1 == (1u << units.size())) {
      EXPECT_EQ(*lines, change1.After);
    }
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace

TEST(StoreCrashes, APowerCutWithoutFlushesEndsAsTheOldTableOrTheNewAfterOpenOrRepair) {
  int repairs = 0;
  ForEveryKindOfChange([&](const std::string& seed, const std::string& table, const TChange& change) {
    PowerCutWithoutFlushes(seed, table, change, &repairs);
  });
  // Some of those states are beyond what an open mends: the repair was needed.
  EXPECT_GT(repairs, 0);
}

// A table opened for exclusive use commits each change as a shared one
// does: a process killed after any write leaves every change it had
// reported posted, and at most the one it was making.
TEST(StoreCrashes, AnExclusiveTableKilledAtEveryWriteKeepsEveryPostedChange) {
  TScratchDir dir;
  const std::string seed = Seed(dir, "enkat");
  const std::string work = dir.File("work");
  auto changes = [](sauno::TStoreTable& t, int step) {
    if (step < 3) {
      t.Insert();
      t.FieldByName("nimi")->SetAsString("x" + std::to_string(step));
      t.FieldByName("aika")->SetAsInteger(100 + step);
      t.Post();
    } else if (step == 3) {
      FindP5(t);
      t.Delete();
    } else {
      for (t.First(); !t.Eof(); t.Next())
        if (t.FieldByName("nimi")->AsString() == "p6") break;
      t.Edit();
      t.FieldByName("aika")->SetAsInteger(6000);
      t.Post();
    }
  };
  constexpr int Steps = 5;
  // The records after each number of changes, made without faults.
  std::vector<std::vector<std::string>> after{ListOf(seed, "enkat", "aika")};
  {
    std::filesystem::copy(seed, work);
    for (int step = 0; step < Steps; ++step) {
      auto t = std::make_unique<sauno::TStoreTable>(nullptr);
      t->DatabaseName = work;
      t->TableName = "enkat";
      t->Exclusive = true;
      t->Open();
      changes(*t, step);
      t->Close();
      after.push_back(ListOf(work, "enkat", "aika"));
    }
  }
  int points = 0;
  for (int write = 1; write < 300; ++write) {
    std::filesystem::remove_all(work);
    std::filesystem::copy(seed, work);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      auto t = std::make_unique<sauno::TStoreTable>(nullptr);
      t->DatabaseName = work;
      t->TableName = "enkat";
      t->Exclusive = true;
      t->Open();
      store::SetWriteFaults({0, static_cast<std::uint64_t>(write)});
      for (int step = 0; step < Steps; ++step) {
        changes(*t, step);
        const char posted = 'p';
        if (::write(report[1], &posted, 1) != 1) ::_exit(3);
      }
      t->Close();
      ::_exit(0);
    }
    ::close(report[1]);
    int posted = 0;
    char byte;
    while (::read(report[0], &byte, 1) == 1) ++posted;
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "after write " << write << ": " << status;
    ++points;
    const std::vector<std::string> lines = ListOf(work, "enkat", "aika");
    EXPECT_TRUE(lines == after[static_cast<std::size_t>(posted)] ||
                (posted < Steps && lines == after[static_cast<std::size_t>(posted) + 1]))
        << "killed after write " << write << " with " << posted << " changes posted";
    EXPECT_TRUE(TableVerifies(work, "enkat")) << "killed after write " << write;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GE(points, Steps * 3);
}

// A change that fails on an exclusive table is undone alone: the changes
// posted before it stay, and the table goes on.
TEST(StoreCrashes, AFailedChangeOfAnExclusiveTableUndoesOnlyItself) {
  TScratchDir dir;
  const std::string seed = Seed(dir, "enkat");
  auto t = std::make_unique<sauno::TStoreTable>(nullptr);
  t->DatabaseName = seed;
  t->TableName = "enkat";
  t->Exclusive = true;
  t->Open();
  auto add = [&](const std::string& name, int seconds) {
    t->Insert();
    t->FieldByName("nimi")->SetAsString(name);
    t->FieldByName("aika")->SetAsInteger(seconds);
    t->Post();
  };
  add("kept", 500);
  store::SetWriteFaults({2, 0});
  EXPECT_EQ(EngineCodeOf([&] { add("failed", 600); }), store::STORE_WRITEERR);
  store::SetWriteFaults({});
  t->Cancel();
  add("later", 700);
  t->Close();
  const std::vector<std::string> lines = ListOf(seed, "enkat", "aika");
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "later\t700");
  EXPECT_EQ(lines[1], "kept\t500");
  EXPECT_TRUE(TableVerifies(seed, "enkat"));
}

namespace {

// Where the data file's slots lie, from its header.
struct TSlotLayout {
  std::uint64_t HeaderEnd = 0;
  std::size_t RecordSize = 0;
  std::uint64_t Offset(int slot) const { return HeaderEnd + static_cast<std::uint64_t>(slot - 1) * RecordSize; }
  // The first slot whose bytes lie on both sides of a page boundary.
  int FirstAcrossAPage() const {
    for (int n = 1;; ++n)
      if (Offset(n) / PageBytes != (Offset(n) + RecordSize - 1) / PageBytes) return n;
  }
};

TSlotLayout LayoutOf(const std::string& dataPath) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(dataPath);
  TSlotLayout layout;
  layout.RecordSize = static_cast<std::size_t>(bytes.at(21) | bytes.at(22) << 8);
  layout.HeaderEnd = 127 + 768u * static_cast<std::uint64_t>(bytes.at(23) | bytes.at(24) << 8);
  return layout;
}

std::vector<std::uint8_t> SlotBytes(const std::string& dataPath, const TSlotLayout& layout, int slot) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(dataPath);
  if (bytes.size() < layout.Offset(slot) + layout.RecordSize) return {};
  const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(layout.Offset(slot));
  return {from, from + static_cast<std::ptrdiff_t>(layout.RecordSize)};
}

std::uint32_t LittleEndian(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 | bytes.at(at + 3) << 24);
}

// The change counter of a table file.
std::uint32_t CounterOf(const std::string& path) { return LittleEndian(ReadFileBytes(path), 0); }

// The index file ends where its header's page count says.
bool IndexEndsAtItsPages(const std::string& indexPath) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(indexPath);
  return bytes.size() == static_cast<std::uint64_t>(LittleEndian(bytes, 9)) * PageBytes;
}

// The game's table with p1 ... p60, and the edit of the record whose slot
// lies across a page boundary: its name and time change, on both sides.
struct TEditAcrossAPage {
  std::string Seed;
  std::string Work;  // where a test changes a copy of it
  TSlotLayout Layout;
  int Slot = 0;
  std::string Name = std::string(40, 'x');
  std::string Command;  // for KillAtEveryWrite
  std::vector<std::string> Old, New;

  explicit TEditAcrossAPage(const TScratchDir& dir) : Seed(dir.File("seed")), Work(dir.File("work")) {
    std::filesystem::create_directory(Seed);
    MakeScores(Seed);
    Fill(Seed, "enkat", 60);
    Layout = LayoutOf(Seed + "/enkat.DAT");
    Slot = Layout.FirstAcrossAPage();
    const std::string n = std::to_string(Slot);
    Command = "update WORK enkat aika=" + n + " nimi=" + Name + " aika=500";
    Old = Expected(60);
    New = Expected(60, "p" + n + "\t" + n, Name + "\t500");
  }
  // `work` made again as a copy of the seed.
  void CopyTo(const std::string& work) const {
    std::filesystem::remove_all(work);
    std::filesystem::copy(Seed, work);
  }
  std::string CommandOn(const std::string& work) const {
    std::string line = Command;
    return line.replace(line.find("WORK"), 4, work);
  }
  bool Check(const std::string& work) const {
    const std::vector<std::string> lines = ListOf(work, "enkat");
    EXPECT_TRUE(lines == Old || lines == New);
    EXPECT_TRUE(TableVerifies(work, "enkat"));
    return lines == New;
  }
};

}  // namespace

// Edits, deletes and reused slots rewrite a slot in place; where it lies
// across a page boundary the disk may keep any of its sectors that no flush
// has passed. The commit's journal is on the disk before the first of them
// is written, so whatever is kept, the record ends old or new.
TEST(StoreCrashes, APowerCutTearingSectorsLeavesARecordAcrossAPageOldOrNew) {
  TScratchDir dir;
  const TEditAcrossAPage edit(dir);
  ASSERT_LE(edit.Slot, 60);
  const std::string name = "p" + std::to_string(edit.Slot);
  PowerCutAtEveryPoint(
      edit.Seed, "enkat",
      [&](sauno::TStoreTable& t) {
        FindRecord(t, name);
        t.Edit();
        t.FieldByName("nimi")->SetAsString(edit.Name);
        t.FieldByName("aika")->SetAsInteger(5000);
        t.Post();
      },
      SectorBytes);
  PowerCutAtEveryPoint(
      edit.Seed, "enkat",
      [&](sauno::TStoreTable& t) {
        FindRecord(t, name);
        t.Delete();
      },
      SectorBytes);
  // A keyed table reuses the deleted slot that lies across a page.
  const std::string keyed = dir.File("keyed");
  std::filesystem::create_directory(keyed);
  MakeKeyedTable(keyed);
  Fill(keyed, "t", 80);
  const int reused = LayoutOf(keyed + "/t.DAT").FirstAcrossAPage();
  ASSERT_LE(reused, 80);
  ASSERT_EQ(RunTool("delete " + keyed + " t nimi=p" + std::to_string(reused)).Status, 0);
  PowerCutAtEveryPoint(keyed, "t", InsertNew, SectorBytes);
}

// A kill lands between two page copies of one write, or after any write:
// the slot written across a page may be left half old, half new on the
// disk, and the next writer makes it new from the journal.
TEST(StoreCrashes, AnEditAcrossAPageKilledAfterOrInsideAnyWriteLeavesTheOldRecordOrTheNewOne) {
  TScratchDir dir;
  const TEditAcrossAPage edit(dir);
  const std::string done = dir.File("done");
  std::filesystem::copy(edit.Seed, done);
  ASSERT_EQ(RunTool(edit.CommandOn(done)).Status, 0);
  const std::vector<std::uint8_t> before = SlotBytes(edit.Seed + "/enkat.DAT", edit.Layout, edit.Slot);
  const std::vector<std::uint8_t> after = SlotBytes(done + "/enkat.DAT", edit.Layout, edit.Slot);
  for (const std::string fault : {"SAUNO_STORE_KILL_AFTER_WRITE", "SAUNO_STORE_KILL_INSIDE_WRITE"}) {
    int torn = 0;
    const TKillPoints points = KillAtEveryWrite(
        dir, edit.Seed, edit.Command,
        [&](const std::string& work) {
          const std::vector<std::uint8_t> slot = SlotBytes(work + "/enkat.DAT", edit.Layout, edit.Slot);
          torn += slot != before && slot != after;
          // A reader that cannot write meets the torn slot first: it too
          // reads the old record or the new one.
          for (const char* name : {"/enkat.DAT", "/enkat.IDX"}) ::chmod((work + name).c_str(), 0444);
          std::vector<std::string> seen;
          EXPECT_NO_THROW(seen = WalkScores(*OpenScores(work)));
          std::vector<std::string> old = edit.Old, now = edit.New;
          for (auto* lines : {&seen, &old, &now}) std::sort(lines->begin(), lines->end());
          EXPECT_TRUE(seen == old || seen == now) << fault;
          for (const char* name : {"/enkat.DAT", "/enkat.IDX"}) ::chmod((work + name).c_str(), 0644);
          return edit.Check(work);
        },
        fault);
    ExpectBothOutcomes(points);
    // Killed inside the slot's write, the process left it torn: the open mended it.
    if (fault == "SAUNO_STORE_KILL_INSIDE_WRITE") {
      EXPECT_GT(torn, 0);
    }
  }
}

// A journal the writer did not finish, or one that does not belong to the
// commit the data header marks, is never written over the slots.
TEST(StoreCrashes, AJournalCutShortOrOfAnotherCommitIsIgnored) {
  TScratchDir dir;
  const TEditAcrossAPage edit(dir);
  const std::string& work = edit.Work;
  const std::string command = edit.CommandOn(work);
  // The writes up to the journal's: the mark, then the journal, no slot yet.
  int journalWrite = 0;
  for (int write = 1; write < 20 && journalWrite == 0; ++write) {
    edit.CopyTo(work);
    ASSERT_EQ(RunTool(command, "SAUNO_STORE_KILL_AFTER_WRITE=" + std::to_string(write)).Status, 128 + 9);
    if (!IndexEndsAtItsPages(work + "/enkat.IDX")) journalWrite = write;
  }
  ASSERT_GT(journalWrite, 0);
  const std::string state = dir.File("state");
  std::filesystem::rename(work, state);
  ASSERT_EQ(SlotBytes(state + "/enkat.DAT", edit.Layout, edit.Slot),
            SlotBytes(edit.Seed + "/enkat.DAT", edit.Layout, edit.Slot));
  auto from = [&](const std::function<void(std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& index)>& alter) {
    std::filesystem::remove_all(work);
    std::filesystem::copy(state, work);
    std::vector<std::uint8_t> data = ReadFileBytes(work + "/enkat.DAT"), index = ReadFileBytes(work + "/enkat.IDX");
    alter(data, index);
    WriteFileBytes(work + "/enkat.DAT", data);
    WriteFileBytes(work + "/enkat.IDX", index);
  };
  // What a reader is told before anything mends the files.
  auto interrupted = [&] {
    store::TTableFiles files;
    files.OpenFiles(work, "enkat", store::TAccess::acReadOnly, false);
    return files.RewriteInterrupted();
  };
  // Whole, it is the dead writer's commit: completed.
  from([](auto&, auto&) {});
  EXPECT_TRUE(interrupted());
  EXPECT_TRUE(edit.Check(work));
  EXPECT_TRUE(IndexEndsAtItsPages(work + "/enkat.IDX"));
  // A byte of it lost: left alone, and cut away with the repair.
  from([](auto&, std::vector<std::uint8_t>& index) { index[index.size() - 40] ^= 0x55; });
  EXPECT_FALSE(interrupted());
  EXPECT_FALSE(edit.Check(work));
  EXPECT_TRUE(IndexEndsAtItsPages(work + "/enkat.IDX"));
  // The data header marks another commit than the journal's.
  from([](std::vector<std::uint8_t>& data, auto&) { data[0] += 1; });
  EXPECT_FALSE(interrupted());
  EXPECT_FALSE(edit.Check(work));
  EXPECT_TRUE(IndexEndsAtItsPages(work + "/enkat.IDX"));
  // Under equal counters a whole journal left behind (only a power cut
  // without flushes leaves one) is no damage to a reader, and a writer
  // completes it.
  from([](std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& index) {
    std::copy_n(data.begin(), 4, index.begin());
  });
  ::chmod((work + "/enkat.DAT").c_str(), 0444);
  ::chmod((work + "/enkat.IDX").c_str(), 0444);
  EXPECT_EQ(ListOf(work, "enkat"), edit.Old);
  ::chmod((work + "/enkat.DAT").c_str(), 0644);
  ::chmod((work + "/enkat.IDX").c_str(), 0644);
  EXPECT_TRUE(edit.Check(work));
  EXPECT_TRUE(IndexEndsAtItsPages(work + "/enkat.IDX"));
}

// A commit that fails at any write is undone: its old slots back, its
// journal gone, the old records for the next writer.
TEST(StoreCrashes, AnEditAcrossAPageThatFailsAtAnyWriteIsUndoneJournalAndAll) {
  TScratchDir dir;
  const TEditAcrossAPage edit(dir);
  const std::string& work = edit.Work;
  const std::string command = edit.CommandOn(work);
  int failures = 0;
  for (int write = 1; write < 100; ++write) {
    edit.CopyTo(work);
    if (RunTool(command, "SAUNO_STORE_FAIL_WRITE=" + std::to_string(write)).Status == 0) break;
    ++failures;
    EXPECT_TRUE(IndexEndsAtItsPages(work + "/enkat.IDX")) << "write " << write;
    EXPECT_FALSE(edit.Check(work)) << "write " << write;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GE(failures, 4);
}

// A repair writes its mark before anything else, and so does a rebuild a
// program asks for (adding an index): killed after any of its writes it
// leaves the counters apart, or the finished table.
TEST(StoreCrashes, ARepairKilledAfterAnyWriteLeavesTheMarkOrTheFinishedTable) {
  TScratchDir dir;
  const std::string seed = Seed(dir, "t");
  ASSERT_EQ(RunTool("delete " + seed + " t nimi=p7").Status, 0);
  ASSERT_EQ(RunTool("delete " + seed + " t nimi=p3").Status, 0);
  // A chain head that reaches only one of the two deleted slots, under
  // equal counters: the rebuild links them again, slot by slot.
  std::vector<std::uint8_t> data = ReadFileBytes(seed + "/t.DAT");
  const std::int32_t second = static_cast<std::int32_t>(LittleEndian(data, 9)) == 3 ? 7 : 3;
  for (int i = 0; i < 4; ++i) data[9 + i] = static_cast<std::uint8_t>(second >> (8 * i));
  WriteFileBytes(seed + "/t.DAT", data);
  ASSERT_EQ(CounterOf(seed + "/t.DAT"), CounterOf(seed + "/t.IDX"));
  const std::string work = dir.File("work");
  // Runs the rebuild on a copy of the seed killed after write `write`;
  // false once it completes.
  using TKilledRun = std::function<bool(int write)>;
  auto everyWrite = [&](const TKilledRun& run) {
    int marked = 0, finished = 0;
    for (int write = 1; write < 200; ++write) {
      std::filesystem::remove_all(work);
      std::filesystem::copy(seed, work);
      if (!run(write)) break;
      if (CounterOf(work + "/t.DAT") != CounterOf(work + "/t.IDX")) {
        ++marked;
      } else {
        ++finished;
        EXPECT_TRUE(TableVerifies(work, "t")) << "equal counters after write " << write;
      }
      // The next writer finds all eight records and both free slots: two
      // inserts reuse them, a third appends.
      const auto length = std::filesystem::file_size(work + "/t.DAT");
      for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(RunTool("insert " + work + " t nimi=" + name + " aika=70").Status, 0) << "write " << write;
      EXPECT_EQ(std::filesystem::file_size(work + "/t.DAT"), length + LayoutOf(work + "/t.DAT").RecordSize)
          << "write " << write;
      EXPECT_EQ(ListOf(work, "t", "aika").size(), 11u) << "write " << write;
      EXPECT_TRUE(TableVerifies(work, "t")) << "write " << write;
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GE(marked, 3);
    EXPECT_GE(finished, 1);
  };
  everyWrite([&](int write) {
    const TToolRun run = RunTool("repair " + work + " t", "SAUNO_STORE_KILL_AFTER_WRITE=" + std::to_string(write));
    EXPECT_TRUE(run.Status == 0 || run.Status == 128 + 9) << run.Out;
    return run.Status != 0;
  });
  everyWrite([&](int write) {
    const pid_t child = ::fork();
    if (child == 0) {
      store::TTableFiles files;
      files.Open(work, "t", store::TAccess::acReadWrite, true);
      store::SetWriteFaults({0, static_cast<std::uint64_t>(write)});
      store::TIndexDefinition byName;
      byName.Name = "bytime";
      byName.Fields = {2};
      files.AddIndex(byName, true);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) || WTERMSIG(status) == SIGKILL) << status;
    return !WIFEXITED(status);
  });
}
