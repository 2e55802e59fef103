/*
 * Registers a database component with a session by name and, while connected, holds a pointer to
 * the directory the session's engine gives it. Connected() is only whether that pointer is set:
 * Open fills it, activating the session's engine on first use, and Close clears it. The name,
 * directory and session can change only while closed, which CheckInactive enforces.
 */
#include "StoreDatabase.h"

#include "CharTable.h"
#include "DataSet.h"
#include "StoreSession.h"

namespace sauno {

// Joining Default directly agrees with SessionName_, whose starting value is "Default", until
// SetSessionName moves the database elsewhere.
TStoreDatabase::TStoreDatabase(TComponent* owner) : TComponent(owner) { TStoreSession::Default().AddDatabase(this); }

TStoreDatabase::~TStoreDatabase() {
  BeginDestroy();
  // Find rather than Named, so the destructor does not throw when the session is gone or the name
  // is blank.
  if (TStoreSession* session = TStoreSession::Find(SessionName_)) session->RemoveDatabase(this);
}

TStoreSession& TStoreDatabase::Session() const { return TStoreSession::Named(SessionName_); }

void TStoreDatabase::CheckInactive() const {
  if (Connected()) throw EDatabaseError("Cannot perform this operation on an open database.");
}

void TStoreDatabase::SetDatabaseName(std::string_view name) {
  // Setting the same name again returns before CheckInactive, so it is allowed even while open.
  if (name == Name_) return;
  CheckInactive();
  if (name.find(':') != std::string_view::npos || name.find('\\') != std::string_view::npos)
    throw EDatabaseError("Database name " + std::string(name) + " is not valid.");
  if (TStoreSession* session = TStoreSession::Find(SessionName_)) {
    TStoreDatabase* other = session->FindDatabase(name);
    // Only two non-temporary databases clash; a temporary one may share the name.
    if (other && other != this && !other->Temporary && !Temporary)
      throw EDatabaseError("Database name " + std::string(name) + " already exists.");
  }
  Name_ = std::string(name);
}

void TStoreDatabase::SetDirectory(std::string_view directory) {
  CheckInactive();
  Directory_ = std::string(directory);
}

void TStoreDatabase::SetSessionName(std::string_view name) {
  if (name == SessionName_) return;
  CheckInactive();
  // If no session has the new name, the database ends up registered in none.
  if (TStoreSession* old = TStoreSession::Find(SessionName_)) old->RemoveDatabase(this);
  SessionName_ = std::string(name);
  if (TStoreSession* now = TStoreSession::Find(SessionName_)) now->AddDatabase(this);
}

void TStoreDatabase::SetConnected(bool value) {
  if (Loading()) {
    StreamedConnected = value;
    return;
  }
  if (value) Open();
  else Close();
}

// Only forgets the pointer; nothing else is released here.
void TStoreDatabase::Close() { EngineDirectory_ = nullptr; }

void TStoreDatabase::Open() {
  if (Connected()) return;
  if (store::TrimText(Name_).empty()) throw EDatabaseError("Database name is missing.");
  if (BeforeConnect) BeforeConnect(this);
  // Session() throws when SessionName_ finds no session.
  store::TDataSession& engine = Session().Engine();
  // "Memory" names no folder: it is the session's in-memory directory.
  EngineDirectory_ = store::TDataSession::IsMemoryName(Name_) ? &engine.MemoryDirectory()
                                                              : &engine.OpenDirectory(Directory_);
}

void TStoreDatabase::Loaded() {
  TComponent::Loaded();
  if (StreamedConnected) SetConnected(true);
}

store::TDataDirectory& TStoreDatabase::EngineDirectory() {
  if (!EngineDirectory_) throw EDatabaseError("Cannot perform this operation on a closed database.");
  return *EngineDirectory_;
}

}  // namespace sauno
