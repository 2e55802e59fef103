// Required fields and minimum and maximum values, checked by value when a
// cursor adds or changes a record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "DataCursor.h"
#include "FieldValues.h"
#include "StoreError.h"
#include "TestSupport.h"

using namespace store;
using namespace store_test;

namespace {

// Returns the engine's error code when the action throws EStoreEngineError, and 0 when it throws
// nothing; any other exception passes through and fails the test, so 0 always means the record was
// taken.
std::uint16_t ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EStoreEngineError& e) {
    return e.Code();
  }
  return 0;
}

// Each test gets a fresh directory holding table t, whose seven fields have their limits set on
// the descriptors before the files are written, and a cursor opened on it; the indices used in
// SetUp follow the order of def.Fields, from 0 for hetki to 6 for maara.
class FieldRules : public ::testing::Test {
 protected:
  void SetUp() override {
    TTableDefinition def;
    def.Fields = {Field("hetki", ftcTime),    Field("paiva", ftcDate),  Field("iso", ftcLargeint),
                  Field("summa", ftcBCD),     Field("kerroin", ftcFloat), Field("nimi", ftcString, 0, 10),
                  Field("maara", ftcInteger)};
    TDataFile::LayoutFields(def.Fields, "t");
    def.Fields[0].SetMaxValue("12:00");
    def.Fields[1].SetMinValue("2020-1-5");
    // The maximum is 2^53, the point past which a double cannot tell neighbouring integers apart;
    // the tests show 2^53 + 1 is still refused.
    def.Fields[2].SetMaxValue("9007199254740992");
    // The scale is set before the decimal limits, which are then read at two places.
    def.Fields[3].SetScale(2);
    def.Fields[3].SetMinValue("-1.5");
    // Twenty-two digits are more than a double holds, so the test that differs only in the last
    // hundredth shows that decimals are compared digit by digit.
    def.Fields[3].SetMaxValue("12345678901234567890.12");
    def.Fields[4].SetMaxValue("2.5");
    def.Fields[5].SetMinValue("b");
    def.Fields[5].SetMaxValue("bob");
    // Field 6 is both required and limited; Record fills it with 10, its own minimum, so the other
    // fields can be tested alone.
    def.Fields[6].SetRequired(1);
    def.Fields[6].SetMinValue("10");
    TTableFiles files;
    files.Create(Dir.Path(), "t", def);
    files.Close();
    Cursor = std::make_unique<TDataCursor>(Session.OpenDirectory(Dir.Path()));
    Cursor->Open("t", false, false);
  }

  // Throws runtime_error, which ErrorOf does not catch, so a misspelt field name fails the test
  // instead of reading as code 0.
  const TFieldDesc& Named(const std::string& name) const {
    for (const TFieldDesc& f : Cursor->Fields())
      if (f.Name() == name) return f;
    throw std::runtime_error("no field " + name);
  }

  // A record that passes every rule but for the fields given (an empty text is NULL).
  std::vector<std::uint8_t> Record(std::initializer_list<std::pair<const char*, const char*>> values) const {
    std::vector<std::uint8_t> buffer;
    Cursor->InitRecord(buffer);
    // Meets both the required rule and the minimum of maara.
    PutFieldText(buffer, Named("maara"), "10", "t");
    for (const auto& [field, text] : values) {
      // Writing NULL rather than an empty string is what lets a test break the required rule.
      if (*text == '\0') PutFieldNull(buffer, Named(field), "t");
      else EXPECT_TRUE(PutFieldText(buffer, Named(field), text, "t")) << field << " " << text;
    }
    return buffer;
  }

  std::uint16_t AddError(std::initializer_list<std::pair<const char*, const char*>> values) {
    return ErrorOf([&] { Cursor->AddRecord(Record(values)); });
  }

  // Members are destroyed in reverse order: the cursor first, then the session, and the scratch
  // directory last.
  TScratchDir Dir;
  TDataSession Session;
  std::unique_ptr<TDataCursor> Cursor;
};

TEST_F(FieldRules, TimesDatesAndLargeIntegersCompareByValue) {
  EXPECT_EQ(AddError({{"hetki", "12:00"}}), 0);
  // One millisecond past the maximum of 12:00.
  EXPECT_EQ(AddError({{"hetki", "12:00:00.001"}}), STORE_MAXVALERR);
  EXPECT_EQ(AddError({{"paiva", "2020-01-05"}}), 0);
  EXPECT_EQ(AddError({{"paiva", "2020-01-10"}}), 0);
  // The minimum, written without leading zeros, is still compared as a date: the day before it is
  // refused.
  EXPECT_EQ(AddError({{"paiva", "2020-01-04"}}), STORE_MINVALERR);
  // Both sides of 2^53 are one double.
  EXPECT_EQ(AddError({{"iso", "9007199254740992"}}), 0);
  EXPECT_EQ(AddError({{"iso", "9007199254740993"}}), STORE_MAXVALERR);
  // Only the four accepted records are stored; a refused add leaves nothing behind.
  EXPECT_EQ(Cursor->RecordCount(), 4);
}

TEST_F(FieldRules, DecimalsFloatsAndStrings) {
  EXPECT_EQ(AddError({{"summa", "12345678901234567890.12"}}), 0);
  EXPECT_EQ(AddError({{"summa", "12345678901234567890.13"}}), STORE_MAXVALERR);
  EXPECT_EQ(AddError({{"summa", "-1.5"}}), 0);
  EXPECT_EQ(AddError({{"summa", "-1.51"}}), STORE_MINVALERR);
  EXPECT_EQ(AddError({{"kerroin", "2.5"}}), 0);
  // The next double above 2.5.
  EXPECT_EQ(AddError({{"kerroin", "2.5000000000000004"}}), STORE_MAXVALERR);
  // A value outside the order passes no limit.
  std::vector<std::uint8_t> nan = Record({});
  const double notANumber = std::nan("");
  PutFieldNative(nan, Named("kerroin"), {reinterpret_cast<const std::uint8_t*>(&notANumber), 8}, "t");
  // NaN compares as unordered; kerroin has only a maximum, and the refusal is reported as that
  // maximum's error.
  EXPECT_EQ(ErrorOf([&] { Cursor->AddRecord(nan); }), STORE_MAXVALERR);
  EXPECT_EQ(AddError({{"nimi", "b"}}), 0);
  EXPECT_EQ(AddError({{"nimi", "a"}}), STORE_MINVALERR);
  // Same prefix as the maximum bob but longer, so it sorts above it.
  EXPECT_EQ(AddError({{"nimi", "boba"}}), STORE_MAXVALERR);
}

TEST_F(FieldRules, RulesGoByFieldNumberAndARefusalChangesNothing) {
  EXPECT_EQ(AddError({{"maara", ""}}), STORE_REQDERR);
  EXPECT_EQ(AddError({{"maara", "9"}}), STORE_MINVALERR);
  // Field 1 above its maximum is found before field 7 without a value, and
  // field 6 below its minimum before field 7 too.
  EXPECT_EQ(AddError({{"hetki", "13:00"}, {"maara", ""}}), STORE_MAXVALERR);
  EXPECT_EQ(AddError({{"nimi", "a"}, {"maara", ""}}), STORE_MINVALERR);

  Cursor->AddRecord(Record({{"hetki", "10:00"}}));
  const auto stored = Cursor->CurrentRecord();
  // Byte copies of both files, taken so the refused add and modify below can be shown to have
  // written nothing.
  const auto data = ReadFileBytes(Dir.File("t.DAT"));
  const auto index = ReadFileBytes(Dir.File("t.IDX"));
  EXPECT_EQ(AddError({{"hetki", "12:00:00.001"}}), STORE_MAXVALERR);
  // The stored record is passed as the one being replaced; -2 is below the minimum of -1.5.
  EXPECT_EQ(ErrorOf([&] { Cursor->ModifyRecord(Record({{"summa", "-2"}}), stored); }), STORE_MINVALERR);
  EXPECT_EQ(ReadFileBytes(Dir.File("t.DAT")), data);
  EXPECT_EQ(ReadFileBytes(Dir.File("t.IDX")), index);
  EXPECT_EQ(Cursor->RecordCount(), 1);
}

// A BCD value laid out by hand: digits most significant first.
std::vector<std::uint8_t> Bcd(const std::string& digits, int scale, bool negative) {
  // Byte 0 holds the digit count, byte 1 the sign bit 0x80 together with the scale, and from byte
  // 2 on each byte packs two digits, the first in the high nibble.
  std::vector<std::uint8_t> value(34, 0);
  value[0] = static_cast<std::uint8_t>(digits.size());
  value[1] = static_cast<std::uint8_t>((negative ? 0x80 : 0) | scale);
  for (std::size_t i = 0; i < digits.size(); ++i)
    value[2 + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? (digits[i] - '0') << 4 : digits[i] - '0');
  return value;
}

TEST(FieldLimits, OrderOfStoredValuesAgainstLimitTexts) {
  std::vector<TFieldDesc> fields = {Field("d", ftcBCD), Field("f", ftcFloat), Field("p", ftcDate)};
  TDataFile::LayoutFields(fields, "t");
  fields[0].SetScale(2);
  std::vector<std::uint8_t> record(fields.back().Offset() + 1u + fields.back().PhysicalSize(), 0);
  auto order = [&](const TFieldDesc& f, const std::vector<std::uint8_t>& native, const char* limit) {
    PutFieldNative(record, f, native, "t");
    return CompareFieldWithLimit(record, f, limit, "t");
  };
  // A value stored with another scale compares by what it is worth.
  EXPECT_EQ(order(fields[0], Bcd("015000", 4, false), "1.50"), std::partial_ordering::equivalent);
  // A negative zero is equal to zero.
  EXPECT_EQ(order(fields[0], Bcd("0", 0, true), "0"), std::partial_ordering::equivalent);
  // -2 is less than -1.5.
  EXPECT_EQ(order(fields[0], Bcd("2", 0, true), "-1.5"), std::partial_ordering::less);
  EXPECT_EQ(order(fields[0], Bcd("9", 0, false), "10"), std::partial_ordering::less);
  std::vector<std::uint8_t> notDecimal = Bcd("15", 0, false);
  // The low nibble becomes ten, which is not a decimal digit, so the value has no place in the
  // order.
  notDecimal[2] = 0x1A;
  EXPECT_EQ(order(fields[0], notDecimal, "1"), std::partial_ordering::unordered);
  std::vector<std::uint8_t> nan(8);
  const double notANumber = std::nan("");
  std::memcpy(nan.data(), &notANumber, 8);
  EXPECT_EQ(order(fields[1], nan, "0"), std::partial_ordering::unordered);
  // A text the field's reader refuses is no limit.
  EXPECT_FALSE(order(fields[2], std::vector<std::uint8_t>(4, 1), "someday").has_value());
}

// Damaged files hold any bytes: a date, time or timestamp the text forms
// cannot write reads as invalid, and the edges of the range read as dates.
TEST(FieldText, StoredDatesAndTimesOutsideTheirRangeReadAsInvalid) {
  std::vector<TFieldDesc> fields = {Field("d", ftcDate), Field("t", ftcTime), Field("ts", ftcTimestamp)};
  TDataFile::LayoutFields(fields, "t");
  std::vector<std::uint8_t> record(fields.back().Offset() + 1u + fields.back().PhysicalSize(), 0);
  auto text = [&](const TFieldDesc& f, auto stored) {
    std::vector<std::uint8_t> native(sizeof stored);
    std::memcpy(native.data(), &stored, sizeof stored);
    PutFieldNative(record, f, native, "t");
    // The range check and the text reader must agree: a value is in range exactly when its text is
    // not InvalidValueText.
    EXPECT_EQ(FieldValueInRange(f, native), FieldAsText(record, f, "t") != InvalidValueText);
    return FieldAsText(record, f, "t");
  };
  const std::int32_t lastDay = DayNumber(9999, 12, 31);
  const double dayMs = 86400000.0;
  // Day 1 is the first day, so day 0 and anything below it are out of range.
  EXPECT_EQ(text(fields[0], std::int32_t{1}), "0001-01-01");
  EXPECT_EQ(text(fields[0], lastDay), "9999-12-31");
  for (std::int32_t day : {0, -1, lastDay + 1, INT32_MIN, INT32_MAX})
    EXPECT_EQ(text(fields[0], day), InvalidValueText) << day;
  EXPECT_EQ(text(fields[1], std::int32_t{0}), "00:00:00.000");
  // 86399999 ms is the last millisecond of a day; 86400000 would already be the next day.
  EXPECT_EQ(text(fields[1], std::int32_t{86399999}), "23:59:59.999");
  for (std::int32_t ms : {-1, 86400000, INT32_MIN, INT32_MAX}) EXPECT_EQ(text(fields[1], ms), InvalidValueText) << ms;
  // Day 0 is a time of day alone, as a CURRENT_TIME default stores it.
  EXPECT_EQ(text(fields[2], 3723004.0), "0000-12-31 01:02:03.004");
  // One millisecond before the day after the last day is the last stamp that can be written.
  EXPECT_EQ(text(fields[2], (lastDay + 1) * dayMs - 1), "9999-12-31 23:59:59.999");
  // The half millisecond is dropped, not rounded up.
  EXPECT_EQ(text(fields[2], 738879 * dayMs + 0.5), "2023-12-25 00:00:00.000");
  // Negative, one past the range, far out of range, NaN and both infinities all read as invalid.
  for (double stamp : {-1.0, (lastDay + 1) * dayMs, 1e300, -1e300, std::nan(""), HUGE_VAL, -HUGE_VAL})
    EXPECT_EQ(text(fields[2], stamp), InvalidValueText) << stamp;
}

}  // namespace
