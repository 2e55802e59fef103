/*
 * Reads text descriptions into a `Box` root with the reader and checks what it builds. `Read`
 * registers the box classes, points the `Loaded` log at `events`, and hands the parsed description
 * to a `TReader` over a fresh root. `ErrorOf` runs `Read` and returns the thrown exception's text.
 * The tests cover owned and nested components, forward references, the order of `Loaded` calls,
 * messages that carry the line of a mistake, the nesting limit, and hex data in any layout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "runtime/component.h"
#include "runtime/reader.h"
#include "tests/runtime/DescribedBoxes.h"

using namespace sauno;
using namespace sauno::testing;

namespace {

// Loaded, as the boxes log it.
std::vector<std::string> events;

// The box classes are registered before each read. `events` is cleared so a test sees only the
// `Loaded` calls from its own description. The description's outermost object is read into the
// root made here, which has no owner.
std::unique_ptr<Box> Read(const std::string& text)
{
    RegisterBoxClasses();
    Box::LoadedLog = &events;
    events.clear();
    auto root = std::make_unique<Box>(nullptr);
    TReader reader(*root);
    reader.ReadRoot(ParseDescription(text));
    return root;
}

// Returns an empty string when reading succeeds, so a `find` on the result gives `npos` and a test
// expecting an error fails.
std::string ErrorOf(const std::string& text)
{
    try {
        Read(text);
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(Reader, CreatesOwnedComponentsWithTheirValuesAndResolvesForwardReferences)
{
    // `first` names `second` before `second` is read, so the reference can only be resolved once
    // the whole description has been read.
    auto root = Read(R"(
        TRoot Root {
          Number = -12
          TBox first {
            Peer = second       // a component read later
            Real = 2.5e1
            Text = "tab\there \"quoted\" \x41"
            Flag = true
            Inner.Bytes = hex"3333CB40 0000 8040"
            Options = [a, b]
            Entries = ( { Label = "x" } { Label = "y" } )
            TBox nested { Number = 3 }
          }
          TBox second { Peer = Root }
        })");
    EXPECT_EQ(root->Number, -12);
    ASSERT_EQ(root->ComponentCount(), 3);
    auto* first = dynamic_cast<Box*>(root->FindComponent("first"));
    // The description writes `nested`, but it is found here as `NESTED`.
    auto* nested = dynamic_cast<Box*>(root->FindComponent("NESTED"));  // names match without case
    auto* second = dynamic_cast<Box*>(root->FindComponent("second"));
    ASSERT_TRUE(first && nested && second);
    EXPECT_EQ(first->Owner(), root.get());
    EXPECT_EQ(nested->Owner(), root.get());
    // Owner and parent differ: every component is owned by the root, but `SetParentComponent`
    // receives the box written around it.
    EXPECT_EQ(nested->Parent, first);
    EXPECT_EQ(first->Parent, root.get());
    EXPECT_EQ(first->Peer, second);
    EXPECT_EQ(second->Peer, root.get());
    EXPECT_DOUBLE_EQ(first->Real, 25.0);
    EXPECT_EQ(first->Text, "tab\there \"quoted\" A");
    // The `Text` setter records `Loading()`, so this proves properties are applied while the
    // component is still loading.
    EXPECT_TRUE(first->TextSetWhileLoading);
    EXPECT_TRUE(first->Flag);
    // Each pair of hex digits becomes one byte in order, and the blanks between groups are
    // skipped.
    EXPECT_EQ(first->Bytes, (std::vector<uint8_t>{0x33, 0x33, 0xCB, 0x40, 0x00, 0x00, 0x80, 0x40}));
    EXPECT_EQ(first->Options, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(first->Entries.size(), 2u);
    EXPECT_EQ(first->Entries[1]->label, "y");
    // Loaded runs once everything is read, root first, then in creation order.
    EXPECT_EQ(events, (std::vector<std::string>{"loaded Root", "loaded first peer second", "loaded nested",
                                                "loaded second peer Root"}));
    // Loading has ended by the time `ReadRoot` returns.
    EXPECT_FALSE(first->Loading());
}

TEST(Reader, ReportsMistakesWithTheirLine)
{
    EXPECT_NE(ErrorOf("TRoot R {\n TNoSuch x { }\n}").find("line 2: class TNoSuch not found"), std::string::npos);
    EXPECT_NE(ErrorOf("TRoot R {\n\n Colour = 1\n}").find("line 3: TRoot has no property Colour"),
              std::string::npos);
    EXPECT_NE(ErrorOf("TRoot R { Peer = nobody }").find("unknown component nobody"), std::string::npos);
    EXPECT_NE(ErrorOf("TRoot R { Number = \"x\" }").find("Invalid property value for Number"), std::string::npos);
    EXPECT_NE(ErrorOf("TRoot R { TBox a { } TBox a { } }").find("already exists"), std::string::npos);
    for (const char* broken :
         {"", "TRoot", "TRoot R {", "TRoot R { Text = \"open }", "TRoot R { Inner.Bytes = hex\"ABC\" }",
          "TRoot R { Inner.Bytes = hex\"ZZ\" }", "TRoot R { Number = 12abc }", "TRoot R { } trailing",
          "TRoot R { Text = \"\\q\" }", "TRoot R { Entries = ( { Label } ) }", "TRoot R { Options = [a b] }"})
        EXPECT_NE(ErrorOf(broken).find("Scene description error at line"), std::string::npos) << broken;
}

TEST(Reader, NestingHasALimitFarAboveRealDescriptions)
{
    // `levels` components one inside the other, each on a line of its own.
    auto nestedObjects = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += "TBox b" + std::to_string(i) + " {\n";
        for (int i = 0; i < levels; ++i) text += "}\n";
        return text;
    };
    EXPECT_NO_THROW(ParseDescription(nestedObjects(200)));
    EXPECT_EQ(ErrorOf(nestedObjects(201)), "Scene description error at line 201: nested deeper than 200 levels");
    // Thousands of levels end with the same error, not with the stack.
    EXPECT_EQ(ErrorOf(nestedObjects(5000)), "Scene description error at line 201: nested deeper than 200 levels");
    std::string collections = "TRoot R {\n Entries =";
    for (int i = 0; i < 5000; ++i) collections += " ( { Label =";
    EXPECT_EQ(ErrorOf(collections), "Scene description error at line 2: nested deeper than 200 levels");
}

TEST(Reader, BinaryDataReadsExactlyHoweverItIsLaidOut)
{
    // A picture's worth of bytes, laid out as descriptions are: lines of hex in groups, both
    // letter cases, and a nibble split by a blank.
    std::vector<uint8_t> bytes(100'003);
    // `i * 7919 % 251` lies in 0..250 and `i % 5` in 0..4, so every value fits in a byte.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7919 % 251 + (i % 5));
    std::string hex;
    const char* digits[] = {"0123456789ABCDEF", "0123456789abcdef"};
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The letter case switches every 1000 bytes: bytes 0–999 are written in upper case, bytes
        // 1000–1999 in lower case, and so on.
        const char* d = digits[i / 1000 % 2];
        hex += d[bytes[i] >> 4];
        // A blank splits byte 500 between its high and low digit.
        if (i == 500) hex += ' ';
        hex += d[bytes[i] & 15];
        // Every 32 bytes end a line, followed by indentation; otherwise a blank follows every
        // fourth byte. For 100003 bytes that is 3125 newlines.
        if (i % 32 == 31) hex += "\n      ";
        else if (i % 4 == 3) hex += ' ';
    }
    const int hexLines = static_cast<int>(std::count(hex.begin(), hex.end(), '\n'));
    auto root = Read("TRoot Root {\n  TBox b {\n    Inner.Bytes = hex\"" + hex + "\"\n    Number = 4\n  }\n}");
    auto* box = dynamic_cast<Box*>(root->FindComponent("b"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->Bytes, bytes);
    EXPECT_EQ(box->Number, 4);

    // Lines are still counted through the data: a mistake after it names its own line.
    const int after = 4 + hexLines;
    EXPECT_NE(ErrorOf("TRoot R {\n TBox b {\n  Inner.Bytes = hex\"" + hex + "\"\n  Colour = 1\n }\n}")
                  .find("line " + std::to_string(after) + ": TBox has no property Colour"),
              std::string::npos);
    // A bad digit deep in the data is reported on its line; so are an odd digit and a missing end.
    std::string bad = hex;
    // Puts an invalid digit at the middle of the data.
    bad[bad.size() / 2] = 'G';
    const int badLine = 3 + static_cast<int>(std::count(hex.begin(), hex.begin() + std::ptrdiff_t(hex.size() / 2), '\n'));
    EXPECT_NE(ErrorOf("TRoot R {\n TBox b {\n  Inner.Bytes = hex\"" + bad + "\"\n }\n}")
                  .find("line " + std::to_string(badLine) + ": bad hex digit"),
              std::string::npos);
    // `AB C` holds three digits, one short of a whole byte.
    EXPECT_NE(ErrorOf("TRoot R { Inner.Bytes = hex\"AB C\" }").find("odd number of hex digits"), std::string::npos);
    // A newline comes before any closing quote, so the data never ends.
    EXPECT_NE(ErrorOf("TRoot R { Inner.Bytes = hex\"AB C\n}").find("unterminated hex data"), std::string::npos);
}
