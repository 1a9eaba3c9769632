#include "tools/languagetable.h"

#include <fstream>
#include <iterator>
#include <set>
#include <unordered_map>

namespace {

// Faults found in one file, gathered so a translator sees them all at once.
class Faults {
public:
    explicit Faults(const std::string& name) : name_(name) {}
    void Add(int line, const std::string& message) {
        AddToFile("line " + std::to_string(line) + ": " + message);
    }
    void AddToFile(const std::string& message) {
        if (!text_.empty()) text_ += '\n';
        text_ += name_ + " " + message;
    }
    bool Any() const { return !text_.empty(); }
    Error Take() { return Error{std::move(text_)}; }

private:
    const std::string& name_;
    std::string text_;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int more = 0;
        char32_t c = 0, least = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            more = 1, c = b & 0x1F, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            more = 2, c = b & 0x0F, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            more = 3, c = b & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (i + more >= s.size()) return false;
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

bool IsIdentifier(std::string_view id) {
    bool segmentStart = true;
    for (const char c : id) {
        const bool letter = c >= 'a' && c <= 'z';
        const bool digit = c >= '0' && c <= '9';
        if (c == '.') {
            if (segmentStart) return false;
            segmentStart = true;
        } else if (segmentStart ? letter : letter || digit || c == '_') {
            segmentStart = false;
        } else {
            return false;
        }
    }
    return !segmentStart;
}

// The text with \n, \t and \\ resolved; false at any other backslash pair
// or a backslash that ends the line.
bool Unescape(std::string_view raw, std::string& text) {
    text.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            text += raw[i];
            continue;
        }
        if (++i == raw.size()) return false;
        switch (raw[i]) {
        case 'n':
            text += '\n';
            break;
        case 't':
            text += '\t';
            break;
        case '\\':
            text += '\\';
            break;
        default:
            return false;
        }
    }
    return true;
}

std::string PlaceholderList(const std::vector<int>& numbers) {
    if (numbers.empty()) return "none";
    std::string list;
    for (const int n : numbers) list += (list.empty() ? "%" : ", %") + std::to_string(n);
    return list;
}

}  // namespace

const LanguageText* LanguageTable::Find(std::string_view id) const {
    for (const LanguageText& t : texts)
        if (t.id == id) return &t;
    return nullptr;
}

std::vector<int> PlaceholdersOf(std::string_view text) {
    std::set<int> found;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (text[i + 1] == '%') {
            ++i;  // a percent sign of its own
        } else if (text[i + 1] >= '1' && text[i + 1] <= '9') {
            found.insert(text[i + 1] - '0');
            ++i;
        }
    }
    return {found.begin(), found.end()};
}

Result<LanguageTable> ParseLanguageTable(std::string_view bytes, const std::string& name) {
    LanguageTable table;
    table.name = name;
    Faults faults(table.name);
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::unordered_map<std::string, int> seen;
    int lineNumber = 0;
    while (!bytes.empty() || lineNumber == 0) {
        ++lineNumber;
        const std::size_t end = bytes.find('\n');
        std::string_view raw = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        if (!IsUtf8(raw)) {
            faults.Add(lineNumber, "the line is not UTF-8 text (save the file as UTF-8)");
            continue;
        }
        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            faults.Add(lineNumber, "the line is not 'identifier = text'");
            continue;
        }
        LanguageText entry;
        entry.id = std::string(Trim(line.substr(0, eq)));
        entry.line = lineNumber;
        if (!IsIdentifier(entry.id)) {
            faults.Add(lineNumber, "'" + entry.id +
                                       "' is not an identifier (lower-case letters, digits, "
                                       "'_' and '.', such as wizard.next)");
            continue;
        }
        const std::string_view raw_text = Trim(line.substr(eq + 1));
        if (raw_text.empty()) {
            faults.Add(lineNumber, "the text of " + entry.id + " is empty");
            continue;
        }
        if (!Unescape(raw_text, entry.text)) {
            faults.Add(lineNumber,
                       "the text of " + entry.id + " has a backslash that is not \\n, \\t or \\\\");
            continue;
        }
        if (const auto [at, added] = seen.emplace(entry.id, lineNumber); !added) {
            faults.Add(lineNumber, entry.id + " is given twice (first on line " +
                                       std::to_string(at->second) + ")");
            continue;
        }
        table.texts.push_back(std::move(entry));
    }
    if (faults.Any()) return faults.Take();
    return table;
}

Result<LanguageTable> ReadLanguageTable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error{"cannot open the language table " + path};
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return Error{"cannot read the language table " + path};
    return ParseLanguageTable(bytes, path);
}

Status CheckTranslation(const LanguageTable& english, const LanguageTable& translation) {
    Faults faults(translation.name);
    // Tables of any length are checked in one pass over each.
    std::unordered_map<std::string_view, const LanguageText*> reference, given;
    for (const LanguageText& e : english.texts) reference.emplace(e.id, &e);
    for (const LanguageText& t : translation.texts) given.emplace(t.id, &t);
    for (const LanguageText& t : translation.texts) {
        const auto found = reference.find(t.id);
        if (found == reference.end()) {
            faults.Add(t.line, t.id + " is not an identifier of " + english.name);
            continue;
        }
        const LanguageText& e = *found->second;
        const std::vector<int> wanted = PlaceholdersOf(e.text);
        const std::vector<int> placed = PlaceholdersOf(t.text);
        if (placed != wanted)
            faults.Add(t.line, t.id + " has the placeholders " + PlaceholderList(placed) +
                                   ", but " + english.name + " line " + std::to_string(e.line) +
                                   " has " + PlaceholderList(wanted));
    }
    // A missing text has no line of its own: the English line that gives it.
    for (const LanguageText& e : english.texts)
        if (given.count(e.id) == 0)
            faults.AddToFile("lacks " + e.id + " (" + english.name + " line " +
                             std::to_string(e.line) + ")");
    if (faults.Any()) return faults.Take();
    return {};
}
