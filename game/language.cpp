#include "game/language.h"

#include <libintl.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/fontraster.h"

namespace sauno {

namespace {

bool IsLocaleName(std::string_view name)
{
    if (name.empty()) return false;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '.' || c == '@' || c == '-';
        if (!plain) return false;
    }
    return true;
}

// Plain getenv: the language picks a catalogue inside the folder fixed at build time, its name
// filtered to plain characters, and steers no write; secure_getenv would keep every player of
// the set-group-ID game in English.
const char* FirstSet(std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (const char* value = std::getenv(name); value && *value) return value;
    return nullptr;
}

// The 8-bit code of each Unicode character the fonts' set has; 0 for none.
char AnsiCode(char32_t character)
{
    static const auto codes = [] {
        std::array<std::pair<char32_t, unsigned char>, 256> table{};
        for (int code = 0; code < 256; ++code)
            table[code] = {platform::AnsiToUnicode(static_cast<uint8_t>(code)), static_cast<unsigned char>(code)};
        return table;
    }();
    for (const auto& [unicode, code] : codes)
        if (unicode == character) return static_cast<char>(code);
    return 0;
}

}  // namespace

std::string RequestedLanguages()
{
    // LANGUAGE is honoured whatever the locale says: the C library would ignore it under "C",
    // which is what a player who has not set a locale runs under.
    const char* asked = FirstSet({"LANGUAGE"});
    if (!asked) asked = FirstSet({"LC_ALL", "LC_MESSAGES", "LANG"});
    std::string languages;
    if (!asked) return languages;
    std::string_view rest = asked;
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (IsLocaleName(entry)) {
            if (!languages.empty()) languages += ':';
            languages += entry;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return languages;
}

void ChooseLanguage(const char* catalogueDir)
{
    const std::string languages = RequestedLanguages();
    // The C library looks the list up in LANGUAGE, and only under a messages locale other than
    // "C"; C.UTF-8 is built into it, so it is there even where no locale was generated.
    if (languages.empty()) ::unsetenv("LANGUAGE");
    else ::setenv("LANGUAGE", languages.c_str(), 1);
    if (!std::setlocale(LC_MESSAGES, "C.UTF-8")) std::setlocale(LC_MESSAGES, "");
    ::bindtextdomain(TextDomain, catalogueDir);
    ::bind_textdomain_codeset(TextDomain, "UTF-8");
}

const char* _(const char* text) { return ::dgettext(TextDomain, text); }

const char* P_(const char* context, const char* text)
{
    // The catalogue keys a text with a context as "context\4text".
    const std::string key = std::string(context) + '\4' + text;
    const char* found = ::dgettext(TextDomain, key.c_str());
    return std::strcmp(found, key.c_str()) == 0 ? text : found;
}

std::string Utf8ToAnsi(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t character = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool whole = length > 0 && i + length <= text.size();
        for (int k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xC0) == 0x80;
            character = (character << 6) | (next & 0x3F);
        }
        if (!whole) {
            out += '?';
            ++i;
            continue;
        }
        const char code = character < 0x80 ? static_cast<char>(character) : AnsiCode(character);
        out += code ? code : '?';
        i += length;
    }
    return out;
}

std::string HudText(const char* text) { return Utf8ToAnsi(_(text)); }

}  // namespace sauno
