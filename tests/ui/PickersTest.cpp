// Drops on the window and on the box art, the icon and box-art pickers, and
// what a chosen executable fills in, with executables of our own builder.
#include "tests/ui/Executables.h"
#include "tests/ui/UiFixture.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

using namespace ludexa;
using namespace ludexa::test;
namespace fs = std::filesystem;

namespace {

// Viewing, Adding and Editing appear as FMode 0, 1 and 2 in the cases below, in this order; OpenIn
// turns each one into the clicks that reach it.
enum class Mode { Viewing, Adding, Editing };
// Which panel a drop is sent to: Window means MainPanel and BoxArt means CoverPanel.
enum class Target { Window, BoxArt };

// Used only to label SCOPED_TRACE, so a failure inside a loop over modes names the mode it
// happened in.
const char* Name(Mode m)
{
    return m == Mode::Viewing ? "Viewing" : m == Mode::Adding ? "Adding" : "Editing";
}

class PickersTest : public UiTest {
  protected:
    // Runs after UiTest::SetUp so that Games() exists. It installs the one game that Editing
    // selects and writes every file the cases name relative to Games()/files. Going by the fill
    // cases, the first setting of an executable decides whether it has an icon, and the second
    // gives its name and description, or none for plain.exe.
    void SetUp() override
    {
        UiTest::SetUp();
        Install({"Crimson Keep", "Hold the keep.", {"Strategy"}, MakeColor(190, 40, 50)});
        const fs::path files = Games() / "files";
        WriteExecutable(files / "Named Game" / "GAME.EXE",
                        {true, {{"Star Quest", "Flies to the stars"}}});
        WriteExecutable(files / "Second" / "second.exe", {true, {{"Second Quest", "Another"}}});
        WriteExecutable(files / "Plain" / "plain.exe", {true, std::nullopt});
        WriteExecutable(files / "NoIcon" / "noicon.exe", {false, {{"Iconless", "Has no icon"}}});
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(QColor(20, 160, 90));
        // The saved format follows the extension, so each of these names holds a real 40 by 30
        // picture of its kind; the tests read Width 40 back to know that this picture was loaded.
        for (const char* name : {"box.png", "BOX.PNG", "box.jpg", "Box.JPG"})
            picture.save(QString::fromStdString((files / name).string()),
                         fs::path(name).extension() == ".png" ||
                                 fs::path(name).extension() == ".PNG"
                             ? "PNG"
                             : "JPG");
        picture.save(QString::fromStdString((files / "box.jpeg").string()), "JPG");
        // box.jpeg holds a real JPEG and box.gif a real picture, so their refusals come from the
        // extension and not from the content.
        picture.save(QString::fromStdString((files / "box.gif").string()), "PNG");
        // A picture extension over content that is no picture: it passes the extension check and
        // then fails to decode.
        WriteFile(files / "broken.png", "not a picture");
        // Kinds the window refuses: a batch file, a shortcut and a name with no extension at all.
        WriteFile(files / "run.bat", "@echo off");
        WriteFile(files / "game.lnk", "L");
        WriteFile(files / "game", "MZ");
        // The icon file that the scripted open dialog hands out in the icon picker tests.
        std::vector<uint8_t> icon = demo::DemoIconFile(MakeColor(10, 10, 220));
        WriteFile(files / "picked.ico", std::string(icon.begin(), icon.end()));
    }

    // Views the string's bytes as uint8_t; the length comes from size(), so embedded NULs are
    // written too.
    static void WriteFile(const fs::path& path, const std::string& bytes)
    {
        WriteFileAtomic(path, std::span<const uint8_t>(
                                  reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }

    // Absolute path of a file written in SetUp; the case tables hold names relative to
    // Games()/files so they need not know the temporary directory.
    std::string File(const std::string& name) const { return (Games() / "files" / name).string(); }

    // Each call opens a new form and replaces any earlier one. Editing needs a selected game, so
    // Crimson Keep is selected before EditBtnClick; Viewing leaves the freshly opened form as it
    // is.
    TMainForm& OpenIn(Mode mode)
    {
        TMainForm& f = Open();
        if (mode == Mode::Adding)
            f.AddBtnClick();
        if (mode == Mode::Editing) {
            ItemNamed("Crimson Keep")->setSelected(true);
            f.EditBtnClick();
        }
        return f;
    }

    // Drags the files onto the control and drops them there: whether the
    // drag was accepted.
    bool Drop(QWidget* control, const std::vector<std::string>& files)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const std::string& file : files)
            urls.append(QUrl::fromLocalFile(QString::fromStdString(file)));
        data.setUrls(urls);
        // setUrls stores the list as text/uri-list, the format a file drop is read from.
        EXPECT_TRUE(data.hasFormat(QStringLiteral("text/uri-list")));
        const QPoint at(5, 5);
        // Enter and move carry the same point, actions and data, as a real drag would, and the
        // move must end with the same action as the enter.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(control, &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                            Qt::NoModifier);
        QApplication::sendEvent(control, &move);
        // A refused drag stays the control's, without an action.
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), move.dropAction());
        // The drop is sent even after a refusal; the cases then check that a refused drop changes
        // nothing.
        QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(control, &drop);
        // The answer comes from the enter event: IgnoreAction there means the control refused the
        // drag.
        return enter.dropAction() != Qt::IgnoreAction;
    }
};

// The nearest control that takes drops, from where the mouse is.
QWidget* DropReceiver(QWidget* under)
{
    // Climbs the parents up to the first widget with acceptDrops, which is the one Qt hands the
    // drag to; nullptr when no ancestor takes drops.
    while (under && !under->acceptDrops())
        under = under->parentWidget();
    return under;
}

// --- Drops ------------------------------------------------------------------

struct DropCase {
    const char* label;
    Target target;
    Mode mode;
    std::vector<std::string> files;
    bool accepted;
    // Expected FMode after the drop: 0 viewing, 1 adding, 2 editing.
    uint8_t modeAfter;
    // "keep" expects the text from before the drop to stay, for the editing rows whose opened game
    // already names an application.
    std::string app; // file name in gApp afterwards ("" none)
    // Whether the drop must load a picture into gCover and set FCoverChanged.
    bool coverLoaded;
};
void PrintTo(const DropCase& c, std::ostream* os)
{
    *os << c.label;
}

// Taken together, the rows say the window takes an executable only while viewing, which switches
// to adding, or while adding, and the first of several files decides. The box art takes png and
// jpg in any letter case only while adding. Nothing is taken while editing.
const DropCase kDropCases[] = {
    {"ExeInCapitalsWhileViewingStartsAdding",
     Target::Window,
     Mode::Viewing,
     {"Named Game/GAME.EXE"},
     true,
     1,
     "Named Game/GAME.EXE",
     false},
    {"ShortcutRefused", Target::Window, Mode::Viewing, {"game.lnk"}, false, 0, "", false},
    {"BatchFileRefused", Target::Window, Mode::Adding, {"run.bat"}, false, 1, "", false},
    {"NameWithoutExtensionRefused", Target::Window, Mode::Adding, {"game"}, false, 1, "", false},
    {"SeveralExesUseTheFirst",
     Target::Window,
     Mode::Adding,
     {"Second/second.exe", "Named Game/GAME.EXE"},
     true,
     1,
     "Second/second.exe",
     false},
    {"FirstNotAnExeRefused",
     Target::Window,
     Mode::Adding,
     {"box.png", "Second/second.exe"},
     false,
     1,
     "",
     false},
    {"ExeWhileEditingRefused",
     Target::Window,
     Mode::Editing,
     {"Second/second.exe"},
     false,
     2,
     "keep",
     false},
    {"PngWhileAddingLoads", Target::BoxArt, Mode::Adding, {"box.png"}, true, 1, "", true},
    {"PngInCapitalsWhileAddingLoads", Target::BoxArt, Mode::Adding, {"BOX.PNG"}, true, 1, "", true},
    {"JpgWhileAddingLoads", Target::BoxArt, Mode::Adding, {"Box.JPG"}, true, 1, "", true},
    {"JpegRefused", Target::BoxArt, Mode::Adding, {"box.jpeg"}, false, 1, "", false},
    {"GifRefused", Target::BoxArt, Mode::Adding, {"box.gif"}, false, 1, "", false},
    {"ExeOnBoxArtRefused",
     Target::BoxArt,
     Mode::Adding,
     {"Second/second.exe"},
     false,
     1,
     "",
     false},
    {"PngWhileViewingRefused", Target::BoxArt, Mode::Viewing, {"box.png"}, false, 0, "", false},
    {"ExeOnBoxArtWhileViewingRefused",
     Target::BoxArt,
     Mode::Viewing,
     {"Second/second.exe"},
     false,
     0,
     "",
     false},
    {"PngWhileEditingRefused", Target::BoxArt, Mode::Editing, {"box.png"}, false, 2, "keep", false},
    {"PngOnWindowRefused", Target::Window, Mode::Viewing, {"box.png"}, false, 0, "", false},
};

class Drops : public PickersTest, public testing::WithParamInterface<DropCase> {};

TEST_P(Drops, FollowTheAcceptRules)
{
    const DropCase& c = GetParam();
    TMainForm& f = OpenIn(c.mode);
    // Kept for the "keep" rows, where the edited game's application must survive a refused drop.
    const std::string appBefore = f.gApp->Text();
    std::vector<std::string> files;
    for (const std::string& name : c.files)
        files.push_back(File(name));
    QWidget* control = c.target == Target::Window ? f.MainPanel : f.CoverPanel;
    EXPECT_EQ(Drop(control, files), c.accepted);
    EXPECT_EQ(f.FMode, c.modeAfter);
    if (c.app == "keep")
        EXPECT_EQ(f.gApp->Text(), appBefore);
    else
        EXPECT_EQ(f.gApp->Text(), c.app.empty() ? "" : File(c.app));
    // While editing, the installed game's box art is already shown, so the picture is non-empty
    // even though every editing drop is refused.
    EXPECT_EQ(!f.gCover->GetPicture().Empty(), c.coverLoaded || c.mode == Mode::Editing);
    EXPECT_EQ(f.FCoverChanged, c.coverLoaded);
    // The streamed message is built only when the expectation fails, that is when shown is not
    // empty, so front() is never called on an empty vector.
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.front().text;
}

// The labels become test names, so they keep to letters.
INSTANTIATE_TEST_SUITE_P(Files, Drops, testing::ValuesIn(kDropCases),
                         [](const auto& param) { return std::string(param.param.label); });

TEST_F(PickersTest, DropsReachTheNearestTarget)
{
    TMainForm& f = Open();
    // gCover itself takes no drops, so a drop on the picture lands on CoverPanel; every other
    // control listed falls through to MainPanel and is handled as a drop on the window.
    EXPECT_EQ(DropReceiver(f.gCover), f.CoverPanel);
    for (QWidget* w : std::initializer_list<QWidget*>{f.gName, f.gDesc, f.gApp->Edit(), f.gGenres,
                                                      f.GamesList, f.gIcon})
        EXPECT_EQ(DropReceiver(w), f.MainPanel) << w->metaObject()->className();
}

TEST_F(PickersTest, ABoxArtThatDoesNotDecodeKeepsTheShownOne)
{
    TMainForm& f = OpenIn(Mode::Adding);
    // Loads a good 40-pixel-wide picture first, so that there is a shown picture to keep.
    ASSERT_TRUE(Drop(f.CoverPanel, {File("box.png")}));
    // broken.png passes the extension check, so the drag is accepted; decoding then fails with one
    // error box.
    EXPECT_TRUE(Drop(f.CoverPanel, {File("broken.png")}));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, MessageKind::Error);
    EXPECT_EQ(f.gCover->GetPicture().Width(), 40);
}

// --- Filling from an executable ------------------------------------------------

struct FillCase {
    const char* label;
    std::string file;
    std::string name, folder, description;                // typed before
    std::string nameAfter, folderAfter, descriptionAfter; // "<dir>" the file's folder
    // Whether the executable has an icon; without one, SelectApplication throws and fills nothing,
    // not even the folder.
    bool icon;
};
void PrintTo(const FillCase& c, std::ostream* os)
{
    *os << c.label;
}

// Only empty boxes are filled, and boxes holding only whitespace count as empty; typed text, a
// folder included, is never replaced.
const FillCase kFillCases[] = {
    {"EmptyBoxesAreFilled", "Named Game/GAME.EXE", "", "", "", "Star Quest", "<dir>",
     "Flies to the stars", true},
    {"TypedBoxesAreKept", "Named Game/GAME.EXE", "Mine", "/games/mine/", "My words", "Mine",
     "/games/mine/", "My words", true},
    {"BlankBoxesCountAsEmpty", "Named Game/GAME.EXE", "  ", " ", "\t", "Star Quest", "<dir>",
     "Flies to the stars", true},
    {"NoVersionInformationFillsTheFolderOnly", "Plain/plain.exe", "", "", "", "", "<dir>", "",
     true},
    {"NoIconStopsAtTheIcon", "NoIcon/noicon.exe", "", "", "", "", "", "", false},
};

class Filling : public PickersTest, public testing::WithParamInterface<FillCase> {};

TEST_P(Filling, TakesWhatTheExecutableSays)
{
    const FillCase& c = GetParam();
    TMainForm& f = OpenIn(Mode::Adding);
    f.gName->setText(QString::fromStdString(c.name));
    f.gFolder->SetText(c.folder);
    f.gDesc->setText(QString::fromStdString(c.description));
    const std::string file = File(c.file);
    // Keeps the trailing slash: for ".../files/Named Game/GAME.EXE" dir is ".../files/Named
    // Game/", which is what the folder box is expected to hold.
    const std::string dir = file.substr(0, file.rfind('/') + 1);
    if (c.icon) {
        f.SelectApplication(file);
    } else {
        // The expectations below check that the throw leaves every box as it was typed.
        EXPECT_THROW(f.SelectApplication(file), std::exception);
    }
    // Maps the "<dir>" marker to this run's folder, since the table cannot know the temporary
    // directory.
    auto expand = [&](const std::string& s) { return s == "<dir>" ? dir : s; };
    EXPECT_EQ(f.gName->text().toStdString(), expand(c.nameAfter));
    EXPECT_EQ(f.gFolder->Text(), expand(c.folderAfter));
    EXPECT_EQ(f.gDesc->text().toStdString(), expand(c.descriptionAfter));
    EXPECT_EQ(!f.gIcon->pixmap().isNull(), c.icon);
}

INSTANTIATE_TEST_SUITE_P(Executables, Filling, testing::ValuesIn(kFillCases),
                         [](const auto& param) { return std::string(param.param.label); });

TEST_F(PickersTest, TheCommandLineFillsTheForm)
{
    // A path after the program name is taken as an executable: the form starts in adding mode,
    // FMode 1, already filled from it.
    TMainForm& f = Open({"/usr/bin/ludexa", File("Named Game/GAME.EXE")});
    EXPECT_EQ(f.FMode, 1);
    EXPECT_EQ(f.gName->text(), "Star Quest");
    EXPECT_EQ(f.gDesc->text(), "Flies to the stars");
    EXPECT_FALSE(f.gIcon->pixmap().isNull());
}

// --- Pickers ------------------------------------------------------------------

TEST_F(PickersTest, ClicksWhileViewingOpenNothing)
{
    TMainForm& f = OpenIn(Mode::Viewing);
    // The dialog is primed with a file, so a picker that did open would also change the icon.
    dialogs.file = File("picked.ico");
    f.gIconClick();
    f.gCoverClick();
    EXPECT_TRUE(dialogs.opened.empty());
    EXPECT_FALSE(f.FIconFromFile);
}

TEST_F(PickersTest, TheIconPickerAsksForAnIconFileAndKeepsIt)
{
    for (Mode mode : {Mode::Adding, Mode::Editing}) {
        SCOPED_TRACE(Name(mode));
        TMainForm& f = OpenIn(mode);
        // dialogs outlives the form that OpenIn replaces, so the previous iteration's requests are
        // cleared and the answer is reset to cancel.
        dialogs.opened.clear();
        dialogs.file = std::nullopt;
        // This call makes the first opened request and the click below makes the second, hence the
        // size of 2 checked after it.
        f.gIconClick(); // cancelled
        EXPECT_FALSE(f.FIconFromFile);
        dialogs.file = File("picked.ico");
        // A click on the icon opens the dialog, as the call does.
        QMouseEvent click(QEvent::MouseButtonRelease, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.gIcon, &click);
        ASSERT_EQ(dialogs.opened.size(), 2u);
        const OpenFileRequest& r = dialogs.opened[1];
        EXPECT_EQ(r.title, "Select icon");
        EXPECT_EQ(r.filter, "Icon files|*.ico");
        EXPECT_EQ(r.fileNameLabel, "Icon file:");
        EXPECT_EQ(r.acceptLabel, "Select");
        EXPECT_TRUE(r.preview);
        EXPECT_TRUE(f.FIconFromFile);
        const QImage picked = f.gIcon->pixmap().toImage();
        ASSERT_FALSE(picked.isNull());
        // Another executable keeps the picked icon but fills the rest.
        f.gName->clear();
        // Because FIconFromFile is set, the executable's own icon does not replace the picked one.
        f.SelectApplication(File("Second/second.exe"));
        EXPECT_EQ(f.gIcon->pixmap().toImage(), picked);
        EXPECT_EQ(f.gName->text(), "Second Quest");
        // Cancelling drops the picked-icon state, so the next mode starts without it.
        f.CancelBtnClick();
        EXPECT_FALSE(f.FIconFromFile);
    }
}

TEST_F(PickersTest, TheBoxArtPickerOffersThePictureTypes)
{
    TMainForm& f = OpenIn(Mode::Editing);
    dialogs.file = File("Box.JPG");
    f.gCoverClick();
    ASSERT_EQ(dialogs.opened.size(), 1u);
    EXPECT_EQ(dialogs.opened[0].filter,
              "All (*.png;*.gif;*.jpg;*.jpeg;*.bmp)|*.png;*.gif;*.jpg;*.jpeg;*.bmp|GIF Image "
              "(*.gif)|*.gif|JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|Bitmaps "
              "(*.bmp)|*.bmp|Png Image File (*.png)|*.png");
    EXPECT_EQ(dialogs.opened[0].title, "");
    // Box.JPG, the dialog's answer, was loaded: it is the 40-pixel-wide picture from SetUp.
    EXPECT_EQ(f.gCover->GetPicture().Width(), 40);
    EXPECT_TRUE(f.FCoverChanged);
    // QtFileFilter turns the pipe-separated pairs into Qt's "description (patterns)" form, with
    // the patterns separated by spaces; only the first 45 characters are compared.
    EXPECT_EQ(QtFileFilter(dialogs.opened[0].filter).substr(0, 45),
              "All (*.png;*.gif;*.jpg;*.jpeg;*.bmp) (*.png *");
}

TEST_F(PickersTest, TheApplicationDialogFillsEvenWhenCancelled)
{
    TMainForm& f = OpenIn(Mode::Adding);
    // Cancelled with an empty box: nothing changes.
    dialogs.file = std::nullopt;
    f.gApp->Button()->click();
    ASSERT_EQ(dialogs.opened.size(), 1u);
    EXPECT_EQ(dialogs.opened[0].title, "Select game application");
    EXPECT_EQ(dialogs.opened[0].filter, "Application|*.exe|All files (*.*)|*.*");
    EXPECT_TRUE(f.gIcon->pixmap().isNull());
    EXPECT_EQ(f.gFolder->Text(), "");
    // Cancelled with an executable named: its icon and values are taken.
    f.gApp->SetText(File("Named Game/GAME.EXE"));
    f.gApp->Button()->click();
    EXPECT_FALSE(f.gIcon->pixmap().isNull());
    EXPECT_EQ(f.gName->text(), "Star Quest");
    // A chosen executable without icons shows the error and fills nothing more.
    f.gFolder->SetText("");
    dialogs.file = File("NoIcon/noicon.exe");
    f.gApp->Button()->click();
    EXPECT_EQ(f.gApp->Text(), File("NoIcon/noicon.exe"));
    // One dialog in the whole test: the two cancels above showed none.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, MessageKind::Error);
    EXPECT_EQ(f.gFolder->Text(), "");
}

} // namespace
