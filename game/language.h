#pragma once
// The player's language: which one the environment asks for, the game's texts looked up in the
// message catalogues of that language, and their conversion to the fonts' 8-bit character set.
//
// The catalogues are read from one absolute folder fixed when the game is built (the build
// tree's own for the build's game, the installed share/locale for the installed one); the
// environment chooses the language, never the folder.
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

namespace sauno {

// The message domain of the game's texts: CATALOGUES/LANG/LC_MESSAGES/sauno.mo.
inline constexpr const char* TextDomain = "sauno";

// The languages the environment asks for, most wanted first, colon-separated: LANGUAGE when it
// is set and not empty, else the first of LC_ALL, LC_MESSAGES and LANG that is. Entries that
// are not plain locale names (letters, digits, '_', '.', '@', '-') are dropped. Empty when
// nothing is asked for.
std::string RequestedLanguages();

// Looks the game's texts up from now on in `catalogueDir` (absolute), in the requested
// languages, as UTF-8. Only the messages category of the C library's locale changes (to
// C.UTF-8, which every system has, so that a requested language need not be installed as a
// locale): numbers, letter case and collation stay as they were.
void ChooseLanguage(const char* catalogueDir);

// A text in the chosen language, UTF-8; the text itself when the catalogue lacks it.
const char* _(const char* text);
// The same for a text that needs a context to be translated (a key, a single word).
const char* P_(const char* context, const char* text);
// Marks a text for the catalogue where it is translated later, by value.
constexpr const char* N_(const char* text) { return text; }

// UTF-8 to the fonts' 8-bit ANSI set; a character the set lacks, or a broken sequence, is '?'.
std::string Utf8ToAnsi(std::string_view text);
// A text for a HUD object: translated and in the fonts' character set.
std::string HudText(const char* text);

// printf-style formatting of a translated pattern into a string; std::string arguments are
// passed as their characters.
template <class... Args>
std::string Format(const char* pattern, const Args&... args)
{
    auto pass = [](const auto& value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) return value.c_str();
        else return value;
    };
    const int size = std::snprintf(nullptr, 0, pattern, pass(args)...);
    if (size <= 0) return {};
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), pattern, pass(args)...);
    text.resize(static_cast<size_t>(size));
    return text;
}

}  // namespace sauno
