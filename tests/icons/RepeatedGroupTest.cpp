// Icon groups that name the same image many times over
// (fuzz/corpus/make-forged.py): each image is decoded once.
#include "icons/KIcon.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ludexa;

namespace {

struct RepeatedGroup {
    const char* file;
    const char* shape;
};

void PrintTo(const RepeatedGroup& group, std::ostream* out)
{
    *out << group.file;
}

class RepeatedGroupTest : public ::testing::TestWithParam<RepeatedGroup> {};

TEST_P(RepeatedGroupTest, EachImageIsDecodedOnce)
{
    TKIcon icon;
    icon.LoadFromModule(ludexa::test::DataPath(std::string("../fuzz/corpus/pe/") + GetParam().file),
                        0);
    ASSERT_EQ(icon.IconCount(), 1);
    EXPECT_EQ(icon.IconWidth(0), 32);
    EXPECT_EQ(icon.IconData(0).ColorBitsSize(), 32u * 32 * 4);
    EXPECT_EQ(icon.IconData(0).MaskBitsSize(), 4u * 32);
}

INSTANTIATE_TEST_SUITE_P(Groups, RepeatedGroupTest,
                         ::testing::Values(
                             // 2,000 entries naming image 1.
                             RepeatedGroup{"repeated-icon-group.dll", "SameIdentifier"},
                             // 500 entries naming images 1 to 500, all one data entry.
                             RepeatedGroup{"shared-icon-images.dll", "SharedData"}),
                         [](const ::testing::TestParamInfo<RepeatedGroup>& row) {
                             return row.param.shape;
                         });

} // namespace
