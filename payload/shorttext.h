// A length-prefixed text in a slot of fixed size, as stored in the settings
// record and the archive directory: one length byte n, then n single-byte
// characters; the rest of the slot is never read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t SlotSize>
struct TShortText {
    static_assert(SlotSize >= 2 && SlotSize <= 256);
    static constexpr std::size_t kCapacity = SlotSize - 1;

    std::uint8_t length;
    char chars[kCapacity];

    // The counted characters; a length byte beyond the slot is clipped to it.
    std::string Get() const { return std::string(chars, std::min<std::size_t>(length, kCapacity)); }
    // The same characters where they are stored, for texts put together from them.
    std::string_view View() const {
        return std::string_view(chars, std::min<std::size_t>(length, kCapacity));
    }
    bool Empty() const { return length == 0; }

    // Stores text cut to the slot's capacity; the rest of the slot is zeroed.
    void Set(std::string_view text) {
        const std::size_t n = std::min(text.size(), kCapacity);
        length = static_cast<std::uint8_t>(n);
        std::memset(chars, 0, kCapacity);
        std::memcpy(chars, text.data(), n);
    }
};
static_assert(sizeof(TShortText<256>) == 256);
static_assert(sizeof(TShortText<24>) == 24);
static_assert(sizeof(TShortText<64>) == 64);
