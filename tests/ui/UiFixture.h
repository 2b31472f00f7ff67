/*
 * Window tests derive from UiTest. It gives each test its own temporary directory, points
 * LUDEXA_GAMEUX_ROOT at a store inside it and, for the test's duration, replaces the program's
 * dialogs with ScriptedDialogs, which records each message and open-file request and answers from
 * fields the test fills in beforehand. A test installs demo games under Games() first and then
 * calls Open to build the main form, which lives until the next Open or TearDown. The helpers that
 * read the games list need that form.
 */
#pragma once

#include "support/ScopedEnv.h"
#include "support/TestSupport.h"
#include "ui/Dialogs.h"
#include "ui/ldxMain.h"
#include "ui/tools/DemoGames.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <deque>

namespace ludexa::test {

// Dialogs with scripted answers: every request is recorded.
class ScriptedDialogs : public Dialogs {
  public:
    MessageAnswer Show(const MessageRequest& request) override
    {
        shown.push_back(request);
        // Answers are used up in order. Once the queue is empty, a yes/no question gets No and
        // anything else gets Ok, so an unscripted question takes the negative path.
        if (answers.empty())
            return request.buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
        const MessageAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<std::string> OpenFile(const OpenFileRequest& request) override
    {
        opened.push_back(request);
        // Gives the same answer on each call until the test changes file; nullopt acts as cancel.
        return file;
    }
    std::optional<std::string> BrowseFolder(const std::string&, const std::string&) override
    {
        return folder;
    }

    std::vector<MessageRequest> shown;
    std::deque<MessageAnswer> answers;
    std::vector<OpenFileRequest> opened;
    std::optional<std::string> file;
    std::optional<std::string> folder;
};

// A fresh store with demo games, and the window on it.
class UiTest : public ::testing::Test {
  protected:
    // SetDialogs hands back the dialogs it replaces, which TearDown puts back.
    void SetUp() override { previous_ = SetDialogs(&dialogs); }
    void TearDown() override
    {
        // The form goes first, so anything shown during its destruction still reaches the scripted
        // dialogs.
        form.reset();
        SetDialogs(previous_);
    }

    std::filesystem::path Install(const demo::DemoGame& game)
    {
        TGameExplorer explorer;
        return demo::InstallDemoGame(explorer, dir_.path() / "games", game);
    }

    TMainForm& Open(std::vector<std::string> arguments = {"/usr/bin/ludexa"})
    {
        // Replaces, and so destroys, any form opened earlier in the test.
        form = std::make_unique<TMainForm>(std::move(arguments));
        return *form;
    }

    // Runs the event loop until the game icons are read.
    void LoadIcons()
    {
        // Needs an open form; the event loop spins with no time limit.
        while (form->SysImages.HasPendingGameIcons())
            QApplication::processEvents();
    }

    std::vector<std::string> Captions() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < form->GamesList->topLevelItemCount(); ++i)
            names.push_back(form->GamesList->topLevelItem(i)->text(0).toStdString());
        return names;
    }

    QTreeWidgetItem* ItemNamed(const std::string& name) const
    {
        const auto found =
            form->GamesList->findItems(QString::fromStdString(name), Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    }

    // Where the demo games' folders are.
    std::filesystem::path Games() const { return dir_.path() / "games"; }

    ScriptedDialogs dialogs;
    std::unique_ptr<TMainForm> form;

  private:
    TempDir dir_;
    // Declared after dir_, so the directory exists before its path sets the variable, and the
    // variable is restored before the directory goes.
    ScopedEnv root_{"LUDEXA_GAMEUX_ROOT", (dir_.path() / "store").string()};
    Dialogs* previous_ = nullptr;
};

} // namespace ludexa::test
