/*
 * Checks the main window from the outside through UiTest's Open, Install and recorded dialogs: the
 * fixed layout and the start state, the sorted games list with its hidden entry columns, which
 * games may be edited, the colours of each mode, resizing, startup failures, game icons loaded
 * after the list is shown, the relaunch through pkexec when not elevated, and errors thrown in
 * event handlers. Each test builds its own window, and most tests read widgets straight off
 * TMainForm rather than driving it with input.
 */
#include "tests/ui/UiFixture.h"

#include "app/ProgramEntry.h"
#include "gameux/Elevation.h"
#include "platform/errors/Errors.h"

#include <QTest>

using namespace ludexa;
using namespace ludexa::test;
namespace fs = std::filesystem;

namespace {

// Captureless lambdas convert to `control`, which lets the table name the form's widgets before
// any widget is looked up.
struct Placement {
    const char* name;
    QWidget* (*control)(TMainForm&);
    // A nonzero width is checked as it stands; zero means the control stretches, and only its
    // right margin is checked, using `width`.
    QRect geometry; // width 0: stretched, `width` wide in the 346-pixel layout
    int width = 0;
};

QRect InWindow(QWidget* w, TMainForm& f)
{
    // Maps the widget's top-left corner into window coordinates, so nested widgets can be compared
    // with client-area positions.
    return QRect(w->mapTo(&f, QPoint(0, 0)), w->size());
}

} // namespace

TEST_F(UiTest, OpensWithTheLayoutAndTheStartState)
{
    TMainForm& f = Open();
    ASSERT_FALSE(f.Terminated());
    f.show();
    EXPECT_EQ(f.windowTitle(), "Ludexa");
    // The first size is also the minimum, which the resize test relies on.
    EXPECT_EQ(f.size(), QSize(661, 620));
    EXPECT_EQ(f.minimumSize(), QSize(661, 620));
    EXPECT_EQ(f.TitleLabel->text(), "Manage games in Vista Game Explorer - version 1.0 beta 6");
    EXPECT_TRUE(f.VersionLabel->text().endsWith(QStringLiteral(LUDEXA_TEST_VERSION)));

    // Positions in the window's client area (details: inside the scroll box).
    const Placement window[] = {
        {"InfoBar1", [](TMainForm& m) -> QWidget* { return m.InfoBar1; }, {0, 0, 661, 26}},
        {"VersionLabel",
         [](TMainForm& m) -> QWidget* { return m.VersionLabel; },
         {416, 6, 237, 20}},
        {"GamesList", [](TMainForm& m) -> QWidget* { return m.GamesList; }, {8, 53, 289, 514}},
        {"FormScrollBox",
         [](TMainForm& m) -> QWidget* { return m.FormScrollBox; },
         {296, 26, 363, 548}},
        {"AddBtn", [](TMainForm& m) -> QWidget* { return m.AddBtn; }, {8, 586, 27, 27}},
        {"EditBtn", [](TMainForm& m) -> QWidget* { return m.EditBtn; }, {40, 586, 27, 27}},
        {"RemoveBtn", [](TMainForm& m) -> QWidget* { return m.RemoveBtn; }, {73, 586, 27, 27}},
        {"SaveBtn", [](TMainForm& m) -> QWidget* { return m.SaveBtn; }, {480, 586, 81, 27}},
        {"CancelBtn", [](TMainForm& m) -> QWidget* { return m.CancelBtn; }, {572, 586, 81, 27}},
    };
    for (const auto& p : window)
        EXPECT_EQ(InWindow(p.control(f), f), p.geometry) << p.name;
    // The title is at least as wide as laid out, wider where the font needs it.
    EXPECT_EQ(f.TitleLabel->geometry().topLeft(), QPoint(8, 6));
    EXPECT_GE(f.TitleLabel->width(), 337);
    // The title's right edge must not pass x 416, where VersionLabel starts.
    EXPECT_LE(f.TitleLabel->geometry().right(), 416);
    const Placement details[] = {
        {"gName", [](TMainForm& m) -> QWidget* { return m.gName; }, {16, 67, 0, 21}, 308},
        {"IconPanel", [](TMainForm& m) -> QWidget* { return m.IconPanel; }, {16, 94, 78, 78}},
        {"gApp", [](TMainForm& m) -> QWidget* { return m.gApp; }, {105, 108, 0, 21}, 219},
        {"gFolder", [](TMainForm& m) -> QWidget* { return m.gFolder; }, {105, 151, 0, 21}, 219},
        {"gDesc", [](TMainForm& m) -> QWidget* { return m.gDesc; }, {16, 211, 0, 21}, 308},
        {"CoverPanel", [](TMainForm& m) -> QWidget* { return m.CoverPanel; }, {16, 263, 130, 130}},
        {"gGenres", [](TMainForm& m) -> QWidget* { return m.gGenres; }, {160, 263, 0, 129}, 137},
        {"gSavedGames",
         [](TMainForm& m) -> QWidget* { return m.gSavedGames; },
         {16, 448, 0, 21},
         308},
        {"gDevelopers",
         [](TMainForm& m) -> QWidget* { return m.gDevelopers; },
         {16, 504, 0, 74},
         280},
        {"gPublishers",
         [](TMainForm& m) -> QWidget* { return m.gPublishers; },
         {16, 604, 0, 74},
         280},
    };
    const int contentWidth = f.FormContent->width();
    // For a stretched control such as gName at x 16 with width 308, the margin is 346 - 16 - 308 =
    // 22, so in any content width W the control must end 22 pixels from the edge.
    for (const auto& p : details) {
        const QRect g = p.control(f)->geometry();
        EXPECT_EQ(g.topLeft(), p.geometry.topLeft()) << p.name;
        EXPECT_EQ(g.height(), p.geometry.height()) << p.name;
        if (p.geometry.width() != 0)
            EXPECT_EQ(g.width(), p.geometry.width()) << p.name;
        else // stretched: the margin to the right edge of the layout stays
            EXPECT_EQ(contentWidth - g.x() - g.width(), 346 - p.geometry.x() - p.width) << p.name;
    }
    // The cover sits one pixel inside its 130-pixel panel on each side, so it is 128 wide.
    EXPECT_EQ(f.gCover->geometry(), QRect(1, 1, 128, 128));
    EXPECT_GE(f.FormContent->height(), 687); // reaches below the box: it scrolls
    EXPECT_EQ(f.CaptionLabels.at("gApp")->text(), "Application:");
    EXPECT_EQ(f.AddBtn->toolTip(), "Add Game");
    EXPECT_EQ(f.SaveBtn->text(), "&Save");

    // The window starts in viewing mode (FMode 0), read-only, with only the Add button shown.
    EXPECT_EQ(f.FMode, 0);
    EXPECT_TRUE(f.FReadOnly);
    EXPECT_TRUE(f.gName->isReadOnly());
    EXPECT_FALSE(f.gGenres->InPlaceEditing());
    EXPECT_FALSE(f.AddGenreAction->isEnabled());
    EXPECT_TRUE(f.gGenres->ColumnStepping());
    EXPECT_FALSE(f.AddBtn->isHidden());
    for (QWidget* hidden : {f.EditBtn, f.RemoveBtn, f.SaveBtn, f.CancelBtn})
        EXPECT_TRUE(hidden->isHidden());
    EXPECT_EQ(f.GamesList->topLevelItemCount(), 0);
    EXPECT_EQ(f.focusWidget(), f.GamesList);
}

TEST_F(UiTest, ListsGamesSortedByNameWithTheirEntries)
{
    // Sorting ignores case: plain byte order would put Zeta Run before beta. The two games named
    // beta are both listed.
    Install({"Zeta Run", "", {}});
    const fs::path beta = Install({"beta", "", {}});
    Install({"Alpha", "", {}});
    Install({"beta", "", {}});
    TMainForm& f = Open();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Alpha", "beta", "beta", "Zeta Run"}));
    EXPECT_TRUE(f.GamesList->selectedItems().isEmpty());

    // The two beta rows share a caption, so the one to check is found by the path in column 3 that
    // Install returned.
    const QTreeWidgetItem* item = nullptr;
    for (int i = 0; i < f.GamesList->topLevelItemCount(); ++i)
        if (f.GamesList->topLevelItem(i)->text(3).toStdString() == beta.string())
            item = f.GamesList->topLevelItem(i);
    ASSERT_NE(item, nullptr);
    const TGameInfo* game = f.GameOf(item);
    ASSERT_NE(game, nullptr);
    // The hidden columns hold the catalogue entries: the instance, the folder containing the
    // binary, the binary path, the game ID and the two values checked last.
    EXPECT_EQ(item->text(1).toStdString(), game->InstanceID);
    EXPECT_EQ(item->text(2).toStdString(), beta.parent_path().string());
    EXPECT_EQ(item->text(4).toStdString(), game->GameID);
    EXPECT_EQ(item->text(5), "3");
    EXPECT_EQ(item->text(6), "__GDF_XML");
}

TEST_F(UiTest, SelectingShowsTheButtonsOnlyForGdfDllGames)
{
    struct Case {
        const char* binary;
        bool buttons;
    } cases[] = {{"GDF.dll", true}, {"gdf.DLL", true}, {"Other.dll", false}};
    for (const Case& c : cases)
        Install({c.binary, "", {}, MakeColor(200, 40, 40), c.binary});
    TMainForm& f = Open();
    f.show();
    for (const Case& c : cases) {
        f.GamesList->setCurrentItem(ItemNamed(c.binary));
        EXPECT_EQ(f.gName->text().toStdString(), c.binary);
        EXPECT_FALSE(f.gFolder->Text().empty());
        EXPECT_EQ(f.EditBtn->isVisible(), c.buttons) << c.binary;
        EXPECT_EQ(f.RemoveBtn->isVisible(), c.buttons) << c.binary;
        EXPECT_FALSE(f.SaveBtn->isVisible());
        EXPECT_EQ(f.FMode, 0);

        // A double click edits only what this program wrote.
        f.GamesListDblClick();
        // A double click switches to edit mode (FMode 2) only for games whose binary is GDF.dll.
        EXPECT_EQ(f.FMode, c.buttons ? 2 : 0) << c.binary;
        EXPECT_EQ(f.FReadOnly, !c.buttons);
        EXPECT_EQ(f.SaveBtn->isVisible(), c.buttons);
    }

    // Unselecting clears the panel and hides the buttons but keeps the mode.
    f.GamesList->setCurrentItem(ItemNamed("GDF.dll"));
    f.EditBtnClick();
    ASSERT_EQ(f.FMode, 2);
    f.GamesList->clearSelection();
    EXPECT_EQ(f.FMode, 2);
    EXPECT_TRUE(f.FReadOnly);
    EXPECT_TRUE(f.gName->text().isEmpty());
    EXPECT_FALSE(f.EditBtn->isVisible());
    EXPECT_FALSE(f.RemoveBtn->isVisible());
}

TEST_F(UiTest, ModesColourTheDetailsAndAddModeComesFromTheCommandLine)
{
    // A second command-line argument opens the form in add mode (FMode 1) with that path already
    // in the application field.
    TMainForm& f = Open({"/usr/bin/ludexa", "/games/Star Fall/star.exe"});
    EXPECT_EQ(f.FMode, 1);
    EXPECT_FALSE(f.FReadOnly);
    EXPECT_EQ(f.gApp->Text(), "/games/Star Fall/star.exe");
    EXPECT_EQ(f.Action->text(), "Add Game");
    EXPECT_TRUE(f.AddGenreAction->isEnabled());
    EXPECT_TRUE(f.gGenres->InPlaceEditing());
    // In add mode the details use the normal Base colour; after Cancel, viewing mode paints them
    // with ToolTipBase.
    EXPECT_EQ(f.gName->palette().color(QPalette::Base), f.palette().color(QPalette::Base));

    f.CancelBtnClick();
    EXPECT_EQ(f.FMode, 0);
    EXPECT_TRUE(f.FReadOnly);
    EXPECT_TRUE(f.gApp->Text().empty());
    EXPECT_EQ(f.gName->palette().color(QPalette::Base), f.palette().color(QPalette::ToolTipBase));
    EXPECT_EQ(f.CoverPanel->palette().color(QPalette::Window),
              f.palette().color(QPalette::ToolTipBase));
}

TEST_F(UiTest, ResizingKeepsTheColumnAsWideAsTheList)
{
    Install({"Alpha", "", {}});
    TMainForm& f = Open();
    f.show();
    // The list keeps its width of 289 and takes all extra height, Cancel stays anchored to the
    // bottom right, and the scroll box takes the extra width; at 900 by 800 the list is 514 + 180
    // = 694 high.
    for (QSize size : {QSize(661, 620), QSize(900, 800), QSize(700, 640)}) {
        f.resize(size);
        QApplication::processEvents();
        EXPECT_EQ(f.GamesList->columnWidth(0), f.GamesList->viewport()->width()) << size.width();
        EXPECT_EQ(f.GamesList->height(), 514 + size.height() - 620);
        EXPECT_EQ(f.GamesList->width(), 289);
        EXPECT_EQ(InWindow(f.CancelBtn, f).topLeft(),
                  QPoint(572 + size.width() - 661, 586 + size.height() - 620));
        EXPECT_EQ(f.FormScrollBox->width(), 363 + size.width() - 661);
    }
    // A size below the minimum is held at 661 by 620.
    f.resize(300, 200);
    EXPECT_EQ(f.size(), QSize(661, 620));
}

TEST_F(UiTest, CatalogueFailureShowsItsMessageAndTheWindowStaysClosed)
{
    // A store folder that is a file: the Game Explorer object cannot be made.
    TempDir dir;
    // The store path is a three-byte file, so the catalogue root cannot be used as a folder.
    WriteBytes(dir / "store", {1, 2, 3});
    ScopedEnv root("LUDEXA_GAMEUX_ROOT", (dir / "store").string());
    TMainForm& f = Open();
    EXPECT_TRUE(f.Terminated());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, MessageKind::Error);
    EXPECT_EQ(dialogs.shown[0].text, "Error creating GameExplorer object");

    // Any other failure ends it without a message.
    dialogs.shown.clear();
    // A factory that throws something else also ends the window, but without a message; only the
    // catalogue error gets one.
    TMainForm other({"/usr/bin/ludexa"},
                    []() -> std::unique_ptr<TGameExplorer> { throw std::runtime_error("x"); });
    EXPECT_TRUE(other.Terminated());
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(UiTest, GameIconsComeFromTheGdfBinaryAfterTheListIsShown)
{
    // One binary is deleted and another is cut down to a bare MZ header; both games have to fall
    // back to the generic icon.
    Install({"Red", "", {}, MakeColor(220, 30, 30)});
    const fs::path gone = Install({"Gone", "", {}, MakeColor(30, 200, 30)});
    const fs::path broken = Install({"Broken", "", {}, MakeColor(30, 30, 200)});
    fs::remove(gone);
    WriteBytes(broken, {'M', 'Z', 0, 0});
    TMainForm& f = Open();
    // Before the event loop runs, every game shows the generic icon.
    const int generic = f.SysImages.GenericApplicationIndex();
    const QImage genericImage = f.SysImages.Icon(generic).pixmap(32, 32).toImage();
    EXPECT_TRUE(f.SysImages.HasPendingGameIcons());
    LoadIcons();

    auto centre = [&](const char* name) {
        // The pixel at (16, 20) lies inside the coloured part of the icon.
        return ItemNamed(name)->icon(0).pixmap(32, 32).toImage().pixelColor(16, 20);
    };
    const QColor red = centre("Red");
    EXPECT_GT(red.red(), 150);
    EXPECT_LT(red.green(), 80);
    for (const char* name : {"Gone", "Broken"})
        EXPECT_EQ(ItemNamed(name)->icon(0).pixmap(32, 32).toImage(), genericImage) << name;
}

// The program runs elevated, or relaunches itself through pkexec with the
// user's session and store, and ends.
namespace {
// Reports elevation according to elevatedNow and records the pkexec command line instead of
// launching anything, returning `result` as the launch's outcome.
class RecordingElevation : public ElevationServices {
  public:
    bool QueryElevation(uint32_t& elevated) override
    {
        elevated = elevatedNow ? 1 : 0;
        return true;
    }
    int LaunchElevated(const std::string& file, const std::vector<std::string>& arguments) override
    {
        line = ElevatedCommandLine("/usr/bin/pkexec", file, arguments);
        return result;
    }
    bool elevatedNow = false;
    int result = 0;
    std::vector<std::string> line;
};
} // namespace

TEST_F(UiTest, NotElevatedRelaunchesThroughPkexecWithTheUsersSessionAndStore)
{
    RecordingElevation elevation;
    // The previous services are kept so they can be put back at the end.
    ElevationServices* previous = SetElevationServices(&elevation);
    ScopedEnv display("DISPLAY", ":3");
    ScopedEnv xauth("XAUTHORITY", "/home/pat/.Xauthority");
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    ScopedEnv data("XDG_DATA_HOME", "/home/pat/.local/share");
    bool ran = false;
    const std::vector<std::string> arguments = {"/opt/ludexa/ludexa", "/games/a b/c.exe"};
    // The comma expression sets `ran` and returns 0; without elevation ProgramEntry relaunches and
    // returns 0 without running the window's body.
    EXPECT_EQ(ProgramEntry(arguments, [&] { return ran = true, 0; }), 0);
    EXPECT_FALSE(ran);
    const std::vector<std::string>& line = elevation.line;
    ASSERT_GE(line.size(), 4u);
    EXPECT_EQ(line[0], "/usr/bin/pkexec");
    EXPECT_EQ(line[1], "/usr/bin/env");
    // pkexec runs env, which sets the session variables, and the original arguments come last,
    // unchanged.
    EXPECT_EQ(std::vector<std::string>(line.end() - 2, line.end()), arguments);
    for (const char* v : {"DISPLAY=:3", "XAUTHORITY=/home/pat/.Xauthority",
                          "XDG_RUNTIME_DIR=/run/user/1000", "XDG_DATA_HOME=/home/pat/.local/share"})
        EXPECT_NE(std::find(line.begin(), line.end(), v), line.end()) << v;

    // Declined: the error box with code 1223 and exit code 1, no window.
    elevation.result = 1223;
    EXPECT_EQ(ProgramEntry(arguments, [&] { return ran = true, 0; }), 1);
    EXPECT_FALSE(ran);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "Application Error");
    EXPECT_NE(dialogs.shown[0].text.find("Code: 1223."), std::string::npos);

    elevation.elevatedNow = true;
    // Once elevated, the body runs directly and its return value is passed on.
    EXPECT_EQ(ProgramEntry(arguments, [&] { return ran = true, 0; }), 0);
    EXPECT_TRUE(ran);
    SetElevationServices(previous);
}

TEST_F(UiTest, AnErrorInAnEventHandlerIsShownAndTheWindowGoesOn)
{
    TMainForm& f = Open();
    f.show();
    // An extra slot that throws runs on the click; the exception comes back as an error message,
    // and the window stays open.
    QObject::connect(f.AddBtn, &QPushButton::clicked, [] { throw Exception("Something failed."); });
    QTest::mouseClick(f.AddBtn, Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, MessageKind::Error);
    EXPECT_EQ(dialogs.shown[0].text, "Something failed.");
    EXPECT_TRUE(f.isVisible());
}
