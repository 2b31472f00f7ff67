/*
 * Builds the messages for operating-system errors and maps POSIX errno values to Windows error
 * codes, so failures on this platform raise EOSError with Windows numbers. EOSError's constructor
 * formats a fixed header followed by the text from SystemErrorMessage. RaiseLastErrno reads errno,
 * maps it through Win32ErrorFromErrno and throws. A code with no known text still gets the header,
 * followed by a bare line break.
 */
#include "platform/errors/Errors.h"

#include <cerrno>
#include <cstdio>

namespace ludexa {
namespace {

std::string FormatOSErrorMessage(int code)
{
    char head[64];
    // 64 bytes hold the header for any int; the longest, with INT_MIN, is 33 characters.
    std::snprintf(head, sizeof head, "System Error.  Code: %d.", code);
    // For code 5 the message is "System Error.  Code: 5.", a line break, then "Access is denied."
    return std::string(head) + "\n" + SystemErrorMessage(code);
}

} // namespace

// code_ keeps the raw Windows code, which ReadGdfDocumentInfo turns back into an HRESULT.
EOSError::EOSError(int code) : Exception(FormatOSErrorMessage(code)), code_(code) {}

std::string SystemErrorMessage(int code)
{
    using namespace win32;
    // The texts are kept verbatim, including the "%1" insert of ERROR_BAD_EXE_FORMAT; only the
    // listed codes have one.
    switch (code) {
    case ERROR_SUCCESS:
        return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND:
        return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND:
        return "The system cannot find the path specified.";
    case ERROR_ACCESS_DENIED:
        return "Access is denied.";
    case ERROR_NOT_ENOUGH_MEMORY:
        return "Not enough memory resources are available to process this command.";
    case ERROR_INVALID_DATA:
        return "The data is invalid.";
    case ERROR_WRITE_PROTECT:
        return "The media is write protected.";
    case ERROR_SHARING_VIOLATION:
        return "The process cannot access the file because it is being used by another process.";
    case ERROR_FILE_EXISTS:
        return "The file exists.";
    case ERROR_INVALID_PARAMETER:
        return "The parameter is incorrect.";
    case ERROR_OPEN_FAILED:
        return "The system cannot open the device or file specified.";
    case ERROR_DISK_FULL:
        return "There is not enough space on the disk.";
    case ERROR_INVALID_NAME:
        return "The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_DIR_NOT_EMPTY:
        return "The directory is not empty.";
    case ERROR_ALREADY_EXISTS:
        return "Cannot create a file when that file already exists.";
    case ERROR_BAD_EXE_FORMAT:
        return "%1 is not a valid Win32 application.";
    case ERROR_FILENAME_EXCED_RANGE:
        return "The filename or extension is too long.";
    case ERROR_DIRECTORY:
        return "The directory name is invalid.";
    case ERROR_IO_DEVICE:
        return "The request could not be performed because of an I/O device error.";
    case ERROR_NOT_FOUND:
        return "Element not found.";
    case ERROR_CANCELLED:
        return "The operation was canceled by the user.";
    case ERROR_RESOURCE_DATA_NOT_FOUND:
        return "The specified image file did not contain a resource section.";
    case ERROR_RESOURCE_TYPE_NOT_FOUND:
        return "The specified resource type cannot be found in the image file.";
    case ERROR_RESOURCE_NAME_NOT_FOUND:
        return "The specified resource name cannot be found in the image file.";
    case ERROR_RESOURCE_LANG_NOT_FOUND:
        return "The specified resource language ID cannot be found in the image file.";
    default:
        return {};
    }
}

int Win32ErrorFromErrno(int err)
{
    using namespace win32;
    // Several errno values share a code: EACCES, EPERM and EISDIR all become ERROR_ACCESS_DENIED,
    // and EBUSY and ETXTBSY both become ERROR_SHARING_VIOLATION.
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    default:
        // Any errno not listed, such as EIO or ELOOP, becomes ERROR_IO_DEVICE (1117), so the
        // result is 0 only when errno is 0.
        return ERROR_IO_DEVICE;
    }
}

void RaiseOSError(int code)
{
    throw EOSError(code);
}

void RaiseLastErrno()
{
    // errno is read only here, so nothing that can change it may run between the failing call and
    // this one.
    throw EOSError(Win32ErrorFromErrno(errno));
}

} // namespace ludexa
