/*
 * Implements the dataset's storage operations on an engine cursor. Field reads and writes use one
 * of three record images, chosen by state: the edit buffer in insert and edit, the key buffer in
 * key state, and the cursor's current record otherwise. An open takes the derived class's
 * OpenCursor and builds FieldDefs from the cursor's field descriptors. A close drops the cursor
 * and both buffers, then CloseCursor gives back what the open took. Moves map onto the cursor's
 * moves, and Step keeps the cursor on its record when a move goes past either end.
 */
#include "StoreDataSet.h"

#include <algorithm>

#include "CharTable.h"
#include "FieldValues.h"

namespace sauno {
namespace {

constexpr std::uint8_t BookmarkInserted = 3;

// Maps an engine type code to a field type, refined by the subtype or the auto-increment flag. Any
// code not listed becomes ftUnknown.
TFieldType FieldTypeOf(const store::TFieldDesc& d) {
  using namespace store;
  switch (d.Type()) {
    case ftcString: return d.Subtype() == SubtypeFixedChar ? TFieldType::ftFixedChar : TFieldType::ftString;
    case ftcDate: return TFieldType::ftDate;
    case ftcBlob:
      switch (d.Subtype()) {
        case 22: return TFieldType::ftMemo;
        case 24: return TFieldType::ftFmtMemo;
        case 26: return TFieldType::ftGraphic;
        case 28: return TFieldType::ftTypedBinary;
        default: return TFieldType::ftBlob;
      }
    case ftcBoolean: return TFieldType::ftBoolean;
    case ftcSmallint: return TFieldType::ftSmallint;
    case ftcInteger: return d.IsAutoInc() ? TFieldType::ftAutoInc : TFieldType::ftInteger;
    case ftcFloat: return d.Subtype() == SubtypeCurrency ? TFieldType::ftCurrency : TFieldType::ftFloat;
    case ftcBCD: return TFieldType::ftBCD;
    case ftcBytes: return TFieldType::ftBytes;
    case ftcTime: return TFieldType::ftTime;
    case ftcTimestamp: return TFieldType::ftDateTime;
    case ftcWord: return TFieldType::ftWord;
    case ftcRawInteger: return TFieldType::ftInteger;
    case ftcVarBytes: return TFieldType::ftVarBytes;
    case ftcLargeint:
    case 19: return TFieldType::ftLargeint;  // holds no value: its declared size is 0
    default: return TFieldType::ftUnknown;
  }
}

// A ten-byte real (14) and the codes 16 and 17 have no field type: the
// component makes no field of them.
bool OffersField(const store::TFieldDesc& d) {
  // Hidden descriptors are skipped too, so FieldDefs can hold fewer entries than the cursor has
  // descriptors.
  return !d.Hidden() && d.Type() != store::ftcReal10 && d.Type() != 16 && d.Type() != 17;
}

}  // namespace

TStoreDataSet::TStoreDataSet(TComponent* owner) : TDataSet(owner) {}

TStoreDataSet::~TStoreDataSet() = default;

void TStoreDataSet::InternalOpen() {
  try {
    // Any failure, whether in the open or in building the definitions, goes to FailOpen. FailOpen
    // closes what was taken and then raises through RaiseOpenError.
    EngineCursor = OpenCursor();
    BuildFieldDefs();
  } catch (...) {
    FailOpen();
  }
}

void TStoreDataSet::RaiseOpenError() {
  // The engine's and the dataset's own errors say what is wrong; anything else (memory,
  // the system) left the dataset without a cursor to work on.
  try {
    // Rethrowing lets the handlers below sort the active exception. The engine's errors and the
    // dataset's own errors leave as they are. An exception of no listed type passes through
    // unchanged.
    throw;
  } catch (const store::EStoreEngineError&) {
    throw;
  } catch (const EDatabaseError&) {
    throw;
  } catch (const std::exception&) {
    throw EDatabaseError("Error creating table handle.");
  }
}

void TStoreDataSet::InternalClose() {
  // The cursor is moved out first, so EngineCursor is empty even if Close throws. CloseCursor runs
  // on both paths.
  std::unique_ptr<store::TDataCursor> cursor = std::move(EngineCursor);
  EditBuffer.clear();
  KeyBuffer.clear();
  try {
    if (cursor) cursor->Close();
  } catch (...) {
    CloseCursor();
    throw;
  }
  CloseCursor();
}

std::vector<std::uint16_t> TStoreDataSet::IndexFieldNumbers() const {
  store::TIndexFile& index = EngineCursor->DataTable().TableFiles().IndexFile();
  const store::TIndexDesc desc = index.Header().Desc(EngineCursor->IndexSlot());
  std::vector<std::uint16_t> numbers;
  for (int i = 0; i < desc.FieldCount(); ++i) numbers.push_back(desc.FieldNumber(i));
  return numbers;
}

std::optional<std::string> TStoreDataSet::ValueIn(const std::vector<std::uint8_t>& record,
                                                  std::uint16_t number) const {
  // number is 1-based, so field 1 is Fields()[0].
  const store::TFieldDesc& desc = EngineCursor->Fields()[number - 1u];
  const std::string& table = EngineCursor->DataTable().ErrorName();
  if (!store::GetField(record, desc, {}, table)) return std::nullopt;
  return store::FieldAsText(record, desc, table);
}

std::string TStoreDataSet::DisplayLabelOf(const TFieldDef& definition) const {
  return AutoDisplayLabels && !definition.Description.empty() ? definition.Description : definition.Name;
}

void TStoreDataSet::BuildFieldDefs() {
  FieldDefs.clear();
  for (const store::TFieldDesc& d : EngineCursor->Fields()) {
    if (!OffersField(d)) continue;
    TFieldDef def;
    const std::string base = d.Name();
    def.Name = base;
    // A name that is already taken, compared without regard to case, gets _1, _2 and so on until
    // it is free. For example, the fields Code, CODE and Code become Code, CODE_1 and Code_2,
    // because Code_1 clashes with CODE_1.
    for (int n = 1;; ++n) {
      bool used = false;
      for (const TFieldDef& other : FieldDefs) used = used || store::SameTextNoCase(other.Name, def.Name);
      if (!used) break;
      def.Name = base + "_" + std::to_string(n);
    }
    def.DataType = FieldTypeOf(d);
    if (store::TypeHasDeclaredSize(d.Type())) def.Size = d.DeclaredSize();
    if (d.Type() == store::ftcBCD) {
      // For BCD, Precision is fixed at 32 and Size holds the scale rather than a declared size.
      def.Precision = 32;
      def.Size = d.Scale();
    }
    def.Required = d.Required() != 0;
    // Descriptor indexes Fields() by FieldNo - 1, so this number must be the descriptor's 1-based
    // position in Fields().
    def.FieldNo = d.Number();
    def.Description = d.Description();
    FieldDefs.push_back(def);
  }
}

std::int32_t TStoreDataSet::RecordCount() {
  CheckActive();
  return EngineCursor->RecordCount();
}

const store::TFieldDesc& TStoreDataSet::Descriptor(const TField& field) const {
  return EngineCursor->Fields()[static_cast<std::size_t>(field.FieldNo() - 1)];
}

const std::vector<std::uint8_t>& TStoreDataSet::ActiveBuffer() const {
  if (State() == TDataSetState::dsInsert || State() == TDataSetState::dsEdit) return EditBuffer;
  if (State() == TDataSetState::dsSetKey) return KeyBuffer;
  return EngineCursor->CurrentRecord();
}

std::optional<std::string> TStoreDataSet::GetFieldValue(const TField& field) const {
  if (!EngineCursor) return std::nullopt;
  // An empty dataset has no record to show, yet the key buffer can still be read in key state.
  if (IsEmpty() && State() != TDataSetState::dsSetKey) return std::nullopt;
  const std::vector<std::uint8_t>& buffer = ActiveBuffer();
  const store::TFieldDesc& desc = Descriptor(field);
  const std::string& table = EngineCursor->DataTable().ErrorName();
  if (!store::GetField(buffer, desc, {}, table)) return std::nullopt;
  return store::FieldAsText(buffer, desc, table);
}

std::optional<std::int64_t> TStoreDataSet::GetFieldInteger(const TField& field) const {
  // Here NULL and the absence of a record read as 0 rather than as nothing. Returning nothing
  // would tell the caller to convert the text instead.
  if (!EngineCursor || (IsEmpty() && State() != TDataSetState::dsSetKey)) return 0;
  const store::TFieldDesc& desc = Descriptor(field);
  const std::uint8_t type = desc.Type();
  if (type != store::ftcSmallint && type != store::ftcInteger && type != store::ftcWord &&
      type != store::ftcRawInteger && type != store::ftcLargeint)
    return std::nullopt;
  // The buffer is zero-filled and capped at 8 bytes, and it takes at most the field's physical
  // size. A false result from GetField (NULL) reads as 0.
  std::uint8_t bytes[8] = {};
  if (!store::GetField(ActiveBuffer(), desc, std::span(bytes, desc.PhysicalSize() <= 8 ? desc.PhysicalSize() : 8),
                       EngineCursor->DataTable().ErrorName()))
    return 0;
  // Width and sign follow the type. A word, read as uint16_t, stays non-negative up to 65535,
  // while a smallint, read as int16_t, can be negative. ftcInteger and ftcRawInteger take the
  // 32-bit default.
  switch (type) {
    case store::ftcSmallint:
      return store::GetLE<std::int16_t>(bytes, 0);
    case store::ftcWord:
      return store::GetLE<std::uint16_t>(bytes, 0);
    case store::ftcLargeint:
      return store::GetI64(bytes, 0);
    default:
      return store::GetI32(bytes, 0);
  }
}

void TStoreDataSet::SetFieldValue(const TField& field, std::optional<std::string_view> text) {
  // In key state only the current index's fields may be set, and ReadOnly is not checked. In any
  // other state the dataset must be inserting or editing.
  const bool keying = State() == TDataSetState::dsSetKey;
  if (keying) {
    const std::vector<std::uint16_t> key = IndexFieldNumbers();
    if (std::find(key.begin(), key.end(), field.FieldNo()) == key.end())
      throw EDatabaseError("Field " + field.FieldName() + " is not in the current index.");
  } else if (State() != TDataSetState::dsInsert && State() != TDataSetState::dsEdit) {
    throw EDatabaseError("Table is not in edit or insert mode.");
  } else if (field.ReadOnly) {
    throw EDatabaseError("Field " + field.FieldName() + " cannot be modified.");
  }
  std::vector<std::uint8_t>& buffer = keying ? KeyBuffer : EditBuffer;
  const store::TFieldDesc& desc = Descriptor(field);
  const std::string& table = EngineCursor->DataTable().ErrorName();
  // nullopt stores NULL, and string fields go through PutFieldString. Any other text must parse
  // for the field's type, or the assignment raises EDatabaseError and the dataset is not marked
  // modified.
  if (!text) {
    store::PutFieldNull(buffer, desc, table);
  } else if (desc.IsString()) {
    store::PutFieldString(buffer, desc, *text, table);
  } else if (!store::PutFieldText(buffer, desc, *text, table)) {
    throw EDatabaseError("'" + std::string(*text) + "' is not a valid value for field '" + field.FieldName() + "'");
  }
  FieldChanged();
}

void TStoreDataSet::InternalInitRecord() {
  // Fills the edit buffer with the cursor's initial record. It also resets the buffer's sequence
  // number and bookmark flag to the values an inserted record starts with.
  EngineCursor->InitRecord(EditBuffer);
  EditSequence = -1;
  EditBookmarkFlag = BookmarkInserted;
}

void TStoreDataSet::InternalEdit() {
  // Edits go into a copy. The cursor's current record stays the old image, which ModifyRecord
  // receives beside the new one at post.
  EngineCursor->BeginEdit(EngineCursor->CurrentRecord());
  EditBuffer = EngineCursor->CurrentRecord();
}

void TStoreDataSet::InternalPost(bool inserting) {
  if (inserting) EngineCursor->AddRecord(EditBuffer);
  else EngineCursor->ModifyRecord(EditBuffer, EngineCursor->CurrentRecord());
}

void TStoreDataSet::InternalCancel(bool inserting) {
  // Only an edit called BeginEdit, so only an edit is cancelled on the cursor.
  if (!inserting) EngineCursor->CancelEdit();
  EditBuffer.clear();
}

void TStoreDataSet::InternalDelete() { EngineCursor->DeleteRecord(EngineCursor->CurrentRecord()); }

bool TStoreDataSet::InternalFirst() {
  // First positions the cursor and Next fetches a record, and Next's result says whether a record
  // was found. Last and Prior mirror this.
  EngineCursor->First();
  return EngineCursor->Next();
}

bool TStoreDataSet::InternalLast() {
  EngineCursor->Last();
  return EngineCursor->Prior();
}

void TStoreDataSet::InternalSetKey() { KeyBuffer.assign(EngineCursor->RecordSize(), 0); }

bool TStoreDataSet::InternalGotoKey() {
  // A GotoKey with no SetKey since the open searches with a fresh key of zeros.
  if (KeyBuffer.empty()) InternalSetKey();
  return EngineCursor->FindKey(KeyBuffer);
}

bool TStoreDataSet::InternalNext() { return Step(true); }
bool TStoreDataSet::InternalPrior() { return Step(false); }

bool TStoreDataSet::Step(bool forward) {
  // This is taken before the move, so that the cursor is returned only when it was on a record.
  const bool fromRecord = EngineCursor->OnRecord();
  if (forward ? EngineCursor->Next() : EngineCursor->Prior()) return true;
  // Past either end the dataset still shows its record: the cursor goes back
  // onto it, so the next move and an edit or delete start from there.
  if (fromRecord) EngineCursor->ReturnToCurrent();
  return false;
}

}  // namespace sauno
