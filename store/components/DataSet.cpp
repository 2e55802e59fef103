/*
 * Implements a dataset's state machine (inactive, browse, edit, insert, set-key) and its field
 * objects. TDataSet does the real work through the Internal* hooks. It tracks the current record
 * with HasRecord, AtBeginning and AtEnd, and fires the named user events around each step. TField
 * reads and writes its values through the owning dataset, using text as the common form. Every
 * data source in Sources is told of changes through DataEvent. Moves and state changes first pass
 * CheckBrowseMode, which posts a modified record and cancels an unmodified one.
 */
#include "DataSet.h"

#include <algorithm>
#include <charconv>
#include <climits>

#include "CharTable.h"
#include "DataSource.h"

namespace sauno {

TField::TField(TDataSet& dataset, const TFieldDef& definition)
    : DisplayLabel(definition.Name), Owner(dataset), Definition(definition) {
  // Autoinc fields start read-only, which also exempts them from Post's required check.
  ReadOnly = definition.DataType == TFieldType::ftAutoInc;
}

bool TField::IsNull() const { return !Owner.GetFieldValue(*this).has_value(); }

std::string TField::AsString() const { return Owner.GetFieldValue(*this).value_or(""); }

std::int32_t TField::AsInteger() const {
  // A native value outside the int32 range, such as 3000000000, falls through to parsing its text,
  // and from_chars then fails with an out-of-range error, which is thrown.
  if (const auto native = Owner.GetFieldInteger(*this);
      native && *native >= INT32_MIN && *native <= INT32_MAX)
    return static_cast<std::int32_t>(*native);
  const std::string text = AsString();
  // A null or empty value reads as 0.
  if (text.empty()) return 0;
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must parse: "12a" is refused.
  if (error != std::errc() || end != text.data() + text.size())
    throw EDatabaseError("'" + text + "' is not a valid integer value");
  return value;
}

void TField::SetAsString(std::string_view value) {
  if (Definition.DataType == TFieldType::ftString || Definition.DataType == TFieldType::ftFixedChar)
    value = value.substr(0, static_cast<std::size_t>(Definition.Size));
  // An empty string is stored as null, so setting "" clears the field.
  Owner.SetFieldValue(*this, value.empty() ? std::nullopt : std::optional<std::string_view>(value));
}

void TField::SetAsInteger(std::int32_t value) { SetAsString(std::to_string(value)); }

void TField::Clear() { Owner.SetFieldValue(*this, std::nullopt); }

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() {
  // The loop walks a copy, so changes to Sources during the calls don't disturb it.
  for (TDataSource* source : std::vector<TDataSource*>(Sources)) source->SetDataSet(nullptr);
}

std::span<const TDataSet::TEventEntry> TDataSet::Events() {
  static const TEventEntry events[] = {
      {"BeforeOpen", &TDataSet::BeforeOpen},     {"AfterOpen", &TDataSet::AfterOpen},
      {"BeforeClose", &TDataSet::BeforeClose},   {"AfterClose", &TDataSet::AfterClose},
      {"BeforeInsert", &TDataSet::BeforeInsert}, {"AfterInsert", &TDataSet::AfterInsert},
      {"BeforeEdit", &TDataSet::BeforeEdit},     {"AfterEdit", &TDataSet::AfterEdit},
      {"BeforePost", &TDataSet::BeforePost},     {"AfterPost", &TDataSet::AfterPost},
      {"BeforeCancel", &TDataSet::BeforeCancel}, {"AfterCancel", &TDataSet::AfterCancel},
      {"BeforeDelete", &TDataSet::BeforeDelete}, {"AfterDelete", &TDataSet::AfterDelete},
      {"BeforeScroll", &TDataSet::BeforeScroll}, {"AfterScroll", &TDataSet::AfterScroll},
      {"OnNewRecord", &TDataSet::OnNewRecord},   {"OnCalcFields", &TDataSet::OnCalcFields}};
  return events;
}

void TDataSet::SetActive(bool value) {
  // While loading, the wanted state is only recorded; Loaded applies it.
  if (Loading()) {
    StreamedActive = value;
    return;
  }
  if (value == Active()) return;
  const bool announce = !Destroying();
  if (value) {
    Fire(BeforeOpen);
    // InternalOpen runs outside the try, so if it fails there is nothing to close and its
    // exception propagates.
    InternalOpen();
    // Whatever fails from here on (memory too) closes what the open took.
    try {
      FieldList.clear();
      for (const TFieldDef& def : FieldDefs) {
        FieldList.push_back(std::make_unique<TField>(*this, def));
        FieldList.back()->DisplayLabel = DisplayLabelOf(def);
      }
      CurrentState = TDataSetState::dsBrowse;
      IsModified = false;
      // On an empty dataset, Fetch leaves HasRecord false and both end flags set.
      Fetch(InternalFirst(), true);
      AtBeginning = true;
    } catch (...) {
      CurrentState = TDataSetState::dsInactive;
      FailOpen();
    }
    DataEvent();
    Shown();
    Fire(AfterOpen);
  } else {
    if (announce) Fire(BeforeClose);
    CurrentState = TDataSetState::dsInactive;
    HasRecord = false;
    AtBeginning = AtEnd = true;
    InternalClose();
    DataEvent();
    if (announce) Fire(AfterClose);
  }
}

void TDataSet::FailOpen() {
  try {
    InternalClose();
  } catch (...) {
    // the failure of the open is the one to report
  }
  RaiseOpenError();
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (StreamedActive) SetActive(true);
}

void TDataSet::CheckActive() const {
  if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  // Leaving set-key mode is only a state change; a failing Post makes the calling navigation fail
  // too.
  if (CurrentState == TDataSetState::dsSetKey) CurrentState = TDataSetState::dsBrowse;
  if (CurrentState == TDataSetState::dsEdit || CurrentState == TDataSetState::dsInsert) {
    if (IsModified) Post();
    else Cancel();
  }
}

void TDataSet::DataEvent() {
  for (TDataSource* source : std::vector<TDataSource*>(Sources))
    if (std::find(Sources.begin(), Sources.end(), source) != Sources.end()) source->DataChanged();
}

void TDataSet::Shown() {
  if (HasRecord && !Destroying()) Fire(OnCalcFields);
}

template <typename Move>
void TDataSet::Scroll(bool tried, Move&& move) {
  Fire(BeforeScroll);
  // BeforeScroll fires even when the move is not tried, as with Next at the end, but AfterScroll
  // does not.
  if (!tried) return;
  move();
  DataEvent();
  Shown();
  Fire(AfterScroll);
}

void TDataSet::Insert() {
  CheckBrowseMode();
  if (!CanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
  Fire(BeforeInsert);
  // An insert counts as a scroll, so both scroll events fire.
  Fire(BeforeScroll);
  InternalInitRecord();
  CurrentState = TDataSetState::dsInsert;
  try {
    // If OnNewRecord fails, the new record is discarded and browse mode restored before
    // rethrowing, and AfterInsert does not fire.
    DoOnNewRecord();
  } catch (...) {
    InternalCancel(true);
    CurrentState = TDataSetState::dsBrowse;
    throw;
  }
  // Values set by OnNewRecord alone don't mark the record modified, so CheckBrowseMode cancels it
  // rather than posting it.
  IsModified = false;
  DataEvent();
  Fire(AfterInsert);
  Fire(AfterScroll);
}

void TDataSet::Edit() {
  if (CurrentState == TDataSetState::dsEdit || CurrentState == TDataSetState::dsInsert) return;
  CheckBrowseMode();
  if (!CanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
  // On an empty dataset, Edit becomes Insert.
  if (!HasRecord) {
    Insert();
    return;
  }
  Fire(BeforeEdit);
  InternalEdit();
  CurrentState = TDataSetState::dsEdit;
  IsModified = false;
  Fire(AfterEdit);
}

void TDataSet::Post() {
  if (CurrentState != TDataSetState::dsEdit && CurrentState != TDataSetState::dsInsert) {
    CheckActive();
    throw EDatabaseError("Dataset not in edit or insert mode");
  }
  Fire(BeforePost);
  // Required fields are checked after BeforePost so that the handler can still fill them in.
  for (const auto& field : FieldList)
    if (field->Required() && !field->ReadOnly && field->IsNull())
      throw EDatabaseError("Field '" + field->FieldName() + "' must have a value");
  const bool inserting = CurrentState == TDataSetState::dsInsert;
  InternalPost(inserting);  // on failure the state stays as it is
  CurrentState = TDataSetState::dsBrowse;
  IsModified = false;
  HasRecord = true;
  // After a post, neither end flag is set.
  AtBeginning = AtEnd = false;
  DataEvent();
  Shown();
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  // Leaving set-key mode fires no events.
  if (CurrentState == TDataSetState::dsSetKey) CurrentState = TDataSetState::dsBrowse;
  if (CurrentState != TDataSetState::dsEdit && CurrentState != TDataSetState::dsInsert) return;
  Fire(BeforeCancel);
  const bool inserting = CurrentState == TDataSetState::dsInsert;
  InternalCancel(inserting);
  CurrentState = TDataSetState::dsBrowse;
  IsModified = false;
  DataEvent();
  Fire(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting during an insert only cancels the new record.
  if (CurrentState == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  CheckBrowseMode();
  if (!CanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
  if (!HasRecord) throw EDatabaseError("Cannot perform this operation on an empty dataset");
  Fire(BeforeDelete);
  Fire(BeforeScroll);
  InternalDelete();
  HasRecord = false;  // the last record gone leaves the dataset empty
  // The next record is preferred; deleting the last of three goes to the second with AtEnd set,
  // and deleting the only record leaves HasRecord false and both ends set.
  if (InternalNext()) {
    Fetch(true, true);
  } else {
    Fetch(InternalPrior(), false);
    AtEnd = true;
  }
  DataEvent();
  Shown();
  Fire(AfterDelete);
  Fire(AfterScroll);
}

void TDataSet::Fetch(bool found, bool forward) {
  if (found) {
    HasRecord = true;
    AtBeginning = AtEnd = false;
    return;
  }
  // Nothing there: the dataset stays on the record it had.
  if (forward) AtEnd = true;
  else AtBeginning = true;
  // With no current record, both ends hold.
  if (!HasRecord) AtBeginning = AtEnd = true;
}

void TDataSet::First() {
  CheckBrowseMode();
  Scroll(true, [&] {
    // Clearing HasRecord first means a failed First leaves the dataset empty with both ends set.
    HasRecord = false;
    Fetch(InternalFirst(), true);
    AtBeginning = true;
  });
}

void TDataSet::Last() {
  CheckBrowseMode();
  Scroll(true, [&] {
    HasRecord = false;
    Fetch(InternalLast(), false);
    AtEnd = true;
  });
}

void TDataSet::Next() {
  CheckBrowseMode();
  Scroll(!AtEnd, [&] {
    const bool found = InternalNext();
    Fetch(found, true);
    if (found) AtBeginning = false;
  });
}

void TDataSet::Prior() {
  CheckBrowseMode();
  Scroll(!AtBeginning, [&] {
    const bool found = InternalPrior();
    Fetch(found, false);
    if (found) AtEnd = false;
  });
}

void TDataSet::SetKey() {
  CheckBrowseMode();
  InternalSetKey();
  // The next browse-mode call returns the dataset to browse.
  CurrentState = TDataSetState::dsSetKey;
}

bool TDataSet::GotoKey() {
  CheckBrowseMode();
  bool found = false;
  Scroll(true, [&] {
    // The position changes only when the key is found, but the scroll events fire either way.
    found = InternalGotoKey();
    if (found) Fetch(true, true);
  });
  return found;
}

TField* TDataSet::FindField(std::string_view name) const {
  for (const auto& field : FieldList)
    if (store::SameTextNoCase(field->FieldName(), name)) return field.get();
  return nullptr;
}

TField* TDataSet::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (!field) throw EDatabaseError("Field '" + std::string(name) + "' not found");
  return field;
}

}  // namespace sauno
