/*
 * Implements the table dataset over an engine cursor and adds master-detail ranges. OpenCursor
 * opens the table, records its indexes in IndexDefs and selects the index by name or field list;
 * InternalOpen then takes the range from the master. The range is the pair RangeFields and
 * RangeValues, rebuilt by TakeRange whenever the master link reports a change, and each navigation
 * override filters the base class's moves through InRange.
 */
#include "StoreTable.h"

#include <utility>

#include "CharTable.h"

namespace sauno {
namespace {

// The names of a list separated by ';', each trimmed of blanks.
std::vector<std::string> FieldNames(std::string_view list) {
  std::vector<std::string> out;
  // Because of <=, a trailing ';' or an empty list yields an empty last name: "A; B;" gives "A",
  // "B" and "".
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    out.emplace_back(store::TrimText(list.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

}  // namespace

TStoreTable::TStoreTable(TComponent* owner) : TStoreDBDataSet(owner) {}

TStoreTable::~TStoreTable() {
  BeginDestroy();  // no events from here on; who watches the table lets it go first
  // A failing Close is swallowed so the destructor does not throw.
  try {
    Close();
  } catch (...) {
  }
}

std::unique_ptr<store::TDataCursor> TStoreTable::OpenCursor() {
  if (store::TrimText(TableName).empty()) throw EDatabaseError("Missing table name.");
  auto cursor = std::make_unique<store::TDataCursor>(OpenDatabase());
  cursor->Open(TableName, Exclusive, ReadOnly);
  // Built before selecting, because SelectIndexByFields searches IndexDefs.
  BuildIndexDefs(*cursor);
  // IndexName wins over IndexFieldNames when both are set.
  if (!IndexName.empty()) cursor->SelectIndex(IndexName);
  else if (!IndexFieldNames.empty()) SelectIndexByFields(*cursor);
  // An engine that opened read-only forces ReadOnly on; CloseCursor puts back the caller's value.
  if (cursor->ReadOnly()) ReadOnly = true;
  return cursor;
}

void TStoreTable::CloseCursor() {
  ReadOnly = OpenedReadOnly;
  OpenedReadOnly = false;
  RangeFields.clear();
  RangeValues.clear();
  TStoreDBDataSet::CloseCursor();
}

void TStoreTable::InternalOpen() {
  // Saved before the open can force ReadOnly, for CloseCursor to restore.
  OpenedReadOnly = ReadOnly;
  TStoreDBDataSet::InternalOpen();
  try {
    // An error taking the range, such as more master fields than key fields, goes to FailOpen.
    TakeRange();
  } catch (...) {
    FailOpen();
  }
}

void TStoreTable::BuildIndexDefs(store::TDataCursor& cursor) {
  IndexDefs.clear();
  store::TIndexFile& index = cursor.DataTable().TableFiles().IndexFile();
  const auto& fields = cursor.Fields();
  // Slots run from PrimaryIndex through SecondaryCount inclusive, skipping unused ones.
  for (int slot = store::PrimaryIndex; slot <= index.Header().SecondaryCount(); ++slot) {
    if (!index.SlotInUse(slot)) continue;
    const store::TIndexDesc desc = index.Header().Desc(slot);
    TIndexDef def;
    def.Primary = slot == store::PrimaryIndex;
    if (!def.Primary) def.Name = std::string(store::TrimText(desc.Name()));
    for (int i = 0; i < desc.FieldCount(); ++i) {
      const std::uint16_t n = desc.FieldNumber(i);
      if (i) def.Fields += ';';
      // Field numbers are 1-based; one outside the field list leaves an empty name, but
      // FieldDescending still gets its entry, keeping positions aligned.
      if (n >= 1 && n <= fields.size()) def.Fields += fields[n - 1u].Name();
      def.FieldDescending.push_back(desc.FieldDescending(i));
    }
    def.Unique = desc.Unique();
    def.Descending = desc.Descending();
    def.CaseInsensitive = desc.CaseInsensitive();
    IndexDefs.push_back(std::move(def));
  }
}

void TStoreTable::SelectIndexByFields(store::TDataCursor& cursor) {
  // Field lists compare name by name, without regard to case or blanks.
  auto names = [](std::string_view list) {
    std::vector<std::string> out = FieldNames(list);
    for (std::string& name : out) name = store::UpperText(name);
    return out;
  };
  const std::vector<std::string> wanted = names(IndexFieldNames);
  for (const TIndexDef& def : IndexDefs) {
    // Lists compare by count and order: "name; ID" matches "NAME;id" but not "ID;NAME".
    if (names(def.Fields) != wanted) continue;
    cursor.SelectIndex(def.Name);
    return;
  }
  // No index with exactly these fields raises an invalid-index error.
  store::RaiseStoreError(store::STORE_INVALIDINDEXNAME, cursor.DataTable().ErrorName(), IndexFieldNames, "");
}

void TStoreTable::Notification(TComponent* component, TOperation operation) {
  TStoreDBDataSet::Notification(component, operation);
  // A master being removed is dropped before its pointer dangles.
  if (operation == TOperation::opRemove && component == MasterSource()) SetMasterSource(nullptr);
}

void TStoreTable::SetMasterSource(TDataSource* source) {
  if (source == MasterSource()) return;
  if (source && source->DataSet() == this) throw EDatabaseError("Circular datalinks are not allowed");
  // Free notification moves from the old master to the new one, so Notification hears when it goes
  // away.
  if (MasterSource()) RemoveFreeNotification(MasterSource());
  MasterLink.SetDataSource(source);
  if (source) FreeNotification(source);
  MasterChanged();
}

void TStoreTable::SetMasterFields(const std::string& fields) {
  if (fields == MasterFields_) return;
  MasterFields_ = fields;
  MasterChanged();
}

void TStoreTable::MasterChanged() {
  // While closed nothing moves; InternalOpen takes the range itself.
  if (!Active() || Destroying()) return;
  CheckBrowseMode();
  TakeRange();
  First();
}

void TStoreTable::TakeRange() {
  RangeFields.clear();
  RangeValues.clear();
  const TDataSet* master = MasterLink.DataSet();
  // Any of these leaves both vectors empty, which means no range.
  if (!master || !master->Active() || store::TrimText(MasterFields_).empty()) return;
  const std::vector<std::string> names = FieldNames(MasterFields_);
  const std::vector<std::uint16_t> key = IndexFieldNumbers();
  // Example: MasterFields "Cust;Ord" with a one-field index throws here.
  if (names.size() > key.size())
    throw EDatabaseError("MasterFields " + MasterFields_ + " has more fields than the current index.");
  std::vector<std::optional<std::string>> values;
  for (const std::string& name : names) {
    const TField* field = master->FieldByName(name);
    values.push_back(field->IsNull() ? std::nullopt : std::optional(field->AsString()));
  }
  store::TIndexFile& index = Cursor().DataTable().TableFiles().IndexFile();
  RangeCaseInsensitive = index.Header().Desc(Cursor().IndexSlot()).CaseInsensitive();
  // Example: key fields {3, 1, 5} and two master names give RangeFields {3, 1}.
  RangeFields.assign(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(names.size()));
  RangeValues = std::move(values);
}

bool TStoreTable::InRange(const std::vector<std::uint8_t>& record) const {
  for (std::size_t i = 0; i < RangeFields.size(); ++i) {
    const std::optional<std::string> value = ValueIn(record, RangeFields[i]);
    const std::optional<std::string>& wanted = RangeValues[i];
    // A null master value matches only a null field, and a value never matches null.
    if (value.has_value() != wanted.has_value()) return false;
    if (value && !(RangeCaseInsensitive ? store::SameTextNoCase(*value, *wanted) : *value == *wanted)) return false;
  }
  return true;
}

void TStoreTable::DoOnNewRecord() {
  for (std::size_t i = 0; i < RangeFields.size(); ++i) {
    for (int f = 0; f < FieldCount(); ++f) {
      TField& field = Fields(f);
      if (field.FieldNo() != RangeFields[i] || field.ReadOnly) continue;
      if (RangeValues[i]) field.SetAsString(*RangeValues[i]);
      else field.Clear();
    }
  }
  TStoreDBDataSet::DoOnNewRecord();
}

void TStoreTable::InternalDelete() {
  TStoreDBDataSet::InternalDelete();
  JustDeleted = true;
}

bool TStoreTable::InternalFirst() {
  JustDeleted = false;
  const bool found = TStoreDBDataSet::InternalFirst();
  if (RangeFields.empty()) return found;
  // Walks forward from the first record to the first one in range; if none is, the cursor goes
  // back to the first record and false is returned.
  for (bool on = found; on; on = Cursor().Next())
    if (InRange()) return true;
  Cursor().First();
  return false;
}

bool TStoreTable::InternalLast() {
  if (RangeFields.empty()) {
    JustDeleted = false;
    return TStoreDBDataSet::InternalLast();
  }
  // Steps from the first record in range until a step leaves it; StepInRange then moves back, so
  // the cursor ends on the last record in range.
  if (!InternalFirst()) return false;
  while (StepInRange(true)) {
  }
  return true;
}

bool TStoreTable::InternalGotoKey() {
  JustDeleted = false;
  if (SearchKey().empty()) InternalSetKey();
  if (!RangeFields.empty() && !InRange(SearchKey())) return false;
  return TStoreDBDataSet::InternalGotoKey();
}

bool TStoreTable::InternalNext() { return StepInRange(true); }
bool TStoreTable::InternalPrior() { return StepInRange(false); }

bool TStoreTable::StepInRange(bool forward) {
  // Reads and clears the delete flag in one step, so only the step right after a delete sees it.
  const bool deleted = std::exchange(JustDeleted, false);
  const bool found = forward ? TStoreDBDataSet::InternalNext() : TStoreDBDataSet::InternalPrior();
  if (!found || RangeFields.empty() || InRange()) return found;
  if (forward) Cursor().Prior();
  else Cursor().Next();
  // A step after a delete starts where the deleted record was: the record gone
  // back to is one the dataset has not shown yet, and shows when it is in the range.
  return deleted && InRange();
}

}  // namespace sauno
