// Runs a fuzz target's entry point once over every file of the given files
// and directories, so the seed corpus and past findings stay regression tests
// in builds without libFuzzer. A seed that reaches the code under test fewer
// times than the target expects per input fails the replay: a target that
// reads nothing must not pass.
#include "fuzzreach.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

namespace fs = std::filesystem;

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);

    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const fs::path path(argv[i]);
        if (fs::is_directory(path)) {
            for (const auto &entry : fs::recursive_directory_iterator(path))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else if (fs::is_regular_file(path)) {
            files.push_back(path);
        } else {
            std::fprintf(stderr, "no such file or directory: %s\n", argv[i]);
            return 2;
        }
    }
    std::sort(files.begin(), files.end());

    size_t unreached = 0;
    for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const long long before = fuzzreach::count();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.data()), data.size());
        const long long times = fuzzreach::count() - before;
        if (times < fuzzreach::expectedPerInput()) {
            std::fprintf(stderr, "not reached: %s reached the code under test %lld of %d times\n", file.c_str(), times,
                         fuzzreach::expectedPerInput());
            ++unreached;
        }
    }
    std::printf("%zu inputs ran, %zu did not reach the code under test\n", files.size(), unreached);
    return files.empty() || unreached > 0 ? 1 : 0;
}
