/*
 * Implements the shared stream helpers and two streams, one over memory and one over a file
 * descriptor. ReadBuffer and WriteBuffer turn short transfers from the virtual Read and Write into
 * exceptions, and CopyFrom and ReadRemaining build on them. MemoryStream reads from a borrowed
 * view while it has an owner. It copies that view into its own vector before the first write,
 * resize or request for the vector. FileStream maps each operation onto POSIX calls and raises the
 * errno-based OS error when one fails.
 */
#include "platform/io/Stream.h"

#include "platform/errors/Errors.h"
#include "platform/io/File.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ludexa {

void Stream::ReadBuffer(void* buffer, size_t count)
{
    // A zero count skips the virtual call, so an empty transfer never fails, even at the end of
    // the stream.
    if (count != 0 && Read(buffer, count) != count)
        throw Exception("Stream read error");
}

void Stream::WriteBuffer(const void* buffer, size_t count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw Exception("Stream write error");
}

uint64_t Stream::CopyFrom(Stream& source, uint64_t count)
{
    // A count of zero means the whole source: the source is rewound first, so its current position
    // is ignored.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // Each chunk holds at most 1 MiB. Copying 3 MiB takes three rounds; copying 10 bytes allocates
    // only 10.
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(count, 1 << 20)));
    uint64_t left = count;
    while (left > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        left -= n;
    }
    return count;
}

std::vector<uint8_t> Stream::ReadRemaining()
{
    const uint64_t pos = Position();
    const uint64_t size = Size();
    // Seek allows a position past the end; that position yields an empty vector rather than a
    // wrapped size.
    std::vector<uint8_t> out(static_cast<size_t>(size > pos ? size - pos : 0));
    ReadBuffer(out.data(), out.size());
    return out;
}

MemoryStream MemoryStream::View(std::span<const uint8_t> bytes, std::shared_ptr<const void> owner)
{
    MemoryStream stream;
    stream.view_ = bytes;
    stream.owner_ = std::move(owner);
    return stream;
}

void MemoryStream::Own() const
{
    if (!owner_)
        return;
    // Own is const and these members are mutable, so Bytes can copy on a const stream. From here
    // on, Span reads data_.
    data_.assign(view_.begin(), view_.end());
    view_ = {};
    owner_.reset();
}

const std::vector<uint8_t>& MemoryStream::Bytes() const
{
    Own();
    return data_;
}

size_t MemoryStream::Read(void* buffer, size_t count)
{
    const auto data = Span();
    // Reading at or past the end copies nothing and returns 0.
    const size_t n = pos_ < data.size() ? std::min(count, data.size() - pos_) : 0;
    if (n != 0)
        std::memcpy(buffer, data.data() + pos_, n);
    pos_ += n;
    return n;
}

size_t MemoryStream::Write(const void* buffer, size_t count)
{
    if (count == 0)
        return 0;
    Own();
    // Writing past the end grows the vector, and resize zero-fills the gap. With size 4 and pos_
    // 10, writing 2 bytes gives size 12.
    if (pos_ + count > data_.size())
        data_.resize(pos_ + count);
    std::memcpy(data_.data() + pos_, buffer, count);
    pos_ += count;
    return count;
}

uint64_t MemoryStream::Seek(int64_t offset, Origin origin)
{
    int64_t base = 0;
    if (origin == Origin::Current)
        base = static_cast<int64_t>(pos_);
    else if (origin == Origin::End)
        base = static_cast<int64_t>(Span().size());
    const int64_t target = base + offset;
    // A negative target clamps to 0 instead of failing.
    pos_ = target < 0 ? 0 : static_cast<size_t>(target); // past the end is allowed, as for files
    return pos_;
}

void MemoryStream::SetSize(uint64_t size)
{
    Own();
    data_.resize(static_cast<size_t>(size));
    // Shrinking below the position moves the position to the new end.
    pos_ = std::min(pos_, data_.size());
}

FileStream::FileStream(const std::filesystem::path& path, Mode mode)
{
    const int flags = mode == Mode::Read ? O_RDONLY : (O_RDWR | O_CREAT | O_TRUNC);
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd_ < 0)
        RaiseLastErrno();
    struct stat st {};
    // Opening a folder read-only succeeds, so a folder is refused here as access denied.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        RaiseOSError(win32::ERROR_ACCESS_DENIED);
    }
}

FileStream::~FileStream()
{
    if (fd_ >= 0)
        ::close(fd_);
}

size_t FileStream::Read(void* buffer, size_t count)
{
    // ReadFully retries interrupted reads and stops at end of file, so a short count means the
    // file ended.
    return ReadFully(fd_, {static_cast<uint8_t*>(buffer), count});
}

size_t FileStream::Write(const void* buffer, size_t count)
{
    size_t done = 0;
    while (done < count) {
        // A partial write continues from where it stopped; an interrupted call is retried.
        const ssize_t n = ::write(fd_, static_cast<const uint8_t*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RaiseLastErrno();
        done += static_cast<size_t>(n);
    }
    return done;
}

uint64_t FileStream::Seek(int64_t offset, Origin origin)
{
    const int whence = origin == Origin::Begin     ? SEEK_SET
                       : origin == Origin::Current ? SEEK_CUR
                                                   : SEEK_END;
    const off_t r = ::lseek(fd_, offset, whence);
    if (r < 0)
        RaiseLastErrno();
    return static_cast<uint64_t>(r);
}

uint64_t FileStream::Size() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        RaiseLastErrno();
    return static_cast<uint64_t>(st.st_size);
}

void FileStream::SetSize(uint64_t size)
{
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
        RaiseLastErrno();
}

} // namespace ludexa
