// Any bytes as an .ico or .cur file, through both icon classes and back out.
#include "icons/ExIcon.h"
#include "icons/KIcon.h"

#include <exception>

using namespace ludexa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    // Runs one loader and drops any std::exception, so an input the loader rejects is treated as
    // handled and only crashes or sanitizer faults end the run.
    auto attempt = [](auto&& use) {
        try {
            use();
        } catch (const std::exception&) {
        }
    };
    // The three attempts are independent: the same bytes still reach the later loaders when an
    // earlier one throws.
    attempt([&] {
        TExIcon icon;
        icon.LoadFromStream(bytes);
        // Selects every index from 0 to ImageCount() - 1 in turn before the icon is written back
        // out.
        for (int i = 0; i < icon.ImageCount(); ++i)
            icon.SetCurrentImage(i);
        std::vector<uint8_t> out;
        icon.SaveToStream(out);
    });
    attempt([&] {
        TExCursor cursor;
        cursor.LoadFromStream(bytes);
    });
    attempt([&] {
        TKIcon icon;
        icon.LoadFromStream(bytes);
        std::vector<uint8_t> out;
        icon.SaveToStream(out);
    });
    return 0;
}
