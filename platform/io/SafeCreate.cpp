/*
 * Creates files that must not exist yet, and locks folders so one flow at a time works in them.
 * WriteNewFile creates the file exclusively at mode 0600, sets the requested mode through the
 * descriptor, writes every byte, flushes and closes it. Once the file exists, any failure removes
 * it again. A test hook is reached before the create, write and sync stages and can make any of
 * them fail. FolderLock holds an flock on an open folder descriptor until destruction.
 */
#include "platform/io/SafeCreate.h"

#include "platform/errors/Errors.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ludexa {
namespace {

WriteFaultPoint g_newFileFaults;

} // namespace

void SetNewFileFaultHookForTesting(WriteFaultHook hook)
{
    g_newFileFaults.Set(std::move(hook));
}

void WriteNewFile(const std::filesystem::path& path, std::span<const uint8_t> bytes, mode_t mode)
{
    g_newFileFaults.Reach("create");
    // The file is created at 0600, so it is never more open than intended while bytes arrive.
    // fchmod then applies the exact mode, which the umask does not narrow.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        RaiseLastErrno();
    try {
        if (::fchmod(fd, mode) != 0)
            RaiseLastErrno();
        g_newFileFaults.Reach("write");
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                RaiseLastErrno();
            }
            done += static_cast<size_t>(n);
        }
        g_newFileFaults.Reach("sync");
        // The data is flushed before close, so the bytes are on disk when the call returns.
        if (::fsync(fd) != 0)
            RaiseLastErrno();
        const int closed = ::close(fd);
        if (closed != 0) {
            const int err = errno;
            ::unlink(path.c_str());
            RaiseOSError(Win32ErrorFromErrno(err));
        }
    } catch (...) {
        ::close(fd);
        ::unlink(path.c_str()); // this call created it
        // This path is reached only after the O_EXCL open succeeded, so the unlink removes a file
        // this call made.
        throw;
    }
}

FolderLock::FolderLock(const std::filesystem::path& folder)
{
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        RaiseLastErrno();
    // flock waits for another holder to let go. An interrupted wait is retried; any other error
    // closes the descriptor before raising.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        const int err = errno;
        ::close(fd_);
        RaiseOSError(Win32ErrorFromErrno(err));
    }
}

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        ::close(fd_); // releases the lock
}

} // namespace ludexa
