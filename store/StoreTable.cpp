/*
 * Binds TDataSet to the store engine: InternalOpen gets a database from a named session, opens a
 * store::TDataCursor on the table, and builds IndexDefs and FieldDefs from the cursor's
 * descriptors, while the other Internal* hooks forward to that cursor. Field values live in one of
 * three buffers chosen by state: EditBuffer for edit and insert, KeyBuffer for set-key, otherwise
 * the cursor's current record. The table registers for free notification on its database and
 * closes when that database is removed. InternalClose releases cursor and database and restores
 * the ReadOnly value the caller had set.
 */
#include "StoreTable.h"

#include "CharTable.h"
#include "FieldValues.h"
#include "StoreDatabase.h"
#include "StoreSession.h"

namespace sauno {
namespace {

// Put in EditBookmarkFlag for a freshly initialised record, together with an EditSequence of -1.
constexpr std::uint8_t BookmarkInserted = 3;

// Subtypes split strings, blobs, integers and floats into finer dataset types; a code with no case
// gives ftUnknown.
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
    // Auto-increment integers become ftAutoInc, which TField makes read-only.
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
  // Hidden descriptors are skipped as well, so FieldDefs can hold fewer entries than the cursor
  // has fields; lookups therefore go through FieldNo (see Descriptor), not through a def's
  // position.
  return !d.Hidden() && d.Type() != store::ftcReal10 && d.Type() != 16 && d.Type() != 17;
}

}  // namespace

TStoreTable::TStoreTable(TComponent* owner) : TDataSet(owner) {}

TStoreTable::~TStoreTable() {
  // Close can throw, and nothing may leave the destructor.
  try {
    Close();
  } catch (...) {
  }
}

void TStoreTable::InternalOpen() {
  // A blank or whitespace-only name raises before any session or database is touched.
  if (store::TrimText(TableName).empty()) throw EDatabaseError("Missing table name.");
  TStoreSession& session = TStoreSession::Named(SessionName);
  // Opened before the try, so the catch can close it again on any later failure.
  TStoreDatabase& database = session.OpenDatabase(DatabaseName);
  try {
    auto cursor = std::make_unique<store::TDataCursor>(database.EngineDirectory());
    cursor->Open(TableName, Exclusive, ReadOnly);
    // The cursor becomes the member only after its Open succeeded; on a later failure the catch
    // resets it.
    EngineCursor = std::move(cursor);
    BuildIndexDefs();
    // IndexName takes precedence over IndexFieldNames; with neither set, no index is selected
    // here.
    if (!IndexName.empty()) EngineCursor->SelectIndex(IndexName);
    else if (!IndexFieldNames.empty()) SelectIndexByFields();
    // The caller's ReadOnly is saved so InternalClose can restore it after a cursor that opened
    // read-only forced it on.
    OpenedReadOnly = ReadOnly;
    if (EngineCursor->ReadOnly()) ReadOnly = true;
    BuildFieldDefs();
    Database = &database;
    // Registered so that Notification closes the table when this database is removed.
    FreeNotification(Database);
  } catch (...) {
    Database = nullptr;
    EngineCursor.reset();
    session.CloseDatabase(database);
    // The engine's and the dataset's own errors say what is wrong; anything else (memory,
    // the system) left the table without a cursor to work on.
    try {
      // Rethrown inside a nested try to sort it by type: engine and dataset errors pass unchanged,
      // any other std::exception becomes the generic handle error, and an object not derived from
      // std::exception matches no handler and propagates as it is.
      throw;
    } catch (const store::EStoreEngineError&) {
      throw;
    } catch (const EDatabaseError&) {
      throw;
    } catch (const std::exception&) {
      throw EDatabaseError("Error creating table handle.");
    }
  }
}

void TStoreTable::Notification(TComponent* component, TOperation operation) {
  TDataSet::Notification(component, operation);
  // Only the removal of this table's own database matters.
  if (operation != TOperation::opRemove || component != Database) return;
  // Cleared before Close so InternalClose neither unregisters from nor closes the database being
  // removed; Close errors are swallowed during that removal.
  Database = nullptr;
  try {
    Close();
  } catch (...) {
  }
}

void TStoreTable::InternalClose() {
  // The members are emptied before any engine call, so nothing done afterwards sees the old cursor
  // or database.
  std::unique_ptr<store::TDataCursor> cursor = std::move(EngineCursor);
  TStoreDatabase* database = Database;
  Database = nullptr;
  EditBuffer.clear();
  KeyBuffer.clear();
  // Undoes the read-only forcing done in InternalOpen.
  ReadOnly = OpenedReadOnly;
  if (cursor) cursor->Close();
  if (database) {
    RemoveFreeNotification(database);
    database->Session().CloseDatabase(*database);
  }
}

void TStoreTable::BuildIndexDefs() {
  IndexDefs.clear();
  store::TIndexFile& index = EngineCursor->DataTable().TableFiles().IndexFile();
  const auto& fields = EngineCursor->Fields();
  // Slots run from PrimaryIndex through SecondaryCount inclusive, and unused slots are skipped;
  // only secondary indexes get a name.
  for (int slot = store::PrimaryIndex; slot <= index.Header().SecondaryCount(); ++slot) {
    if (!index.SlotInUse(slot)) continue;
    const store::TIndexDesc desc = index.Header().Desc(slot);
    TIndexDef def;
    def.Primary = slot == store::PrimaryIndex;
    if (!def.Primary) def.Name = std::string(store::TrimText(desc.Name()));
    for (int i = 0; i < desc.FieldCount(); ++i) {
      const std::uint16_t n = desc.FieldNumber(i);
      if (i) def.Fields += ';';
      // Names join with ';' in key order, e.g. key fields 2 and 1 of a table with fields A, B give
      // "B;A"; a number outside 1..count adds an empty name but still records its descending flag.
      if (n >= 1 && n <= fields.size()) def.Fields += fields[n - 1u].Name();
      def.FieldDescending.push_back(desc.FieldDescending(i));
    }
    def.Unique = desc.Unique();
    def.Descending = desc.Descending();
    def.CaseInsensitive = desc.CaseInsensitive();
    IndexDefs.push_back(std::move(def));
  }
}

void TStoreTable::SelectIndexByFields() {
  // Field lists compare name by name, without regard to case or blanks.
  auto names = [](std::string_view list) {
    std::vector<std::string> out;
    // Running until start passes the end means "" yields one empty name and a trailing ';' adds a
    // final empty one; " a ; B" becomes {"A", "B"}.
    for (std::size_t start = 0; start <= list.size();) {
      std::size_t end = list.find(';', start);
      if (end == std::string_view::npos) end = list.size();
      out.emplace_back(store::UpperText(store::TrimText(list.substr(start, end - start))));
      start = end + 1;
    }
    return out;
  };
  const std::vector<std::string> wanted = names(IndexFieldNames);
  for (const TIndexDef& def : IndexDefs) {
    // Names must agree in count and order; the primary index is then selected by its empty name.
    if (names(def.Fields) != wanted) continue;
    EngineCursor->SelectIndex(def.Name);
    return;
  }
  // No matching index raises the engine's invalid-index error with the table's name and the wanted
  // list.
  store::RaiseStoreError(store::STORE_INVALIDINDEXNAME, EngineCursor->DataTable().ErrorName(), IndexFieldNames, "");
}

std::string TStoreTable::DisplayLabelOf(const TFieldDef& definition) const {
  // With AutoDisplayLabels on, a non-empty description becomes the label, otherwise the name.
  return AutoDisplayLabels && !definition.Description.empty() ? definition.Description : definition.Name;
}

void TStoreTable::BuildFieldDefs() {
  FieldDefs.clear();
  for (const store::TFieldDesc& d : EngineCursor->Fields()) {
    if (!OffersField(d)) continue;
    TFieldDef def;
    const std::string base = d.Name();
    def.Name = base;
    // A name already taken (case ignored) gets _1, _2, and so on until unique: a second "Qty"
    // becomes "Qty_1", a third "Qty_1" is taken too and ends as "Qty_2".
    for (int n = 1;; ++n) {
      bool used = false;
      for (const TFieldDef& other : FieldDefs) used = used || store::SameTextNoCase(other.Name, def.Name);
      if (!used) break;
      def.Name = base + "_" + std::to_string(n);
    }
    def.DataType = FieldTypeOf(d);
    // Size is set only for types that declare one.
    if (store::TypeHasDeclaredSize(d.Type())) def.Size = d.DeclaredSize();
    if (d.Type() == store::ftcBCD) {
      // BCD overrides both: Precision is fixed at 32 and Size holds the scale.
      def.Precision = 32;
      def.Size = d.Scale();
    }
    def.Required = d.Required() != 0;
    // Descriptor later uses this number to index back into the cursor's fields.
    def.FieldNo = d.Number();
    def.Description = d.Description();
    FieldDefs.push_back(def);
  }
}

std::int32_t TStoreTable::RecordCount() {
  // Checked first so a closed table raises instead of using a null cursor.
  CheckActive();
  return EngineCursor->RecordCount();
}

const store::TFieldDesc& TStoreTable::Descriptor(const TField& field) const {
  // FieldNo is 1-based; the index is not range-checked.
  return EngineCursor->Fields()[static_cast<std::size_t>(field.FieldNo() - 1)];
}

const std::vector<std::uint8_t>& TStoreTable::ActiveBuffer() const {
  if (State() == TDataSetState::dsInsert || State() == TDataSetState::dsEdit) return EditBuffer;
  if (State() == TDataSetState::dsSetKey) return KeyBuffer;
  return EngineCursor->CurrentRecord();
}

std::optional<std::string> TStoreTable::GetFieldValue(const TField& field) const {
  // Without a cursor, or on an empty dataset outside set-key, every field reads null; in set-key
  // the key buffer is read even on an empty table.
  if (!EngineCursor) return std::nullopt;
  if (IsEmpty() && State() != TDataSetState::dsSetKey) return std::nullopt;
  const std::vector<std::uint8_t>& buffer = ActiveBuffer();
  const store::TFieldDesc& desc = Descriptor(field);
  const std::string& table = EngineCursor->DataTable().ErrorName();
  // The first GetField call decides whether the field holds a value; only then is the buffer
  // turned into text.
  if (!store::GetField(buffer, desc, {}, table)) return std::nullopt;
  return store::FieldAsText(buffer, desc, table);
}

std::optional<std::int64_t> TStoreTable::GetFieldInteger(const TField& field) const {
  // Unlike GetFieldValue, no cursor or an empty dataset yields 0 rather than null, so AsInteger
  // returns 0 without parsing text.
  if (!EngineCursor || (IsEmpty() && State() != TDataSetState::dsSetKey)) return 0;
  const store::TFieldDesc& desc = Descriptor(field);
  const std::uint8_t type = desc.Type();
  // Non-integer types give null, which sends AsInteger to the text path.
  if (type != store::ftcSmallint && type != store::ftcInteger && type != store::ftcWord &&
      type != store::ftcRawInteger && type != store::ftcLargeint)
    return std::nullopt;
  std::uint8_t bytes[8] = {};
  // The copy is capped at the 8-byte scratch, which starts zeroed.
  if (!store::GetField(ActiveBuffer(), desc, std::span(bytes, desc.PhysicalSize() <= 8 ? desc.PhysicalSize() : 8),
                       EngineCursor->DataTable().ErrorName()))
    return 0;
  // Width and sign follow the type: smallint signed 16 bits, word unsigned 16, largeint 64, every
  // other integer type 32.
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

bool TStoreTable::InCurrentIndex(const TField& field) const {
  // True when the field is one of the key fields of the cursor's current index slot.
  store::TIndexFile& index = EngineCursor->DataTable().TableFiles().IndexFile();
  const store::TIndexDesc desc = index.Header().Desc(EngineCursor->IndexSlot());
  for (int i = 0; i < desc.FieldCount(); ++i)
    if (desc.FieldNumber(i) == field.FieldNo()) return true;
  return false;
}

void TStoreTable::SetFieldValue(const TField& field, std::optional<std::string_view> text) {
  const bool keying = State() == TDataSetState::dsSetKey;
  // In set-key only current-index fields may be written, read-only or not; otherwise the table
  // must be editing or inserting and the field writable.
  if (keying) {
    if (!InCurrentIndex(field)) throw EDatabaseError("Field " + field.FieldName() + " is not in the current index.");
  } else if (State() != TDataSetState::dsInsert && State() != TDataSetState::dsEdit) {
    throw EDatabaseError("Table is not in edit or insert mode.");
  } else if (field.ReadOnly) {
    throw EDatabaseError("Field " + field.FieldName() + " cannot be modified.");
  }
  std::vector<std::uint8_t>& buffer = keying ? KeyBuffer : EditBuffer;
  const store::TFieldDesc& desc = Descriptor(field);
  const std::string& table = EngineCursor->DataTable().ErrorName();
  // Null clears the field, string types are stored as given, and any other type is parsed from
  // text, raising when the text does not fit the type.
  if (!text) {
    store::PutFieldNull(buffer, desc, table);
  } else if (desc.IsString()) {
    store::PutFieldString(buffer, desc, *text, table);
  } else if (!store::PutFieldText(buffer, desc, *text, table)) {
    throw EDatabaseError("'" + std::string(*text) + "' is not a valid value for field '" + field.FieldName() + "'");
  }
  FieldChanged();
}

void TStoreTable::InternalInitRecord() {
  // Insert starts from the cursor's initialised record in EditBuffer.
  EngineCursor->InitRecord(EditBuffer);
  EditSequence = -1;
  EditBookmarkFlag = BookmarkInserted;
}

void TStoreTable::InternalEdit() {
  // The cursor's edit begins on the current record and the copy takes the changes until
  // InternalPost hands both to ModifyRecord.
  EngineCursor->BeginEdit(EngineCursor->CurrentRecord());
  EditBuffer = EngineCursor->CurrentRecord();
}

void TStoreTable::InternalPost(bool inserting) {
  // An insert adds the buffer; a modify passes the new buffer together with the unchanged current
  // record.
  if (inserting) EngineCursor->AddRecord(EditBuffer);
  else EngineCursor->ModifyRecord(EditBuffer, EngineCursor->CurrentRecord());
}

void TStoreTable::InternalCancel(bool inserting) {
  // Only an edit began a cursor edit to cancel; both paths drop the buffer.
  if (!inserting) EngineCursor->CancelEdit();
  EditBuffer.clear();
}

void TStoreTable::InternalDelete() { EngineCursor->DeleteRecord(EngineCursor->CurrentRecord()); }

bool TStoreTable::InternalFirst() {
  EngineCursor->First();
  // The result is Next's after First: false means no record was found.
  return EngineCursor->Next();
}

bool TStoreTable::InternalLast() {
  EngineCursor->Last();
  return EngineCursor->Prior();
}

// The key buffer is a zeroed buffer of one record's size.
void TStoreTable::InternalSetKey() { KeyBuffer.assign(EngineCursor->RecordSize(), 0); }

bool TStoreTable::InternalGotoKey() {
  // GotoKey without a prior SetKey first builds the key buffer as SetKey would.
  if (KeyBuffer.empty()) InternalSetKey();
  return EngineCursor->FindKey(KeyBuffer);
}

bool TStoreTable::InternalNext() { return Step(true); }
bool TStoreTable::InternalPrior() { return Step(false); }

bool TStoreTable::Step(bool forward) {
  // Remembered before the move, so the cursor is put back only if it had been on a record.
  const bool fromRecord = EngineCursor->OnRecord();
  if (forward ? EngineCursor->Next() : EngineCursor->Prior()) return true;
  // Past either end the dataset still shows its record: the cursor goes back
  // onto it, so the next move and an edit or delete start from there.
  if (fromRecord) EngineCursor->ReturnToCurrent();
  return false;
}

}  // namespace sauno
