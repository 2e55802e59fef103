/*
 * Joins links to a data source and a source to a dataset, and keeps the back lists (Links and
 * Sources) in step. Each setter removes the object from its old owner's list before it joins the
 * new one. Free notification lets a source forget a dataset that is removed.
 */
#include "DataSource.h"

#include <algorithm>

#include "DataSet.h"

namespace sauno {

TDataLink::~TDataLink() { SetDataSource(nullptr); }

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == Source) return;
  if (Source) std::erase(Source->Links, this);
  Source = source;
  if (Source) Source->Links.push_back(this);
}

TDataSet* TDataLink::DataSet() const { return Source ? Source->DataSet() : nullptr; }

bool TDataLink::Active() const {
  const TDataSet* dataset = DataSet();
  return dataset && dataset->Active();
}

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  SetDataSet(nullptr);
  // This walks a copy, because each SetDataSource(nullptr) erases that link from Links.
  for (TDataLink* link : std::vector<TDataLink*>(Links)) link->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataset) {
  if (dataset == Set) return;
  if (Set) {
    std::erase(Set->Sources, this);
    RemoveFreeNotification(Set);
  }
  Set = dataset;
  if (Set) {
    Set->Sources.push_back(this);
    FreeNotification(Set);
  }
  // The links are told of every change of dataset, including a change to none.
  DataChanged();
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == Set) {
    std::erase(Set->Sources, this);
    Set = nullptr;
    DataChanged();
  }
}

// The loop walks a copy, and a link that has already left Links by its turn is skipped.
void TDataSource::DataChanged() {
  // A link may leave the source while it is told.
  for (TDataLink* link : std::vector<TDataLink*>(Links))
    if (std::find(Links.begin(), Links.end(), link) != Links.end()) link->DataChanged();
}

}  // namespace sauno
