/*
 * Shared test helpers. A global environment brackets every test with module start-up and shutdown.
 * TempDir creates a uniquely named folder and deletes it on destruction, and the file helpers
 * throw when reading or writing fails. Two process helpers complete the set: one runs a program
 * through the shell with its output captured in files, the other runs a check in a forked child
 * under uid and gid 65534.
 */
#include "support/TestSupport.h"

#include "app/ModuleStartup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <sys/wait.h>

namespace ludexa::test {

namespace {

// Every test binary starts the modules as the program does, so tests see the
// same registries as the program and the CLI.
class ModulesEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { InitializeModules(); }
    void TearDown() override { FinalizeModules(); }
};

// The variable exists so that registration runs during static initialisation; googletest owns the
// environment afterwards.
[[maybe_unused]] ::testing::Environment* const g_modules =
    ::testing::AddGlobalTestEnvironment(new ModulesEnvironment);

} // namespace

TempDir::TempDir()
{
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    // create_directory returns false when the name already exists, so another random name is
    // tried, up to 100 times.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("ludexa-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left in place.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path DataPath(const std::string& relative)
{
    return std::filesystem::path(LUDEXA_TEST_DATA) / relative;
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    // Reads the whole file; an empty file gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Checking after the write covers both a failed open and a failed write.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

namespace {

std::string ShellQuote(const std::string& s)
{
    // A single quote inside the text closes the quoting, is escaped, and reopens it: it's becomes
    // 'it'\''s'.
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

} // namespace

CliResult RunThroughShell(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& env)
{
    TempDir dir;
    std::string command;
    // NAME=value prefixes set the variables for this one command only.
    for (const auto& [k, v] : env)
        command += k + "=" + ShellQuote(v) + " ";
    command += ShellQuote(program);
    for (const auto& a : args)
        command += " " + ShellQuote(a);
    // Standard input comes from /dev/null so the program cannot wait for input; the capture files
    // go away with `dir` after they are read.
    command += " >" + ShellQuote((dir / "out").string()) + " 2>" +
               ShellQuote((dir / "err").string()) + " </dev/null";
    const int status = std::system(command.c_str());
    CliResult r;
    // A process ended by a signal reports -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto text = [](const std::filesystem::path& p) {
        auto b = ReadBytes(p);
        return std::string(b.begin(), b.end());
    };
    r.out = text(dir / "out");
    r.err = text(dir / "err");
    return r;
}

bool AsNobody(const std::function<bool()>& check)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group is changed before the user, because setgid would fail after the user is
        // dropped. The check runs only if both calls succeed, and _exit ends the child without
        // running exit handlers.
        const bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 && check();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace ludexa::test
