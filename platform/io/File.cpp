#include "platform/io/File.h"

#include "platform/errors/Errors.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ludexa {
namespace {

WriteFaultHook& FaultHook()
{
    static WriteFaultHook hook;
    return hook;
}

void Stage(std::string_view name)
{
    if (FaultHook())
        FaultHook()(name);
}

// Closes a descriptor and removes a temporary file unless released.
class TempFile {
public:
    TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~TempFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    void closeFile()
    {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            RaiseLastErrno();
    }
    void release() { path_.clear(); }

private:
    int fd_;
    std::string path_;
};

}  // namespace

void SetWriteFaultHookForTesting(WriteFaultHook hook) { FaultHook() = std::move(hook); }

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        RaiseLastErrno();
    std::vector<uint8_t> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        RaiseOSError(win32::ERROR_ACCESS_DENIED);
    }
    if (st.st_size > 0)
        out.reserve(static_cast<size_t>(st.st_size));
    uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            RaiseOSError(Win32ErrorFromErrno(err));
        }
        if (n == 0)
            break;
        out.insert(out.end(), chunk, chunk + n);
    }
    ::close(fd);
    return out;
}

void WriteFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    Stage("create");
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        RaiseLastErrno();
    TempFile temp(fd, pattern);

    struct stat st {};
    mode_t mode = 0644;
    if (::stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    if (::fchmod(temp.fd(), mode) != 0)
        RaiseLastErrno();

    Stage("write");
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(temp.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            RaiseLastErrno();
        }
        done += static_cast<size_t>(n);
    }
    Stage("sync");
    if (::fsync(temp.fd()) != 0)
        RaiseLastErrno();
    temp.closeFile();
    Stage("rename");
    if (::rename(temp.path().c_str(), path.c_str()) != 0)
        RaiseLastErrno();
    temp.release();
}

}  // namespace ludexa
