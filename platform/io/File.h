#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace ludexa {

// The whole content of a file. Raises EOSError (2 when the file is missing).
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

// Owns a descriptor and closes it.
struct FileDescriptor {
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int fd;
};

// Reads from the descriptor until the buffer is full or the file ends, going
// on after interrupted calls; returns how many bytes came. Raises EOSError.
size_t ReadFully(int fd, std::span<uint8_t> buffer);

// A file's bytes in a buffer that is read into without being cleared first,
// for large files read only to be parsed.
struct FileBuffer {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    std::span<const uint8_t> Bytes() const { return {data.get(), size}; }
};
// As ReadFileBytes, into a FileBuffer.
FileBuffer ReadFileBuffer(const std::filesystem::path& path);

// Replaces (or creates) a file atomically: the bytes go to a temporary file in
// the same folder, are flushed, and the temporary file is renamed over the
// target. A symbolic link at the path stays: the file it leads to is
// replaced. An existing target keeps its owner, group and permission bits.
// On any failure the target is as it was and EOSError is raised; Exception
// with a clear message when the link leads nowhere or the owner cannot be kept.
void WriteFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Removes the temporaries that atomic writes of `target` killed midway left
// beside it; a temporary a live writer is still filling stays. Returns how
// many were removed.
int RemoveStaleTemporaries(const std::filesystem::path& target);

// Test seam: called at each stage of an atomic write ("create", "write",
// "sync", "rename"); a hook that throws makes that stage fail.
using WriteFaultHook = std::function<void(std::string_view stage)>;
void SetWriteFaultHookForTesting(WriteFaultHook hook);

// Where a writer reports its stages to the hook a test has set, if any.
class WriteFaultPoint {
  public:
    void Set(WriteFaultHook hook) { hook_ = std::move(hook); }
    void Reach(std::string_view stage) const
    {
        if (hook_)
            hook_(stage);
    }

  private:
    WriteFaultHook hook_;
};

} // namespace ludexa
