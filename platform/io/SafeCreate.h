#pragma once

// Files created by this run only: exclusive creation that never follows a
// symbolic link, and a lock that lets one flow at a time work in a folder.

#include "platform/io/File.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <sys/types.h>

namespace ludexa {

// Creates a new file with the bytes (O_CREAT | O_EXCL | O_NOFOLLOW: anything
// already at the path, a symbolic link included, makes it fail with EOSError
// 80), sets its mode through the descriptor and flushes it. On any failure the
// file is removed again and EOSError is raised.
void WriteNewFile(const std::filesystem::path& path, std::span<const uint8_t> bytes, mode_t mode);

// Test seam: called at each stage of WriteNewFile ("create", "write", "sync");
// a hook that throws makes that stage fail.
void SetNewFileFaultHookForTesting(WriteFaultHook hook);

// An exclusive lock on a folder (flock on the folder itself, so nothing is
// created in it), held until destruction; it waits for another holder. Raises
// EOSError when the folder cannot be opened.
class FolderLock {
  public:
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_ = -1;
};

} // namespace ludexa
