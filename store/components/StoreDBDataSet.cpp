/*
 * Ties an open dataset to a database from a named session. OpenDatabase connects the database and
 * holds it, CloseCursor gives it back, and removing the database closes the dataset.
 */
#include "StoreDBDataSet.h"

#include "StoreDatabase.h"
#include "StoreSession.h"

namespace sauno {

TStoreDBDataSet::TStoreDBDataSet(TComponent* owner) : TStoreDataSet(owner) {}

TStoreDBDataSet::~TStoreDBDataSet() = default;

store::TDataDirectory& TStoreDBDataSet::OpenDatabase() {
  TStoreDatabase& database = TStoreSession::Named(SessionName).OpenDatabase(DatabaseName);
  Database_ = &database;  // held from here on, so that a failure below gives it back
  FreeNotification(Database_);
  return database.EngineDirectory();
}

void TStoreDBDataSet::CloseCursor() {
  TStoreDatabase* database = Database_;
  // The pointer is cleared first, so a second call, or a call after Notification, gives nothing
  // back.
  Database_ = nullptr;
  if (!database) return;
  RemoveFreeNotification(database);
  database->Session().CloseDatabase(*database);
}

void TStoreDBDataSet::Notification(TComponent* component, TOperation operation) {
  TStoreDataSet::Notification(component, operation);
  if (operation != TOperation::opRemove || component != Database_) return;
  // The pointer is forgotten before Close, so CloseCursor does not hand the departing database
  // back to its session.
  Database_ = nullptr;
  try {
    Close();
  } catch (...) {
  }
}

}  // namespace sauno
