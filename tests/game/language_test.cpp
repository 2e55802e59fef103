// The game in the player's language: which language the environment names, the conversion to
// the fonts' 8-bit set, and the form in Finnish from the build tree's catalogue.
#include <clocale>
#include <cstdlib>

#include "game/language.h"
#include "tests/game/game_fixture.h"

using namespace sauno;
using sauno::testing::GameTest;

namespace {

// Sets the locale variables of a case and puts the process's back afterwards.
class Environment {
public:
    Environment(const char* language, const char* all, const char* messages, const char* lang)
    {
        Set("LANGUAGE", language);
        Set("LC_ALL", all);
        Set("LC_MESSAGES", messages);
        Set("LANG", lang);
    }
    ~Environment()
    {
        for (auto& [name, value] : saved_)
            if (value) ::setenv(name, value->c_str(), 1);
            else ::unsetenv(name);
    }

private:
    void Set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace

TEST(Language, TheEnvironmentNamesTheLanguageAndNothingElse)
{
    {
        Environment e(nullptr, nullptr, nullptr, "fi_FI.UTF-8");
        EXPECT_EQ(RequestedLanguages(), "fi_FI.UTF-8");
    }
    {
        // LANGUAGE first, whatever the locale: also under "C".
        Environment e("fi:en", nullptr, nullptr, "C");
        EXPECT_EQ(RequestedLanguages(), "fi:en");
    }
    {
        Environment e("", "sv_FI.UTF-8", "fi_FI", "de_DE");
        EXPECT_EQ(RequestedLanguages(), "sv_FI.UTF-8");
    }
    {
        Environment e(nullptr, nullptr, "fi_FI@euro", "de_DE");
        EXPECT_EQ(RequestedLanguages(), "fi_FI@euro");
    }
    {
        // A name that would lead the catalogue lookup out of its folder is dropped.
        Environment e("../../../tmp/evil:fi:/etc", nullptr, nullptr, nullptr);
        EXPECT_EQ(RequestedLanguages(), "fi");
    }
    {
        Environment e(nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(RequestedLanguages(), "");
    }
}

TEST(Language, Utf8BecomesTheFontsCharacterSet)
{
    EXPECT_EQ(Utf8ToAnsi("L\xC3\xA4mp\xC3\xB6tila \xC3\x84\xC3\x85\xC3\x96 \xC3\xA5 \xE2\x82\xAC"),
              "L\xE4mp\xF6tila \xC4\xC5\xD6 \xE5 \x80");
    EXPECT_EQ(Utf8ToAnsi("plain ASCII, 100 %"), "plain ASCII, 100 %");
    // A character the set lacks, a cut sequence, a stray continuation byte.
    EXPECT_EQ(Utf8ToAnsi("\xC5\x82"), "?");
    EXPECT_EQ(Utf8ToAnsi("a\xC3"), "a?");
    EXPECT_EQ(Utf8ToAnsi("\xA4z"), "?z");
}

class FinnishGame : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        ::setenv("LANGUAGE", "fi", 1);
        ChooseLanguage(SAUNO_BUILD_LOCALE_DIR);
    }
    void TearDown() override
    {
        ::setenv("LANGUAGE", "C", 1);
        GameTest::TearDown();
    }
};

TEST_F(FinnishGame, EveryTextIsFinnishAndDrawnFromTheSheet)
{
    WriteSettings("[Misc]\nName=P\xE4ivi\n");  // the name as the player wrote it, 8-bit
    TForm1& f = Build();
    EXPECT_EQ(f.enter->Text(), "Paina Enteri\xE4 aloittaaksesi!");
    EXPECT_EQ(f.quittext->Text(), "Haluatko varmasti lopettaa? K/E");
    // Only the messages change: numbers are written as everywhere.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    StartVisit();
    f.secondsInSauna = 42;
    f.tolerance = 0.5;
    f.sietodTimer(f.sietod);
    ASSERT_TRUE(f.gameOver);
    ASSERT_EQ(f.hasco->ChildCount(), 1);
    EXPECT_EQ(dynamic_cast<THUDText*>(f.hasco->Child(0))->Text(), "Nimi:P\xE4ivi, Aika saunassa:42\r");
    // The table keeps the name as it was given.
    EXPECT_EQ(ListScores(), "P\xE4ivi\t42\n");

    // No English text is left, and the sheet of each text's font holds every letter it uses.
    f.font1->BuildSheet();
    f.fontcountdown->BuildSheet();
    int texts = 0;
    for (int i = 0; i < f.ComponentCount() + f.hasco->ChildCount(); ++i) {
        auto* hud = dynamic_cast<THUDText*>(i < f.ComponentCount() ? f.Components(i) : f.hasco->Child(i - f.ComponentCount()));
        if (!hud || hud->Text().empty() || !hud->BitmapFont()) continue;
        ++texts;
        for (const char* english : {"Press", "Time", "Temperature", "Toleration", "Beer", "quit", "again", "Game", "Name"})
            EXPECT_EQ(hud->Text().find(english), std::string::npos) << hud->Name() << ": " << hud->Text();
        for (char c : hud->Text()) {
            if (c == ' ' || c == '\r') continue;
            EXPECT_GT(hud->BitmapFont()->CharacterWidth(static_cast<uint8_t>(c)), 0)
                << hud->Name() << ": code " << int(static_cast<uint8_t>(c)) << " is not on the sheet";
        }
    }
    EXPECT_GE(texts, 12);
    for (uint8_t letter : {0xC4, 0xC5, 0xD6, 0xE4, 0xE5, 0xF6}) {
        const TGlyphRect r = f.font1->GlyphRect(letter);
        EXPECT_LT(r.left, r.right) << int(letter);
        EXPECT_GT(r.top, r.bottom) << int(letter);
    }
}

TEST_F(FinnishGame, KAndEAnswerAndYAndNStillDo)
{
    TForm1& f = Build();
    Tap(vk::Escape);
    ASSERT_TRUE(f.quitPending);
    Tap(KeyOf('e'));
    EXPECT_FALSE(f.quitPending);
    Tap(vk::Escape);
    Tap(KeyOf('n'));
    EXPECT_FALSE(f.quitPending);
    Tap(vk::Escape);
    Tap(KeyOf('k'));
    EXPECT_TRUE(Application().Terminated());
}
