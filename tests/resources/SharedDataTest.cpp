// Modules whose resource entries name the same bytes many times over: the
// items hold those bytes once, and ranges that overlap to claim more than the
// file holds are refused. The files come from fuzz/corpus/make-forged.py.
#include "resources/NTModule.h"

#include "platform/errors/Errors.h"
#include "platform/pe/PeResources.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace ludexa;

namespace {

std::string Forged(const std::string& name)
{
    return ludexa::test::DataPath("../fuzz/corpus/pe/" + name).string();
}

TEST(SharedData, LanguagesNamingOneDataEntryShareOneCopy)
{
    // 2,000 languages of one resource, all naming one 64 KB data entry.
    const std::string file = Forged("shared-data-entries.dll");
    TNTModule module;
    module.ReadFromFile(file);
    ASSERT_EQ(module.ItemCount(), 2000);

    std::set<const uint8_t*> buffers;
    for (int i = 0; i < module.ItemCount(); ++i) {
        ASSERT_EQ(module.Items(i)->Data.Size(), 64u * 1024);
        buffers.insert(module.Items(i)->Data.Span().data());
    }
    EXPECT_EQ(buffers.size(), 1u);

    // Changing one item leaves the others as they were read.
    const auto read = module.Items(1)->Data.Span();
    const std::vector<uint8_t> original(read.begin(), read.end());
    TResourceDetails& changed = *module.Items(0);
    changed.Data.SetPosition(0);
    changed.Data.WriteBuffer("new", 3);
    EXPECT_EQ(changed.Data.Bytes()[0], 'n');
    EXPECT_NE(changed.Data.Span().data(), module.Items(1)->Data.Span().data());
    const auto kept = module.Items(1)->Data.Span();
    EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.end()), original);
    EXPECT_EQ(module.Items(1999)->Data.Span().data(), module.Items(1)->Data.Span().data());
}

TEST(SharedData, OverlappingRangesBeyondTheFileSizeAreInvalidData)
{
    // 200 data entries of 60 KB each, 4 bytes apart: 12 MB from a 68 KB file.
    const std::string file = Forged("overlapping-data-entries.dll");
    ASSERT_LT(std::filesystem::file_size(file), 200u * 60 * 1024);
    try {
        TNTModule module;
        module.ReadFromFile(file);
        FAIL() << "no error";
    } catch (const ludexa::EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), 13);
    }
}

} // namespace
