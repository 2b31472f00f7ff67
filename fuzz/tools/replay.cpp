// Replays saved inputs through one fuzz entry point without libFuzzer: every
// file under the folders (or the files) named on the command line, in name
// order. A fault the sanitizers see ends the run; otherwise it reports how
// many inputs it replayed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

// Notes beside the inputs are not inputs.
bool IsInput(const fs::path& path)
{
    const auto name = path.filename().string();
    return name != "README" && name != "README.md" && name != ".gitkeep";
}

std::vector<fs::path> Inputs(const fs::path& root)
{
    std::vector<fs::path> files;
    if (fs::is_regular_file(root))
        return {root};
    if (!fs::is_directory(root))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && IsInput(entry.path()))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        for (const fs::path& file : Inputs(argv[i])) {
            std::ifstream in(file, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
            if (!in.eof() && in.fail()) {
                std::fprintf(stderr, "cannot read %s\n", file.c_str());
                return 1;
            }
            std::fprintf(stderr, "%s\n", file.c_str());
            // An allocation of exactly the input's size, as libFuzzer gives, so
            // that a read one byte past the end meets the sanitizer's red zone.
            const auto exact = std::make_unique<uint8_t[]>(bytes.size());
            std::copy(bytes.begin(), bytes.end(), exact.get());
            LLVMFuzzerTestOneInput(exact.get(), bytes.size());
            ++replayed;
        }
    }
    std::printf("replayed %zu inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
