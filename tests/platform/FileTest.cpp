#include "platform/io/File.h"
#include "platform/errors/Errors.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ludexa;
using namespace ludexa::test;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
namespace fs = std::filesystem;

namespace {

const std::vector<uint8_t> kOld = {'o', 'l', 'd'};
const std::vector<uint8_t> kNew = {'n', 'e', 'w', '!'};

std::vector<std::string> Listing(const fs::path& folder)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    return out;
}

struct stat StatOf(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// A link stays a link; the file it leads to (here in another folder, where
// the temporary file must go too) gets the bytes and keeps its mode.
TEST(WriteFileAtomic, ReplacesTheTargetOfASymbolicLink)
{
    TempDir dir;
    fs::create_directory(dir / "real");
    WriteBytes(dir / "real" / "game.dll", kOld);
    ASSERT_EQ(::chmod((dir / "real" / "game.dll").c_str(), 0640), 0);
    fs::create_symlink("real/game.dll", dir / "link.dll");

    WriteFileAtomic(dir / "link.dll", kNew);

    EXPECT_TRUE(fs::is_symlink(dir / "link.dll"));
    EXPECT_EQ(fs::read_symlink(dir / "link.dll"), "real/game.dll");
    EXPECT_EQ(ReadBytes(dir / "real" / "game.dll"), kNew);
    EXPECT_EQ(StatOf(dir / "real" / "game.dll").st_mode & 07777, 0640u);
    EXPECT_THAT(Listing(dir.path()), UnorderedElementsAre("real", "link.dll"));
    EXPECT_THAT(Listing(dir / "real"), UnorderedElementsAre("game.dll"));
}

TEST(WriteFileAtomic, RefusesALinkThatLeadsNowhere)
{
    TempDir dir;
    fs::create_symlink("missing.dll", dir / "link.dll");
    try {
        WriteFileAtomic(dir / "link.dll", kNew);
        ADD_FAILURE() << "the write did not fail";
    } catch (const Exception& e) {
        EXPECT_THAT(e.what(), HasSubstr("symbolic link"));
    }
    EXPECT_THAT(Listing(dir.path()), UnorderedElementsAre("link.dll"));
}

// Run elevated, the write must not hand another user's file to root.
TEST(WriteFileAtomic, KeepsAnotherUsersOwnerGroupAndMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    TempDir dir;
    const fs::path file = dir / "game.dll";
    WriteBytes(file, kOld);
    ASSERT_EQ(::chown(file.c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chmod(file.c_str(), 02750), 0); // set-group-ID survives the change of owner

    WriteFileAtomic(file, kNew);

    const struct stat st = StatOf(file);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
    EXPECT_EQ(st.st_mode & 07777, 02750u);
    EXPECT_EQ(ReadBytes(file), kNew);
}

// A user who may write another user's file but not give a file away is
// refused, and the file stays as it was.
TEST(WriteFileAtomic, RefusesWhereTheOwnerCannotBeKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two users";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const fs::path file = dir / "game.dll";
    WriteBytes(file, kOld);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As nobody: the write must raise the clear refusal.
        int code = 1;
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            try {
                WriteFileAtomic(file, kNew);
                code = 2;
            } catch (const Exception& e) {
                code = std::string(e.what()).find("belongs to user 0") != std::string::npos ? 0 : 3;
            }
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: could not switch user, 2: written, 3: other error";
    EXPECT_EQ(ReadBytes(file), kOld);
    EXPECT_EQ(StatOf(file).st_uid, 0u);
    EXPECT_THAT(Listing(dir.path()), UnorderedElementsAre("game.dll"));
}

TEST(WriteFileAtomic, NewFileAndReplacedFileModes)
{
    TempDir dir;
    WriteFileAtomic(dir / "new.bin", kNew);
    EXPECT_EQ(StatOf(dir / "new.bin").st_mode & 07777, 0644u);
    WriteBytes(dir / "private.bin", kOld);
    ASSERT_EQ(::chmod((dir / "private.bin").c_str(), 0600), 0);
    WriteFileAtomic(dir / "private.bin", kNew);
    EXPECT_EQ(StatOf(dir / "private.bin").st_mode & 07777, 0600u);
    EXPECT_EQ(ReadBytes(dir / "private.bin"), kNew);
}

// What a killed write leaves goes at the next write of the same file; a
// temporary that a live writer holds locked, a link and other names stay.
TEST(WriteFileAtomic, RemovesTheTemporariesOfKilledWritesOnly)
{
    TempDir dir;
    WriteBytes(dir / "game.dll", kOld);
    WriteBytes(dir / ".game.dll.0123abcd", {1});
    WriteBytes(dir / ".game.dll.keep", {2});
    WriteBytes(dir / ".other.dll.0123abcd", {3});
    fs::create_symlink("game.dll", dir / ".game.dll.0badf00d");
    WriteBytes(dir / ".game.dll.feedbeef", {4});
    const int held = ::open((dir / ".game.dll.feedbeef").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    WriteFileAtomic(dir / "game.dll", kNew);
    ::close(held);

    EXPECT_EQ(ReadBytes(dir / "game.dll"), kNew);
    EXPECT_THAT(Listing(dir.path()),
                UnorderedElementsAre("game.dll", ".game.dll.keep", ".other.dll.0123abcd",
                                     ".game.dll.0badf00d", ".game.dll.feedbeef"));
    EXPECT_EQ(RemoveStaleTemporaries(dir / "game.dll"), 1);
    EXPECT_FALSE(fs::exists(dir / ".game.dll.feedbeef"));
}

} // namespace
