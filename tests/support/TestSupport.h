#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ludexa::test {

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// The folder of committed fixtures: tests/<subsystem>/... of the source tree.
std::filesystem::path DataPath(const std::string& relative);

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// What a run of ludexa-cli gave: the exit code and both output streams.
struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program through the shell (`sh -c`) with the arguments, each quoted
// for the shell, and the environment variables set, with no standard input.
CliResult RunThroughShell(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& env = {});

// Runs `check` in a child process as the unprivileged user "nobody"; true
// when it returned true there.
bool AsNobody(const std::function<bool()>& check);

} // namespace ludexa::test
