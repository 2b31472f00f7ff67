#pragma once

// A catalogue test's world: a temporary folder named by LUDEXA_GAMEUX_ROOT that
// holds both stores, a folder of games with GDF binaries, and message boxes
// that record.

#include "platform/messages/MessageBoxes.h"
#include "support/GdfFixtures.h"
#include "support/RecordingMessages.h"
#include "support/ScopedEnv.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ludexa::test {

class CatalogueTest : public ::testing::Test {
  protected:
    void SetUp() override { previous_ = SetMessageBoxes(&messages); }
    void TearDown() override { SetMessageBoxes(previous_); }

    // The all-users store, where the tests register games (scope 3).
    std::filesystem::path root() const { return dir_.path() / "store" / "all-users"; }
    std::filesystem::path games() const { return dir_.path() / "games"; }
    std::filesystem::path tasksOf(const std::string& instanceText) const
    {
        return root() / "GameTasks" / instanceText / "PlayTasks";
    }

    // A game folder holding its GDF binary; returns the binary's path.
    std::filesystem::path MakeGame(const std::string& folder, const std::string& gameId,
                                   const std::string& name)
    {
        std::filesystem::create_directories(games() / folder);
        const auto binary = games() / folder / "GDF.dll";
        WriteGdfBinary(binary, gameId, name);
        return binary;
    }

    RecordingMessages messages;

  private:
    TempDir dir_;
    ScopedEnv rootVariable_{"LUDEXA_GAMEUX_ROOT", (dir_.path() / "store").string()};
    MessageBoxes* previous_ = nullptr;
};

} // namespace ludexa::test
