// A fuzz input as an installer file: written to one temporary file per
// process and opened through TLargeFile, exactly as the tools read files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "cmfunit/largefile.h"

class FuzzImage {
public:
    FuzzImage(const std::uint8_t* data, std::size_t size)
        : path_("/tmp/kvzfuzz-" + std::to_string(::getpid()) + ".bin") {
        if (std::FILE* f = std::fopen(path_.c_str(), "wb")) {
            if (size > 0) std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
        LargeOpenRead(file, path_);
    }
    ~FuzzImage() {
        LargeClose(file);
        std::remove(path_.c_str());
    }
    const std::string& path() const { return path_; }
    TLargeFile file;

private:
    std::string path_;
};
