// The builder's own inputs from a publisher: a product file (first byte
// even) or an .ico file (odd), each parsed as mkinstaller parses it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/icofile.h"
#include "tools/productfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string error;
    if (data[0] % 2 == 0) {
        ProductDescription product;
        ParseProductText(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
                         "/fuzz", product, error);
    } else {
        std::vector<IconImage> images;
        ParseIconFile(std::vector<std::uint8_t>(data + 1, data + size), images, error);
    }
    return 0;
}
