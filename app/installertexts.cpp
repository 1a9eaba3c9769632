#include "app/installertexts.h"

#include <windows.h>

#include "cmfunit/text.h"
#include "cmfunit/unicode.h"
#include "payload/extension.h"

namespace {

class TextReader {
public:
    TextReader(unsigned from, unsigned to) : from_(from), to_(to) {}

    template <std::size_t N>
    void Slot(TShortText<N>& slot, const char* what) {
        if (slot.Empty() || !problem_.empty()) return;
        std::string text;
        if (!Text(slot.View(), text, what)) return;
        if (text.size() > TShortText<N>::kCapacity) {
            problem_ = Concat({"This installer cannot be used on this Windows: ", what, " \"", text,
                               "\" is too long in its code page."});
            return;
        }
        slot.Set(text);
    }

    bool Text(std::string_view in, std::string& out, const char* what) {
        if (ConvertText(from_, to_, in, out)) return true;
        problem_ = Concat({"This installer cannot be used on this Windows: ", what, " \"", out,
                           "\" holds characters that its code page cannot show (written here "
                           "as U+ numbers)."});
        return false;
    }

    const std::string& Problem() const { return problem_; }

private:
    unsigned from_, to_;
    std::string problem_;
};

unsigned WrittenIn(const TInstallSettings& settings) {
    switch (InstallerTextForm(settings)) {
    case TextForm::Utf8:
        return CP_UTF8;
    case TextForm::Cp1252:
        return 1252;
    case TextForm::SystemCodePage:
        break;
    }
    return LegacyCodePage();
}

}  // namespace

Status ReadInstallerTexts(InstallerFile& in) {
    TInstallSettings& s = in.settings;
    const unsigned from = WrittenIn(s), to = GetACP();
    if (from == to) return {};
    TextReader r(from, to);
    r.Slot(s.ProductName, "the product name");
    r.Slot(s.Version, "the version");
    r.Slot(s.MainExeName, "the program");
    r.Slot(s.StartMenuFolder, "the Start-menu folder");
    r.Slot(s.DefaultFolder, "the folder");
    r.Slot(s.AppDataFolder, "the application-data folder");
    for (int i = 0; i < kServiceSlots; ++i) {
        r.Slot(s.ServiceFiles[i], "the service's file");
        r.Slot(s.ServiceNames[i], "the service");
    }
    for (int i = 0; i < kShortcutSlots; ++i) {
        r.Slot(s.ShortcutTargets[i], "the shortcut's target");
        r.Slot(s.ShortcutCaptions[i], "the shortcut");
    }
    if (TInstallExtension* extension = TaggedExtension(s)) {
        r.Slot(extension->Publisher, "the publisher");
        r.Slot(extension->Url, "the web page");
    }
    for (TArchiveEntry& entry : in.entries) {
        r.Slot(entry.FileName, "the file");
        r.Slot(entry.RelativeFolder, "the folder");
        r.Slot(entry.AbsoluteFolder, "the folder");
    }
    std::string licence;
    if (r.Problem().empty() && r.Text(in.licence, licence, "the licence")) in.licence = licence;
    if (!r.Problem().empty()) return Error{r.Problem()};
    return {};
}
