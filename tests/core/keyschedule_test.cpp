// The key schedule: the digits of pi it starts from, and what it makes of
// passwords.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "payload/keyschedule.h"

namespace {

TEST(KeySchedule, StartsFromTheHexDigitsOfPi) {
    const std::uint32_t* pi = PiFractionWords();
    // pi = 3.243F6A88 85A308D3 13198A2E 03707344 A4093822 299F31D0 082EFA98 EC4E6C89 ...
    const char* leading =
        "243F6A8885A308D313198A2E03707344A4093822299F31D0082EFA98EC4E6C89"
        "452821E638D01377BE5466CF34E90C6CC0AC29B7C97C50DD3F84D5B5B5470917"
        "9216D5D98979FB1B";
    std::string hex;
    char word[9];
    for (int i = 0; i < 18; ++i) {
        std::snprintf(word, sizeof word, "%08X", static_cast<unsigned>(pi[i]));
        hex += word;
    }
    EXPECT_EQ(hex.substr(0, std::strlen(leading)), leading);

    // Far digits: the first and last words of the first and fourth S-box
    // (positions 18, 273, 786 and 1,041 of the word stream).
    struct Digit {
        std::size_t index;
        std::uint32_t word;
    };
    const Digit far[] = {{18, 0xD1310BA6},  {273, 0x6E85076A}, {274, 0x4B7A70E9},
                         {530, 0xE93D5A68}, {786, 0x3A39CE37}, {1041, 0x3AC372E6}};
    for (const Digit& d : far) EXPECT_EQ(pi[d.index], d.word) << "word " << d.index;
}

TEST(KeySchedule, PasswordsGiveDistinctWorkingStates) {
    // Byte values above 127 must not spread into their neighbours.
    const std::string passwords[] = {
        "secret", "Secret", "secret!", std::string("\x01\xFF", 2), std::string("\xFF\xFF", 2), "x"};
    std::vector<DecipherState> states;
    for (const std::string& p : passwords) {
        SCOPED_TRACE(p);
        states.push_back(MakeDecipherState(p));
        const DecipherState& s = states.back();
        // Same password, same tables.
        const DecipherState again = MakeDecipherState(p);
        EXPECT_EQ(std::memcmp(&s, &again, sizeof s), 0);
        // The tables work both ways.
        std::vector<std::uint8_t> data(64);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
        const std::vector<std::uint8_t> plain = data;
        const std::uint32_t seed[2] = {1, 2};
        EncipherChained(s, data.data(), data.size(), seed);
        EXPECT_NE(data, plain);
        DecipherChained(s, data.data(), data.size(), seed);
        EXPECT_EQ(data, plain);
    }
    for (std::size_t a = 0; a < states.size(); ++a)
        for (std::size_t b = a + 1; b < states.size(); ++b)
            EXPECT_NE(std::memcmp(&states[a], &states[b], sizeof(DecipherState)), 0)
                << passwords[a] << " / " << passwords[b];
}

TEST(KeySchedule, ExpansionReplacesEveryTableWord) {
    // No word of the tables may keep its digit of pi.
    const DecipherState s = MakeDecipherState("password");
    const std::uint32_t* pi = PiFractionWords();
    int kept = 0;
    for (int i = 0; i < 18; ++i) kept += s.P[i] == pi[i];
    for (int box = 0; box < 4; ++box)
        for (int i = 0; i < 256; ++i) kept += s.S[box][i] == pi[18 + box * 256 + i];
    EXPECT_EQ(kept, 0);
}

}  // namespace
