// `show`, `extract-thumbnail` and `extract-icon` over several games in one
// call: a game that cannot be read is named on standard error, the others are
// still handled, and the exit code is then 1.
#include "platform/graphics/Png.h"
#include "support/CliRun.h"
#include "support/IconSamples.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace {

namespace fs = std::filesystem;
using ludexa::test::CliResult;
using ludexa::test::Lines;
using Args = std::vector<std::string>;

// Builds two GDF binaries with the tool's own build command, named First and Second, each with a
// 12 by 9 cover, and keeps an executable that holds no GDF document to serve as a bad game.
class MultiGame : public ::testing::Test {
  protected:
    void SetUp() override
    {
        exe_ = (dir_ / "star.exe").string();
        ludexa::test::WriteGameExecutable(exe_);
        const auto cover = (dir_ / "cover.png").string();
        ludexa::Bitmap pixels(12, 9, ludexa::BitmapFormat::Bits24);
        pixels.Fill(ludexa::MakeColor(10, 20, 30));
        ludexa::test::WriteBytes(cover, ludexa::EncodePng(pixels));

        // Two games whose binaries share a file name, as every installed one does.
        fs::create_directories(dir_ / "a");
        fs::create_directories(dir_ / "b");
        first_ = (dir_ / "a" / "GDF.dll").string();
        second_ = (dir_ / "b" / "GDF.dll").string();
        Build(first_, "First");
        Build(second_, "Second");
        missing_ = (dir_ / "missing.dll").string();
    }

    // Build writes only the binary and registers nothing; the folder of the output path must
    // already exist.
    void Build(const std::string& out, const std::string& name)
    {
        const auto r = Run({"build", "--exe", exe_, "--out", out, "--name", name, "--cover",
                            (dir_ / "cover.png").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    // Every call names this fixture's store, which these tests never fill.
    CliResult Run(const Args& args)
    {
        return ludexa::test::RunCliInProcess(args,
                                             {{"LUDEXA_GAMEUX_ROOT", (dir_ / "store").string()}});
    }

    ludexa::test::TempDir dir_;
    std::string exe_, first_, second_, missing_;
};

TEST_F(MultiGame, ShowGivesEachGameWithTheBadOneInPlace)
{
    // The executable holds no GDF document, the missing file nothing at all.
    const Args games = {first_, exe_, second_, missing_};
    Args args = {"show", "--json"};
    args.insert(args.end(), games.begin(), games.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    // The keys must be the game arguments exactly as given and in the same order; ordered_json
    // keeps the printed order.
    const auto ordered = nlohmann::ordered_json::parse(r.out);
    Args keys;
    for (const auto& member : ordered.items())
        keys.push_back(member.key());
    EXPECT_EQ(keys, games);
    EXPECT_EQ(ordered[first_]["name"], "First");
    EXPECT_EQ(ordered[second_]["name"], "Second");
    EXPECT_EQ(ordered[second_]["boxArt"]["width"], 12);
    for (const auto& bad : {exe_, missing_}) {
        EXPECT_FALSE(ordered[bad]["error"].get<std::string>().empty()) << bad;
        EXPECT_NE(r.err.find(bad + ": "), std::string::npos) << r.err;
    }

    // The same games are listed as JSON Lines. A good game's line is its own object, while a bad
    // one's line carries "game" and "error".
    args[1] = "--jsonl";
    r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(nlohmann::json::parse(lines[0])["name"], "First");
    EXPECT_EQ(nlohmann::json::parse(lines[1])["game"], exe_);
    EXPECT_TRUE(nlohmann::json::parse(lines[1]).contains("error"));
    EXPECT_EQ(nlohmann::json::parse(lines[2])["game"], second_);

    // Each block starts with "path:" followed by padded fields. Blocks are separated by a blank
    // line, and the missing game appears only on standard error.
    r = Run({"show", first_, missing_, second_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(first_ + ":\nName:        First\n"), std::string::npos) << r.out;
    // The blank line comes directly before Second's block even though the missing game was given
    // between the two.
    EXPECT_NE(r.out.find("\n\n" + second_ + ":\nName:        Second\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find(missing_ + ": "), std::string::npos) << r.err;

    r = Run({"show", "--jsonl", first_, second_});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 2u);
}

// Each GAME is followed by its own OUTFILE; the bad game among good ones
// writes nothing, the good ones are written.
TEST_F(MultiGame, ExtractWritesEachGamesOutputBesideItsName)
{
    struct Case {
        std::string command;
        std::string extension;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        bool (*valid)(const std::vector<uint8_t>&);
    } cases[] = {
        {"extract-thumbnail", ".png",
         [](const std::vector<uint8_t>& b) { return ludexa::DecodePng(b).Width() == 12; }},
        {"extract-icon", ".ico",
         [](const std::vector<uint8_t>& b) { return b.size() > 6 && b[2] == 1 && b[4] == 2; }},
    };
    for (const auto& c : cases) {
        const auto a = dir_ / ("a" + c.extension);
        const auto bad = dir_ / ("bad" + c.extension);
        const auto b = dir_ / ("b" + c.extension);
        // The arguments come in GAME OUTFILE pairs, with the bad game in the middle pair.
        const auto r =
            Run({c.command, first_, a.string(), missing_, bad.string(), second_, b.string()});
        EXPECT_EQ(r.exitCode, 1) << c.command;
        EXPECT_NE(r.err.find(missing_ + ": "), std::string::npos) << r.err;
        // There is one standard-output line per file written, two here, since the bad game writes
        // none.
        EXPECT_EQ(Lines(r.out).size(), 2u) << r.out;
        EXPECT_TRUE(c.valid(ludexa::test::ReadBytes(a))) << c.command;
        EXPECT_TRUE(c.valid(ludexa::test::ReadBytes(b))) << c.command;
        EXPECT_FALSE(fs::exists(bad)) << c.command;
    }
}

// Three calls that break the pairing: a game with no output file, the same output named twice, and
// a game alone. Each must be refused as a usage error with exit code 2 before anything is written,
// so x.png never appears.
TEST_F(MultiGame, ExtractRefusesAnUnpairedGameOrAnOutputNamedTwice)
{
    const auto out = (dir_ / "x.png").string();
    const Args calls[] = {
        {"extract-thumbnail", first_, out, second_},
        {"extract-icon", first_, out, second_, out},
        {"extract-icon", first_},
    };
    for (const auto& args : calls) {
        const auto r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << args.size();
        EXPECT_FALSE(r.err.empty());
        EXPECT_FALSE(fs::exists(out));
    }
}

} // namespace
