// The table component: opens one table of its database through an engine
// cursor, builds its fields from the field descriptors and is the dataset
// of that table, in the order of the index named by IndexName.
//
// With MasterSource and MasterFields set, it is the detail of the master
// dataset: its records are those whose leading fields of the current index
// hold the values of the master's fields named in MasterFields (in that
// order), and each time the master shows another record, opens or closes,
// the detail posts or cancels its own change and moves to the first record
// of the new range; a search key outside the range finds nothing. A master
// that is not open, or no MasterFields, leaves every record in view. A new
// record of the detail starts with the master's values in those fields.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "StoreExport.h"
#include "DataSource.h"
#include "StoreDBDataSet.h"

namespace sauno {

// One index of an open table, as its index file describes it.
struct SAUNO_STORE_EXPORT TIndexDef {
  std::string Name;    // "" for the primary index
  std::string Fields;  // the key's field names in key order, separated by ';'
  std::vector<bool> FieldDescending;
  bool Primary = false;
  bool Unique = false;
  bool Descending = false;
  bool CaseInsensitive = false;
};

class SAUNO_STORE_EXPORT TStoreTable : public TStoreDBDataSet {
 public:
  explicit TStoreTable(TComponent* owner);
  ~TStoreTable() override;

  std::string TableName;
  std::string IndexName;        // empty: the primary index
  std::string IndexFieldNames;  // instead of IndexName: the index on these fields, separated by ';'
  bool Exclusive = false;
  // Set when the engine opened the table's files read-only; a caller may set
  // it before opening to open read-only.
  bool ReadOnly = false;
  // Filled when the table opens: the primary index when it has fields, then
  // the secondary indexes in slot order.
  std::vector<TIndexDef> IndexDefs;
  // Whether a description keeps the field and index definitions with the
  // table; opening takes them from the table's files either way.
  bool StoreDefs = false;

  TDataSource* MasterSource() const { return MasterLink.DataSource(); }
  void SetMasterSource(TDataSource* source);
  // The master's field names, separated by ';'.
  const std::string& MasterFields() const { return MasterFields_; }
  void SetMasterFields(const std::string& fields);

  bool CanModify() const override { return !ReadOnly; }

 protected:
  std::unique_ptr<store::TDataCursor> OpenCursor() override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalDelete() override;
  bool InternalFirst() override;
  bool InternalLast() override;
  bool InternalNext() override;
  bool InternalPrior() override;
  // A key outside the range finds nothing.
  bool InternalGotoKey() override;
  // The master's values go into the new record first.
  void DoOnNewRecord() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  class TMasterLink : public TDataLink {
   public:
    explicit TMasterLink(TStoreTable& detail) : Detail(detail) {}

   protected:
    void DataChanged() override { Detail.MasterChanged(); }

   private:
    TStoreTable& Detail;
  };

  void BuildIndexDefs(store::TDataCursor& cursor);
  void SelectIndexByFields(store::TDataCursor& cursor);
  // Takes the master's values (or none) as the range, then shows its first record.
  void MasterChanged();
  void TakeRange();
  // Whether a record image (the cursor's record by default) holds the range's values.
  bool InRange() const { return InRange(CursorRecord()); }
  bool InRange(const std::vector<std::uint8_t>& record) const;
  // A step that leaves the range goes back onto the record it left.
  bool StepInRange(bool forward);

  bool OpenedReadOnly = false;
  std::string MasterFields_;
  TMasterLink MasterLink{*this};
  // The detail's key fields and the master's values they must hold; empty: no range.
  std::vector<std::uint16_t> RangeFields;
  std::vector<std::optional<std::string>> RangeValues;
  bool RangeCaseInsensitive = false;
  bool JustDeleted = false;
};

}  // namespace sauno
