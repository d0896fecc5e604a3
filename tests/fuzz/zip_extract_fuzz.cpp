// Archives from outside through the extraction path: any bytes as a zip archive (entry names,
// sizes, compression methods) are unpacked or refused, and nothing lands outside the destination.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "files/zip_extract.hpp"

namespace {

namespace fs = std::filesystem;

struct Scratch {
    fs::path dir;
    Scratch() {
        char pattern[] = "/tmp/velquin-zip-fuzz-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    ~Scratch() { fs::remove_all(dir); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    const fs::path archive = scratch.dir / "in.zip";
    const fs::path unpacked = scratch.dir / "out" / "unpacked";
    const fs::path kept = scratch.dir / "out" / "kept";
    fs::remove_all(scratch.dir / "out");
    fs::create_directories(unpacked);
    fs::create_directories(kept);
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    for (auto names : {velquin::AbsoluteEntryNames::skip, velquin::AbsoluteEntryNames::belowDestination}) {
        const auto count = velquin::extractZip(archive, unpacked, names);
        // Whatever the names said, everything written lies below the destination.
        for (const auto& entry : fs::directory_iterator(scratch.dir / "out"))
            if (entry.path() != unpacked && entry.path() != kept) __builtin_trap();
        for (const auto& entry : fs::directory_iterator(scratch.dir))
            if (entry.path() != archive && entry.path() != scratch.dir / "out") __builtin_trap();
        if (count && *count < 0) __builtin_trap();
        // The second step of an extraction that keeps other files.
        if (count) (void)velquin::moveFilesInto(unpacked, kept);
    }
    return 0;
}
