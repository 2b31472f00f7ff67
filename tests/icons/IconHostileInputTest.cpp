// The icon readers on damaged copies of a good icon file: each either loads
// or raises its documented error (the sanitizer build checks the reads).
#include "icons/ExIcon.h"
#include "icons/KIcon.h"
#include "platform/errors/Errors.h"
#include "support/IconSamples.h"

#include <gtest/gtest.h>

#include <random>

using namespace ludexa;

namespace {

TEST(IconHostileInput, DamagedIconFilesLoadOrRaiseTheirErrors)
{
    // Two 16 x 16 images of different depths and one 32 x 32 image give a valid file to damage.
    const auto good = test::IconFile(
        {test::IconEntry(16, 16, 4), test::IconEntry(32, 32, 8), test::IconEntry(16, 16, 32)});
    // The fixed seed makes the 600 damaged variants the same on every run.
    std::mt19937 random(9);
    for (int round = 0; round < 600; ++round) {
        auto bytes = good;
        const int edits = 1 + int(random() % 3);
        for (int i = 0; i < edits; ++i) {
            // Directory and first headers most of the time.
            const size_t limit = round % 3 ? std::min<size_t>(bytes.size(), 120) : bytes.size();
            bytes[random() % limit] = static_cast<uint8_t>(random());
        }
        // Every seventh round the file is also cut to a random shorter length, possibly to
        // nothing.
        if (round % 7 == 0)
            bytes.resize(random() % bytes.size());
        try {
            TExIcon icon;
            icon.LoadFromStream(bytes);
            Bitmap target(40, 40, BitmapFormat::Bits32);
            Canvas canvas(target);
            // Each loaded image is drawn, so the pixel code also runs on whatever the damaged file
            // yielded.
            for (int i = 0; i < icon.ImageCount(); ++i) {
                icon.SetCurrentImage(i);
                icon.Draw(canvas, {0, 0, 40, 40});
            }
        } catch (const EInvalidGraphic&) {
        } catch (const ERangeError&) {
        }
        try {
            TKIcon icon;
            icon.LoadFromStream(bytes);
            Bitmap target(40, 40, BitmapFormat::Bits32);
            Canvas canvas(target);
            icon.Draw(canvas, {0, 0, 40, 40});
            std::vector<uint8_t> out;
            icon.SaveToStream(out);
        } catch (const Exception& e) {
            const std::string m = e.what();
            EXPECT_TRUE(m == "Invalid icon format" || m == "Error while allocating icon data") << m;
        }
        try {
            TExCursor cursor;
            // The same bytes are fed to the cursor reader, which may only fail with the two
            // expected error types.
            cursor.LoadFromCursorFile(bytes);
        } catch (const EInvalidGraphic&) {
        } catch (const ERangeError&) {
        }
    }
}

} // namespace
