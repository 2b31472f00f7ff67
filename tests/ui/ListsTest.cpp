// The genre, developer and publisher lists: keys, in-place editing, column
// stepping, the actions with their buttons and menus, and text in any script
// going through the GDF document and back.
#include "tests/ui/Executables.h"
#include "tests/ui/UiFixture.h"

#include "gameux/GdfDocument.h"
#include "ui/ProgramIcons.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest/QTest>

using namespace ludexa;
using namespace ludexa::test;
namespace fs = std::filesystem;

namespace {

// Reads the given column of each top-level row in order, as std::string, so gtest can compare it
// with plain literal vectors; child items are not visited.
std::vector<std::string> Texts(const QTreeWidget* list, int column = 0)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts.push_back(list->topLevelItem(i)->text(column).toStdString());
    return texts;
}

// Indices come out in ascending row order, whatever order the rows were selected in.
std::vector<int> SelectedRows(const QTreeWidget* list)
{
    std::vector<int> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->isSelected())
            rows.push_back(i);
    return rows;
}

// The open in-place editor of a list (closed ones are hidden until deleted);
// none when no editor is open.
QLineEdit* Editor(TEditList* list)
{
    // Only the viewport's children are searched, and the first visible one wins; a closed editor
    // that is still alive is hidden and so is skipped.
    for (QLineEdit* edit : list->viewport()->findChildren<QLineEdit*>())
        if (edit->isVisible())
            return edit;
    return nullptr;
}

// Where the open editor is: {row, column}, or {-1, -1}.
std::pair<int, int> EditedCell(TEditList* list)
{
    // EditedItem alone is not enough: the item may still be set after the editor has closed, so a
    // visible editor is also required before a cell is reported.
    QTreeWidgetItem* item = list->EditedItem();
    if (!item || !Editor(list))
        return {-1, -1};
    return {list->indexOfTopLevelItem(item), list->currentIndex().column()};
}

// Text typed into the editor as an input method commits it (as Japanese is typed).
void Type(QWidget* editor, const QString& text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(editor, &event);
}

// Sends a key to a widget; true when the widget took it. An editor closes
// on Return a turn of the event loop later.
bool Press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The event loop turn after sending lets deferred work finish, such as the editor closing
    // after Return, so callers can check the result right away.
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &event);
    QApplication::processEvents();
    return event.isAccepted();
}

// Rows are appended after any existing ones and made editable so that F2, Tab and EditItem can
// open an editor; the second text fills column 1 even in a list that shows one column.
void Fill(QTreeWidget* list, std::vector<QStringList> items)
{
    for (const QStringList& texts : items) {
        auto* item = new QTreeWidgetItem(list, texts);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
}

// Adding calls AddBtnClick, which puts the form in add mode (FMode 1) with in-place editing and
// the add actions enabled.
enum class Mode { Viewing, Adding };

class ListsTest : public UiTest {
  protected:
    // The form is shown so that editors can become visible; Editor() finds only visible ones.
    TMainForm& OpenIn(Mode mode)
    {
        TMainForm& f = Open();
        f.show();
        if (mode == Mode::Adding)
            f.AddBtnClick();
        return f;
    }
};

// --- Keys -------------------------------------------------------------------

struct KeyCase {
    const char* label;
    Mode mode;
    // The Qt key code sent to the list itself, not to an editor.
    int key;
    Qt::KeyboardModifiers modifiers;
    std::vector<int> selected; // rows selected before the key
    MessageAnswer answer;      // to a confirmation
    bool taken;                // the list handlers took the key
    // Column 0 texts after the key, in row order.
    std::vector<std::string> after;
    std::pair<int, int> edited; // the cell of the open editor, or {-1, -1}
    std::string asked;          // the confirmation shown, if any
};
// gtest prints parameters with this, so a failing case is named by its label.
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.label;
}

// Every case starts from Action, Puzzle and Racing. Insert appends an empty row 3 and edits its
// name. Delete asks only about the first selected row ('Puzzle' when {1, 2} are selected), and Yes
// removes every selected row, leaving Action and Racing. F2 edits the topmost selected row, so {2,
// 1} edits row 1. Any modifier leaves the key untaken, and in viewing mode the keys are taken but
// change nothing.
const KeyCase kKeyCases[] = {
    {"InsertAddsAndEdits",
     Mode::Adding,
     Qt::Key_Insert,
     Qt::NoModifier,
     {},
     MessageAnswer::No,
     true,
     {"Action", "Puzzle", "Racing", ""},
     {3, 0},
     ""},
    {"ShiftInsertIsNotTaken",
     Mode::Adding,
     Qt::Key_Insert,
     Qt::ShiftModifier,
     {},
     MessageAnswer::No,
     false,
     {"Action", "Puzzle", "Racing"},
     {-1, -1},
     ""},
    {"DeleteAsksAndNoKeeps",
     Mode::Adding,
     Qt::Key_Delete,
     Qt::NoModifier,
     {1},
     MessageAnswer::No,
     true,
     {"Action", "Puzzle", "Racing"},
     {-1, -1},
     "Are you sure you want to remove 'Puzzle'?"},
    {"DeleteAsksAndYesRemoves",
     Mode::Adding,
     Qt::Key_Delete,
     Qt::NoModifier,
     {1, 2},
     MessageAnswer::Yes,
     true,
     {"Action", "Racing"},
     {-1, -1},
     "Are you sure you want to remove 'Puzzle'?"},
    {"CtrlDeleteIsNotTaken",
     Mode::Adding,
     Qt::Key_Delete,
     Qt::ControlModifier,
     {1},
     MessageAnswer::Yes,
     false,
     {"Action", "Puzzle", "Racing"},
     {-1, -1},
     ""},
    {"F2EditsTheFirstSelected",
     Mode::Adding,
     Qt::Key_F2,
     Qt::NoModifier,
     {2, 1},
     MessageAnswer::No,
     true,
     {"Action", "Puzzle", "Racing"},
     {1, 0},
     ""},
    {"F2WithoutSelectionDoesNothing",
     Mode::Adding,
     Qt::Key_F2,
     Qt::NoModifier,
     {},
     MessageAnswer::No,
     true,
     {"Action", "Puzzle", "Racing"},
     {-1, -1},
     ""},
    {"AltF2IsNotTaken",
     Mode::Adding,
     Qt::Key_F2,
     Qt::AltModifier,
     {1},
     MessageAnswer::No,
     false,
     {"Action", "Puzzle", "Racing"},
     {-1, -1},
     ""},
    {"ViewingInsertIsTakenAndDoesNothing",
     Mode::Viewing,
     Qt::Key_Insert,
     Qt::NoModifier,
     {},
     MessageAnswer::No,
     true,
     {"Action", "Puzzle", "Racing"},
     {-1, -1},
     ""},
    {"ViewingDeleteIsTakenAndDoesNothing",
     Mode::Viewing,
     Qt::Key_Delete,
     Qt::NoModifier,
     {1},
     MessageAnswer::Yes,
     true,
     {"Action", "Puzzle", "Racing"},
     {-1, -1},
     ""},
    {"ViewingF2IsTakenAndDoesNothing",
     Mode::Viewing,
     Qt::Key_F2,
     Qt::NoModifier,
     {1},
     MessageAnswer::No,
     true,
     {"Action", "Puzzle", "Racing"},
     {-1, -1},
     ""},
};

class ListKeys : public ListsTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(ListKeys, RunTheListActions)
{
    const KeyCase& c = GetParam();
    TMainForm& f = OpenIn(c.mode);
    // The same case runs on all three lists; the header text labels the failures of each one.
    for (TEditList* list : {f.gGenres, f.gDevelopers, f.gPublishers}) {
        SCOPED_TRACE(list->headerItem()->text(0).toStdString());
        // Clearing first gives every list the same three rows, whatever the form loaded.
        list->clear();
        Fill(list, {{"Action", "a"}, {"Puzzle", "p"}, {"Racing", "r"}});
        for (int row : c.selected)
            list->topLevelItem(row)->setSelected(true);
        // The record is reset for each list so that the single-confirmation check counts only this
        // list's dialog, and the queued answer replies to it.
        dialogs.shown.clear();
        dialogs.answers = {c.answer};
        EXPECT_EQ(Press(list, c.key, c.modifiers), c.taken);
        EXPECT_EQ(Texts(list), c.after);
        EXPECT_EQ(EditedCell(list), c.edited);
        if (c.asked.empty()) {
            EXPECT_TRUE(dialogs.shown.empty());
        } else {
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].text, c.asked);
            EXPECT_EQ(dialogs.shown[0].buttons, MessageButtons::YesNo);
        }
        // Escape closes an editor left open, so the next list starts without one; on the empty row
        // that Insert added this also removes the row, as AddedAndLeftEmptyGoes shows.
        if (QLineEdit* editor = Editor(list))
            Press(editor, Qt::Key_Escape);
    }
}

// Test names come from the labels, which therefore have to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, ListKeys, testing::ValuesIn(kKeyCases),
                         [](const auto& param) { return std::string(param.param.label); });

// --- Editing ----------------------------------------------------------------

struct EditCase {
    const char* label;
    // With -1, Insert adds row 1 under the single Studio row.
    int row;                      // the row edited with F2; -1 adds with Insert
    int column;                   // the column typed into (Tab from the name first)
    // An empty string commits an empty cell, unlike none, which cancels.
    std::optional<QString> typed; // none leaves with Escape
    std::vector<std::string> names, links;
    std::vector<int> selected;
};
void PrintTo(const EditCase& c, std::ostream* os)
{
    *os << c.label;
}

// All cases start from one developer, Studio with link s. For example LinkWithoutNameGoes adds row
// 1, tabs to its link, types a link and presses Return; a row with a link but no name is dropped,
// so only Studio is left. A named row with an empty link is kept (NameWithEmptyLinkStays),
// although Escape on its empty name removes it.
const EditCase kEditCases[] = {
    {"AddedAndLeftEmptyGoes", -1, 0, std::nullopt, {"Studio"}, {"s"}, {}},
    {"AddedAndTypedStaysSelected", -1, 0, "Forge", {"Studio", "Forge"}, {"s", ""}, {1}},
    {"NameWithEmptyLinkStays", -1, 1, "", {"Studio"}, {"s"}, {}},
    {"LinkWithoutNameGoes", -1, 1, "http://forge.example/", {"Studio"}, {"s"}, {}},
    {"ErasedNameGoes", 0, 0, "", {}, {}, {}},
    {"RenamedKeepsItsLink", 0, 0, "Atelier", {"Atelier"}, {"s"}, {0}},
};

class ListEditing : public ListsTest, public testing::WithParamInterface<EditCase> {};

TEST_P(ListEditing, EndsAsTheCaptionSays)
{
    const EditCase& c = GetParam();
    TMainForm& f = OpenIn(Mode::Adding);
    // The developers list is used because it has a link column to tab into.
    TEditList* list = f.gDevelopers;
    Fill(list, {{"Studio", "s"}});
    if (c.row < 0) {
        Press(list, Qt::Key_Insert);
    } else {
        list->topLevelItem(c.row)->setSelected(true);
        Press(list, Qt::Key_F2);
    }
    // The selection is cleared after the editor opens, so any selection expected at the end comes
    // from ending the edit, as {1} does in AddedAndTypedStaysSelected.
    list->clearSelection();
    // One Tab per column: column 1 is the link cell of the same row.
    for (int column = 0; column < c.column; ++column)
        Press(Editor(list), Qt::Key_Tab);
    QLineEdit* editor = Editor(list);
    ASSERT_NE(editor, nullptr);
    if (c.typed) {
        // Clearing makes the typed text replace the old name, so Studio becomes Atelier, or
        // becomes empty for ErasedNameGoes.
        editor->clear();
        Type(editor, *c.typed);
        Press(editor, Qt::Key_Return);
    } else {
        Press(editor, Qt::Key_Escape);
    }
    EXPECT_EQ(list->EditedItem(), nullptr);
    EXPECT_EQ(Texts(list, 0), c.names);
    EXPECT_EQ(Texts(list, 1), c.links);
    EXPECT_EQ(SelectedRows(list), c.selected);
}

INSTANTIATE_TEST_SUITE_P(Developers, ListEditing, testing::ValuesIn(kEditCases),
                         [](const auto& param) { return std::string(param.param.label); });

// A second Insert appends after the first row, and only the newest row stays selected.
TEST_F(ListsTest, InsertTwiceGivesTwoGenresInOrderTheSecondSelected)
{
    TMainForm& f = OpenIn(Mode::Adding);
    for (const char* genre : {"Action", "Puzzle"}) {
        Press(f.gGenres, Qt::Key_Insert);

        // The editor is looked up again after each Insert because each one opens a new editor.
        Type(Editor(f.gGenres), QString::fromLatin1(genre));
        Press(Editor(f.gGenres), Qt::Key_Return);
    }
    EXPECT_EQ(Texts(f.gGenres), (std::vector<std::string>{"Action", "Puzzle"}));
    EXPECT_EQ(SelectedRows(f.gGenres), std::vector<int>{1});
}

// --- Tab stepping -----------------------------------------------------------

struct StepCase {
    const char* label;
    int list; // 0 genres, 1 developers
    // {row, column} where the editor is opened before the key.
    std::pair<int, int> from;
    int key;
    Qt::KeyboardModifiers modifiers;
    std::pair<int, int> to; // {-1, -1}: the editor closed
};
void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.label;
}

// On developers, Tab steps name to link to the next row's name, Ctrl+Tab or Shift+Tab steps back,
// and stepping past either end closes the editor. Genres show one column, so Tab moves from row to
// row. Shift+Tab is sent as Key_Backtab with Shift, the way Qt delivers it.
const StepCase kStepCases[] = {
    {"NameTabGoesToLink", 1, {0, 0}, Qt::Key_Tab, Qt::NoModifier, {0, 1}},
    {"LinkTabGoesToNextName", 1, {0, 1}, Qt::Key_Tab, Qt::NoModifier, {1, 0}},
    {"LinkCtrlTabGoesBackToName", 1, {0, 1}, Qt::Key_Tab, Qt::ControlModifier, {0, 0}},
    {"NameCtrlTabGoesToPreviousLink", 1, {1, 0}, Qt::Key_Tab, Qt::ControlModifier, {0, 1}},
    {"NameShiftTabGoesToPreviousLink", 1, {1, 0}, Qt::Key_Backtab, Qt::ShiftModifier, {0, 1}},
    {"LastLinkTabCloses", 1, {1, 1}, Qt::Key_Tab, Qt::NoModifier, {-1, -1}},
    {"FirstNameCtrlTabCloses", 1, {0, 0}, Qt::Key_Tab, Qt::ControlModifier, {-1, -1}},
    {"GenreTabGoesToNextGenre", 0, {0, 0}, Qt::Key_Tab, Qt::NoModifier, {1, 0}},
    {"GenreCtrlTabGoesToPreviousGenre", 0, {1, 0}, Qt::Key_Tab, Qt::ControlModifier, {0, 0}},
};

class ListStepping : public ListsTest, public testing::WithParamInterface<StepCase> {};

TEST_P(ListStepping, MovesTheEditor)
{
    const StepCase& c = GetParam();
    TMainForm& f = OpenIn(Mode::Adding);
    TEditList* list = c.list == 0 ? f.gGenres : f.gDevelopers;
    // Two rows with links give room to step between both rows and columns; the genres list gets
    // the links too, in a column it does not step into.
    Fill(list, {{"Velmora", "http://velmora.example/"}, {"Ash", "http://ash.example/"}});
    // EditItem opens the editor at the cell directly, without going through keys.
    list->EditItem(list->topLevelItem(c.from.first), c.from.second);
    // ASSERT stops the case if no editor opened, before Press would get a null widget.
    ASSERT_EQ(EditedCell(list), c.from);
    Press(Editor(list), c.key, c.modifiers);
    EXPECT_EQ(EditedCell(list), c.to);
    // Stepping keeps every text as it was.
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"Velmora", "Ash"}));
}

INSTANTIATE_TEST_SUITE_P(Keys, ListStepping, testing::ValuesIn(kStepCases),
                         [](const auto& param) { return std::string(param.param.label); });

// --- Layout, actions, selection ----------------------------------------------

TEST_F(ListsTest, ColumnsFollowTheClientWidth)
{
    TMainForm& f = OpenIn(Mode::Viewing);
    // Expected widths are (client - 2) / columns, rounded down: a client width of 277 with two
    // columns gives 275 / 2 = 137 each, 278 gives 138, and the one-column genres list gets 275 for
    // 277 and 133 for 135.
    const struct {
        TEditList* list;
        int client;
        std::vector<int> widths;
    } cases[] = {
        {f.gDevelopers, 277, {137, 137}}, {f.gDevelopers, 278, {138, 138}},
        {f.gPublishers, 277, {137, 137}}, {f.gGenres, 277, {275}},
        {f.gGenres, 135, {133}},
    };
    for (const auto& c : cases) {
        // The frame is the border plus any scroll bar, so adding it to the outer width makes the
        // viewport exactly `client` wide, which the ASSERT checks.
        const int frame = c.list->width() - c.list->viewport()->width();
        c.list->resize(c.client + frame, c.list->height());
        ASSERT_EQ(c.list->viewport()->width(), c.client);
        std::vector<int> widths;
        for (int column = 0; column < c.list->columnCount(); ++column)
            widths.push_back(c.list->columnWidth(column));
        EXPECT_EQ(widths, c.widths) << c.client;
    }
}

TEST_F(ListsTest, ActionsButtonsAndMenus)
{
    // The form opens in viewing mode, so every list action starts disabled.
    TMainForm& f = Open();
    const struct {
        TEditList* list;
        QMenu* menu;
        QWidget* buttons;
        // The panel's geometry in the 346-pixel layout, before it is moved right.
        QRect place;
        std::vector<QAction*> actions;
        std::vector<std::string> captions;
    } lists[] = {
        {f.gGenres,
         f.GenresMenu,
         f.GenresBtns,
         {298, 262, 29, 130},
         {f.AddGenreAction, f.EditGenreAction, f.RemoveGenreAction},
         {"Add Genre", "Edit Genre", "Remove Genre"}},
        {f.gDevelopers,
         f.DevMenu,
         f.DevelopersBtns,
         {298, 503, 29, 81},
         {f.AddDevAction, f.EditDevAction, f.RemoveDevAction},
         {"Add Developer", "Edit Developer", "Remove Developer"}},
        {f.gPublishers,
         f.PubMenu,
         f.PublisherBtns,
         {298, 603, 29, 81},
         {f.AddPubAction, f.EditPubAction, f.RemovePubAction},
         {"Add Publisher", "Edit Publisher", "Remove Publisher"}},
    };
    // Images are listed in the same Add, Edit, Remove order as each list's actions.
    const ListButtonImage images[] = {ListButtonImage::Add, ListButtonImage::Edit,
                                      ListButtonImage::Remove};
    // A content area wider than the 346-pixel layout moves each panel right by the difference.
    const int moved = f.FormContent->width() - 346; // the panels keep to the right edge
    for (const auto& l : lists) {
        SCOPED_TRACE(l.captions[0]);
        EXPECT_EQ(l.buttons->geometry(), l.place.translated(moved, 0));
        const QList<QAction*> items = l.menu->actions();
        EXPECT_EQ(std::vector<QAction*>(items.begin(), items.end()), l.actions);
        // Buttons are matched to actions by index, so the panel's children have to be in Add,
        // Edit, Remove order.
        const auto buttons = l.buttons->findChildren<QToolButton*>();
        ASSERT_EQ(buttons.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QAction* a = l.actions[size_t(i)];
            EXPECT_EQ(a->text().toStdString(), l.captions[size_t(i)]);
            EXPECT_FALSE(a->isEnabled()); // viewing at start
            // Icons are compared pixel by pixel at 16 by 16 in ARGB32, so differing pixel formats
            // are not counted as differences.
            EXPECT_EQ(a->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32),
                      DrawListButtonImage(images[i]).convertToFormat(QImage::Format_ARGB32));
            EXPECT_EQ(buttons[i]->defaultAction(), a);
            // The three buttons are stacked 25 pixels apart at x 3.
            EXPECT_EQ(buttons[i]->geometry(), QRect(3, 25 * i, 25, 25));
            EXPECT_FALSE(buttons[i]->isEnabled());
        }
    }
    // Adding enables the add actions; selecting an item the edit and remove ones.
    f.AddBtnClick();
    EXPECT_TRUE(f.AddDevAction->isEnabled());
    EXPECT_FALSE(f.EditDevAction->isEnabled());
    // Selecting a developer enables only the developer actions; the genre ones stay off, as the
    // check below shows.
    Fill(f.gDevelopers, {{"Studio", ""}});
    f.gDevelopers->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(f.EditDevAction->isEnabled());
    EXPECT_TRUE(f.RemoveDevAction->isEnabled());
    EXPECT_FALSE(f.EditGenreAction->isEnabled());
    f.gDevelopers->clearSelection();
    EXPECT_FALSE(f.RemoveDevAction->isEnabled());
    // While viewing, a selection leaves them disabled.
    f.CancelBtnClick();
    EXPECT_FALSE(f.AddDevAction->isEnabled());
    Fill(f.gDevelopers, {{"Studio", ""}});
    f.gDevelopers->topLevelItem(0)->setSelected(true);
    EXPECT_FALSE(f.EditDevAction->isEnabled());
    EXPECT_FALSE(f.gDevelopers->InPlaceEditing());
    // A developer still being typed when another game is started leaves the
    // new game's empty list without edit and remove actions.
    f.AddBtnClick();
    f.AddDevAction->trigger();
    // The editor is the line edit opened by the add action.
    auto* editor = f.gDevelopers->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("Studio");
    // The row being typed counts as selected, which enables Remove before the second AddBtnClick
    // starts a new, empty game.
    ASSERT_TRUE(f.RemoveDevAction->isEnabled());
    f.AddBtnClick();
    EXPECT_EQ(f.gDevelopers->topLevelItemCount(), 0);
    EXPECT_FALSE(f.EditDevAction->isEnabled());
    EXPECT_FALSE(f.RemoveDevAction->isEnabled());
}

// --- Text in any script -----------------------------------------------------

TEST_F(ListsTest, NonLatinTextsGoThroughTheDocumentUnchanged)
{
    // The texts mix characters from the Basic Multilingual Plane with \U escapes above it, which
    // QString stores as surrogate pairs, so pairs are covered by the round trip as well.
    const QString genre = QStringLiteral("\u30A2\u30AF\u30B7\u30E7\u30F3 \U0001F3AE");
    const QString developer = QStringLiteral("\u0421\u0442\u0443\u0434\u0438\u044F \u2728");
    const QString link = QStringLiteral("http://\u043F\u0440\u0438\u043C\u0435\u0440.example/");
    const QString publisher =
        QStringLiteral("\u5149\u6804 \U0001F680 \u0418\u0437\u0434\u0430\u0442\u0435\u043B\u044C");

    // The game's folder, where saving writes the GDF.dll that is read back below.
    const fs::path folder = Games() / "unicode";
    fs::create_directories(folder);
    TMainForm& f = OpenIn(Mode::Adding);
    // The game name is also non-Latin; it is used again to find the saved game in the list.
    f.gName->setText(QStringLiteral("\u65C5"));
    f.gApp->SetText(WriteExecutable(folder / "game.exe", {}).string());
    f.gFolder->SetText(folder.string());
    const struct {
        TEditList* list;
        QStringList texts;
    } typed[] = {
        {f.gGenres, {genre}}, {f.gDevelopers, {developer, link}}, {f.gPublishers, {publisher}}};
    // Each list gets Insert and then its texts typed in order, with Tab between name and link and
    // Return after the last one.
    for (const auto& t : typed) {
        Press(t.list, Qt::Key_Insert);
        for (int i = 0; i < t.texts.size(); ++i) {
            Type(Editor(t.list), t.texts[i]);
            Press(Editor(t.list), i + 1 < t.texts.size() ? Qt::Key_Tab : Qt::Key_Return);
        }
    }
    // An Ok is queued for the message that Save may show.
    dialogs.answers = {MessageAnswer::Ok};
    f.SaveBtnClick();
    // A return to viewing mode (FMode 0) means the save went through; otherwise the last message
    // shown is printed.
    ASSERT_EQ(f.FMode, 0) << (dialogs.shown.empty() ? "" : dialogs.shown.back().text);

    // The declaration is read back from the written file and compared as UTF-8 std::strings.
    const GdfDeclaration d = ReadGdfDeclaration(folder / "GDF.dll");
    EXPECT_EQ(d.Genres, std::vector<std::string>{genre.toStdString()});
    EXPECT_EQ(d.Developers,
              (std::vector<GdfPerson>{{developer.toStdString(), link.toStdString()}}));
    EXPECT_EQ(d.Publishers, (std::vector<GdfPerson>{{publisher.toStdString(), ""}}));

    // Selecting the saved game fills the lists again from what was saved, so these texts are the
    // ones read back rather than the ones typed.
    ItemNamed("\u65C5")->setSelected(true);
    EXPECT_EQ(f.gGenres->topLevelItem(0)->text(0), genre);
    EXPECT_EQ(f.gDevelopers->topLevelItem(0)->text(0), developer);
    EXPECT_EQ(f.gDevelopers->topLevelItem(0)->text(1), link);
    EXPECT_EQ(f.gPublishers->topLevelItem(0)->text(0), publisher);
}

} // namespace
