#pragma once

#include <cstdint>
#include <vector>

namespace ludexa::pe {

// The empty module a GDF binary starts from: a complete 32-bit i386 DLL with
// image base 0x10000000 and four sections (.text, .rdata, .data, .reloc). It
// exports nothing, imports one function each from KERNEL32.dll and
// msvcrt.dll, has no resource directory, and its DllMain only turns off
// thread notifications and returns TRUE. The headers keep room for one more
// section table entry, where a resource section is added. The bytes are the
// same on every call (time stamps are 0, the checksum is set).
std::vector<uint8_t> BuildTemplateDll();

} // namespace ludexa::pe
