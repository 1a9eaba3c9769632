// The PE readers: header positions of both image kinds, refused headers, the
// certificate table, the sections' end and the image checksum.
#include "payload/peimage.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/core/pe_headers_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the layout field by field against positions known from the fixture. The two kinds part at
// the directories, which start 96 or 112 bytes into the optional header, so the section table
// behind them shifts too.
TEST(ReadPeLayout, FindsTheFieldsOfBothKinds) {
    for (const bool is64 : {false, true}) {
        SCOPED_TRACE(is64);
        const Bytes image = PeFixture::Make(is64);
        PeLayout l;
        ASSERT_TRUE(ReadPeLayout(image.data(), image.size(), l));
        // The optional header follows the 4-byte signature and the 20-byte file header: 0x80 + 24
        // = 0x98. The section table then starts at 0x188 for PE32+ and at 0x178 for PE32.
        const std::uint32_t optional = PeFixture::kPe + 24;
        EXPECT_EQ(l.peHeader, PeFixture::kPe);
        EXPECT_EQ(l.is64, is64);
        EXPECT_EQ(l.sectionCount, 2);
        EXPECT_EQ(l.sectionTable, optional + (is64 ? 240u : 224u));
        EXPECT_EQ(l.sizeOfHeaders, PeFixture::kHeaders);
        EXPECT_EQ(l.fileAlignment, 0x200u);
        EXPECT_EQ(l.sectionAlignment, 0x1000u);
        EXPECT_EQ(l.sizeOfImageField, optional + 56);
        EXPECT_EQ(l.checkSumField, optional + 64);
        EXPECT_EQ(ReadU32(&image[l.checkSumField]), 0x12345678u);
        EXPECT_EQ(l.directoryCount, 16u);
        EXPECT_EQ(l.dataDirectories, optional + (is64 ? 112u : 96u));
        EXPECT_EQ(l.certificateEntry, l.dataDirectories + 32);
        // 0x200 bytes of headers and two sections of 0x200 end at 0x600, which is the whole file
        // when no extra bytes are asked for.
        EXPECT_EQ(ReadSectionsEnd(image.data(), l), image.size());
    }
}

TEST(ReadPeLayout, RefusesWhatIsNoImageHeader) {
    // Each case spoils one field of a good image. 17 directories would need 96 + 8 * 17 = 232
    // bytes where the header has 224, and 255 section headers of 40 bytes run far past the 0x200
    // bytes kept below.
    const struct {
        const char* what;
        std::function<void(Bytes&)> spoil;
    } cases[] = {
        {"no MZ", [](Bytes& b) { b[1] = 'X'; }},
        {"PE header past the end", [](Bytes& b) { WriteU32(&b[0x3C], 0x10000); }},
        {"PE header in the last bytes",
         [](Bytes& b) { WriteU32(&b[0x3C], static_cast<std::uint32_t>(b.size() - 8)); }},
        {"no PE signature", [](Bytes& b) { b[PeFixture::kPe + 2] = 1; }},
        {"unknown optional-header kind", [](Bytes& b) { b[PeFixture::kPe + 25] = 0x03; }},
        {"optional header shorter than its fixed part",
         [](Bytes& b) { b[PeFixture::kPe + 20] = 64; }},
        {"more directories than the optional header holds",
         [](Bytes& b) { WriteU32(&b[PeFixture::kPe + 24 + 92], 17); }},
        {"section table past the end", [](Bytes& b) { b[PeFixture::kPe + 6] = 0xFF; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to be PE32: the case with too many directories writes the count at offset 92, its
        // place in that kind.
        Bytes image = PeFixture::Make(false);
        c.spoil(image);
        image.resize(PeFixture::kHeaders);  // as read from the first bytes only
        PeLayout l;
        EXPECT_FALSE(ReadPeLayout(image.data(), image.size(), l));
    }
    // One byte short of the 0x40-byte DOS header, so the PE position at 0x3C is not there in full.
    const Bytes tiny(0x3F, 'M');
    PeLayout l;
    EXPECT_FALSE(ReadPeLayout(tiny.data(), tiny.size(), l));
}

TEST(ReadCertificateTable, ReadsTheEntryOrNothing) {
    // The 3 extra bytes give 1539, no multiple of 8, so Sign has to pad to 1544 before it appends
    // the table.
    Bytes image = PeFixture::Make(true, 3);
    PeLayout l;
    ASSERT_TRUE(ReadPeLayout(image.data(), image.size(), l));
    EXPECT_EQ(ReadCertificateTable(image.data(), l).size, 0u);
    const std::size_t unsigned_size = image.size();
    PeFixture::Sign(image, 24, 0xCE);
    // The layout read before signing still serves: Sign changes the entry's contents and the
    // file's tail, not where the headers lie.
    PeCertificateTable t = ReadCertificateTable(image.data(), l);
    EXPECT_EQ(t.offset, (unsigned_size + 7) / 8 * 8);
    EXPECT_EQ(t.size, 24u);
    // Half an entry is none.
    WriteU32(&image[l.certificateEntry], 0);
    t = ReadCertificateTable(image.data(), l);
    EXPECT_EQ(t.offset, 0u);
    EXPECT_EQ(t.size, 0u);
    // Fewer than five directories: no entry at all.
    WriteU32(&image[l.dataDirectories - 4], 4);
    ASSERT_TRUE(ReadPeLayout(image.data(), image.size(), l));
    EXPECT_EQ(l.certificateEntry, 0u);
    EXPECT_EQ(ReadCertificateTable(image.data(), l).size, 0u);
}

// The checksum as its definition reads: 16-bit little-endian words (an odd
// last byte padded with zero), the CheckSum field as zeros, summed with the
// carries folded back in, plus the file length.
std::uint32_t PlainCheckSum(const Bytes& bytes, std::uint32_t field) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        // Gives zero for the four bytes of the field and for the byte past an odd end, so the loop
        // needs no special case.
        const auto at = [&](std::size_t k) -> std::uint32_t {
            return k >= bytes.size() || (k >= field && k < field + 4) ? 0 : bytes[k];
        };
        sum += at(i) | at(i + 1) << 8;
        while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    }
    // The length is added after the last fold and is not folded itself, so the result may exceed
    // 16 bits.
    return static_cast<std::uint32_t>(sum + bytes.size());
}

TEST(PeCheckSum, MatchesItsDefinitionInAnyPieces) {
    for (const std::size_t extra : {0u, 1u, 7u}) {
        Bytes image = PeFixture::Make(false, extra);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(0xFF - (i * 13) % 7);  // carries on every word
        PeLayout l;
        // The loop above has overwritten the headers as well, so the field's position comes from a
        // fresh image.
        ASSERT_TRUE(ReadPeLayout(PeFixture::Make(false).data(), PeFixture::kHeaders, l));
        const std::uint32_t expected = PlainCheckSum(image, l.checkSumField);
        for (const std::size_t piece :
             {image.size(), std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
            SCOPED_TRACE(testing::Message() << "extra " << extra << ", pieces of " << piece);
            PeCheckSum sum(l.checkSumField);
            // Pieces of 1 and 3 bytes split words and the field between calls, and 4096 is more
            // than the image holds; the result must not depend on where a call ends.
            for (std::size_t at = 0; at < image.size(); at += piece)
                sum.Add(image.data() + at, std::min(piece, image.size() - at));
            EXPECT_EQ(sum.Value(), expected);
        }
        // The field itself does not count.
        Bytes changed = image;
        changed[l.checkSumField + 1] ^= 0x55;
        PeCheckSum sum(l.checkSumField);
        sum.Add(changed.data(), changed.size());
        EXPECT_EQ(sum.Value(), expected);
    }
}

}  // namespace
