// Expands one compressed block: an LZSS bit stream of 9-bit literals and
// 19-bit copies (12-bit distance - 1, 6-bit length - 3), most significant bit
// first, exactly BitCount bits long.
#pragma once

#include <cstdint>

class tblockunpacker {
public:
    tblockunpacker();
    ~tblockunpacker();
    tblockunpacker(const tblockunpacker&) = delete;
    tblockunpacker& operator=(const tblockunpacker&) = delete;

    // input:  the block's stored data; readable up to the byte holding bit `size`
    //         (at most 65,537 bytes for size <= 524,288).
    // output: 65,537 writable bytes.
    // size:   in, the number of meaningful input bits; out, the bytes written.
    // Never fails: a malformed stream yields what the token rules produce, and
    // decoding stops once more than 65,536 bytes were produced (65,537 after a
    // literal, 65,536 after a copy).
    static void Unpack(const std::uint8_t* input, std::uint8_t* output, std::uint32_t& size);

private:
    // 65,536 heads of singly linked node lists and 4,097 words that the
    // format's reader has always carried; nothing fills them, Unpack does not
    // use them, and the destructor frees whatever nodes hang on the lists.
    struct Node;
    struct Lists;
    Lists* lists_;
};
