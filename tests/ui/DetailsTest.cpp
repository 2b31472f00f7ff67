// The details panel and the add, edit, save and remove flows of the window,
// end to end against a real store and GDF binaries written by our builder.
#include "support/StoreTestSupport.h"
#include "tests/ui/UiFixture.h"

#include "gameux/GameStore.h"
#include "gameux/GdfDocument.h"
#include "gameux/StoreRoot.h"
#include "icons/IconImages.h"
#include "platform/errors/Errors.h"
#include "platform/io/File.h"
#include "ui/ProgramIcons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace ludexa;
using namespace ludexa::test;
namespace fs = std::filesystem;

namespace {

// Collects one column of the top-level rows in display order, so a list's content compares as a
// vector.
std::vector<std::string> Column(const QTreeWidget* list, int column)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts.push_back(list->topLevelItem(i)->text(column).toStdString());
    return texts;
}

// The header's current icon, compared with Program() to tell which mode the window is in.
QImage HeaderIcon(const TMainForm& f)
{
    return f.ActionIcon->pixmap().toImage();
}
// The program's icon as the header shows it.
QImage Program(const std::u16string& name)
{
    // Passes through QPixmap as the header's label does, so both sides of a comparison go through
    // the same conversion.
    return QPixmap::fromImage(ProgramIcon(name)).toImage();
}

void AddItem(QTreeWidget* list, QStringList texts)
{
    // Giving the tree as parent makes the tree own the item and append it as a top-level row.
    new QTreeWidgetItem(list, texts);
}

// The fields below reappear one for one in the details panel; Ash has an empty web address, so the
// panel must keep empty links.
const demo::DemoGame kStarfall = {"Starfall Odyssey",
                                  "Explore the rim worlds.",
                                  {"Action", "Adventure"},
                                  MakeColor(40, 110, 200),
                                  "GDF.dll",
                                  {{"Velmora Studio", "http://velmora.example/"}, {"Ash", ""}},
                                  {{"Northwind", "http://northwind.example/"}}};

// Adds helpers that make the real store refuse changes, and helpers that prepare and fill a game
// to add.
class DetailsTest : public UiTest {
  public:
    // The database of the all-users store, where the Games table lives.
    fs::path Store() const { return GameStoreRoot(kInstallScopeAllUsers) / kGameStoreDatabase; }
    // The store refuses the given change of its Games table from now on.
    void Refuse(const char* change)
    {
        // An SQLite BEFORE trigger that aborts every statement of the given kind. Its name is
        // fixed, so each Refuse needs an Accept before the next.
        ExecuteSql(Store(), std::string("CREATE TRIGGER refuse BEFORE ") + change +
                                " ON Games BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    void Accept() { ExecuteSql(Store(), "DROP TRIGGER refuse;"); }

  protected:
    // The texts of the messages shown so far, as kind and text.
    std::vector<std::pair<MessageKind, std::string>> Shown() const
    {
        // Only kind and text are kept, so expectations ignore the buttons of each message.
        std::vector<std::pair<MessageKind, std::string>> shown;
        for (const auto& m : dialogs.shown)
            shown.emplace_back(m.kind, m.text);
        return shown;
    }

    // A folder with an executable and an icon file, for adding a game.
    fs::path NewGameFolder(const std::string& name)
    {
        const fs::path folder = Games() / name;
        fs::create_directories(folder);
        // The executable needs only to exist; its two bytes are never run.
        WriteBytes(folder / "nova.exe", {'#', '!'});
        WriteBytes(folder / "nova.ico", demo::DemoIconFile(MakeColor(200, 160, 20)));
        return folder;
    }
    void FillNewGame(TMainForm& f, const fs::path& folder, const std::string& name)
    {
        // Enters Add mode first, so the fields below belong to a new game.
        f.AddBtnClick();
        f.gName->setText(QString::fromStdString(name));
        f.gApp->SetText((folder / "nova.exe").string());
        f.gFolder->SetText(folder.string());
        f.gDesc->setText("A new star.");
        AddItem(f.gGenres, {"Action"});
        // A genre holding a comma and quotes, and an address holding '=', test that list items are
        // stored one by one and not split.
        AddItem(f.gGenres, {"Puzzle, \"Logic\""});
        AddItem(f.gDevelopers, {"Velmora, Inc.", "http://velmora.example/a=b"});
        AddItem(f.gPublishers, {"Northwind", ""});
        // The icon is taken from the .ico file beside the executable.
        f.FIconFromFile = true;
        f.SetGameIcon((folder / "nova.ico").string());
    }
};

TEST_F(DetailsTest, SelectingAGameShowsEverythingItsGdfBinaryDeclares)
{
    // Install writes the GDF binary and registers it; the test expects game.exe to lie in the
    // binary's folder.
    const fs::path binary = Install(kStarfall);
    TMainForm& f = Open();
    f.show();
    f.GamesList->setCurrentItem(ItemNamed("Starfall Odyssey"));
    // A valid binary raises no message.
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(f.gName->text(), "Starfall Odyssey");
    EXPECT_EQ(f.gDesc->text(), "Explore the rim worlds.");
    EXPECT_EQ(f.gApp->Text(), (binary.parent_path() / "game.exe").string());
    EXPECT_EQ(f.gFolder->Text(), binary.parent_path().string());
    EXPECT_EQ(Column(f.gGenres, 0), (std::vector<std::string>{"Action", "Adventure"}));
    EXPECT_EQ(Column(f.gDevelopers, 0), (std::vector<std::string>{"Velmora Studio", "Ash"}));
    EXPECT_EQ(Column(f.gDevelopers, 1), (std::vector<std::string>{"http://velmora.example/", ""}));
    EXPECT_EQ(Column(f.gPublishers, 0), (std::vector<std::string>{"Northwind"}));
    EXPECT_EQ(Column(f.gPublishers, 1), (std::vector<std::string>{"http://northwind.example/"}));
    EXPECT_EQ(f.gCover->GetPicture().Width(), 300);
    // The icon box shows the GDF binary's largest image, a blue disc.
    const QImage icon = f.gIcon->pixmap().toImage();
    // The demo icon's colour is 40,110,200, so a blue centre shows that the binary's own image was
    // loaded.
    ASSERT_EQ(icon.size(), QSize(32, 32));
    EXPECT_GT(icon.pixelColor(16, 16).blue(), 150);
    EXPECT_EQ(f.Action->text(), "Game Information");
    EXPECT_EQ(HeaderIcon(f), Program(u"zInfo"));
}

TEST_F(DetailsTest, TheHeaderIconsAreThePrograms32PixelIcons)
{
    const QImage add = ProgramIcon(u"zAdd"), edit = ProgramIcon(u"zEdit"),
                 info = ProgramIcon(u"zInfo");
    for (const QImage& image : {add, edit, info}) {
        EXPECT_EQ(image.size(), QSize(32, 32));
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);     // a disc: the corners are clear
        EXPECT_EQ(image.pixelColor(16, 16).alpha(), 255); // and its middle is not
    }
    EXPECT_NE(add, edit);
    EXPECT_NE(edit, info);
    EXPECT_TRUE(ProgramIcon(u"zNone").isNull());
}

TEST_F(DetailsTest, AGdfBinaryThatDoesNotReadShowsItsErrorAndTheWindowGoesOn)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes; // empty: the file is gone
        bool message;
    } cases[] = {{"Gone", {}, false}, {"Broken", {'M', 'Z', 0, 0}, true}};
    for (const Case& c : cases) {
        // Both games are registered before the window opens, then one binary is deleted and the
        // other cut down to four bytes, so both appear in the list.
        const fs::path binary = Install({c.name, "Described", {"Action"}});
        if (c.bytes.empty())
            fs::remove(binary);
        else
            WriteBytes(binary, c.bytes);
    }
    TMainForm& f = Open();
    f.show();
    for (const Case& c : cases) {
        // Cleared per case, so each selection is judged by its own messages.
        dialogs.shown.clear();
        f.GamesList->setCurrentItem(ItemNamed(c.name));
        EXPECT_EQ(f.gName->text().toStdString(), c.name);
        EXPECT_FALSE(f.gFolder->Text().empty());
        // Neither case fills fields from the binary; only the name and folder, which come from the
        // list, are shown.
        EXPECT_TRUE(f.gDesc->text().isEmpty()) << c.name;
        EXPECT_EQ(f.gGenres->topLevelItemCount(), 0) << c.name;
        ASSERT_EQ(dialogs.shown.size(), c.message ? 1u : 0u) << c.name;
        if (c.message) {
            EXPECT_EQ(dialogs.shown[0].kind, MessageKind::Error);
            // The error text must contain the selected row's fourth column.
            EXPECT_NE(dialogs.shown[0].text.find(f.GamesList->currentItem()->text(3).toStdString()),
                      std::string::npos)
                << dialogs.shown[0].text;
        }
    }
    // After both failures, the window still enters Add mode.
    f.AddBtnClick();
    EXPECT_EQ(f.FMode, 1);
}

TEST_F(DetailsTest, EmptyRequiredFieldsAreMarkedUntilTheyAreFilled)
{
    TMainForm& f = Open();
    f.show();
    f.AddBtnClick();
    EXPECT_EQ(f.Action->text(), "Add Game");
    EXPECT_EQ(HeaderIcon(f), Program(u"zAdd"));
    struct Step {
        const char* fill; // the field filled before saving
        std::string name, app, folder;
    } steps[] = {
        {"nothing", "Please enter game name", "Please select game application",
         "Please select game folder"},
        {"name", "", "Please select game application", "Please select game folder"},
        {"folder", "", "Please select game application", ""},
    };
    // The steps build on one form: a field filled in one step stays filled in the next.
    for (const Step& s : steps) {
        // Leading spaces still count as a name.
        if (std::string(s.fill) == "name")
            f.gName->setText("  Nova");
        if (std::string(s.fill) == "folder")
            f.gFolder->SetText("/nowhere");
        f.SaveBtnClick();
        EXPECT_EQ(f.ErrorMarkOf(f.gName), s.name) << s.fill;
        EXPECT_EQ(f.ErrorMarkOf(f.gApp), s.app) << s.fill;
        EXPECT_EQ(f.ErrorMarkOf(f.gFolder), s.folder) << s.fill;
        EXPECT_EQ(f.FMode, 1);
    }
    EXPECT_TRUE(dialogs.shown.empty()); // marks only, no message
    EXPECT_EQ(f.gName->text(), "  Nova");
}

TEST_F(DetailsTest, AddingRegistersTheGameWithItsListsAndIcon)
{
    const fs::path folder = NewGameFolder("Nova");
    TMainForm& f = Open();
    f.show();
    // The name is entered with leading spaces, so the message below quotes it untrimmed while the
    // list shows it trimmed.
    FillNewGame(f, folder, "  Nova");
    f.SaveBtnClick();
    EXPECT_EQ(Shown(), (std::vector<std::pair<MessageKind, std::string>>{
                           {MessageKind::Information, "Game '  Nova' successfully installed."}}));
    // A successful save returns to mode 0 and hides Save.
    EXPECT_EQ(f.FMode, 0);
    EXPECT_TRUE(f.SaveBtn->isHidden());
    // The list has the name as the Game Explorer read it from the document.
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Nova"}));

    // The lists reach the GDF binary item by item, commas and quotes kept.
    const GdfDeclaration d = ReadGdfDeclaration(folder / "GDF.dll");
    EXPECT_EQ(d.Name, "Nova"); // the document's text is read trimmed
    EXPECT_EQ(d.Description, "A new star.");
    EXPECT_EQ(d.Genres, (std::vector<std::string>{"Action", "Puzzle, \"Logic\""}));
    EXPECT_EQ(d.Developers,
              (std::vector<GdfPerson>{{"Velmora, Inc.", "http://velmora.example/a=b"}}));
    EXPECT_EQ(d.Publishers, (std::vector<GdfPerson>{{"Northwind", ""}}));
    const auto icon = LargestModuleIconImage(folder / "GDF.dll");
    ASSERT_TRUE(icon);
    // The icon comes from nova.ico, whose largest image is 32 pixels.
    EXPECT_EQ(icon->Width(), 32);

    // Selected, it shows what was entered.
    f.GamesList->setCurrentItem(ItemNamed("Nova"));
    EXPECT_EQ(f.gApp->Text(), (folder / "nova.exe").string());
    EXPECT_EQ(Column(f.gGenres, 0), d.Genres);
}

TEST_F(DetailsTest, ARefusedAddKeepsTheFormAndLeavesNoGdfBinary)
{
    Install(kStarfall); // the store is there
    const fs::path folder = NewGameFolder("Nova");
    TMainForm& f = Open();
    f.show();
    // The trigger goes on after Open, so loading the list is unaffected and only the new game's
    // INSERT fails.
    Refuse("INSERT");
    FillNewGame(f, folder, "Nova");
    f.SaveBtnClick();
    EXPECT_EQ(Shown(), (std::vector<std::pair<MessageKind, std::string>>{
                           {MessageKind::Error, "Error during install 'Nova'."}}));
    EXPECT_EQ(f.FMode, 1);
    EXPECT_FALSE(f.SaveBtn->isHidden());
    EXPECT_EQ(f.gName->text(), "Nova");
    EXPECT_EQ(f.gGenres->topLevelItemCount(), 2);
    // The GDF binary written for the add is gone again after the refusal.
    EXPECT_FALSE(fs::exists(folder / "GDF.dll"));

    // Once the store accepts, the same form saves.
    Accept();
    dialogs.shown.clear();
    // The unchanged form is saved a second time without being filled again.
    f.SaveBtnClick();
    EXPECT_EQ(Shown(), (std::vector<std::pair<MessageKind, std::string>>{
                           {MessageKind::Information, "Game 'Nova' successfully installed."}}));
    EXPECT_TRUE(fs::exists(folder / "GDF.dll"));
}

TEST_F(DetailsTest, AddingIntoAFolderWithAGdfBinaryKeepsItAndSaysWhy)
{
    const fs::path binary = Install(kStarfall);
    const auto before = ReadBytes(binary);
    TMainForm& f = Open();
    f.show();
    f.AddBtnClick();
    f.gName->setText("Intruder");
    f.gApp->SetText((binary.parent_path() / "game.exe").string());
    // The trailing slash must not hide that the folder already has a GDF binary.
    f.gFolder->SetText(binary.parent_path().string() + "/");
    f.SaveBtnClick();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, MessageKind::Error);
    EXPECT_NE(dialogs.shown[0].text.find(binary.string() + "' already exists"), std::string::npos)
        << dialogs.shown[0].text;
    // The existing binary is left byte for byte as it was.
    EXPECT_EQ(ReadBytes(binary), before);
    EXPECT_EQ(f.FMode, 1);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Starfall Odyssey"}));
}

TEST_F(DetailsTest, AShortcutThatCannotBeWrittenIsReportedAndTheAddUndone)
{
    const fs::path folder = NewGameFolder("Nova");
    // A game-task folder where nothing can be created, even by root.
    const fs::path root = GameStoreRoot(kInstallScopeAllUsers);
    fs::create_directories(root);
    // The link makes the shortcut fail late, so both the binary and the store row must be rolled
    // back.
    fs::create_symlink("/proc/self", root / "GameTasks");
    TMainForm& f = Open();
    f.show();
    FillNewGame(f, folder, "Nova");
    f.SaveBtnClick();
    EXPECT_EQ(Shown(), (std::vector<std::pair<MessageKind, std::string>>{
                           {MessageKind::Error, "Error during install 'Nova'."}}));
    EXPECT_EQ(f.FMode, 1);
    EXPECT_FALSE(fs::exists(folder / "GDF.dll"));
    // No row is left in the store.
    EXPECT_TRUE(StoredRows(root).empty());
}

TEST_F(DetailsTest, EditingUpdatesTheGameAndKeepsItsGameIdAndIcon)
{
    const fs::path binary = Install(kStarfall);
    const GdfDeclaration before = ReadGdfDeclaration(binary);
    const auto iconBefore = LargestModuleIconImage(binary);
    TMainForm& f = Open();
    f.show();
    f.GamesList->setCurrentItem(ItemNamed("Starfall Odyssey"));
    f.EditBtnClick();
    EXPECT_EQ(f.Action->text(), "Edit Game Information");
    EXPECT_EQ(HeaderIcon(f), Program(u"zEdit"));
    f.gName->setText("Starfall Odyssey II");
    f.gDesc->setText("Further out.");
    // Deleting a QTreeWidgetItem removes it from its tree, so only "Adventure" remains.
    delete f.gGenres->topLevelItem(0);
    f.SaveBtnClick();
    EXPECT_EQ(Shown(), (std::vector<std::pair<MessageKind, std::string>>{
                           {MessageKind::Information,
                            "Information about 'Starfall Odyssey II' updated successfully."}}));
    EXPECT_EQ(f.FMode, 0);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Starfall Odyssey II"}));
    const GdfDeclaration after = ReadGdfDeclaration(binary);
    // The GameID must survive the rewrite.
    EXPECT_EQ(after.GameID, before.GameID);
    EXPECT_EQ(after.Description, "Further out.");
    EXPECT_EQ(after.Genres, (std::vector<std::string>{"Adventure"}));
    EXPECT_EQ(after.Developers, before.Developers);
    ASSERT_TRUE(iconBefore);
    const auto iconAfter = LargestModuleIconImage(binary);
    ASSERT_TRUE(iconAfter);
    // The icon bytes are compared in full, proving the icon is carried over unchanged.
    EXPECT_EQ(iconAfter->Bits().size(), iconBefore->Bits().size());
    EXPECT_TRUE(
        std::equal(iconAfter->Bits().begin(), iconAfter->Bits().end(), iconBefore->Bits().begin()));
    // No GDF.ldxbak file is left after a successful update.
    EXPECT_FALSE(fs::exists(binary.parent_path() / "GDF.ldxbak"));
}

TEST_F(DetailsTest, ARefusedOrFailedUpdateLeavesThePreviousGdfBinary)
{
    const fs::path binary = Install(kStarfall);
    const auto before = ReadBytes(binary);
    struct Case {
        const char* name;
        std::function<void(DetailsTest&)> fault, mend;
        std::vector<std::pair<MessageKind, std::string>> shown;
        // Mode 2 is editing. A refusal keeps the form open with an error; a failed write ends the
        // edit with no message.
        int modeAfter; // refused: still editing; a failed build ends the edit quietly
    } cases[] = {
        {"refused",
         [](DetailsTest& t) { t.Refuse("UPDATE"); },
         [](DetailsTest& t) { t.Accept(); },
         {{MessageKind::Error, "Error during update information about 'Renamed'."}},
         2},
        {"disk full",
         [](DetailsTest&) {
             // The hook throws a disk-full error only at the "write" stage, so the save fails in
             // the middle of rewriting the binary.
             SetWriteFaultHookForTesting([](std::string_view stage) {
                 if (stage == "write")
                     throw EOSError(win32::ERROR_DISK_FULL);
             });
         },
         [](DetailsTest&) { SetWriteFaultHookForTesting(nullptr); },
         {},
         0},
    };
    TMainForm& f = Open();
    f.show();
    for (const Case& c : cases) {
        dialogs.shown.clear();
        f.GamesList->setCurrentItem(ItemNamed("Starfall Odyssey"));
        f.EditBtnClick();
        f.gName->setText("Renamed");
        c.fault(*this);
        f.SaveBtnClick();
        // The fault is undone right after the save, so later checks and cases run against a
        // working store and writer.
        c.mend(*this);
        EXPECT_EQ(Shown(), c.shown) << c.name;
        EXPECT_EQ(f.FMode, c.modeAfter) << c.name;
        // In both cases the binary, the list caption and the backup file are left as before.
        EXPECT_EQ(ReadBytes(binary), before) << c.name;
        EXPECT_FALSE(fs::exists(binary.parent_path() / "GDF.ldxbak")) << c.name;
        EXPECT_EQ(Captions(), (std::vector<std::string>{"Starfall Odyssey"})) << c.name;
        // Returns to mode 0 so the next case starts from a plain selection.
        f.CancelBtnClick();
    }

    // After the refusal the store accepts again and the edit goes through.
    f.GamesList->setCurrentItem(ItemNamed("Starfall Odyssey"));
    f.EditBtnClick();
    f.gName->setText("Renamed");
    dialogs.shown.clear();
    f.SaveBtnClick();
    EXPECT_EQ(Shown(), (std::vector<std::pair<MessageKind, std::string>>{
                           {MessageKind::Information,
                            "Information about 'Renamed' updated successfully."}}));
}

TEST_F(DetailsTest, RemovingAsksAndRemovesOnlyOnYes)
{
    struct Case {
        const char* name;
        MessageAnswer answer;
        bool refuse;
        const char* result; // the message after the question; none for No
        MessageKind kind;
        bool removed;
    } cases[] = {
        {"No", MessageAnswer::No, false, nullptr, MessageKind::Information, false},
        {"Refused", MessageAnswer::Yes, true, "Error during removing 'Refused'.",
         MessageKind::Error, false},
        {"Yes", MessageAnswer::Yes, false, "Game 'Yes' removed successfully.",
         MessageKind::Information, true},
    };
    std::map<std::string, fs::path> binaries;
    for (const Case& c : cases)
        binaries[c.name] = Install({c.name, "", {}});
    TMainForm& f = Open();
    f.show();
    for (const Case& c : cases) {
        dialogs.shown.clear();
        // One queued answer per case, used by the confirmation.
        dialogs.answers = {c.answer};
        // The trigger is on only around the click, so selecting and reloading are unaffected.
        if (c.refuse)
            Refuse("DELETE");
        f.GamesList->setCurrentItem(ItemNamed(c.name));
        f.RemoveBtnClick();
        if (c.refuse)
            Accept();
        ASSERT_GE(dialogs.shown.size(), 1u) << c.name;
        EXPECT_EQ(dialogs.shown[0].kind, MessageKind::Confirmation);
        EXPECT_EQ(dialogs.shown[0].buttons, MessageButtons::YesNo);
        EXPECT_EQ(dialogs.shown[0].text, "Are you sure you want to remove game '" +
                                             std::string(c.name) + "' from Game Explorer?");
        if (c.result) {
            ASSERT_EQ(dialogs.shown.size(), 2u) << c.name;
            EXPECT_EQ(dialogs.shown[1].kind, c.kind) << c.name;
            EXPECT_EQ(dialogs.shown[1].text, c.result);
        } else {
            EXPECT_EQ(dialogs.shown.size(), 1u) << c.name;
        }
        // ItemNamed returns null once the row is gone; the binary is deleted only for a confirmed,
        // accepted removal.
        EXPECT_EQ(ItemNamed(c.name) == nullptr, c.removed) << c.name;
        EXPECT_EQ(fs::exists(binaries[c.name]), !c.removed) << c.name;
    }
}

TEST_F(DetailsTest, CancellingAnEditRestoresNothingAndSelectsNothing)
{
    Install(kStarfall);
    TMainForm& f = Open();
    f.show();
    f.GamesList->setCurrentItem(ItemNamed("Starfall Odyssey"));
    f.EditBtnClick();
    f.gName->setText("Changed");
    // Cancel discards the edit rather than restoring the previous values: the form is emptied and
    // read-only.
    f.CancelBtnClick();
    EXPECT_EQ(f.FMode, 0);
    EXPECT_TRUE(f.FReadOnly);
    EXPECT_TRUE(f.gName->text().isEmpty());
    EXPECT_EQ(f.gGenres->topLevelItemCount(), 0);
    EXPECT_TRUE(f.GamesList->selectedItems().isEmpty());
    EXPECT_TRUE(f.SaveBtn->isHidden());
    EXPECT_TRUE(f.EditBtn->isHidden());
    EXPECT_EQ(f.Action->text(), "Game Information");
    // The store still holds the old name.
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Starfall Odyssey"}));
}

TEST_F(DetailsTest, WhileSavingTheWindowIsBusyAndSaveCannotBePressedAgain)
{
    const fs::path folder = NewGameFolder("Nova");
    TMainForm& f = Open();
    f.show();
    FillNewGame(f, folder, "Nova");
    bool checked = false;
    // The callback runs inside the first SaveBtnClick, while the save is in progress, so it can
    // see the busy state and press Save again.
    f.FOnSaveWorkDone = [&] {
        checked = true;
        EXPECT_TRUE(f.FSaving);
        EXPECT_FALSE(f.SaveBtn->isEnabled());
        EXPECT_FALSE(f.MainPanel->isEnabled());
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        // The second press must not start another save nor show a message.
        f.SaveBtnClick(); // a second press does nothing
        EXPECT_TRUE(dialogs.shown.empty());
    };
    f.SaveBtnClick();
    EXPECT_TRUE(checked);
    EXPECT_FALSE(f.FSaving);
    EXPECT_TRUE(f.SaveBtn->isEnabled());
    // After the save, the busy cursor is gone, Save is enabled again, and only one row was stored.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(StoredRows(GameStoreRoot(kInstallScopeAllUsers)).size(), 1u);
}

} // namespace

namespace {

TEST(QtDialogsTest, AMessageFromAWorkerThreadIsShownByTheWindowsThread)
{
    QtDialogs qt;
    MessageAnswer answer = MessageAnswer::No;
    QThread* shownOn = nullptr;
    std::atomic<bool> done = false;
    // Show blocks the worker until the box is answered; done is atomic because the main thread
    // polls it.
    std::thread worker([&] {
        answer =
            qt.Show({MessageKind::Error, MessageButtons::YesNo, "", "Game already installed."});
        done = true;
    });
    // Answer the box as a user would, from the window's thread.
    QTimer timer;
    // The timer looks for the modal box from the main thread, notes which thread owns it, checks
    // its text and presses Yes.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shownOn = box->thread();
            EXPECT_EQ(box->text(), "Game already installed.");
            box->button(QMessageBox::Yes)->click();
        }
    });
    timer.start(10);
    // The main thread keeps handling events, so the worker's request to show the box is carried
    // out.
    while (!done)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Joining before the checks makes the worker's write to answer visible here.
    worker.join();
    EXPECT_EQ(answer, MessageAnswer::Yes);
    // The box belongs to the application's main thread, not the worker's.
    EXPECT_EQ(shownOn, QApplication::instance()->thread());
}

} // namespace
