/*
 * Keeps a process-wide list of sessions, guarded by a mutex, in which sessions are found by name
 * without regard to case. A session creates its engine session when activated, directly or through
 * Engine(), copying its settings into it, and drops it after closing its databases when
 * deactivated. Databases register themselves by pointer. Names with no component get temporary
 * databases that the session owns, counted up by OpenDatabase and down by CloseDatabase.
 */
#include "StoreSession.h"

#include <algorithm>
#include <mutex>

#include "CharTable.h"
#include "DataSet.h"
#include "StoreDatabase.h"
#include "TableFiles.h"

namespace sauno {
namespace {

struct TSessionList {
  std::recursive_mutex Guard;
  std::vector<TStoreSession*> Sessions;
};

// Both live as long as the process: components owned by objects that static
// destruction frees (the application's forms) still find their session then.
TSessionList& Sessions() {
  static TSessionList* list = new TSessionList;
  return *list;
}

}  // namespace

TStoreSession::TStoreSession(TComponent* owner) : TComponent(owner) {
  TSessionList& list = Sessions();
  std::lock_guard guard(list.Guard);
  list.Sessions.push_back(this);
}

TStoreSession::~TStoreSession() {
  // Temporary databases go first, while this session is still listed, so each one's destructor
  // finds it and removes itself from Databases.
  Temporary.clear();
  Engine_.reset();
  TSessionList& list = Sessions();
  std::lock_guard guard(list.Guard);
  std::erase(list.Sessions, this);
}

TStoreSession& TStoreSession::Default() {
  static TStoreSession* session = new TStoreSession(nullptr);
  return *session;
}

TStoreSession* TStoreSession::Find(std::string_view name) {
  // Creates and registers the default session on the first call, so "Default" can be found before
  // any other code asked for it.
  Default();
  TSessionList& list = Sessions();
  std::lock_guard guard(list.Guard);
  for (TStoreSession* session : list.Sessions)
    if (store::SameTextNoCase(session->SessionName(), name)) return session;
  return nullptr;
}

TStoreSession& TStoreSession::Named(std::string_view name) {
  if (store::TrimText(name).empty()) throw EDatabaseError("Session name is missing.");
  TStoreSession* session = Find(name);
  // An unknown name gets the same error as an empty one.
  if (!session) throw EDatabaseError("Session name is missing.");
  return *session;
}

void TStoreSession::SetSessionName(std::string_view name) {
  if (Active()) throw EDatabaseError("Cannot perform this operation on an active session.");
  Name_ = std::string(name);
}

void TStoreSession::SetActive(bool value) {
  if (value == Active()) return;
  if (!value) {
    // Every registered database drops its directory pointer before the engine is freed, so none
    // keeps a pointer into it.
    for (TStoreDatabase* database : Databases) database->Close();
    Temporary.clear();
    Engine_.reset();
    return;
  }
  // The settings are copied once; a field changed later reaches the engine only after deactivating
  // and activating again.
  auto engine = std::make_unique<store::TDataSession>();
  store::TSessionSettings& s = engine->Settings;
  s.PrivateDir = PrivateDir;
  s.StrictChangeDetection = StrictChangeDetection;
  s.ForceBufferFlush = ForceBufferFlush;
  s.LockRetryCount = LockRetryCount;
  s.LockWaitTime = LockWaitTime;
  s.LockProtocol = LockProtocol;
  s.ProgressSteps = ProgressSteps;
  s.DataBufferBytes = DataBufferBytes;
  s.DataBufferRecords = DataBufferRecords;
  s.IndexBufferBytes = IndexBufferBytes;
  s.BlobBufferBytes = BlobBufferBytes;
  s.BlobBufferBlocks = BlobBufferBlocks;
  Engine_ = std::move(engine);
}

store::TDataSession& TStoreSession::Engine() {
  SetActive(true);
  return *Engine_;
}

void TStoreSession::AddDatabase(TStoreDatabase* database) {
  if (std::find(Databases.begin(), Databases.end(), database) == Databases.end()) Databases.push_back(database);
}

void TStoreSession::RemoveDatabase(TStoreDatabase* database) { std::erase(Databases, database); }

TStoreDatabase* TStoreSession::FindDatabase(std::string_view name) const {
  TStoreDatabase* temporary = nullptr;
  // A non-temporary match returns at once, even after a temporary match; among temporary matches
  // the last one in the list wins.
  for (TStoreDatabase* database : Databases) {
    if (!store::SameTextNoCase(database->DatabaseName(), name)) continue;
    if (!database->Temporary) return database;
    // A temporary database is named by its folder.
    if (!store::SamePlace(std::string(store::TrimText(database->DatabaseName())), std::string(store::TrimText(name))))
      continue;
    temporary = database;
  }
  return temporary;
}

TStoreDatabase& TStoreSession::OpenDatabase(std::string_view name) {
  if (store::TrimText(name).empty()) throw EDatabaseError("Database name is missing.");
  TStoreDatabase* database = FindDatabase(name);
  if (!database) {
    auto made = std::make_unique<TStoreDatabase>(nullptr);
    // Temporary is set before SetDatabaseName so the duplicate check lets it through, and the
    // session is set first so that check runs against this session.
    made->Temporary = true;
    made->SetSessionName(SessionName());
    made->SetDatabaseName(name);
    made->SetDirectory(name);
    database = made.get();
    Temporary.push_back(std::move(made));
  }
  database->Open();
  // Each call adds a user, to be matched by one CloseDatabase.
  database->AddUser();
  return *database;
}

void TStoreSession::CloseDatabase(TStoreDatabase& database) {
  // Example: two tables on one temporary database raise Users to 2; the first close leaves 1 and
  // returns, the second reaches 0 and, with KeepConnections off, destroys the database, whose
  // destructor unregisters it.
  if (!database.RemoveUser() || !database.Temporary || KeepConnections) return;
  auto at = std::find_if(Temporary.begin(), Temporary.end(), [&](const auto& d) { return d.get() == &database; });
  if (at != Temporary.end()) Temporary.erase(at);
}

}  // namespace sauno
