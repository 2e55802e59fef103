// A dataset of a database: it finds its database by DatabaseName in the
// session named by SessionName (a temporary one when no component has the
// name), keeps it connected while open and lets it go at close. The
// database going first closes the dataset.
#pragma once

#include <string>

#include "StoreExport.h"
#include "StoreDataSet.h"

namespace sauno {

class TStoreDatabase;

class SAUNO_STORE_EXPORT TStoreDBDataSet : public TStoreDataSet {
 public:
  explicit TStoreDBDataSet(TComponent* owner);
  ~TStoreDBDataSet() override;

  std::string DatabaseName;
  std::string SessionName = "Default";
  // The database while open, else nullptr.
  TStoreDatabase* Database() const { return Database_; }

 protected:
  // Connects the database and returns its engine directory.
  store::TDataDirectory& OpenDatabase();
  void CloseCursor() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TStoreDatabase* Database_ = nullptr;
};

}  // namespace sauno
