// The product's identity: the default made from the publisher and the name,
// what counts as one, and an installer that stores none or a bad one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "payload/extension.h"
#include "payload/productid.h"

namespace {

TEST(ProductId, DefaultIsMadeFromThePublisherAndTheName) {
    const struct {
        std::string publisher;
        std::string name;
        std::string id;
    } cases[] = {
        {"Glenthorpe Software", "Orvalent Demo", "GlenthorpeSoftware.OrvalentDemo"},
        {"", "Alpha Notes", "AlphaNotes"},
        {"ACME, Inc.", "Paint 2.0 (beta)", "ACMEInc..Paint2.0beta"},
        {"Caf\xE9 Soft", "My_App-X", "CafSoft.My_App-X"},  // code-page letters drop out
        {"-._", ".Tool.", "Tool"},                         // only letters and digits at the ends
        {std::string(70, 'p'), "Name", std::string(kProductIdLength, 'p')},  // cut to fit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.publisher + " / " + c.name);
        const std::string id = DefaultProductId(c.publisher, c.name);
        EXPECT_EQ(id, c.id);
        EXPECT_TRUE(IsProductId(id));
    }
    // Nothing usable in either: a hash of the name, the same every time,
    // and another for another name.
    const std::string a = DefaultProductId("\xC4\xD6", "\xDC\xDF");
    EXPECT_EQ(a.rfind("Product-", 0), 0u);
    EXPECT_EQ(a.size(), 16u);
    EXPECT_TRUE(IsProductId(a));
    EXPECT_EQ(a, DefaultProductId("", "\xDC\xDF"));
    EXPECT_NE(a, DefaultProductId("", "\xDC\xDC"));
}

TEST(ProductId, OnlyNamesThatStayInsideTheirFolder) {
    for (const char* good : {"a", "Glenthorpe.Demo", "x-1_2.3", "9"})
        EXPECT_TRUE(IsProductId(good));
    const std::string longest(kProductIdLength, 'a');
    EXPECT_TRUE(IsProductId(longest));
    for (const std::string& bad :
         {std::string(), std::string("."), std::string(".."), std::string("..\\Windows"),
          std::string("a\\b"), std::string("a/b"), std::string("a b"), std::string("a."),
          std::string("-a"), std::string("a:b"), std::string("Caf\xE9"), longest + "a"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(IsProductId(bad));
    }
}

TEST(ProductId, StoredOneOrTheDefaultAndABadOneIsDamage) {
    TInstallSettings s;
    std::memset(&s, 0, sizeof s);
    s.ProductName.Set("Beta Paint");
    // Another builder's installer: no extension, the name alone.
    EXPECT_EQ(ProductId(s), "BetaPaint");
    TInstallExtension& extension = MakeExtension(s);
    extension.ChecksumKind = kChecksumCrc32;
    extension.Publisher.Set("Glenthorpe");
    // One made before identities were stored: the default.
    EXPECT_EQ(ProductId(s), "Glenthorpe.BetaPaint");
    extension.Id.Set("Beta.Paint");
    EXPECT_EQ(ReadExtensionState(s), ExtensionState::Present);
    EXPECT_EQ(ProductId(s), "Beta.Paint");
    for (const char* bad : {"..", "a\\..\\b", "a b"}) {
        SCOPED_TRACE(bad);
        extension.Id.Set(bad);
        EXPECT_EQ(ReadExtensionState(s), ExtensionState::Damaged);
    }
    extension.Id.Set("");
    extension.Shortcuts = kOfferDesktopShortcut | kNoUninstallShortcut;
    EXPECT_EQ(ReadExtensionState(s), ExtensionState::Present);
    EXPECT_EQ(ProductShortcuts(s), kOfferDesktopShortcut | kNoUninstallShortcut);
    extension.Shortcuts = 0x20;
    EXPECT_EQ(ReadExtensionState(s), ExtensionState::Damaged);
}

}  // namespace
