// A block sink for the fuzz targets: refuses nothing, but touches every byte
// it is handed, so a read past the walk's buffers is caught, and stops the
// run when a block is larger than they are.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "payload/archive.h"

class CheckingSink : public BlockSink {
public:
    bool WriteBlock(const std::uint8_t* data, std::uint32_t length) override {
        if (length > kBlockBufferSize) std::abort();
        for (std::uint32_t i = 0; i < length; ++i) sum += data[i];
        written += length;
        return true;
    }
    unsigned sum = 0;
    std::uint64_t written = 0;
};
