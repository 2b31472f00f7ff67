#include "platform/io/File.h"

#include "platform/errors/Errors.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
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

// The file a write replaces: the path itself, or the file a symbolic link at
// the path leads to. The link is followed on purpose, so that it stays a link
// and its target gets the new bytes.
std::filesystem::path ReplacedFile(const std::filesystem::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    std::error_code ec;
    std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (ec)
        throw Exception("Cannot write '" + path.string() +
                        "': it is a symbolic link whose target cannot be reached (" + ec.message() +
                        ").");
    return target;
}

// A new, empty temporary file in the folder of `target`: created exclusively,
// never through a link, readable by its owner only until it is complete.
TempFile CreateTemporaryBeside(const std::filesystem::path& target)
{
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
        std::string name = (folder / ("." + target.filename().string() + suffix)).string();
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return TempFile(fd, std::move(name));
        if (errno != EEXIST)
            RaiseLastErrno();
    }
    RaiseOSError(win32::ERROR_FILE_EXISTS);
}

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
    // Read straight into the buffer, sized by the file; one byte more shows
    // whether the file grew meanwhile (then the buffer grows with it).
    size_t filled = 0;
    out.resize(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : size_t(1) << 16);
    for (;;) {
        if (filled == out.size())
            out.resize(out.size() * 2);
        const ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            RaiseOSError(Win32ErrorFromErrno(err));
        }
        if (n == 0)
            break;
        filled += static_cast<size_t>(n);
    }
    out.resize(filled);
    ::close(fd);
    return out;
}

void WriteFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    const std::filesystem::path target = ReplacedFile(path);
    Stage("create");
    TempFile temp = CreateTemporaryBeside(target);

    // The replacement takes the old file's owner, group and mode (the owner
    // first: a change of owner clears the set-user-ID and set-group-ID bits).
    struct stat old {};
    mode_t mode = 0644;
    if (::lstat(target.c_str(), &old) == 0) {
        struct stat made {};
        if (::fstat(temp.fd(), &made) != 0)
            RaiseLastErrno();
        if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
            ::fchown(temp.fd(), old.st_uid, old.st_gid) != 0)
            throw Exception("Cannot replace '" + target.string() + "': it belongs to user " +
                            std::to_string(old.st_uid) + " and group " +
                            std::to_string(old.st_gid) +
                            ", which this process may not give to the new file.");
        mode = old.st_mode & 07777;
    }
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
    if (::rename(temp.path().c_str(), target.c_str()) != 0)
        RaiseLastErrno();
    temp.release();
}

}  // namespace ludexa
