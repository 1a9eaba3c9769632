// The tables of the program's texts: how a table is read, what a
// translation must agree on with English, and the tables the builder ships.
#include "tools/languagetable.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

LanguageTable Parsed(const std::string& bytes, const std::string& name) {
    Result<LanguageTable> table = ParseLanguageTable(bytes, name);
    EXPECT_TRUE(table.Ok()) << table.Message();
    return table.Take();
}

const char kEnglish[] =
    "# notes\n"
    "language.name = English\n"
    "wizard.next = &Next  >\n"
    "welcome.text = Orvalent will install %1 %2 on your computer.\n";

TEST(LanguageTable, ReadsTextsWithTheirLinesEscapesAndPlaceholders) {
    const LanguageTable t = Parsed(
        "\xEF\xBB\xBF# a note\r\n"
        "\r\n"
        "  a.b_2 =  one\\ntwo\\tthree \\\\ four  \r\n"
        "c = 100%% sure, %2 before %1, %LOCALAPPDATA%\n"
        "d = =x= \xE6\x97\xA5\xE6\x9C\xAC",
        "t.txt");
    ASSERT_EQ(t.texts.size(), 3u);
    EXPECT_EQ(t.texts[0].id, "a.b_2");
    EXPECT_EQ(t.texts[0].text, "one\ntwo\tthree \\ four");
    EXPECT_EQ(t.texts[0].line, 3);
    EXPECT_EQ(t.texts[1].line, 4);
    EXPECT_EQ(PlaceholdersOf(t.texts[1].text), (std::vector<int>{1, 2}));
    EXPECT_EQ(t.texts[2].text, "=x= \xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(t.texts[2].line, 5);
    EXPECT_EQ(PlaceholdersOf("%1 and %1, not %%3 nor %0 nor %"), (std::vector<int>{1}));
}

// Each fault of a table or a translation names the file and the line.
TEST(LanguageTable, RefusesFaultsNamingTheLine) {
    const LanguageTable english = Parsed(kEnglish, "en.txt");
    struct Case {
        const char* what;
        std::string translation;
        std::vector<std::string> said;  // all in the message
    };
    const Case cases[] = {
        {"missing identifier",
         "language.name = Deutsch\nwizard.next = &Weiter >\n",
         {"de.txt", "lacks welcome.text", "en.txt line 4"}},
        {"unknown identifier",
         "language.name = Deutsch\nwizard.next = &Weiter >\nwizard.nxt = Weiter\n"
         "welcome.text = %1 %2\n",
         {"de.txt line 3:", "wizard.nxt"}},
        {"placeholder left out",
         "language.name = Deutsch\nwizard.next = &Weiter >\n"
         "welcome.text = Orvalent installiert %1.\n",
         {"de.txt line 3:", "welcome.text", "%1, %2"}},
        {"placeholder the English lacks",
         "language.name = Deutsch\nwizard.next = &Weiter %1 >\n"
         "welcome.text = %2 %1\n",
         {"de.txt line 2:", "wizard.next", "none"}},
        {"duplicate",
         "language.name = Deutsch\nwizard.next = &Weiter >\n"
         "welcome.text = %1 %2\nwizard.next = Weiter\n",
         {"de.txt line 4:", "wizard.next", "first on line 2"}},
        {"line without '='",
         "language.name = Deutsch\n\n# note\nwizard.next &Weiter >\nwelcome.text = %1 %2\n",
         {"de.txt line 4:", "identifier = text"}},
        {"identifier of other characters",
         "language.name = Deutsch\nWizard.Next = Weiter\nwelcome.text = %1 %2\n",
         {"de.txt line 2:", "Wizard.Next"}},
        {"empty text",
         "language.name = Deutsch\nwizard.next =\nwelcome.text = %1 %2\n",
         {"de.txt line 2:", "empty"}},
        {"unknown escape",
         "language.name = Deutsch\nwizard.next = C:\\Ordner\nwelcome.text = %1 %2\n",
         {"de.txt line 2:", "backslash"}},
        {"not UTF-8",
         "language.name = Deutsch\nwizard.next = Zur\xFC"
         "ck\nwelcome.text = %1 %2\n",
         {"de.txt line 2:", "UTF-8"}},
        {"two faults, both said",
         "language.name = Deutsch\nwizard.next = &Weiter >\nwelcome.text = %1\nextra = x\n",
         {"de.txt line 3:", "de.txt line 4:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result<LanguageTable> table = ParseLanguageTable(c.translation, "de.txt");
        const std::string message =
            table.Ok() ? CheckTranslation(english, table.Value()).Message() : table.Message();
        ASSERT_FALSE(message.empty());
        for (const std::string& part : c.said)
            EXPECT_NE(message.find(part), std::string::npos) << message;
    }
}

TEST(LanguageTable, TakesPlaceholdersInAnyOrderAndTextsInAnyOrder) {
    const LanguageTable english = Parsed(kEnglish, "en.txt");
    const LanguageTable german = Parsed(
        "welcome.text = %2 von %1 wird installiert (%1).\n"
        "language.name = Deutsch\n"
        "wizard.next = &Weiter >\n",
        "de.txt");
    const Status checked = CheckTranslation(english, german);
    EXPECT_TRUE(checked.Ok()) << checked.Message();
}

// The tables shipped with the builder.

const std::map<std::string, std::string> kShipped = {
    {"en", "English"},     {"de", "Deutsch"},  {"fr", "Français"},
    {"es", "Español"},     {"it", "Italiano"}, {"pt-BR", "Português (Brasil)"},
    {"nl", "Nederlands"},  {"pl", "Polski"},   {"ru", "Русский"},
    {"tr", "Türkçe"},      {"ja", "日本語"},   {"zh-CN", "简体中文"},
    {"zh-TW", "繁體中文"}, {"ko", "한국어"},   {"ar", "العربية"},
    {"he", "עברית"},
};

std::string TablePath(const std::string& code) {
    return (fs::path(LANG_DIR) / (code + ".txt")).string();
}

LanguageTable Shipped(const std::string& code) {
    Result<LanguageTable> table = ReadLanguageTable(TablePath(code));
    EXPECT_TRUE(table.Ok()) << table.Message();
    return table.Take();
}

// A button's word as a text names it: without its Alt key mark ("&Next",
// "次へ(&N)") and its arrow.
std::string ButtonWord(std::string caption) {
    if (const std::size_t open = caption.find("(&"); open != std::string::npos)
        caption.erase(open, 4);
    std::string word;
    for (const char c : caption)
        if (c != '&' && c != '<' && c != '>') word += c;
    const std::size_t first = word.find_first_not_of(' ');
    const std::size_t last = word.find_last_not_of(' ');
    return first == std::string::npos ? "" : word.substr(first, last - first + 1);
}

// The key that presses a button with Alt: the character after its '&'
// (one UTF-8 sequence), ASCII letters in lower case.
std::string AltKey(const std::string& caption) {
    const std::size_t at = caption.find('&');
    if (at == std::string::npos || at + 1 >= caption.size()) return "";
    std::size_t end = at + 2;
    while (end < caption.size() && (static_cast<unsigned char>(caption[end]) & 0xC0) == 0x80) ++end;
    std::string key = caption.substr(at + 1, end - at - 1);
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') key[0] = static_cast<char>(key[0] + 32);
    return key;
}

int Count(const std::string& text, char c) {
    int n = 0;
    for (const char x : text) n += x == c;
    return n;
}

TEST(ShippedLanguageTables, EachIsCompleteAndAgreesWithEnglish) {
    const LanguageTable english = Shipped("en");
    ASSERT_FALSE(english.texts.empty());
    std::vector<std::string> found;
    for (const fs::directory_entry& file : fs::directory_iterator(LANG_DIR))
        if (file.path().extension() == ".txt") found.push_back(file.path().stem().string());
    for (const auto& [code, name] : kShipped) {
        SCOPED_TRACE(code);
        EXPECT_NE(std::find(found.begin(), found.end(), code), found.end());
        const LanguageTable table = Shipped(code);
        const Status checked = CheckTranslation(english, table);
        EXPECT_TRUE(checked.Ok()) << checked.Message();
        const LanguageText* own = table.Find("language.name");
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->text, name);
    }
    // A table put beside them is checked as well, and must be listed above.
    for (const std::string& code : found) {
        SCOPED_TRACE(code);
        EXPECT_EQ(kShipped.count(code), 1u);
        const Status checked = CheckTranslation(english, Shipped(code));
        EXPECT_TRUE(checked.Ok()) << checked.Message();
    }
}

// Buttons keep one Alt key each, distinct among the buttons shown together,
// and English's arrows; the texts that tell the user which button to press
// use the button's own word.
TEST(ShippedLanguageTables, ButtonsAndTheTextsThatNameThem) {
    const LanguageTable english = Shipped("en");
    const char* const buttons[] = {"wizard.back", "wizard.next", "wizard.finish", "wizard.cancel"};
    const std::pair<const char*, const char*> mentions[] = {
        {"wizard.click_next", "wizard.next"},
        {"destination.click_next", "wizard.next"},
        {"welcome.click_next_uninstall", "wizard.next"},
        {"wizard.click_finish", "wizard.finish"},
        {"folder.none_selected", "folder.ok"},
    };
    for (const auto& [code, name] : kShipped) {
        SCOPED_TRACE(code);
        const LanguageTable table = Shipped(code);
        for (const char* id : buttons) {
            SCOPED_TRACE(id);
            const std::string& en = english.Find(id)->text;
            const LanguageText* t = table.Find(id);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(Count(t->text, '&'), 1);
            EXPECT_EQ(en.front() == '<', t->text.front() == '<');
            EXPECT_EQ(en.back() == '>', t->text.back() == '>');
        }
        // The buttons shown together answer to different keys.
        for (const char* middle : {"wizard.next", "wizard.finish"}) {
            SCOPED_TRACE(middle);
            const std::string back = AltKey(table.Find("wizard.back")->text);
            const std::string other = AltKey(table.Find(middle)->text);
            const std::string cancel = AltKey(table.Find("wizard.cancel")->text);
            EXPECT_NE(back, other);
            EXPECT_NE(back, cancel);
            EXPECT_NE(other, cancel);
        }
        for (const auto& [text, button] : mentions) {
            SCOPED_TRACE(text);
            const LanguageText* t = table.Find(text);
            const LanguageText* b = table.Find(button);
            ASSERT_NE(t, nullptr);
            ASSERT_NE(b, nullptr);
            const std::string word = ButtonWord(b->text);
            ASSERT_FALSE(word.empty());
            EXPECT_NE(t->text.find(word), std::string::npos) << t->text << " / " << word;
        }
    }
}

}  // namespace
