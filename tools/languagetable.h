// A table of the program's texts in one language, as a translator edits it:
// a UTF-8 file (with or without a byte-order mark) of lines
//
//   # a note for translators
//   wizard.next = &Next  >
//
// Blank lines and lines that begin with '#' are skipped. In a text, \n is a
// line break, \t a tab, \\ a backslash; %1 ... %9 stand for the values the
// program puts in, and %% is a percent sign that stands before a digit.
//
// English (lang/en.txt) is the reference: a translation holds exactly its
// identifiers, each with the same placeholders, in whatever order the
// language needs them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmfunit/result.h"

struct LanguageText {
    std::string id;
    std::string text;  // with its escapes resolved
    int line = 0;      // where it stands in its file
};

struct LanguageTable {
    std::string name;                 // the file's name, as messages give it
    std::vector<LanguageText> texts;  // in file order

    // The text of `id`, or null.
    const LanguageText* Find(std::string_view id) const;
};

// Parses a table's bytes; `name` names it in messages. Refuses a line that is
// not `identifier = text`, an empty text, an unknown escape, bytes that are
// not UTF-8 and an identifier given twice, each message naming the line;
// every fault found is reported, one a line.
Result<LanguageTable> ParseLanguageTable(std::string_view bytes, const std::string& name);

// Reads and parses the table at `path`.
Result<LanguageTable> ReadLanguageTable(const std::string& path);

// The placeholders %1 ... %9 that `text` uses, each once, in ascending order.
std::vector<int> PlaceholdersOf(std::string_view text);

// Checks `translation` against `english`: refuses an identifier English has
// and the translation lacks, one English does not have, and a text whose
// placeholders are not the same set as English's, each naming the line.
Status CheckTranslation(const LanguageTable& english, const LanguageTable& translation);
