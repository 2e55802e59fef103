/*
 * TField reads and writes its value through its owning TDataSet, and TDataSet runs a state machine
 * (inactive, browse, edit, insert, set-key) plus the HasRecord, AtBeginning and AtEnd flags over
 * Internal* hooks that a derived store fills in. SetActive opens through InternalOpen, builds one
 * TField per FieldDefs entry and fetches the first record. Each navigation or modify call first
 * goes through CheckBrowseMode, which posts a modified edit or cancels an untouched one. Fetch is
 * the shared step that turns a hook's found or not-found result into the flag values.
 */
#include "DataSet.h"

#include <charconv>
#include <climits>

#include "CharTable.h"

namespace sauno {

TField::TField(TDataSet& dataset, const TFieldDef& definition)
    : DisplayLabel(definition.Name), Owner(dataset), Definition(definition) {
  // Auto-increment fields start read-only, so Post skips their required check and a store's
  // SetFieldValue can refuse to write them.
  ReadOnly = definition.DataType == TFieldType::ftAutoInc;
}

// Null means the dataset gave no text; SetAsString stores empty text as null, so "" never reads
// back as a value.
bool TField::IsNull() const { return !Owner.GetFieldValue(*this).has_value(); }

std::string TField::AsString() const { return Owner.GetFieldValue(*this).value_or(""); }

std::int32_t TField::AsInteger() const {
  // The native integer is used when it fits in 32 bits; a larger value or a non-integer type falls
  // back to the text, so a 64-bit 5000000000 reaches from_chars, which reports out of range and
  // raises.
  if (const auto native = Owner.GetFieldInteger(*this);
      native && *native >= INT32_MIN && *native <= INT32_MAX)
    return static_cast<std::int32_t>(*native);
  const std::string text = AsString();
  // Null or empty text reads as 0 rather than raising.
  if (text.empty()) return 0;
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters are rejected too: "12a" parses 12, but end stops short of the text's end,
  // so it raises.
  if (error != std::errc() || end != text.data() + text.size())
    throw EDatabaseError("'" + text + "' is not a valid integer value");
  return value;
}

void TField::SetAsString(std::string_view value) {
  if (Definition.DataType == TFieldType::ftString || Definition.DataType == TFieldType::ftFixedChar)
    value = value.substr(0, static_cast<std::size_t>(Definition.Size));
  // Empty text, including text cut to nothing by a Size of 0, is written as null.
  Owner.SetFieldValue(*this, value.empty() ? std::nullopt : std::optional<std::string_view>(value));
}

// Goes through the text path, so string fields get the same truncation.
void TField::SetAsInteger(std::int32_t value) { SetAsString(std::to_string(value)); }

void TField::Clear() { Owner.SetFieldValue(*this, std::nullopt); }

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() = default;

void TDataSet::SetActive(bool value) {
  // While loading, the request is only remembered; Loaded applies it once loading is done.
  if (Loading()) {
    StreamedActive = value;
    return;
  }
  if (value == Active()) return;
  if (value) {
    // InternalOpen runs outside the try, so a failing InternalOpen is not followed by
    // InternalClose.
    InternalOpen();
    // Whatever fails from here on (memory too) closes what the open took.
    try {
      // Fields are rebuilt on every open from FieldDefs, which a store's InternalOpen fills
      // (TStoreTable does).
      FieldList.clear();
      for (const TFieldDef& def : FieldDefs) {
        FieldList.push_back(std::make_unique<TField>(*this, def));
        FieldList.back()->DisplayLabel = DisplayLabelOf(def);
      }
      CurrentState = TDataSetState::dsBrowse;
      IsModified = false;
      Fetch(InternalFirst(), true);
      // Set after Fetch, because a found first record clears AtBeginning.
      AtBeginning = true;
    } catch (...) {
      CurrentState = TDataSetState::dsInactive;
      InternalClose();
      throw;
    }
  } else {
    CurrentState = TDataSetState::dsInactive;
    // Closing leaves the empty-dataset flags: no record, both ends set.
    HasRecord = false;
    AtBeginning = AtEnd = true;
    InternalClose();
  }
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
  // A pending key search is dropped without raising.
  if (CurrentState == TDataSetState::dsSetKey) CurrentState = TDataSetState::dsBrowse;
  if (CurrentState == TDataSetState::dsEdit || CurrentState == TDataSetState::dsInsert) {
    // Leaving edit or insert commits only when a field changed; an untouched edit is cancelled, so
    // navigation never writes an unchanged record.
    if (IsModified) Post();
    else Cancel();
  }
}

void TDataSet::Insert() {
  CheckBrowseMode();
  if (!CanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
  InternalInitRecord();
  CurrentState = TDataSetState::dsInsert;
  IsModified = false;
}

void TDataSet::Edit() {
  // A second Edit while editing or inserting keeps the current buffer.
  if (CurrentState == TDataSetState::dsEdit || CurrentState == TDataSetState::dsInsert) return;
  CheckBrowseMode();
  if (!CanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
  // Editing an empty dataset becomes an insert.
  if (!HasRecord) {
    Insert();
    return;
  }
  InternalEdit();
  CurrentState = TDataSetState::dsEdit;
  IsModified = false;
}

void TDataSet::Post() {
  if (CurrentState != TDataSetState::dsEdit && CurrentState != TDataSetState::dsInsert) {
    // Checked here so a closed dataset raises the closed-dataset error instead of the mode error.
    CheckActive();
    throw EDatabaseError("Dataset not in edit or insert mode");
  }
  // Read-only fields such as auto-increment ones are exempt from the required check.
  for (const auto& field : FieldList)
    if (field->Required() && !field->ReadOnly && field->IsNull())
      throw EDatabaseError("Field '" + field->FieldName() + "' must have a value");
  const bool inserting = CurrentState == TDataSetState::dsInsert;
  InternalPost(inserting);  // on failure the state stays as it is
  CurrentState = TDataSetState::dsBrowse;
  IsModified = false;
  // The posted record counts as current, with neither end flag set.
  HasRecord = true;
  AtBeginning = AtEnd = false;
}

void TDataSet::Cancel() {
  if (CurrentState == TDataSetState::dsSetKey) CurrentState = TDataSetState::dsBrowse;
  if (CurrentState != TDataSetState::dsEdit && CurrentState != TDataSetState::dsInsert) return;
  const bool inserting = CurrentState == TDataSetState::dsInsert;
  InternalCancel(inserting);
  CurrentState = TDataSetState::dsBrowse;
  IsModified = false;
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting during an insert just discards the new record.
  if (CurrentState == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  CheckBrowseMode();
  if (!CanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
  if (!HasRecord) throw EDatabaseError("Cannot perform this operation on an empty dataset");
  InternalDelete();
  HasRecord = false;  // the last record gone leaves the dataset empty
  // The dataset moves to the next record; with none it steps back to the prior one and marks the
  // end. With neither, Fetch sees HasRecord false and sets both ends.
  if (InternalNext()) {
    Fetch(true, true);
  } else {
    Fetch(InternalPrior(), false);
    AtEnd = true;
  }
}

// Example: Fetch(false, true) while on a record sets AtEnd and leaves AtBeginning as it was.
void TDataSet::Fetch(bool found, bool forward) {
  if (found) {
    HasRecord = true;
    AtBeginning = AtEnd = false;
    return;
  }
  // Nothing there: the dataset stays on the record it had.
  if (forward) AtEnd = true;
  else AtBeginning = true;
  // With no record at all both ends are set, the empty-dataset state.
  if (!HasRecord) AtBeginning = AtEnd = true;
}

void TDataSet::First() {
  CheckBrowseMode();
  // Cleared first so an empty table ends with both end flags set.
  HasRecord = false;
  Fetch(InternalFirst(), true);
  AtBeginning = true;
}

void TDataSet::Last() {
  CheckBrowseMode();
  HasRecord = false;
  Fetch(InternalLast(), false);
  AtEnd = true;
}

void TDataSet::Next() {
  CheckBrowseMode();
  // At the end Next does nothing, so a repeated Next past the last record never calls the hook.
  if (AtEnd) return;
  const bool found = InternalNext();
  Fetch(found, true);
  if (found) AtBeginning = false;
}

void TDataSet::Prior() {
  CheckBrowseMode();
  if (AtBeginning) return;
  const bool found = InternalPrior();
  Fetch(found, false);
  if (found) AtEnd = false;
}

void TDataSet::SetKey() {
  CheckBrowseMode();
  InternalSetKey();
  // Key values go to the key buffer until GotoKey or a browse-mode call drops back to browse.
  CurrentState = TDataSetState::dsSetKey;
}

bool TDataSet::GotoKey() {
  CheckBrowseMode();
  // A failed search leaves the position and flags unchanged.
  if (!InternalGotoKey()) return false;
  Fetch(true, true);
  return true;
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
