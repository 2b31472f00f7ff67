#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ludexa {

// The general failure: carries the exact message the user sees (UTF-8).
class Exception : public std::runtime_error {
  public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// An operating-system failure with a Windows error code. The message is
// "System Error.  Code: %d." followed by a line break and the system's text.
class EOSError : public Exception {
  public:
    explicit EOSError(int code);
    int ErrorCode() const { return code_; }

  private:
    int code_;
};

// A COM-style failure: an HRESULT and the source that raised it.
class EOleError : public Exception {
  public:
    EOleError(int32_t result, const std::string& message, const std::string& source = {})
        : Exception(message), result_(result), source_(source)
    {
    }
    int32_t ErrorCode() const { return result_; }
    const std::string& Source() const { return source_; }

  private:
    int32_t result_;
    std::string source_;
};

// A picture that cannot be read or used as the requested kind.
class EInvalidGraphic : public Exception {
  public:
    using Exception::Exception;
};

// A text that does not convert to the number it must hold.
class EConvertError : public Exception {
  public:
    using Exception::Exception;
};

// Windows error codes used across the program; each keeps its Windows number.
namespace win32 {
inline constexpr int ERROR_SUCCESS = 0;
inline constexpr int ERROR_FILE_NOT_FOUND = 2;
inline constexpr int ERROR_PATH_NOT_FOUND = 3;
inline constexpr int ERROR_ACCESS_DENIED = 5;
inline constexpr int ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr int ERROR_INVALID_DATA = 13;
inline constexpr int ERROR_WRITE_PROTECT = 19;
inline constexpr int ERROR_SHARING_VIOLATION = 32;
inline constexpr int ERROR_FILE_EXISTS = 80;
inline constexpr int ERROR_INVALID_PARAMETER = 87;
inline constexpr int ERROR_OPEN_FAILED = 110;
inline constexpr int ERROR_DISK_FULL = 112;
inline constexpr int ERROR_INVALID_NAME = 123;
inline constexpr int ERROR_DIR_NOT_EMPTY = 145;
inline constexpr int ERROR_ALREADY_EXISTS = 183;
inline constexpr int ERROR_BAD_EXE_FORMAT = 193;
inline constexpr int ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr int ERROR_DIRECTORY = 267;
inline constexpr int ERROR_IO_DEVICE = 1117;
inline constexpr int ERROR_CANCELLED = 1223;
inline constexpr int ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr int ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr int ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr int ERROR_RESOURCE_LANG_NOT_FOUND = 1815;
inline constexpr int ERROR_NOT_FOUND = 1168;
} // namespace win32

// The system's text for a Windows error code, as FormatMessage gives it
// (inserts left as written). Unknown codes give an empty text.
std::string SystemErrorMessage(int code);

// The Windows error code that stands for a POSIX errno value.
int Win32ErrorFromErrno(int err);

[[noreturn]] void RaiseOSError(int code);
[[noreturn]] void RaiseLastErrno(); // raises the OS error for the current errno

} // namespace ludexa
