#include "gameux/Elevation.h"

#include "gameux/GameStore.h"
#include "gameux/StoreRoot.h"
#include "platform/errors/Errors.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ludexa {
namespace {

ElevationServices*& Installed()
{
    static ElevationServices* services = nullptr;
    return services;
}

// pkexec exits with 126 when the user declines or the authorization fails,
// with 127 when it cannot run the program.
constexpr int kPkexecNotAuthorized = 126;
constexpr int kPkexecCannotRun = 127;

// Only fixed system locations: the program that elevates is never looked up
// through a PATH the caller controls.
constexpr const char* kPkexecLocations[] = {"/usr/bin/pkexec", "/bin/pkexec"};
constexpr const char* kEnv = "/usr/bin/env";

// The display and session variables the elevated window needs (pkexec clears
// the environment).
constexpr const char* kPassedVariables[] = {
    "DISPLAY",          "XAUTHORITY",      "WAYLAND_DISPLAY",         "XDG_RUNTIME_DIR",
    "XDG_SESSION_TYPE", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"};

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; empty
// when neither can be named.
std::string UserDataHome()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return data;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return (std::filesystem::path(home) / ".local" / "share").string();
    return {};
}

bool Accessible(const std::filesystem::path& path, int mode)
{
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

} // namespace

ElevationServices& CurrentElevationServices()
{
    static SystemElevationServices system;
    ElevationServices* services = Installed();
    return services ? *services : system;
}

ElevationServices* SetElevationServices(ElevationServices* services)
{
    ElevationServices* previous = Installed();
    Installed() = services;
    return previous;
}

bool CanWriteStore(const std::filesystem::path& root)
{
    std::error_code ec;
    if (std::filesystem::is_directory(root, ec)) {
        const auto db = root / kGameStoreDatabase;
        if (std::filesystem::exists(db, ec) && !Accessible(db, R_OK | W_OK))
            return false;
        return Accessible(root, W_OK | X_OK);
    }
    // A store not made yet: whoever may create it in its nearest existing folder may write it.
    for (auto folder = root.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (std::filesystem::exists(folder, ec))
            return std::filesystem::is_directory(folder, ec) && Accessible(folder, W_OK | X_OK);
        if (folder == folder.root_path())
            break;
    }
    return false;
}

bool SystemElevationServices::QueryElevation(uint32_t& tokenIsElevated)
{
    if (::geteuid() == 0) {
        tokenIsElevated = 1;
        return true;
    }
    tokenIsElevated = CanWriteAllUsersStore() ? 1 : 0;
    return true;
}

std::vector<std::string> ElevatedCommandLine(const std::string& pkexec, const std::string& file,
                                             const std::vector<std::string>& arguments)
{
    if (file.empty() || file.front() != '/' || file.find('=') != std::string::npos)
        return {};
    std::vector<std::string> line{pkexec, kEnv};
    for (const char* name : kPassedVariables) {
        if (const char* value = std::getenv(name))
            line.push_back(std::string(name) + "=" + value);
    }
    // The elevated copy must manage the stores this user sees, not root's own:
    // the store folder when one is named, and the user's own data folder, in
    // which the current user's games live.
    if (const char* root = std::getenv(kGameStoreRootVariable); root && *root)
        line.push_back(std::string(kGameStoreRootVariable) + "=" + root);
    if (const std::string data = UserDataHome(); !data.empty())
        line.push_back("XDG_DATA_HOME=" + data);
    line.push_back(file);
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
}

int SystemElevationServices::LaunchElevated(const std::string& file,
                                            const std::vector<std::string>& arguments)
{
    const char* pkexec = nullptr;
    for (const char* candidate : kPkexecLocations)
        if (::access(candidate, X_OK) == 0) {
            pkexec = candidate;
            break;
        }
    if (!pkexec)
        return win32::ERROR_CANCELLED;
    const auto line = ElevatedCommandLine(pkexec, file, arguments);
    if (line.empty())
        return win32::ERROR_CANCELLED;

    std::vector<char*> argv;
    for (const auto& a : line)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, pkexec, nullptr, nullptr, argv.data(), environ) != 0)
        return win32::ERROR_CANCELLED;
    // pkexec becomes the elevated program once authorized and reports a
    // declined prompt only through its exit status, so it is waited for.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return win32::ERROR_CANCELLED;
    }
    if (WIFEXITED(status) &&
        (WEXITSTATUS(status) == kPkexecNotAuthorized || WEXITSTATUS(status) == kPkexecCannotRun))
        return win32::ERROR_CANCELLED;
    return 0;
}

std::string RunningExecutablePath()
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

} // namespace ludexa
