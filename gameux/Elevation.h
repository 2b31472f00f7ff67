#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ludexa {

// What start-up asks of the system about elevation. The program uses the
// system's; tests install their own so that no real prompt appears.
class ElevationServices {
  public:
    virtual ~ElevationServices() = default;

    // The token query: false when the process's elevation cannot be queried,
    // otherwise true with `tokenIsElevated` non-zero for an elevated process.
    virtual bool QueryElevation(uint32_t& tokenIsElevated) = 0;

    // Starts `file` with `arguments` (argument 1 onwards) elevated, without a
    // shell. Returns 0 once it has started, or a Windows error code: 1223
    // (ERROR_CANCELLED) when it is declined or cannot be started.
    virtual int LaunchElevated(const std::string& file,
                               const std::vector<std::string>& arguments) = 0;
};

// The services in use now.
ElevationServices& CurrentElevationServices();

// Installs services (not owned; nullptr restores the system's) and returns the
// ones that were in use.
ElevationServices* SetElevationServices(ElevationServices* services);

// The system's services: a process is elevated when its effective user is
// root or it can write the Game Explorer store; the elevated launch runs
// pkexec with an argument vector, passing the display variables and the
// store's folder on.
class SystemElevationServices : public ElevationServices {
  public:
    bool QueryElevation(uint32_t& tokenIsElevated) override;
    int LaunchElevated(const std::string& file, const std::vector<std::string>& arguments) override;
};

// Whether the effective user may create or change the store at `root`.
bool CanWriteStore(const std::filesystem::path& root);

// The command line of the elevated launch: pkexec, env with the variables to
// pass (the display session's, the store folder when one is named and the
// user's own data folder as XDG_DATA_HOME), the file and its arguments. Empty when the file cannot
// be passed safely (not absolute, or holding "=" which env would take as a variable).
std::vector<std::string> ElevatedCommandLine(const std::string& pkexec, const std::string& file,
                                             const std::vector<std::string>& arguments);

// The full path of the running executable.
std::string RunningExecutablePath();

} // namespace ludexa
