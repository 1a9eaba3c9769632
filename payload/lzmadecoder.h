// A small decoder of raw LZMA streams (the range-coded LZ77 of the .lzma
// format, without its 13-byte file header): the solid streams of lzma
// installers and their directory. The stream's uncompressed size is known
// in advance; an end marker right at that size is accepted, anywhere else
// it is damage.
//
// The decoder writes into a window that the caller owns and reads back
// from: decoded bytes stay where they were decoded until the window wraps,
// so a file is written straight out of the dictionary without a copy.
#pragma once

#include <cstdint>
#include <memory>

// lc, lp and pb from the properties byte ((pb * 5 + lp) * 9 + lc), and the
// dictionary size the encoder used.
struct LzmaProperties {
    std::uint8_t lc = 3, lp = 0, pb = 2;
    std::uint32_t dictionarySize = 0;
};

// False for a byte of 225 or more (lc 0..8, lp 0..4, pb 0..4 otherwise).
bool ParseLzmaProperties(std::uint8_t byte, std::uint32_t dictionarySize, LzmaProperties& out);
std::uint8_t LzmaPropertiesByte(const LzmaProperties& properties);

// Where the compressed bytes come from, piece by piece.
class LzmaInput {
public:
    virtual ~LzmaInput() = default;
    // The next piece (at least one byte, valid until the next call); false
    // when the stream has no more (its end, a read failure, damage).
    virtual bool Next(const std::uint8_t*& data, std::uint32_t& length) = 0;
};

enum class LzmaStatus : std::uint8_t {
    More,      // the limit was reached; call again
    Finished,  // every byte of the stream decoded, the coder ended cleanly
    Damaged,   // the stream is not a sound LZMA stream of the given size
};

class LzmaDecoder {
public:
    LzmaDecoder();
    ~LzmaDecoder();
    LzmaDecoder(const LzmaDecoder&) = delete;
    LzmaDecoder& operator=(const LzmaDecoder&) = delete;

    // Starts a stream of `outputSize` bytes, read from `input`, decoded into
    // `window` (windowSize bytes, at least min(dictionarySize, outputSize)
    // and at least 1, the caller's; position 0 is written first). False when
    // the probability tables cannot be had or the coder's first five bytes
    // are not sound.
    bool Start(const LzmaProperties& properties, std::uint8_t* window, std::uint32_t windowSize,
               std::uint64_t outputSize, LzmaInput& input);

    // Decodes until the window position reaches `limit` (at most windowSize)
    // or the stream ends. When the position stands at windowSize on entry,
    // it wraps to 0 first. The bytes decoded by this call are
    // window[Position() before, Position() after).
    LzmaStatus Decode(std::uint32_t limit);

    std::uint32_t Position() const { return pos_; }
    std::uint64_t Remaining() const { return remaining_; }
    // Every byte of the input's last piece was used (true of a sound stream
    // once it is Finished).
    bool InputUsed() const { return next_ == end_; }

private:
    struct Tables;
    struct Span {
        const std::uint8_t* next;
        const std::uint8_t* end;
    };
    // The next piece of input, or an empty span (with failed_ set) when none.
    Span Refill();

    std::unique_ptr<Tables> tables_;
    std::unique_ptr<std::uint16_t[]> literals_;
    LzmaProperties properties_;
    LzmaInput* input_ = nullptr;
    std::uint8_t* window_ = nullptr;
    std::uint32_t windowSize_ = 0;
    std::uint32_t pos_ = 0;
    std::uint64_t remaining_ = 0;
    std::uint64_t processed_ = 0;
    // Coder and model state between calls.
    const std::uint8_t* next_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::uint32_t range_ = 0, code_ = 0;
    std::uint32_t state_ = 0;
    std::uint32_t rep_[4] = {0, 0, 0, 0};
    std::uint32_t pendingLength_ = 0;  // of a match cut by the limit
    bool failed_ = false;              // the input ran out
    bool damaged_ = false;
};
