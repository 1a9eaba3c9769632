// langcheck ENGLISH TABLE...: checks translations of the program's texts
// against the English table, as the builder will before it ships them.
// Prints every fault with its file and line; exit code 0 when all agree.
#include <cstdio>

#include "tools/languagetable.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: langcheck lang/en.txt lang/de.txt [more tables...]\n");
        return 2;
    }
    const Result<LanguageTable> english = ReadLanguageTable(argv[1]);
    if (!english.Ok()) {
        std::fprintf(stderr, "%s\n", english.Message().c_str());
        return 1;
    }
    int faulty = 0;
    for (int i = 2; i < argc; ++i) {
        const Result<LanguageTable> table = ReadLanguageTable(argv[i]);
        const Status checked = table.Ok() ? CheckTranslation(english.Value(), table.Value())
                                          : Status(Error{table.Message()});
        if (checked.Ok()) continue;
        std::fprintf(stderr, "%s\n", checked.Message().c_str());
        ++faulty;
    }
    return faulty == 0 ? 0 : 1;
}
