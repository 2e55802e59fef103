// A dataset over an engine cursor: record buffers, field values, moves in
// the order of the cursor's index, the key state, and field definitions
// built from the field descriptors. What the cursor is opened on is the
// derived class's (OpenCursor); whatever goes wrong in an open that is
// neither the engine's error nor the dataset's own (memory, the system) is
// "Error creating table handle.", and the open holds nothing afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "StoreExport.h"
#include "DataCursor.h"
#include "DataSet.h"

namespace sauno {

class SAUNO_STORE_EXPORT TStoreDataSet : public TDataSet {
 public:
  explicit TStoreDataSet(TComponent* owner);
  ~TStoreDataSet() override;

  bool AutoDisplayLabels = false;
  bool CopyOnAppend = false;
  static std::string EngineVersion() { return "3.27"; }

  std::int32_t RecordCount() override;
  store::TDataCursor& Cursor() const { return *EngineCursor; }

 protected:
  // An open cursor with its index chosen. CloseCursor gives back what it
  // took, after a close and after an open that failed at any point.
  virtual std::unique_ptr<store::TDataCursor> OpenCursor() = 0;
  virtual void CloseCursor() {}
  [[noreturn]] void RaiseOpenError() override;

  // With AutoDisplayLabels, a field's description when it has one.
  std::string DisplayLabelOf(const TFieldDef& definition) const override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitRecord() override;
  void InternalEdit() override;
  void InternalPost(bool inserting) override;
  void InternalCancel(bool inserting) override;
  void InternalDelete() override;
  bool InternalFirst() override;
  bool InternalLast() override;
  bool InternalNext() override;
  bool InternalPrior() override;
  void InternalSetKey() override;
  bool InternalGotoKey() override;
  std::optional<std::string> GetFieldValue(const TField& field) const override;
  std::optional<std::int64_t> GetFieldInteger(const TField& field) const override;
  void SetFieldValue(const TField& field, std::optional<std::string_view> text) override;

  // The field numbers of the current index's key, in key order.
  std::vector<std::uint16_t> IndexFieldNumbers() const;
  // The value of field `number` (1-based) in a record image, NULL as nothing.
  std::optional<std::string> ValueIn(const std::vector<std::uint8_t>& record, std::uint16_t number) const;
  // The record the cursor holds, and the search key assigned since SetKey.
  const std::vector<std::uint8_t>& CursorRecord() const { return EngineCursor->CurrentRecord(); }
  const std::vector<std::uint8_t>& SearchKey() const { return KeyBuffer; }

 private:
  // Next or prior; finding nothing leaves the cursor on the record it was on.
  bool Step(bool forward);
  void BuildFieldDefs();
  const store::TFieldDesc& Descriptor(const TField& field) const;
  const std::vector<std::uint8_t>& ActiveBuffer() const;

  std::unique_ptr<store::TDataCursor> EngineCursor;
  std::vector<std::uint8_t> EditBuffer;
  std::vector<std::uint8_t> KeyBuffer;  // a record image holding the search key
  // Record information of the edit buffer: sequence number and bookmark flag.
  std::int32_t EditSequence = -1;
  std::uint8_t EditBookmarkFlag = 0;
};

}  // namespace sauno
