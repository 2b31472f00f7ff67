/*
 * Drives the command-line tool in process against a temporary store, running install, show,
 * update, remove, build and the extract commands on a generated game executable, a cover picture
 * and a cursor file. SetUp builds these fixtures for every test. Run points each call at the
 * fixture's own store through LUDEXA_GAMEUX_ROOT. Install and Show wrap the common calls and add
 * their own expectations. The tests chain commands, so later steps read what earlier ones left
 * behind: the instance ID from the listing, the GDF.dll written into the game folder, and the
 * store's registrations.
 */
#include "platform/graphics/Png.h"
#include "resources/NTModule.h"
#include "resources/ResourceGraphics.h"
#include "support/CliRun.h"
#include "support/IconSamples.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ludexa;

namespace {

namespace fs = std::filesystem;
using ludexa::test::CliResult;

// Each test gets a fresh TempDir, so the store and the game folder start empty and nothing carries
// over from one test to the next.
class GameCommands : public ::testing::Test {
  protected:
    void SetUp() override
    {
        fs::create_directories(dir_ / "store");
        // The game folder must exist before install runs; with a folder that does not exist,
        // install fails with "Please select game folder", as ErrorsLeaveEverythingAsItWas checks.
        fs::create_directories(dir_ / "game");
        // The executable sits inside the game folder, and install writes GDF.dll beside it.
        exe_ = (dir_ / "game" / "star.exe").string();
        ludexa::test::WriteGameExecutable(exe_);
        cursor_ = (dir_ / "arrow.cur").string();
        // A cursor file rather than an icon file, so the error cases can check that --icon refuses
        // it with "is a cursor, not an icon".
        ludexa::test::WriteBytes(cursor_,
                                 ludexa::test::IconFile({ludexa::test::IconEntry(32, 32, 4)}, 2));
        cover_ = (dir_ / "cover.png").string();
        // The 12 by 9 size is not square, so later checks can tell width from height: boxArt width
        // 12, height 9, and a thumbnail width of 12.
        ludexa::Bitmap pixels(12, 9, ludexa::BitmapFormat::Bits24);
        pixels.Fill(ludexa::MakeColor(10, 20, 30));
        ludexa::test::WriteBytes(cover_, ludexa::EncodePng(pixels));
    }

    // Every call names this fixture's store through the environment passed to the in-process run,
    // so no test touches any other store.
    CliResult Run(const std::vector<std::string>& args)
    {
        return ludexa::test::RunCliInProcess(args,
                                             {{"LUDEXA_GAMEUX_ROOT", (dir_ / "store").string()}});
    }

    // The game argument may be an instance ID or a path to a GDF binary; the tests use both.
    nlohmann::json Show(const std::string& game)
    {
        const auto r = Run({"show", "--json", game});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return nlohmann::json::parse(r.out);
    }

    // Installs "Star" with two genres, a developer in NAME=URL form, a cover and a description.
    // Because no --icon is given, the executable's icon is used. It then expects exactly one
    // listed game and returns that game's instanceID.
    std::string Install()
    {
        const auto r =
            Run({"install", "--exe", exe_, "--folder", (dir_ / "game").string(), "--name", "Star",
                 "--genre", "Action", "--genre", "Role playing", "--developer",
                 "Velmora=http://dev.example/", "--cover", cover_, "--description", "A game"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Only the first line of standard output is compared; any later lines are not checked.
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Game 'Star' successfully installed.")
            << r.out;
        const auto list = nlohmann::json::parse(Run({"list", "--json"}).out);
        EXPECT_EQ(list.size(), 1u);
        // An empty listing gives an empty ID, so that after a failed install the expression does
        // not index into an empty array.
        return list.empty() ? "" : list[0]["instanceID"].get<std::string>();
    }

    // Holds store/, game/, arrow.cur and cover.png, and is removed together with the fixture.
    ludexa::test::TempDir dir_;
    std::string exe_;
    std::string cover_;
    std::string cursor_;
};

TEST_F(GameCommands, InstallShowUpdateRemove)
{
    const std::string id = Install();
    const auto gdf = dir_ / "game" / "GDF.dll";
    // Install must have written the GDF binary into the folder given with --folder.
    ASSERT_TRUE(fs::exists(gdf));

    auto shown = Show(id);
    EXPECT_EQ(shown["name"], "Star");
    EXPECT_EQ(shown["genres"], nlohmann::json({"Action", "Role playing"}));
    EXPECT_EQ(shown["developers"][0]["uri"], "http://dev.example/");
    EXPECT_EQ(shown["executable"], exe_);
    EXPECT_EQ(shown["icon"].size(), 2u); // the executable's icon
    EXPECT_EQ(shown["boxArt"]["width"], 12);
    EXPECT_EQ(Show(gdf.string())["name"], "Star"); // the file itself reads the same
    // Saved so that the update below can be shown to keep the game's own ID.
    const std::string gameID = shown["gameID"];

    // Options not given stay; the gameID stays; no backup is left behind.
    auto r = Run({"update", id, "--name", "Star II", "--genre", "Puzzle"});
    // Only --name and --genre are given, so --genre replaces the whole genre list while the
    // description, developer, icon and box art come through unchanged.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Information about 'Star II' updated successfully.\n");
    shown = Show(id);
    EXPECT_EQ(shown["name"], "Star II");
    EXPECT_EQ(shown["genres"], nlohmann::json({"Puzzle"}));
    EXPECT_EQ(shown["description"], "A game");
    EXPECT_EQ(shown["developers"][0]["name"], "Velmora");
    EXPECT_EQ(shown["gameID"], gameID);
    EXPECT_EQ(shown["icon"].size(), 2u);
    EXPECT_EQ(shown["boxArt"]["height"], 9);
    EXPECT_FALSE(fs::exists(dir_ / "game" / "GDF.ldxbak"));
    EXPECT_EQ(nlohmann::json::parse(Run({"list", "--json"}).out)[0]["name"], "Star II");

    const auto png = dir_ / "art.png";
    // The thumbnail is the box art written as a PNG file, and its width of 12 shows it is the
    // cover given at install.
    ASSERT_EQ(Run({"extract-thumbnail", id, png.string()}).exitCode, 0);
    EXPECT_EQ(ludexa::DecodePng(ludexa::test::ReadBytes(png)).Width(), 12);
    const auto ico = dir_ / "icon.ico";
    r = Run({"extract-icon", id, ico.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto icoBytes = ludexa::test::ReadBytes(ico);
    ASSERT_GE(icoBytes.size(), 6u);
    EXPECT_EQ(icoBytes[2], 1); // an icon file
    EXPECT_EQ(icoBytes[4], 2); // of two images

    // Remove deletes both the registration and the GDF.dll it wrote, so the listing is empty
    // again.
    r = Run({"remove", id});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Game 'Star II' removed successfully.\n");
    EXPECT_FALSE(fs::exists(gdf));
    EXPECT_EQ(nlohmann::json::parse(Run({"list", "--json"}).out).size(), 0u);
}

// Checks that --scope user is stored as installScope 2, and that a genre containing quotes comes
// back intact through the store and the JSON output. An unknown scope is a usage error (exit code
// 2) and the message names the option. An empty --exe on update is a run-time error (exit code 1).
TEST_F(GameCommands, ScopesAndUsage)
{
    auto r = Run({"install", "--exe", exe_, "--folder", (dir_ / "game").string(), "--name", "Mine",
                  "--scope", "user", "--genre", "Say \"hi\""});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto list = nlohmann::json::parse(Run({"list", "--json"}).out);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["installScope"], 2);
    EXPECT_EQ(Show(list[0]["instanceID"])["genres"], nlohmann::json({"Say \"hi\""}));

    r = Run({"install", "--exe", exe_, "--folder", (dir_ / "game").string(), "--name", "X",
             "--scope", "world"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--scope"), std::string::npos) << r.err;
    // The JSON value list[0]["instanceID"] converts to a string inside the argument list.
    r = Run({"update", list[0]["instanceID"], "--exe", ""});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Please select game application"), std::string::npos) << r.err;
}

// Build writes the GDF binary at --out and registers nothing, which is why the listing stays
// empty. Its --icon here is an executable, so the icon is taken from that executable's resources.
TEST_F(GameCommands, BuildWritesAGdfBinaryOnly)
{
    const auto out = dir_ / "out.dll";
    auto r = Run({"build", "--exe", exe_, "--out", out.string(), "--name", "Solo", "--icon", exe_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Show(out.string())["name"], "Solo");
    EXPECT_EQ(nlohmann::json::parse(Run({"list", "--json"}).out).size(), 0u);
}

// The images of the first icon group of a module, in entry order.
std::vector<std::vector<uint8_t>> IconImagesOf(const std::string& file)
{
    // Type 14 is the PE icon-group type, and the items found as TIconGroupResourceDetails are
    // those groups. Each group's Images() points at its image resources.
    TNTModule module;
    module.ReadFiltered(file, 14);
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < module.ItemCount(); ++i)
        if (auto* group = dynamic_cast<TIconGroupResourceDetails*>(module.Items(i))) {
            for (const TIconCursorResourceDetails* image : group->Images())
                out.push_back(image ? image->Data.Bytes() : std::vector<uint8_t>{});
            // Only the first icon group found is returned.
            break;
        }
    return out;
}

// An icon file of 16 to 256 pixels, or an executable whose icon group holds
// such images, gives a GDF binary holding each of them byte for byte.
TEST_F(GameCommands, BuildKeepsEveryImageOfTheIcon)
{
    // The 256-pixel image is stored as PNG bytes, and it must come out unchanged as the last
    // image.
    const auto png = ludexa::test::PngImage256();
    const std::vector<std::vector<uint8_t>> expected = {ludexa::test::IconImage(16, 16, 4),
                                                        ludexa::test::IconImage(32, 32, 8),
                                                        ludexa::test::IconImage(48, 48, 32), png};

    // Built by hand rather than with IconEntry so that its data is the PNG bytes, with 32 given in
    // bitsOrY.
    ludexa::test::FileEntry large;
    large.data = png;
    large.bitsOrY = 32;
    const auto ico = dir_ / "large.ico";
    ludexa::test::WriteBytes(ico,
                             ludexa::test::IconFile({ludexa::test::IconEntry(16, 16, 4),
                                                     ludexa::test::IconEntry(32, 32, 8),
                                                     ludexa::test::IconEntry(48, 48, 32), large}));
    const auto exe = dir_ / "game" / "large.exe";
    std::vector<ludexa::pe::PendingResource> resources;
    // The last argument, 1, is the number of the first image resource. The 0 by 0 entry holds the
    // PNG; the listing tests report an entry like this as 256x256.
    ludexa::test::AddGroup(resources, ludexa::pe::ResourceId::Number(1),
                           {{16, 16, 4, expected[0]},
                            {32, 32, 8, expected[1]},
                            {48, 48, 32, expected[2]},
                            {0, 0, 32, png}},
                           1);
    ludexa::test::WriteModule(exe, resources);

    // There are two routes to the same images: an icon file given with --icon beside a plain
    // executable, and an executable alone whose own icon group is used. Both must give the same
    // four images.
    const std::vector<std::vector<std::string>> builds = {{"--exe", exe_, "--icon", ico.string()},
                                                          {"--exe", exe.string()}};
    for (const auto& source : builds) {
        const auto out = dir_ / "out.dll";
        std::vector<std::string> args = {"build", "--out", out.string(), "--name", "Large"};
        args.insert(args.end(), source.begin(), source.end());
        const auto r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(IconImagesOf(out.string()), expected) << source.back();
        // Removed so that the second build does not start with a file already at the output path.
        fs::remove(out);
    }
}

// Every case must fail with exit code 1 and its message on standard error. Afterwards the
// installed GDF.dll must be unchanged byte for byte, no x.dll may exist, and the registration must
// still read "Star".
TEST_F(GameCommands, ErrorsLeaveEverythingAsItWas)
{
    const std::string id = Install();
    const auto gdf = dir_ / "game" / "GDF.dll";
    const auto before = ludexa::test::ReadBytes(gdf);
    // The text is well formed as a GUID but no game is registered under it, so update gets past
    // parsing and fails at the lookup. The remove case with "not-a-guid" instead fails at parsing.
    const std::string unknown = "{00000000-0000-0000-0000-000000000001}";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"install", "--exe", exe_, "--folder", (dir_ / "game").string(), "--name", "Again"},
         "already exists"},
        {{"install", "--exe", exe_, "--folder", (dir_ / "game").string(), "--name", "X", "--icon",
          (dir_ / "none.ico").string()},
         (dir_ / "none.ico").string()},
        {{"install", "--exe", exe_, "--folder", (dir_ / "game").string(), "--name", "X", "--icon",
          cursor_},
         "is a cursor, not an icon"},
        {{"install", "--exe", (dir_ / "none.exe").string(), "--folder", (dir_ / "game").string(),
          "--name", "X"},
         "Please select game application"},
        {{"install", "--exe", exe_, "--folder", (dir_ / "nowhere").string(), "--name", "X"},
         "Please select game folder"},
        {{"build", "--exe", exe_, "--out", (dir_ / "x.dll").string(), "--name", "X", "--developer",
          "NoLink"},
         "NAME=URL"},
        {{"build", "--exe", exe_, "--out", (dir_ / "x.dll").string(), "--name", "X", "--cover",
          exe_},
         "Unknown picture file extension"},
        {{"build", "--exe", exe_, "--out", (dir_ / "missing" / "x.dll").string(), "--name", "X"},
         "Could not write the GDF binary"},
        {{"update", unknown, "--name", "X"}, "No registered game has the instance"},
        {{"remove", "not-a-guid"}, "is not an instance GUID"},
        {{"show", exe_}, "holds no GDF document"},
        {{"show", (dir_ / "none.dll").string()},
         "'" + (dir_ / "none.dll").string() + "': System Error.  Code: 2."},
        {{"extract-icon", cover_, (dir_ / "x.ico").string()}, "holds no icon"},
    };
    // The substring search is exact, so the two spaces in the "System Error.  Code:" message must
    // match.
    for (const auto& c : cases) {
        const auto r = Run(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << " / " << r.err;
    }
    // A failed install into the same folder must not overwrite or rewrite the existing GDF.dll.
    EXPECT_EQ(ludexa::test::ReadBytes(gdf), before);
    // Build cases that fail on their options, such as a developer without "=" or a cover that is
    // not a picture, must fail before anything is written to --out.
    EXPECT_FALSE(fs::exists(dir_ / "x.dll"));
    EXPECT_EQ(Show(id)["name"], "Star");
}

} // namespace
