// What a new user meets first: the version, the usage of a bare call and the
// listing of an empty store.
#include "app/Version.h"
#include "support/CliRun.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct BasicsCase {
    std::string name;
    std::vector<std::string> args;
    int exitCode;
    std::string out;                      // the whole standard output
    std::vector<std::string> errContains; // pieces of standard error; none: it is empty
};

// Test listings show the case's name, not its bytes.
void PrintTo(const BasicsCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliBasics : public ::testing::TestWithParam<BasicsCase> {};

TEST_P(CliBasics, ExitCodeAndOutput)
{
    const BasicsCase& c = GetParam();
    ludexa::test::TempDir store;
    const auto r =
        ludexa::test::RunCliInProcess(c.args, {{"LUDEXA_GAMEUX_ROOT", store.path().string()}});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (c.errContains.empty()) {
        EXPECT_EQ(r.err, "");
    }
    for (const auto& piece : c.errContains)
        EXPECT_NE(r.err.find(piece), std::string::npos) << "missing '" << piece << "' in:\n"
                                                        << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliBasics,
    ::testing::Values(
        BasicsCase{
            "Version", {"--version"}, 0, std::string("ludexa-cli ") + ludexa::kVersion + "\n", {}},
        BasicsCase{"NoArguments",
                   {},
                   2,
                   "",
                   {"Usage: ludexa-cli COMMAND", "list", "install", "extract-resource", "--help"}},
        BasicsCase{"EmptyList", {"list"}, 0, "", {"No games are registered"}},
        BasicsCase{"EmptyListJson", {"list", "--json"}, 0, "[]\n", {}}),
    [](const ::testing::TestParamInfo<BasicsCase>& row) { return row.param.name; });

} // namespace
