#pragma once

#include "platform/com/HResult.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace ludexa {

// The settings of a Windows shortcut (shell link). Texts are UTF-8.
struct ShellLinkRecord {
    std::string Arguments;
    int32_t ShowCmd = 0;
    std::string WorkingDirectory;
    std::vector<uint8_t> IdList; // the raw item-id list as read; never written
    std::string Target;
    std::string Description;
    std::string IconLocation;
    int32_t IconIndex = 0;
    uint16_t HotKey = 0; // low byte the key, high byte the modifiers
};

// What the header records about the target file, when it exists.
struct ShellLinkTargetInfo {
    uint32_t attributes = 0;                                  // FILE_ATTRIBUTE_* bits
    uint64_t creationTime = 0, accessTime = 0, writeTime = 0; // FILETIME values
    uint32_t fileSize = 0;                                    // low 32 bits of the size
};

// The MS-SHLLINK bytes of a shortcut: the header, a LinkInfo whose
// LocalBasePath holds the whole target (with the Unicode fields when the
// target is not plain ASCII) and an empty common path suffix, the description,
// working directory, arguments and icon location as counted UTF-16 strings, and
// the terminal block. A show command of 0 is written as SW_SHOWNORMAL.
// Raises Exception when a text does not fit its 16-bit count.
std::vector<uint8_t> EncodeShellLink(const ShellLinkRecord& record,
                                     const ShellLinkTargetInfo& target = {});

// Reads shortcut bytes, also as Windows writes them: an item-id list, ANSI or
// Unicode strings, a network target, a relative path (taken against
// `linkFolder` when there is no LinkInfo) and extra data blocks. Raises
// FormatError for a malformed file.
ShellLinkRecord DecodeShellLink(std::span<const uint8_t> bytes,
                                const std::filesystem::path& linkFolder = {});

// Writes a shortcut file, replacing an existing one atomically. Never raises:
// S_OK, E_INVALIDARG for a text too long for the format, or the file error.
HRESULT CreateShellLink(const ShellLinkRecord& record, const std::filesystem::path& file);

// Loads a shortcut file into `record`; the target is the stored path. On any
// failure the record is unchanged: HRESULT_FROM_WIN32(2) for a missing file,
// E_FAIL for a file that is not a valid shortcut. Never raises.
HRESULT ResolveShellLink(const std::filesystem::path& file, ShellLinkRecord& record);

} // namespace ludexa
