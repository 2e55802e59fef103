/*
 * Turns a scene description text into a tree of DescribedObject records, then builds live
 * components from that tree. Parser walks the text once, keeping a position, a line counter and a
 * nesting depth. It reads a class name, a component name and a braced body of name = value
 * properties and nested child objects, and throws Exception with the current line at the first
 * error. TReader then creates each child through the class registry and sets its properties
 * through registered setters. It defers component references until every component exists, and
 * finally calls Loaded on the root and then on each created component in creation order.
 */
#include "runtime/reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "runtime/component.h"
#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/startup_report.h"

namespace sauno {

namespace {

// Holds only a view of the text, so the text must outlive the parser; no other state is kept
// beyond position, line and depth.
class Parser {
public:
    // Components and collections nest by recursion, here and wherever a description is read and
    // freed: a bound far above real descriptions (the game's nests 5 deep) keeps the stack safe.
    static constexpr int MaxNesting = 200;

    explicit Parser(std::string_view text) : text_(text) {}

    // A description is exactly one top-level object; anything but blanks and // comments after its
    // closing brace is an error. Empty text fails in Identifier with "expected a class name".
    DescribedObject ParseAll()
    {
        SkipBlank();
        DescribedObject root = ParseObject();
        SkipBlank();
        if (pos_ < text_.size()) Fail("text after the end of the description");
        return root;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw Exception("Scene description error at line " + std::to_string(line_) + ": " + what);
    }

    // Every newline the parser passes goes through here or through HexBytes, which keeps line_
    // right for messages. A // comment runs up to its newline, which the next turn of the loop
    // counts.
    void SkipBlank()
    {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }

    static bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

    // Takes letters, digits and underscores, plus dots after the first character, so a dotted path
    // such as a.b is one identifier. An empty match or a leading digit fails, naming what was
    // expected.
    std::string Identifier(const char* what)
    {
        SkipBlank();
        size_t start = pos_;
        while (pos_ < text_.size() && (IdentChar(text_[pos_]) || (pos_ > start && text_[pos_] == '.'))) ++pos_;
        if (start == pos_ || std::isdigit(static_cast<unsigned char>(text_[start]))) Fail(std::string("expected ") + what);
        return std::string(text_.substr(start, pos_ - start));
    }

    // Skips blanks before looking, so callers may test straight after a token; the character is
    // not consumed.
    bool Peek(char c)
    {
        SkipBlank();
        return pos_ < text_.size() && text_[pos_] == c;
    }

    void Expect(char c)
    {
        if (!Peek(c)) Fail(std::string("expected '") + c + "'");
        ++pos_;
    }

    // One level of nesting for as long as it lives.
    class Nested {
    public:
        // Raises the depth on construction and lowers it on destruction, so a Fail thrown deep
        // inside unwinds every enclosing level's count.
        explicit Nested(Parser& parser) : parser_(parser)
        {
            if (++parser_.depth_ > MaxNesting)
                parser_.Fail("nested deeper than " + std::to_string(MaxNesting) + " levels");
        }
        ~Nested() { --parser_.depth_; }
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;

    private:
        Parser& parser_;
    };

    // An object is a class name, a component name and a braced body in which properties and child
    // objects may be mixed in any order.
    DescribedObject ParseObject()
    {
        Nested level(*this);
        DescribedObject object;
        object.line = line_;
        object.className = Identifier("a class name");
        object.name = Identifier("a component name");
        Expect('{');
        // Peek is false at the end of the text, so this check gives a missing brace its own
        // message instead of an identifier error.
        while (!Peek('}')) {
            if (pos_ >= text_.size()) Fail("missing '}'");
            // An identifier followed by '=' is a property. Otherwise it was a child's class name:
            // position and line are rewound so the recursive ParseObject reads it again. The line
            // must be restored too, because Peek may have counted newlines.
            size_t save = pos_;
            int saveLine = line_;
            std::string first = Identifier("a property or class name");
            if (Peek('=')) {
                ++pos_;
                DescribedProperty property;
                property.path = std::move(first);
                property.value = ParseValue();
                object.properties.push_back(std::move(property));
            } else {
                pos_ = save;
                line_ = saveLine;
                object.children.push_back(ParseObject());
            }
        }
        ++pos_;
        return object;
    }

    // The first character chooses the kind: a quote, '[', '(', a hex" prefix, a sign or digit, and
    // anything else is an identifier.
    PropValue ParseValue()
    {
        SkipBlank();
        PropValue value;
        value.line = line_;
        if (pos_ >= text_.size()) Fail("expected a value");
        char c = text_[pos_];
        if (c == '"') {
            value.kind = PropValue::Kind::String;
            value.text = QuotedString();
        } else if (c == '[') {
            ++pos_;
            value.kind = PropValue::Kind::Set;
            // Elements are identifiers separated by commas. Both [a,] with a trailing comma and an
            // empty [] are accepted; a missing ']' at the end fails as "expected a set element".
            while (!Peek(']')) {
                value.items.push_back(Identifier("a set element"));
                if (Peek(',')) ++pos_;
                else if (!Peek(']')) Fail("expected ',' or ']'");
            }
            ++pos_;
        } else if (c == '(') {
            // A collection is one nesting level, since item values may be collections again. Each
            // item is a braced list of name = value pairs, so ({ A = 1 } { B = 2 }) gives two
            // items of one property each. Items cannot hold child objects.
            Nested level(*this);
            ++pos_;
            value.kind = PropValue::Kind::Collection;
            while (!Peek(')')) {
                Expect('{');
                std::vector<DescribedProperty> item;
                while (!Peek('}')) {
                    if (pos_ >= text_.size()) Fail("missing '}'");
                    DescribedProperty property;
                    property.path = Identifier("a property name");
                    Expect('=');
                    property.value = ParseValue();
                    item.push_back(std::move(property));
                }
                ++pos_;
                value.collection.push_back(std::move(item));
            }
            ++pos_;
        } else if (text_.substr(pos_, 4) == "hex\"") {
            pos_ += 3;
            value.kind = PropValue::Kind::Binary;
            value.bytes = HexBytes();
        } else if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c))) {
            Number(value);
        } else {
            value.kind = PropValue::Kind::Ident;
            value.text = Identifier("a value");
        }
        return value;
    }

    // Scans an optional sign, then digits, '.', 'e' or 'E', and a sign right after an exponent
    // letter; any '.' or exponent makes a Float. For example -1.5e+3 gives Float -1500 and +7
    // gives Integer 7. A letter or underscore right after the scan, as in 12px, is malformed.
    void Number(PropValue& value)
    {
        size_t start = pos_;
        if (text_[pos_] == '-' || text_[pos_] == '+') ++pos_;
        bool isFloat = false;
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (std::isdigit(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == '.' || c == 'e' || c == 'E') {
                isFloat = true;
                ++pos_;
                if ((c == 'e' || c == 'E') && pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) ++pos_;
            } else {
                break;
            }
        }
        std::string token(text_.substr(start, pos_ - start));
        if (pos_ < text_.size() && IdentChar(text_[pos_])) Fail("malformed number " + token);
        if (isFloat) {
            char* end = nullptr;
            value.kind = PropValue::Kind::Float;
            value.real = std::strtod(token.c_str(), &end);
            // strtod must consume the whole token, so 1.2.3 or 1e fails.
            if (end != token.c_str() + token.size()) Fail("malformed number " + token);
        } else {
            value.kind = PropValue::Kind::Integer;
            // from_chars does not accept a leading '+', so it is stepped over. A lone '-', a value
            // out of range for value.integer, or any unread character fails.
            const char* first = token.c_str() + (token[0] == '+' ? 1 : 0);
            auto [ptr, ec] = std::from_chars(first, token.c_str() + token.size(), value.integer);
            if (ec != std::errc() || ptr != token.c_str() + token.size()) Fail("malformed number " + token);
        }
    }

    static int HexDigit(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Hex data is most of a description by size (the embedded pictures and sounds): it is
    // decoded in one pass over the text into a buffer sized once, through a table.
    std::vector<uint8_t> HexBytes()
    {
        // The table maps each byte to its digit value, to -1 for any other character, or to -2 for
        // a blank that may sit between digits.
        static const std::array<int8_t, 256> digits = [] {
            std::array<int8_t, 256> t;
            t.fill(-1);
            for (int c = '0'; c <= '9'; ++c) t[size_t(c)] = int8_t(c - '0');
            for (int c = 'a'; c <= 'f'; ++c) t[size_t(c)] = int8_t(c - 'a' + 10);
            for (int c = 'A'; c <= 'F'; ++c) t[size_t(c)] = int8_t(c - 'A' + 10);
            for (char c : {' ', '\n', '\r', '\t'}) t[size_t(uint8_t(c))] = -2;
            return t;
        }();
        ++pos_;  // opening quote
        const size_t close = text_.find('"', pos_);
        if (close == std::string_view::npos) {
            // Newlines up to the end of the text are counted, so the message gives the last line.
            line_ += static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_), text_.end(), '\n'));
            Fail("unterminated hex data");
        }
        // Each byte needs at least two characters, so this bound is never passed; the vector is
        // cut to the real count at the end.
        std::vector<uint8_t> bytes((close - pos_) / 2);
        const auto* p = reinterpret_cast<const uint8_t*>(text_.data());
        size_t at = pos_, count = 0;
        while (at < close) {
            const int high = digits[p[at]];
            // Fast path for two adjacent digits.
            if (high >= 0 && at + 1 < close && digits[p[at + 1]] >= 0) {
                bytes[count++] = static_cast<uint8_t>(high << 4 | digits[p[at + 1]]);
                at += 2;
            } else if (high == -2) {
                if (p[at] == '\n') ++line_;
                ++at;
            } else {
                // A digit split by a blank is as good as two together.
                int low = -1;
                size_t next = at + 1;
                if (high >= 0) {
                    while (next < close && digits[p[next]] == -2) {
                        if (p[next] == '\n') ++line_;
                        ++next;
                    }
                    low = next < close ? digits[p[next]] : -1;
                }
                if (high < 0) Fail("bad hex digit");
                if (next >= close) Fail("odd number of hex digits");
                if (low < 0) Fail("bad hex digit");
                bytes[count++] = static_cast<uint8_t>(high << 4 | low);
                at = next + 1;
            }
        }
        // Resumes after the closing quote.
        pos_ = close + 1;
        bytes.resize(count);
        return bytes;
    }

    // A string must end on its own line: a raw newline or the end of text is an unterminated
    // string. The escapes are \n, \r, \t, \\, \" and \x with exactly two hex digits, so \x4f
    // appends the byte 4*16+15 = 79.
    std::string QuotedString()
    {
        ++pos_;
        std::string out;
        while (true) {
            if (pos_ >= text_.size() || text_[pos_] == '\n') Fail("unterminated string");
            char c = text_[pos_++];
            if (c == '"') break;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) Fail("unterminated string");
            char e = text_[pos_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case '\\': out += '\\'; break;
                case '"': out += '"'; break;
                case 'x': {
                    // h is read only when two characters remain, so both digits lie inside the
                    // text.
                    int h = pos_ + 1 < text_.size() ? HexDigit(text_[pos_]) : -1;
                    int l = h >= 0 ? HexDigit(text_[pos_ + 1]) : -1;
                    if (l < 0) Fail("bad \\x escape");
                    out += static_cast<char>(h * 16 + l);
                    pos_ += 2;
                    break;
                }
                default: Fail(std::string("unknown escape \\") + e);
            }
        }
        return out;
    }

    std::string_view text_;
    size_t pos_ = 0;
    int line_ = 1;
    int depth_ = 0;
};

}  // namespace

// Each call uses a fresh parser, so line and depth start over.
DescribedObject ParseDescription(std::string_view text) { return Parser(text).ParseAll(); }

// References are stored with their line instead of being set at once, since a description may name
// a component declared further on. ReadRoot runs them once the whole tree exists.
void TReader::ResolveLater(std::string name, int line, std::function<void(TComponent*)> assign)
{
    fixups_.push_back({std::move(name), line, std::move(assign)});
}

void TReader::ReadRoot(const DescribedObject& description)
{
    {
        // The phase object lives only for this block, so it covers creation and property setting
        // but not fixups or Loaded.
        platform::StartupPhase phase("description: components");
        root_.BeginLoading();
        root_.SetName(description.name);
        ApplyProperties(description.className, description.properties, root_);
        ReadChildren(description, root_);
    }

    // A name equal to the root's own name means the root; any other is looked up among root_'s
    // components. An unknown name aborts with the line of the reference.
    for (Fixup& fixup : fixups_) {
        TComponent* target = fixup.name == root_.Name() ? &root_ : root_.FindComponent(fixup.name);
        if (!target)
            throw Exception("Scene description error at line " + std::to_string(fixup.line) + ": unknown component " +
                            fixup.name);
        fixup.assign(target);
    }
    fixups_.clear();

    // The root goes first, then each created component in the pre-order of its creation, so every
    // Loaded runs after all properties and references in the whole tree are set.
    root_.Loaded();
    // A component freed while another one loads leaves the list through free notification
    // in real use; the game's components all live until the form goes.
    for (auto [component, className] : created_) {
        // start stays 0 unless a startup report is wanted, so the counter is read and a phase
        // recorded only then.
        const int64_t start = platform::StartupReportWanted() ? platform::PerformanceCounter() : 0;
        component->Loaded();
        if (start) platform::AddStartupPhase("loaded: " + std::string(className),
                                             double(platform::PerformanceCounter() - start) / 1e6);
    }
    created_.clear();
}

// Every component is created owned by root_, so names must be unique across the whole tree, not
// only under one parent; the parent is set separately. BeginLoading comes before the properties so
// that setters can tell they run during loading.
void TReader::ReadChildren(const DescribedObject& node, TComponent& parent)
{
    for (const DescribedObject& child : node.children) {
        const ClassInfo* info = ClassRegistry::Instance().Find(child.className);
        // A class registered without a factory counts as not found here.
        if (!info || !info->create)
            throw Exception("Scene description error at line " + std::to_string(child.line) + ": class " +
                            child.className + " not found");
        if (root_.FindComponent(child.name))
            throw Exception("Scene description error at line " + std::to_string(child.line) +
                            ": a component named " + child.name + " already exists");
        TComponent* component = info->create(&root_);
        component->SetName(child.name);
        component->BeginLoading();
        // Records in pre-order with the class name, for the Loaded calls and timing in ReadRoot.
        created_.emplace_back(component, child.className);
        component->SetParentComponent(&parent);
        ApplyProperties(child.className, child.properties, *component);
        ReadChildren(child, *component);
    }
}

// Setters also call this to fill collection items with another class's properties. The first
// unknown property aborts with the line of its value; properties before it stay applied.
void TReader::ApplyProperties(std::string_view className, const std::vector<DescribedProperty>& properties,
                              TPersistent& target)
{
    for (const DescribedProperty& property : properties) {
        const PropertySetter* setter = ClassRegistry::Instance().FindProperty(className, property.path);
        if (!setter)
            throw Exception("Scene description error at line " + std::to_string(property.value.line) + ": " +
                            std::string(className) + " has no property " + property.path);
        (*setter)(target, property.value, *this);
    }
}

}  // namespace sauno
