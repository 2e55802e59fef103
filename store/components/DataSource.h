// A data source joins a dataset to the links that follow it: each link is
// told when the dataset opens, closes, changes state or shows another record.
// A source forgets a dataset that is destroyed, and a link a source.
#pragma once

#include <vector>

#include "StoreExport.h"
#include "runtime/component.h"

namespace sauno {

class TDataSet;
class TDataSource;

class SAUNO_STORE_EXPORT TDataLink {
 public:
  TDataLink() = default;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;
  virtual ~TDataLink();

  TDataSource* DataSource() const { return Source; }
  void SetDataSource(TDataSource* source);
  // The source's dataset, or nullptr.
  TDataSet* DataSet() const;
  bool Active() const;

 protected:
  friend class TDataSource;
  // The dataset opened or closed, changed state or shows another record.
  virtual void DataChanged() = 0;

 private:
  TDataSource* Source = nullptr;
};

class SAUNO_STORE_EXPORT TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner);
  ~TDataSource() override;

  TDataSet* DataSet() const { return Set; }
  void SetDataSet(TDataSet* dataset);

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataChanged();

  TDataSet* Set = nullptr;
  std::vector<TDataLink*> Links;  // not owned
};

}  // namespace sauno
