#include "platform/io/File.h"

#include "platform/errors/Errors.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ludexa {
namespace {

WriteFaultPoint g_atomicWriteFaults;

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
    TempFile(TempFile&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_))
    {
        other.path_.clear();
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    void release() { path_.clear(); }
    void setPath(std::string path) { path_ = std::move(path); }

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

// Temporaries are named "." + the target's name + "." + eight hex digits.
constexpr size_t kTemporarySuffixLength = 9;

std::string TemporaryName(const std::filesystem::path& target, unsigned number)
{
    char suffix[kTemporarySuffixLength + 1];
    std::snprintf(suffix, sizeof suffix, ".%08x", number);
    return "." + target.filename().string() + suffix;
}

bool IsTemporaryOf(std::string_view name, std::string_view target)
{
    if (name.size() != target.size() + 1 + kTemporarySuffixLength || name[0] != '.' ||
        name.substr(1, target.size()) != target || name[target.size() + 1] != '.')
        return false;
    for (char c : name.substr(target.size() + 2))
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Holds the write lock of a temporary for the whole write: a temporary that
// nobody holds locked belongs to a writer that was killed.
void LockTemporary(int fd)
{
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            RaiseLastErrno();
}

// Gives the unnamed file `fd` a name beside the target, so that it can be
// renamed over it. Returns false when the system cannot link it.
bool LinkUnnamed(int fd, const std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// A new, empty temporary file in the folder of `target`: created exclusively,
// never through a link, readable by its owner only until it is complete, and
// locked. Where the file system allows it the file stays unnamed until its
// bytes are complete, so a writer killed before then leaves nothing behind.
TempFile CreateTemporaryBeside(const std::filesystem::path& target)
{
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        TempFile temp(unnamed, "");
        LockTemporary(unnamed);
        return temp;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = (folder / TemporaryName(target, random())).string();
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            TempFile temp(fd, std::move(name));
            LockTemporary(fd);
            return temp;
        }
        if (errno != EEXIST)
            RaiseLastErrno();
    }
    RaiseOSError(win32::ERROR_FILE_EXISTS);
}

// Names an unnamed temporary beside the target, just before the rename.
void NameTemporary(TempFile& temp, const std::filesystem::path& target)
{
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = (folder / TemporaryName(target, random())).string();
        if (LinkUnnamed(temp.fd(), name)) {
            temp.setPath(std::move(name));
            return;
        }
        if (errno != EEXIST)
            RaiseLastErrno();
    }
    RaiseOSError(win32::ERROR_FILE_EXISTS);
}

} // namespace

void SetWriteFaultHookForTesting(WriteFaultHook hook)
{
    g_atomicWriteFaults.Set(std::move(hook));
}

size_t ReadFully(int fd, std::span<uint8_t> buffer)
{
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RaiseLastErrno();
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

FileBuffer ReadFileBuffer(const std::filesystem::path& path)
{
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0)
        RaiseLastErrno();
    struct stat st {};
    if (::fstat(file.fd, &st) == 0 && S_ISDIR(st.st_mode))
        RaiseOSError(win32::ERROR_ACCESS_DENIED);
    // Read straight into the buffer, sized by the file; one byte more shows
    // whether the file grew meanwhile (then the buffer grows with it).
    size_t capacity = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : size_t(1) << 16;
    FileBuffer out{std::make_unique_for_overwrite<uint8_t[]>(capacity), 0};
    for (;;) {
        const size_t n = ReadFully(file.fd, {out.data.get() + out.size, capacity - out.size});
        out.size += n;
        if (out.size < capacity)
            return out;
        auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity * 2);
        std::memcpy(grown.get(), out.data.get(), out.size);
        out.data = std::move(grown);
        capacity *= 2;
    }
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path)
{
    const FileBuffer buffer = ReadFileBuffer(path);
    return std::vector<uint8_t>(buffer.data.get(), buffer.data.get() + buffer.size);
}

void WriteFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    const std::filesystem::path target = ReplacedFile(path);
    RemoveStaleTemporaries(target);
    g_atomicWriteFaults.Reach("create");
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

    g_atomicWriteFaults.Reach("write");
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
    g_atomicWriteFaults.Reach("sync");
    if (::fsync(temp.fd()) != 0)
        RaiseLastErrno();
    if (temp.path().empty())
        NameTemporary(temp, target);
    g_atomicWriteFaults.Reach("rename");
    if (::rename(temp.path().c_str(), target.c_str()) != 0)
        RaiseLastErrno();
    temp.release();
}

int RemoveStaleTemporaries(const std::filesystem::path& target)
{
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string name = target.filename().string();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTemporaryOf(entry->d_name, name))
            continue;
        const int fd =
            ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // Only a plain file nobody holds locked: a live writer keeps its lock.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

} // namespace ludexa
