// A translator's table of texts, parsed as the builder will parse it and
// checked against English and against itself: a table that parses always
// agrees with itself, and no input crashes the reader or the checker.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/languagetable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const LanguageTable english =
        ParseLanguageTable(
            "language.name = English\nwizard.next = &Next  >\n"
            "welcome.text_install = Orvalent will install %1 %2.\n",
            "en.txt")
            .Take();
    const Result<LanguageTable> table =
        ParseLanguageTable(std::string_view(reinterpret_cast<const char*>(data), size), "t.txt");
    if (!table.Ok()) {
        if (table.Message().empty()) std::abort();  // a refusal always says why
        return 0;
    }
    if (!CheckTranslation(table.Value(), table.Value()).Ok()) std::abort();
    const Status checked = CheckTranslation(english, table.Value());
    if (!checked.Ok() && checked.Message().empty()) std::abort();
    return 0;
}
