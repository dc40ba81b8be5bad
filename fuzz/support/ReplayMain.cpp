// Runs a fuzz target once over every file named on the command line, or
// inside the folders named there, so a normal build replays the corpora.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Defined by the fuzz target this main is linked with.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Weak, so it is null when the target defines no initializer; main checks that before calling it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

bool replayFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    // The whole file is read into memory and handed over in one call.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        // Arguments starting with "-" are skipped, so fuzzer flags on the command line are
        // ignored.
        if (argv[i][0] == '-')
            continue;
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            // Folders are walked recursively and only regular files are kept.
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            }
        } else {
            files.push_back(path);
        }
    }
    // Sorted, so the inputs replay in the same order whatever order the folder listing gives.
    std::sort(files.begin(), files.end());
    int failures = 0;
    for (const auto& file : files) {
        if (!replayFile(file))
            ++failures;
    }
    std::printf("replayed %zu inputs\n", files.size() - size_t(failures));
    // Exit status 1 when any file could not be read or none was named; a crash in the target ends
    // the run before this.
    return failures == 0 && !files.empty() ? 0 : 1;
}
