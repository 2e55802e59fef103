// The dataset's events and a detail table following its master through a
// data source, on real files; and a description that sets the links, the
// events and the remote settings.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ComponentSupport.h"
#include "StoreClasses.h"
#include "StoreSession.h"
#include "runtime/forms.h"
#include "runtime/timer.h"

using namespace store_test;
using sauno::TStoreTable;

namespace {

void Make(const std::string& dir, const std::string& table, const std::string& fields) {
  const TToolRun run = RunTool("create " + dir + " " + table + " " + fields);
  ASSERT_EQ(run.Status, 0) << run.Out;
}

std::vector<std::string> Rows(TStoreTable& t) {
  std::vector<std::string> rows;
  for (t.First(); !t.Eof(); t.Next())
    rows.push_back(t.FieldByName("team")->AsString() + ":" + t.FieldByName("name")->AsString());
  return rows;
}

void AddTeam(TStoreTable& teams, const std::string& team) {
  teams.Insert();
  teams.FieldByName("team")->SetAsString(team);
  teams.Post();
}

void AddPlayer(TStoreTable& players, const std::string& name) {
  players.Insert();
  players.FieldByName("name")->SetAsString(name);
  players.Post();
}

// A form whose every named handler writes its name into a log.
class TLoggingForm : public sauno::TCustomForm {
 public:
  using TCustomForm::TCustomForm;
  std::vector<std::string> Log;
  sauno::TNotifyEvent NotifyHandler(std::string_view name) override {
    return [this, name = std::string(name)](sauno::TComponent*) { Log.push_back(name); };
  }
};

}  // namespace

TEST(StoreDataSet, EventsComeAroundEachOperation) {
  TScratchDir dir;
  Make(dir.Path(), "t", "nimi:string:20 aika:integer");
  std::vector<std::string> log;
  auto t = std::make_unique<TStoreTable>(nullptr);
  t->DatabaseName = dir.Path();
  t->TableName = "t";
  for (const auto& [name, member] : sauno::TDataSet::Events())
    (*t).*member = [&log, &t, name](sauno::TComponent* sender) {
      EXPECT_EQ(sender, t.get()) << name;
      log.push_back(name);
    };
  // What a new record is given counts as no change: moving on cancels it.
  t->OnNewRecord = [&](sauno::TComponent*) {
    log.push_back("OnNewRecord");
    EXPECT_EQ(t->State(), sauno::TDataSetState::dsInsert);
    t->FieldByName("nimi")->SetAsString("nobody");
  };
  auto step = [&](const std::function<void()>& action) {
    log.clear();
    action();
    return log;
  };
  using L = std::vector<std::string>;
  EXPECT_EQ(step([&] { t->Open(); }), (L{"BeforeOpen", "AfterOpen"}));
  EXPECT_EQ(step([&] { t->Insert(); }),
            (L{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}));
  EXPECT_FALSE(t->Modified());
  EXPECT_EQ(step([&] { t->First(); }), (L{"BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}));
  EXPECT_EQ(t->RecordCount(), 0);

  t->Insert();
  t->FieldByName("aika")->SetAsInteger(5);
  EXPECT_EQ(step([&] { t->Next(); }),
            (L{"BeforePost", "OnCalcFields", "AfterPost", "BeforeScroll", "OnCalcFields", "AfterScroll"}));
  EXPECT_EQ(t->FieldByName("nimi")->AsString(), "nobody");
  EXPECT_EQ(step([&] { t->Next(); }), (L{"BeforeScroll"})) << "a move at the end is not made";
  EXPECT_EQ(step([&] { t->Edit(); }), (L{"BeforeEdit", "AfterEdit"}));
  EXPECT_EQ(step([&] { t->Cancel(); }), (L{"BeforeCancel", "AfterCancel"}));

  // A Before event that throws stops its operation.
  t->BeforePost = [](sauno::TComponent*) { throw std::runtime_error("refused"); };
  t->Insert();
  t->FieldByName("aika")->SetAsInteger(6);
  EXPECT_EQ(MessageOf([&] { t->Post(); }), "refused");
  EXPECT_EQ(t->State(), sauno::TDataSetState::dsInsert);
  t->Cancel();
  EXPECT_EQ(t->RecordCount(), 1);

  EXPECT_EQ(step([&] { t->Delete(); }), (L{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
  EXPECT_TRUE(t->IsEmpty());
  EXPECT_EQ(step([&] { t->Close(); }), (L{"BeforeClose", "AfterClose"}));
  t->Open();
  EXPECT_EQ(step([&] { t.reset(); }), L{}) << "a table being destroyed calls no handler";
}

// Teams and their players: the players table, through its index on team and
// name, follows the teams table as its master.
TEST(StoreTable, ADetailShowsTheRecordsOfItsMastersRecord) {
  TScratchDir dir;
  Make(dir.Path(), "teams", "team:string:10 --primary team");
  Make(dir.Path(), "players", "team:string:10 name:string:10 --index byteam=team,name");
  sauno::RegisterRuntimeClasses();
  sauno::RegisterStoreClasses();
  TLoggingForm form(nullptr);
  form.ReadDescription(R"(TCustomForm Form1 {
    TStoreSession Session1 {
      SessionName = "Linked"
      RemoteType = rtSomewhere
      RemoteHost = "host"
      RemoteAddress = "10.0.0.1"
      RemotePort = 12006
      RemoteService = "service"
      RemoteTrace = true
      RemoteUser = "user"
      RemotePassword = "secret"
      OnRemoteLogin = Session1Login
      OnRemoteTrace = Session1Trace
      OnPassword = Session1Password
      OnStartup = Session1Startup
    }
    TStoreDatabase Database1 {
      SessionName = "Linked"
      DatabaseName = "Club"
      Directory = ")" + dir.Path() + R"("
      RemoteDatabase = "club"
    }
    TStoreTable Teams {
      SessionName = "Linked"
      DatabaseName = "Club"
      TableName = "teams"
      Active = true
      AfterScroll = TeamsAfterScroll
    }
    TDataSource TeamsSource { DataSet = Teams }
    TStoreTable Players {
      SessionName = "Linked"
      DatabaseName = "Club"
      TableName = "players"
      IndexName = "byteam"
      MasterSource = TeamsSource
      MasterFields = "team"
      StoreDefs = true
      BeforeOpen = PlayersBeforeOpen
      Active = true
    }
  })");
  EXPECT_EQ(form.Log, std::vector<std::string>{"PlayersBeforeOpen"});
  auto* session = dynamic_cast<sauno::TStoreSession*>(form.FindComponent("Session1"));
  auto* database = dynamic_cast<sauno::TStoreDatabase*>(form.FindComponent("Database1"));
  auto* teams = dynamic_cast<TStoreTable*>(form.FindComponent("Teams"));
  auto* players = dynamic_cast<TStoreTable*>(form.FindComponent("Players"));
  ASSERT_TRUE(session && database && teams && players);
  EXPECT_EQ(session->RemoteType, "rtSomewhere");
  EXPECT_EQ(session->RemoteHost + session->RemoteAddress + session->RemoteService, "host10.0.0.1service");
  EXPECT_EQ(session->RemotePort, 12006);
  EXPECT_TRUE(session->RemoteTrace);
  EXPECT_EQ(session->RemoteUser + ":" + session->RemotePassword, "user:secret");
  EXPECT_EQ(database->RemoteDatabase, "club");
  EXPECT_TRUE(players->StoreDefs);
  EXPECT_EQ(players->MasterSource(), form.FindComponent("TeamsSource"));

  // A new player starts in the team shown; another team shows its own players only.
  EXPECT_TRUE(players->IsEmpty());
  for (const char* team : {"A", "B", "C"}) AddTeam(*teams, team);
  teams->First();
  EXPECT_EQ(form.Log.back(), "TeamsAfterScroll");
  AddPlayer(*players, "anna");
  AddPlayer(*players, "aku");
  teams->Next();
  AddPlayer(*players, "bea");
  teams->Next();
  EXPECT_TRUE(players->IsEmpty());
  teams->First();
  EXPECT_EQ(Rows(*players), (std::vector<std::string>{"A:aku", "A:anna"}));

  // Either end of the range holds as the end of a table does.
  players->Last();
  EXPECT_EQ(players->FieldByName("name")->AsString(), "anna");
  players->Next();
  EXPECT_TRUE(players->Eof());
  EXPECT_EQ(players->FieldByName("name")->AsString(), "anna");
  players->Prior();
  players->Prior();
  EXPECT_TRUE(players->Bof());
  EXPECT_EQ(players->FieldByName("name")->AsString(), "aku");

  // A key finds only records of the range.
  auto find = [&](const char* team, const char* name) {
    players->SetKey();
    players->FieldByName("team")->SetAsString(team);
    players->FieldByName("name")->SetAsString(name);
    return players->GotoKey();
  };
  EXPECT_FALSE(find("B", "bea"));
  EXPECT_EQ(players->FieldByName("name")->AsString(), "aku");
  EXPECT_TRUE(find("A", "anna"));
  EXPECT_EQ(players->FieldByName("name")->AsString(), "anna");

  // A pending change of the detail is posted when the master moves.
  players->Insert();
  players->FieldByName("name")->SetAsString("alma");
  teams->Next();
  EXPECT_EQ(Rows(*players), (std::vector<std::string>{"B:bea"}));
  teams->Prior();
  EXPECT_EQ(Rows(*players), (std::vector<std::string>{"A:aku", "A:alma", "A:anna"}));

  // Deleting the last of the range shows the one before it; the rest of the table stays.
  players->Last();
  players->Delete();
  EXPECT_EQ(players->FieldByName("name")->AsString(), "alma");
  players->Delete();
  players->Delete();
  EXPECT_TRUE(players->IsEmpty());

  // Master fields the master lacks, or more than the index has, are clear errors.
  EXPECT_EQ(MessageOf([&] { players->SetMasterFields("club"); }), "Field 'club' not found");
  EXPECT_EQ(MessageOf([&] { players->SetMasterFields("team;team;team"); }),
            "MasterFields team;team;team has more fields than the current index.");
  // No master fields, a closed master or no source: every record.
  players->SetMasterFields("");
  EXPECT_EQ(Rows(*players), (std::vector<std::string>{"B:bea"}));
  players->SetMasterFields("team");
  EXPECT_TRUE(players->IsEmpty());
  teams->Close();
  EXPECT_EQ(Rows(*players), (std::vector<std::string>{"B:bea"}));
  teams->Open();
  EXPECT_TRUE(players->IsEmpty());
  delete form.FindComponent("TeamsSource");
  EXPECT_EQ(players->MasterSource(), nullptr);
  EXPECT_EQ(Rows(*players), (std::vector<std::string>{"B:bea"}));
}
