/*
 * Tests the TNTModule container of resource items: appending, lookup by type, name and language,
 * choosing numeric names for new items, removal with its PrepareRemoval hook, and change tracking.
 * Items come from the TResourceDetails factories and are handed to the module as unique_ptr. After
 * that the tests hold only raw pointers, which stay valid while the module keeps the items. The
 * stream tests use a TNTModule subclass whose WriteToStream can fail half way. They check that
 * writing a file leaves a backup on success and restores the old file on failure.
 */
#include "resources/NTModule.h"
#include "resources/ResourceDetails.h"

#include "platform/errors/Errors.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ludexa;

namespace {

// Builds an item with CreateWithData and appends it. The item names the module, but it joins the
// module's list only through AppendItem, and AppendItem must return an index of 0 or more.
TResourceDetails* Add(TNTModule& module, const std::string& type, const std::string& name,
                      int language, const std::string& bytes = "x")
{
    std::unique_ptr<TResourceDetails> item = TResourceDetails::CreateWithData<TResourceDetails>(
        &module, language, name, type,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    TResourceDetails* raw = item.get();
    EXPECT_GE(module.AppendItem(item), 0);
    return raw;
}

TEST(FindItem, PrefersTheLanguageThenNeutral)
{
    TNTModule module;
    TResourceDetails* neutral = Add(module, "DATA", "__GDF_XML", 0);
    // With only the neutral (language 0) item present, a request for 1033 falls back to it. Once
    // an item with the exact language exists it wins, and other languages still fall back to
    // neutral.
    EXPECT_EQ(module.FindItem("DATA", "__GDF_XML", 1033), neutral);
    TResourceDetails* english = Add(module, "DATA", "__GDF_XML", 1033);
    EXPECT_EQ(module.FindItem("DATA", "__GDF_XML", 1033), english);
    EXPECT_EQ(module.FindItem("DATA", "__GDF_XML", 1049), neutral);
    // Type and name compare as exact strings: letter case matters, and "03" does not match "3"
    // although both read as the number 3.
    EXPECT_EQ(module.FindItem("data", "__GDF_XML", 1033), nullptr);
    Add(module, "3", "3", 1033);
    EXPECT_NE(module.FindItem("3", "3", 1033), nullptr);
    EXPECT_EQ(module.FindItem("3", "03", 1033), nullptr);
}

TEST(NextNumericName, LargestNumericNamePlusOne)
{
    TNTModule module;
    // With no numeric name of type "3" the answer is "1", and the non-numeric "ABC" changes
    // nothing. With names 1, 2 and 7 the answer is 8, the largest plus one, not the first gap.
    EXPECT_EQ(module.NextNumericName("3"), "1");
    Add(module, "3", "ABC", 1033);
    EXPECT_EQ(module.NextNumericName("3"), "1");
    for (const char* name : {"1", "2", "7"})
        Add(module, "3", name, 1033);
    Add(module, "14", "40", 1033); // other types do not count
    EXPECT_EQ(module.NextNumericName("3"), "8");
    // A name beyond the int range makes the numeric parse throw, as NumericResName does for values
    // above 2147483647.
    Add(module, "3", "99999999999", 1033);
    EXPECT_THROW(module.NextNumericName("3"), ludexa::EConvertError);
}

TEST(Module, HoldsAnItemOnce)
{
    TNTModule module;
    auto owned = TResourceDetails::CreateEmpty<TResourceDetails>(nullptr, 0, "A");
    TResourceDetails* raw = owned.get();
    std::unique_ptr<TResourceDetails> item = std::move(owned);
    EXPECT_EQ(module.AppendItem(item), 0);
    // A second unique_ptr to the same object. AppendItem must recognise the object it already
    // holds, return its index 0 and leave again empty, so the item is listed only once.
    std::unique_ptr<TResourceDetails> again(raw); // a second owner of the same object
    EXPECT_EQ(module.AppendItem(again), 0);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(module.ItemCount(), 1);
    EXPECT_EQ(module.IndexOfItem(raw), 0);
}

// An item whose removal takes its companion along, as groups take their images.
class TCompanionDetails : public TResourceDetails {
  public:
    static constexpr const char* kClassName = "TCompanionDetails";
    using TResourceDetails::TResourceDetails;
    TResourceDetails* Companion = nullptr;
    int Removals = 0;
    // Counts its calls and removes Companion from the same module. A companion that is not in the
    // module (index -1) is left alone.
    void PrepareRemoval() override
    {
        ++Removals;
        const int index = Module->IndexOfItem(Companion);
        if (index >= 0)
            Module->RemoveItem(index);
    }
};

TEST(Module, RemoveItemRunsPrepareRemovalAndSetsChanged)
{
    TNTModule module;
    TCompanionDetails* first = TResourceDetails::CreateEmpty<TCompanionDetails>(module, 0, "A");
    TResourceDetails* keep = Add(module, "DATA", "KEEP", 0);
    TResourceDetails* companion = Add(module, "DATA", "B", 0);
    first->Companion = companion;
    EXPECT_EQ(first->ResType, "0");
    EXPECT_EQ(module.ItemCount(), 3);
    module.ClearChanged();
    // Removing index 0 runs first->PrepareRemoval, which removes the companion at index 2. Of the
    // three items only KEEP remains, now at index 0. Calling ClearChanged beforehand ensures that
    // Changed reflects the removal alone.
    module.RemoveItem(0);
    EXPECT_TRUE(module.Changed);
    ASSERT_EQ(module.ItemCount(), 1);
    EXPECT_EQ(module.Items(0), keep);
    EXPECT_THROW(module.Items(1), std::out_of_range);
}

TEST(Module, RenameAndClearChanged)
{
    TNTModule module;
    TResourceDetails* item = Add(module, "DATA", "A", 0);
    // Renaming marks the item changed. ClearChanged on the module clears that flag on its items as
    // well as its own.
    item->Rename("B");
    EXPECT_TRUE(item->Changed);
    EXPECT_EQ(item->ResName, "B");
    module.ClearChanged();
    EXPECT_FALSE(item->Changed);
    EXPECT_FALSE(module.Changed);
}

TEST(Module, StreamingIsNotSupported)
{
    TNTModule module;
    ludexa::MemoryStream stream;
    // The base module refuses both stream reading and stream writing with ludexa::Exception. The
    // message is checked only for writing.
    try {
        module.WriteToStream(stream);
        FAIL();
    } catch (const ludexa::Exception& e) {
        EXPECT_STREQ(e.what(), "Module doesn't support streaming");
    }
    EXPECT_THROW(module.ReadFromStream(stream), ludexa::Exception);
}

// A module that writes its one text through a stream, failing on request.
class TTextModule : public TNTModule {
  public:
    std::string Text;
    bool Fail = false;
    // Writes the first half, then either throws or writes the rest, so a failure leaves a partly
    // written stream behind.
    void WriteToStream(ludexa::Stream& stream) override
    {
        stream.WriteBuffer(Text.data(), Text.size() / 2);
        if (Fail)
            throw ludexa::Exception("disk full");
        stream.WriteBuffer(Text.data() + Text.size() / 2, Text.size() - Text.size() / 2);
    }
    // Calls TResourceModule's WriteToFile directly. The file write, backup and restore under test
    // are therefore that implementation's, driven by the WriteToStream above.
    void WriteToFile(const std::string& fileName) override
    {
        TResourceModule::WriteToFile(fileName);
    }
};

std::string ReadText(const std::filesystem::path& p)
{
    auto b = ludexa::test::ReadBytes(p);
    return std::string(b.begin(), b.end());
}

TEST(StreamModule, WriteKeepsABackupBesideTheFile)
{
    ludexa::test::TempDir dir;
    struct Case {
        std::string file;
        std::string backup;
    } cases[] = {
        {"game.dll", "game.~dll"},
        {"readme", "readme.~"},
        {"my.game.v2/GDF", "my.game.v2/GDF.~"}, // the folder's dot is not the extension
    };
    // The backup name inserts '~' after the last dot of the file name, or appends ".~" when the
    // name has no dot. Dots in folder names are not taken as the extension.
    for (const auto& c : cases) {
        const auto file = dir / c.file;
        std::filesystem::create_directories(file.parent_path());
        ludexa::test::WriteBytes(file, {'o', 'l', 'd'});
        TTextModule module;
        module.Text = "new content";
        module.WriteToFile(file.string());
        EXPECT_EQ(ReadText(file), "new content") << c.file;
        EXPECT_EQ(ReadText(dir / c.backup), "old") << c.file;
    }
}

TEST(StreamModule, AFailedWriteRestoresTheFile)
{
    ludexa::test::TempDir dir;
    const auto file = dir / "game.dll";
    ludexa::test::WriteBytes(file, {'o', 'l', 'd'});
    TTextModule module;
    module.Text = "new content";
    module.Fail = true;
    // The stream write fails after half the text, yet the file holds the old bytes again and no
    // backup is left beside it.
    EXPECT_THROW(module.WriteToFile(file.string()), ludexa::Exception);
    EXPECT_EQ(ReadText(file), "old");
    EXPECT_FALSE(std::filesystem::exists(dir / "game.~dll"));
}

} // namespace
