// Every file of tests/fuzz/<target>/ — the seeds and every input a fuzz run found a fault with —
// fed to its target's entry under the normal build: each must be accepted or refused with our own
// errors, never crash, hang or break an invariant (entries.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/entries.h"

namespace fs = std::filesystem;

TEST(FuzzReplay, EveryCorpusFileOfEveryTarget) {
    for (const lumo::fuzz::Target& target : lumo::fuzz::targets()) {
        const fs::path folder = fs::path(LUMO_FUZZ_CORPORA) / target.name;
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        EXPECT_FALSE(files.empty()) << target.name << " has no seeds";
        for (const fs::path& file : files) {
            SCOPED_TRACE(file.string());
            std::ifstream in(file, std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
            EXPECT_NO_THROW(target.entry(bytes.data(), bytes.size()));
        }
    }
}
