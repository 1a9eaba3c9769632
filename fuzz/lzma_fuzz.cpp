// The LZMA decoder on arbitrary streams, held to liblzma: the first byte
// chooses the properties, the next two the output size, the rest is the
// stream, handed out in pieces whose length the size's low bits choose. The
// decoder must never read or write outside its buffers, never give more than
// the size, and whatever it finishes, liblzma must decode to the same bytes
// when it finishes too.
#include <lzma.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "payload/lzmadecoder.h"

namespace {

class PieceInput : public LzmaInput {
public:
    PieceInput(const std::uint8_t* data, std::size_t size, std::size_t piece)
        : data_(data), size_(size), piece_(piece) {}
    bool Next(const std::uint8_t*& data, std::uint32_t& length) override {
        if (at_ >= size_) return false;
        // A copy of its own, so that a read past the piece is caught.
        const std::size_t n = std::min(piece_, size_ - at_);
        buffer_.assign(data_ + at_, data_ + at_ + n);
        at_ += n;
        data = buffer_.data();
        length = static_cast<std::uint32_t>(n);
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_, piece_, at_ = 0;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    LzmaProperties p;
    // Within what liblzma's raw decoder takes, so that the two can be compared.
    if (!ParseLzmaProperties(data[0], 0, p) || p.lc + p.lp > 4) return 0;
    const std::uint32_t outputSize = (data[1] | data[2] << 8) * 4u + (data[0] & 3);
    p.dictionarySize = std::max<std::uint32_t>(outputSize, 4096);
    data += 3;
    size -= 3;

    const std::uint32_t windowSize = std::max<std::uint32_t>(outputSize, 1);
    std::vector<std::uint8_t> window(windowSize), ours;
    PieceInput input(data, size, 1 + (outputSize & 63));
    LzmaDecoder decoder;
    LzmaStatus status = LzmaStatus::Damaged;
    if (decoder.Start(p, window.data(), windowSize, outputSize, input)) {
        do {
            status = decoder.Decode(std::min(windowSize, decoder.Position() + 1000));
        } while (status == LzmaStatus::More);
    }
    if (decoder.Position() > windowSize) std::abort();
    if (status != LzmaStatus::Finished) return 0;
    ours.assign(window.begin(), window.begin() + outputSize);

    lzma_options_lzma options{};
    options.dict_size = p.dictionarySize;
    options.lc = p.lc;
    options.lp = p.lp;
    options.pb = p.pb;
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options.ext_size_low = outputSize;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream coder = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&coder, filters) != LZMA_OK) std::abort();
    std::vector<std::uint8_t> theirs(outputSize + 1);
    coder.next_in = data;
    coder.avail_in = size;
    coder.next_out = theirs.data();
    coder.avail_out = theirs.size();
    const lzma_ret ret = lzma_code(&coder, LZMA_FINISH);
    theirs.resize(coder.total_out);
    lzma_end(&coder);
    if (ret == LZMA_STREAM_END && theirs != ours) std::abort();
    return 0;
}
