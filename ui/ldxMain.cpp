/*
 * Main window of a game catalogue editor: it builds its widgets by hand, lists the games of a
 * catalogue made by a factory, shows the details read from a selected game's GDF binary, and runs
 * the add, edit and remove forms. FMode selects the form (0 viewing, 1 adding, 2 editing);
 * SetMode, SetReadOnly and SetHeader are called together on every switch, and the form's buttons
 * show or hide to match. Saving and removing run their flow on a worker thread inside RunSaving
 * while a nested event loop keeps painting. FSaving makes the window refuse to close and stops the
 * icon timer for that time. Game icons are handed out as indexes first and read a batch per turn
 * later; SysImages reports each replaced index, and FItemsByImage maps that index back to the list
 * items to repaint.
 */
#include "ui/ldxMain.h"

#include "app/Version.h"
#include "gameux/GdfDocument.h"
#include "icons/IconImages.h"
#include "platform/errors/Errors.h"
#include "platform/graphics/Canvas.h"
#include "platform/messages/MessageBoxes.h"
#include "platform/text/Text.h"
#include "resources/ResourceVersionInfo.h"
#include "ui/Anchors.h"
#include "ui/Dialogs.h"
#include "ui/ProgramIcons.h"
#include "ui/controls/QtBitmap.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <filesystem>
#include <thread>

namespace ludexa {
namespace {

// Design size of the window's client area; the widgets placed on the window pass it to
// AnchorWidget as the size they were laid out against.
constexpr int kClientWidth = 661;
// The window's minimum size is the same, so anchored widgets never have to shrink below their
// design places.
constexpr int kClientHeight = 620;
// The details panel is laid out for the scroll box's width less a vertical scroll bar.
constexpr int kDetailsWidth = 346;
// Taller than the 548-pixel scroll box, so the details always need the vertical scroll bar that
// the box keeps on.
constexpr int kDetailsHeight = 687;
// Game icons read per turn of the event loop once the list is on screen.
constexpr int kIconsPerTurn = 32;

// Column indexes of the games list. Only kCaption is shown; the hidden columns hold the
// catalogue's fields as text, so the selection, save and remove handlers read them from the item.
enum GameColumn { kCaption, kInstanceID, kInstallPath, kBinaryPath, kGameID, kScope, kResourceID };
// kGameRole holds the TGameInfo pointer as void*; kImageRole holds the item's SysImages index.
constexpr int kGameRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;

// Converts through QString::fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The glass-style buttons, in plain Qt: the back colour with a glow when the
// mouse is over them.
const char* kGlassButtonStyle =
    "QPushButton { background: rgb(0, 83, 166); color: white; font: bold 8pt 'Tahoma';"
    " border: 1px solid rgb(134, 165, 200); border-radius: 3px; }"
    "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
    " stop:0 rgb(141, 189, 255), stop:1 rgb(0, 83, 166)); }"
    "QPushButton:pressed { background: rgb(0, 60, 130); }"
    "QPushButton:disabled { color: rgb(160, 180, 200); }";

// Creates a styled button at a fixed geometry on the parent. Qt::TabFocus lets Tab reach it while
// a mouse click leaves focus where it was.
QPushButton* GlassButton(QWidget* parent, const QString& caption, const QString& hint,
                         QRect geometry)
{
    auto* button = new QPushButton(caption, parent);
    button->setStyleSheet(kGlassButtonStyle);
    button->setToolTip(hint);
    button->setGeometry(geometry);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// Glyph-only buttons show a symbol drawn large in the button's fore colour.
QPushButton* GlyphButton(QWidget* parent, const QString& glyph, const QString& hint, int left)
{
    // All glyph buttons sit on one row at top 586, each 27 pixels square; only their left edge
    // differs.
    QPushButton* button = GlassButton(parent, glyph, hint, QRect(left, 586, 27, 27));
    button->setStyleSheet(QString(kGlassButtonStyle) +
                          "QPushButton { font: bold 13pt 'DejaVu Sans'; padding: 0px; }");
    return button;
}

// True when the text holds nothing but blanks and control characters.
bool Blank(std::u16string_view text)
{
    // Empty text counts as blank, because all_of holds over an empty range.
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= u' '; });
}
// The cast to uint8_t keeps UTF-8 bytes above 127, which are negative as a signed char, from
// counting as blanks.
bool Blank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) <= ' '; });
}

// The items of a one-column list, or the {name, link} items of a two-column one.
std::vector<std::string> ListTexts(const QTreeWidget* list)
{
    // Reads column 0 of each top-level item, in the list's current order.
    std::vector<std::string> texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts.push_back(list->topLevelItem(i)->text(0).toStdString());
    return texts;
}
// Reads column 0 as the name and column 1 as the link of each top-level item.
std::vector<GamePerson> ListPeople(const QTreeWidget* list)
{
    std::vector<GamePerson> people;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        people.push_back({item->text(0).toStdString(), item->text(1).toStdString()});
    }
    return people;
}

// An item of a genre, developer or publisher list, editable in place.
QTreeWidgetItem* NewListItem(QTreeWidget* list, const QStringList& texts)
{
    // The constructor with a parent list appends the item to the end of that list.
    auto* item = new QTreeWidgetItem(list, texts);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

// Adds one editable row per person, with the name in column 0 and the link in column 1.
void AppendPeople(QTreeWidget* list, const std::vector<GdfPerson>& people)
{
    for (const GdfPerson& person : people)
        NewListItem(list, QStringList{Q(person.Name), Q(person.Link)});
}

// Whether the file name's text from its last period on equals the extension,
// letter case aside; a name without a period has no extension.
bool HasExtension(const std::string& fileName, std::string_view extension)
{
    // filename() drops the folders, so a period in a folder name is never taken. For example,
    // "Game.EXE" has its last period at 4; ".EXE" equals ".exe" once case is ignored, so this
    // returns true.
    const std::string name = std::filesystem::path(fileName).filename().string();
    const size_t dot = name.rfind('.');
    return dot != std::string::npos &&
           SameTextIgnoringCase(std::string_view(name).substr(dot), extension);
}

// Runs a handler of the user's input; its error is shown as the program's
// error display shows every error of an event.
void ShowErrors(const std::function<void()>& handler)
{
    // Only std::exception is caught; any other thrown type still leaves the handler.
    try {
        handler();
    } catch (const std::exception& e) {
        ShowMessage(MessageKind::Error, MessageButtons::Ok, e.what());
    }
}

// The first selected item in list order; none without a selection.
QTreeWidgetItem* FirstSelected(const QTreeWidget* list)
{
    // Only top-level items are scanned, which are the only kind these flat lists hold.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->isSelected())
            return list->topLevelItem(i);
    return nullptr;
}

// Whether the GDF binary holds a document with any text: one that holds
// none shows only what the list knows. A file that does not read counts as
// holding one, so that its error is shown.
bool HasGdfDocument(const std::filesystem::path& binary)
{
    // Returns false when there is no document text or the text is blank, and true when reading it
    // throws.
    try {
        const auto text = ReadGdfDocumentText(binary);
        return text && !Blank(*text);
    } catch (const std::exception&) {
        return true;
    }
}

// Games-list item. Its comparison uses column 0 whichever column is sorted.
class CaseInsensitiveItem : public QTreeWidgetItem {
  public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Names sort as a person reads them: letter case aside, then by case.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        // For example, "Alpha" and "alpha" compare equal without case, so the plain compare
        // decides: 'A' is below 'a', and "Alpha" sorts first.
        const QString a = text(0), b = other.text(0);
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    }
};

} // namespace

// ---------------------------------------------------------------------------

TBrowseEdit::TBrowseEdit(QWidget* parent, std::function<void(TBrowseEdit&)> browse)
    : QWidget(parent), edit_(new QLineEdit(this)), button_(new QToolButton(this))
{
    // NoFocus keeps the keyboard in the edit when the button is clicked.
    button_->setText(QStringLiteral("\u2026"));
    button_->setFocusPolicy(Qt::NoFocus);
    // The browse callback is copied into the lambda and gets this widget, so it can read and set
    // the text.
    connect(button_, &QToolButton::clicked, this, [this, browse] { browse(*this); });
}

void TBrowseEdit::SetReadOnly(bool value)
{
    // Disabling the button stops the dialog from changing a read-only value.
    edit_->setReadOnly(value);
    button_->setEnabled(!value);
}

void TBrowseEdit::resizeEvent(QResizeEvent*)
{
    // The button is a square as tall as the widget at its right edge, and the edit takes the rest.
    // For example, a 219×21 widget gets a 198-wide edit and a button at x 198.
    const int h = height();
    edit_->setGeometry(0, 0, width() - h, h);
    button_->setGeometry(width() - h, 0, h, h);
}

// ---------------------------------------------------------------------------

TMainForm::TMainForm(std::vector<std::string> arguments, CatalogueFactory factory)
    : FArguments(std::move(arguments)), FCatalogueFactory(std::move(factory))
{
    // Without a factory the catalogue is a TGameExplorer.
    if (!FCatalogueFactory)
        FCatalogueFactory = [] { return std::make_unique<TGameExplorer>(); };
    // The widgets must exist first, because FormCreate loads games into them and sets their state.
    BuildWindow();
    FormCreate();
}

TMainForm::~TMainForm()
{
    // The lists outlive this object while QWidget destroys its children, and
    // an open editor closing then must not call back into a form that is gone.
    for (TEditList* list : {gGenres, gDevelopers, gPublishers}) {
        if (!list)
            continue;
        list->OnKeyAction = nullptr;
        list->OnItemEditEnd = nullptr;
        list->OnResize = nullptr;
    }
}

// Every widget gets a fixed design geometry plus anchors, so the layout follows the window's
// resizes instead of using layout managers.
void TMainForm::BuildWindow()
{
    setWindowTitle(QStringLiteral("Ludexa"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(kClientWidth, kClientHeight);
    setMinimumSize(kClientWidth, kClientHeight);

    // The info bar is 26 pixels high; MainPanel starts right below it at y 26.
    InfoBar1 = new TInfoBar(this);
    InfoBar1->setGeometry(0, 0, kClientWidth, 26);
    AnchorWidget(InfoBar1, akLeft | akTop | akRight, kClientWidth, kClientHeight);
    QFont bold = font();
    bold.setBold(true);
    TitleLabel = new QLabel(
        QStringLiteral("Manage games in Vista Game Explorer - version 1.0 beta 6"), InfoBar1);
    TitleLabel->setGeometry(8, 6, 337, 20);
    VersionLabel = new QLabel(QStringLiteral("Ludexa ") + QString::fromUtf8(kVersion), InfoBar1);
    VersionLabel->setGeometry(416, 6, 237, 20);
    VersionLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    for (QLabel* label : {TitleLabel, VersionLabel}) {
        label->setFont(bold);
        label->setAlignment(label->alignment() | Qt::AlignTop);
    }
    // Where the desktop lacks Tahoma a wider font takes its place: the title
    // then takes the room it needs rather than being cut off.
    TitleLabel->resize(std::max(337, TitleLabel->sizeHint().width()), 20);
    // The version label is anchored against the info bar's design size, so it keeps to the bar's
    // right edge.
    AnchorWidget(VersionLabel, akTop | akRight, kClientWidth, 26);

    MainPanel = new QWidget(this);
    // 548 high, ending at 574, which leaves the bottom row at y 586 for the buttons.
    MainPanel->setGeometry(0, 26, 659, 548);
    AnchorWidget(MainPanel, akLeft | akTop | akRight | akBottom, kClientWidth, kClientHeight);

    GamesLabel = new QLabel(QStringLiteral("Games:"), MainPanel);
    GamesLabel->move(8, 8);
    GamesList = new QTreeWidget(MainPanel);
    GamesList->setGeometry(8, 27, 289, 514);
    // Seven columns carry the game's fields; the header is hidden and only the caption column is
    // shown.
    GamesList->setColumnCount(7);
    GamesList->setHeaderLabels({QStringLiteral("Game")});
    GamesList->setHeaderHidden(true);
    for (int c = kInstanceID; c <= kResourceID; ++c)
        GamesList->setColumnHidden(c, true);
    GamesList->setRootIsDecorated(false);
    GamesList->setSelectionBehavior(QAbstractItemView::SelectRows);
    GamesList->setSelectionMode(QAbstractItemView::SingleSelection);
    GamesList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // 32-pixel icons match the large size that SysImages is set to below.
    GamesList->setIconSize(QSize(32, 32));
    GamesList->setUniformRowHeights(true);
    GamesList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The sort order is set before sorting is turned on, so the list sorts by caption, ascending,
    // from the start.
    GamesList->sortByColumn(kCaption, Qt::AscendingOrder);
    GamesList->setSortingEnabled(true);
    // The list's own filter catches Resize to refit the caption column; the viewport's filter
    // catches clicks on empty space.
    GamesList->installEventFilter(this);
    GamesList->viewport()->installEventFilter(this);
    AnchorWidget(GamesList, akLeft | akTop | akBottom, 659, 548);
    // Selection is single, so the first selected item is the only one; an empty selection passes
    // null.
    connect(GamesList, &QTreeWidget::itemSelectionChanged, this, [this] {
        const auto selected = GamesList->selectedItems();
        GamesListSelectItem(selected.isEmpty() ? nullptr : selected.front(), !selected.isEmpty());
    });
    connect(GamesList, &QTreeWidget::itemDoubleClicked, this, [this] { GamesListDblClick(); });

    FormScrollBox = new QScrollArea(MainPanel);
    FormScrollBox->setGeometry(296, 0, 363, 548);
    FormScrollBox->setFrameShape(QFrame::NoFrame);
    FormScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FormScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FormScrollBox->setWidgetResizable(true);
    AnchorWidget(FormScrollBox, akLeft | akTop | akRight | akBottom, 659, 548);
    // The content has no parent until setWidget adopts it. Because the widget is resizable, its
    // width follows the viewport, and the minimum height keeps it tall enough to scroll.
    FormContent = new QWidget;
    FormContent->setMinimumHeight(kDetailsHeight);
    FormScrollBox->setWidget(FormContent);
    // Sized to the design size before the details are placed inside it.
    FormContent->resize(kDetailsWidth, kDetailsHeight);
    BuildDetails();

    // The form buttons are children of the window, not of MainPanel, and sit on its bottom row.
    AddBtn = GlyphButton(this, QStringLiteral("+"), QStringLiteral("Add Game"), 8);
    EditBtn =
        GlyphButton(this, QStringLiteral("\u270E"), QStringLiteral("Edit Game Information"), 40);
    RemoveBtn = GlyphButton(this, QStringLiteral("\u2212"), QStringLiteral("Remove Game"), 73);
    SaveBtn = GlassButton(this, QStringLiteral("&Save"), {}, QRect(480, 586, 81, 27));
    CancelBtn = GlassButton(this, QStringLiteral("&Cancel"), {}, QRect(572, 586, 81, 27));
    for (QPushButton* b : {AddBtn, EditBtn, RemoveBtn})
        AnchorWidget(b, akLeft | akBottom, kClientWidth, kClientHeight);
    for (QPushButton* b : {SaveBtn, CancelBtn})
        AnchorWidget(b, akRight | akBottom, kClientWidth, kClientHeight);
    // At the start only Add shows. Edit and Remove appear when an editable game is selected, and
    // Save and Cancel appear in the forms.
    for (QPushButton* b : {EditBtn, RemoveBtn, SaveBtn, CancelBtn})
        b->hide();
    connect(AddBtn, &QPushButton::clicked, this, [this] { AddBtnClick(); });
    connect(EditBtn, &QPushButton::clicked, this, [this] { EditBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    connect(SaveBtn, &QPushButton::clicked, this, [this] { SaveBtnClick(); });
    connect(RemoveBtn, &QPushButton::clicked, this, [this] { RemoveBtnClick(); });

    SysImages.SetIconSize(TIconSize::isLargeIcons);
    GameIcons.SetIconSize(TIconSize::isLargeIcons);
    // Searches the catalogue for the instance, one game at a time. It gives the GDF binary path,
    // or empty with no catalogue or no match.
    SysImages.SetGameBinaryLookup([this](const std::string& instance) -> std::string {
        if (!FGameExplorer)
            return {};
        for (int i = 0; i < FGameExplorer->Count(); ++i)
            if (FGameExplorer->Game(i)->InstanceID == instance)
                return FGameExplorer->Game(i)->GDFBinaryPath;
        return {};
    });
    // When a game's icon is read later, every list item showing that index is repainted.
    SysImages.SetOnChange([this](int index) { ShowGameIcon(index); });

    // Centred on the screen it starts on.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Moves the top-left corner so the client area's centre lands on the available area's
        // centre; the frame is not counted.
        move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }
}

// Labels a detail control and records the label in CaptionLabels under the control's name; a
// repeated name replaces the entry. adjustSize fits the label to its text.
QLabel* TMainForm::CaptionFor(const std::string& name, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, FormContent);
    label->move(left, top);
    label->adjustSize();
    CaptionLabels[name] = label;
    return label;
}

// Places the details controls in FormContent at design coordinates. Stretched controls are
// anchored left, top and right against the details' design size.
void TMainForm::BuildDetails()
{
    QWidget* box = FormContent;
    const unsigned stretches = akLeft | akTop | akRight;
    auto place = [&](QWidget* w, int left, int top, int width, int height, bool stretch) {
        w->setGeometry(left, top, width, height);
        if (stretch)
            AnchorWidget(w, stretches, kDetailsWidth, kDetailsHeight);
    };

    // Created before ActionIcon, so ActionIcon, a later sibling, is drawn over it. It sits 1 pixel
    // right and 3 lower, so its shadow shows beneath.
    Image1 = new QLabel(box);
    Image1->setGeometry(17, 11, 32, 32);
    ActionIcon = new QLabel(box);
    ActionIcon->setGeometry(16, 8, 32, 32);
    Action = new QLabel(QStringLiteral("Game Information"), box);
    QFont header(QStringLiteral("Trebuchet MS"));
    header.setPixelSize(25);
    Action->setFont(header);
    place(Action, 54, 3, 318, 44, true);

    CaptionFor("gName", QStringLiteral("Game Name:"), 16, 51);
    gName = new QLineEdit(box);
    place(gName, 16, 67, 308, 21, true);

    // The background is filled so that the Window colour SetMode gives it shows.
    IconPanel = new QFrame(box);
    IconPanel->setGeometry(16, 94, 78, 78);
    IconPanel->setAutoFillBackground(true);
    gIcon = new QLabel(IconPanel);
    gIcon->setGeometry(7, 7, 64, 64);
    gIcon->setAlignment(Qt::AlignCenter);
    gIcon->setCursor(Qt::PointingHandCursor);

    CaptionFor("gApp", QStringLiteral("Application:"), 105, 92);
    // After the dialog, SelectApplication runs with the edit's current text even if the dialog was
    // cancelled. Its errors are shown as messages.
    gApp = new TBrowseEdit(box, [this](TBrowseEdit& edit) {
        OpenFileRequest request;
        request.title = "Select game application";
        request.filter = "Application|*.exe|All files (*.*)|*.*";
        request.defaultExtension = ".exe";
        request.initial = edit.Text();
        if (auto file = CurrentDialogs().OpenFile(request))
            edit.SetText(*file);
        std::string name = edit.Text();
        bool action = true;
        ShowErrors([&] { gAppAfterDialog(name, action); });
    });
    place(gApp, 105, 108, 219, 21, true);
    CaptionFor("gFolder", QStringLiteral("Game Folder:"), 105, 135);
    gFolder = new TBrowseEdit(box, [](TBrowseEdit& edit) {
        if (auto folder = CurrentDialogs().BrowseFolder("Select the game's folder", edit.Text()))
            edit.SetText(*folder);
    });
    place(gFolder, 105, 151, 219, 21, true);

    Bevel1 = new QFrame(box);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    place(Bevel1, 16, 184, 308, 1, true);

    CaptionFor("gDesc", QStringLiteral("Description:"), 16, 195);
    gDesc = new QLineEdit(box);
    place(gDesc, 16, 211, 308, 21, true);

    CaptionFor("CoverPanel", QStringLiteral("Box Art:"), 16, 248);
    CoverPanel = new QFrame(box);
    CoverPanel->setFrameShape(QFrame::Panel);
    CoverPanel->setFrameShadow(QFrame::Sunken);
    CoverPanel->setGeometry(16, 263, 130, 130);
    CoverPanel->setAutoFillBackground(true);
    // The preview fills the panel inside its 1-pixel sunken frame.
    gCover = new TPreview(CoverPanel);
    gCover->setGeometry(1, 1, 128, 128);
    gCover->setCursor(Qt::PointingHandCursor);

    CaptionFor("gGenres", QStringLiteral("Genres:"), 160, 248);
    gGenres = new TEditList(box);
    gGenres->setHeaderLabels({QStringLiteral("Genre")});
    gGenres->setHeaderHidden(true);
    gGenres->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    place(gGenres, 160, 263, 137, 129, true);

    gCoverShadow = new QCheckBox(QStringLiteral("Display Shadow"), box);
    gCoverShadow->setGeometry(16, 399, 97, 17);
    // Hidden; ClearGameInfo still checks it for each game.
    gCoverShadow->hide();

    CaptionFor("gSavedGames", QStringLiteral("Saved Games Folder:"), 17, 432);
    gSavedGames = new TBrowseEdit(box, [](TBrowseEdit& edit) {
        if (auto folder =
                CurrentDialogs().BrowseFolder("Select folder with Saved Games", edit.Text()))
            edit.SetText(*folder);
    });
    place(gSavedGames, 16, 448, 308, 21, true);

    CaptionFor("gDevelopers", QStringLiteral("Developer:"), 16, 488);
    gDevelopers = new TEditList(box);
    gDevelopers->setHeaderLabels({QStringLiteral("Developer"), QStringLiteral("URL")});
    place(gDevelopers, 16, 504, 280, 74, true);
    CaptionFor("gPublishers", QStringLiteral("Publisher:"), 16, 589);
    gPublishers = new TEditList(box);
    gPublishers->setHeaderLabels({QStringLiteral("Publisher"), QStringLiteral("URL")});
    gPublishers->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    place(gPublishers, 16, 604, 280, 74, true);
    for (TEditList* list : {gDevelopers, gPublishers}) {
        list->header()->resizeSection(0, 150);
        list->header()->resizeSection(1, 150);
    }

    Label8 = new QLabel(QString(61, QLatin1Char(' ')), box);
    Label8->setGeometry(104, 674, 183, 13);
    // The validators refer to gName, gApp and gFolder, so this must follow their creation.
    BuildValidators();

    // Every list action starts disabled; SetReadOnly and ListItemSelectionChanged enable them by
    // mode and selection.
    auto action = [this](const char* caption) {
        auto* a = new QAction(QString::fromLatin1(caption), this);
        a->setEnabled(false);
        return a;
    };
    AddGenreAction = action("Add Genre");
    EditGenreAction = action("Edit Genre");
    RemoveGenreAction = action("Remove Genre");
    AddDevAction = action("Add Developer");
    EditDevAction = action("Edit Developer");
    RemoveDevAction = action("Remove Developer");
    AddPubAction = action("Add Publisher");
    EditPubAction = action("Edit Publisher");
    RemovePubAction = action("Remove Publisher");
    // Needs the actions just made, which it connects to each list.
    BuildListParts();
}

// Gives each editable list its icons, actions, context menu, side buttons, key and edit callbacks
// and column sizing. It then sets up file drops and clicks on the icon and box art.
void TMainForm::BuildListParts()
{
    // The order Add, Edit, Remove matches the order of the three actions indexed below.
    BtnImages = {QIcon(QPixmap::fromImage(DrawListButtonImage(ListButtonImage::Add))),
                 QIcon(QPixmap::fromImage(DrawListButtonImage(ListButtonImage::Edit))),
                 QIcon(QPixmap::fromImage(DrawListButtonImage(ListButtonImage::Remove)))};
    // The references bind to the member pointers, so the loop's assignments fill GenresMenu,
    // GenresBtns and the rest.
    struct Parts {
        TEditList* list;
        QMenu*& menu;
        QWidget*& buttons;
        QRect place;
    };
    const Parts lists[] = {{gGenres, GenresMenu, GenresBtns, QRect(298, 262, 29, 130)},
                           {gDevelopers, DevMenu, DevelopersBtns, QRect(298, 503, 29, 81)},
                           {gPublishers, PubMenu, PublisherBtns, QRect(298, 603, 29, 81)}};
    for (const Parts& parts : lists) {
        TEditList* list = parts.list;
        const ListActions actions = ActionsOf(list);
        const std::array<QAction*, 3> three = {actions.Add, actions.Edit, actions.Remove};
        for (size_t i = 0; i < three.size(); ++i)
            three[i]->setIcon(BtnImages[i]);
        connect(actions.Add, &QAction::triggered, this,
                [this, list] { AddItemActionExecute(list); });
        connect(actions.Edit, &QAction::triggered, this,
                [this, list] { EditItemActionExecute(list); });
        connect(actions.Remove, &QAction::triggered, this,
                [this, list] { RemoveItemActionExecute(list); });

        parts.menu = new QMenu(this);
        parts.menu->addActions({actions.Add, actions.Edit, actions.Remove});
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this,
                [list, menu = parts.menu](QPoint at) {
                    menu->popup(list->viewport()->mapToGlobal(at));
                });

        // A strip of three tool buttons to the right of the list, anchored top-right so it keeps
        // beside the stretched list.
        parts.buttons = new QWidget(FormContent);
        parts.buttons->setGeometry(parts.place);
        AnchorWidget(parts.buttons, akTop | akRight, kDetailsWidth, kDetailsHeight);
        for (size_t i = 0; i < three.size(); ++i) {
            auto* button = new QToolButton(parts.buttons);
            button->setDefaultAction(three[i]);
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            button->setAutoRaise(true);
            button->setFocusPolicy(Qt::NoFocus);
            // The buttons stack downward, 25 pixels apart.
            button->setGeometry(3, 25 * int(i), 25, 25);
        }

        // Column widths come from ListResize, not from stretching the last section.
        list->header()->setStretchLastSection(false);
        // These callbacks capture this; the destructor clears them before the lists are destroyed.
        list->OnKeyAction = [this, list](uint16_t& code, bool& doDefault,
                                         Qt::KeyboardModifiers shift) {
            ListKeyAction(list, code, doDefault, shift);
        };
        list->OnItemEditEnd = [this, list](QTreeWidgetItem* item) { ListItemEditEnd(list, item); };
        list->OnResize = [this, list] { ListResize(list); };
        connect(list, &QTreeWidget::itemSelectionChanged, this,
                [this, list] { ListItemSelectionChanged(list); });
        // Gives the columns their first widths now that stretching is off.
        ListResize(list);
    }

    // File drops: executables on the window, pictures on the box art. The
    // text boxes take no drops of their own, so a drop on them is the window's.
    for (QWidget* edit : std::initializer_list<QWidget*>{gName, gDesc, gApp->Edit(),
                                                         gFolder->Edit(), gSavedGames->Edit()})
        edit->setAcceptDrops(false);
    // Drops on MainPanel take executables; drops on CoverPanel take pictures. Each handler checks
    // FMode.
    DropTarget1 = new TFileDropTarget(
        MainPanel,
        [this](const auto& files, bool& accept) { DropTarget1DragAccept(files, accept); },
        [this](const auto& files) { DropTarget1DragDrop(files); });
    DropTarget2 = new TFileDropTarget(
        CoverPanel,
        [this](const auto& files, bool& accept) { DropTarget2DragAccept(files, accept); },
        [this](const auto& files) { DropTarget2DragDrop(files); });
    // Left-button releases on these two are handled in eventFilter as clicks.
    gIcon->installEventFilter(this);
    gCover->installEventFilter(this);
}

// The three required fields. Each gets a hidden error-icon label in FormContent, which
// ValidateFields shows beside an empty field.
void TMainForm::BuildValidators()
{
    Validator = {
        {gName, [this] { return gName->text().toStdString(); }, "Please enter game name"},
        {gApp, [this] { return gApp->Text(); }, "Please select game application"},
        {gFolder, [this] { return gFolder->Text(); }, "Please select game folder"},
    };
    // 16 pixels, the size PlaceErrorMarks centres on.
    const QPixmap icon = style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(QSize(16, 16));
    for (TRequiredValidator& v : Validator) {
        v.Mark = new QLabel(FormContent);
        v.Mark->setPixmap(icon);
        v.Mark->resize(16, 16);
        v.Mark->hide();
    }
    // A resize of FormContent re-places the marks, since the anchors move the controls.
    FormContent->installEventFilter(this);
}

void TMainForm::PlaceErrorMarks()
{
    // Beside the control's right edge, in the margin the stretched controls keep.
    for (TRequiredValidator& v : Validator) {
        // For example, gName at 16,67 with size 308×21 has right() 323. The mark goes to x 326,
        // and y 67 + (21 − 16) / 2 = 69.
        const QRect g = v.Control->geometry();
        v.Mark->move(g.right() + 3, g.top() + (g.height() - 16) / 2);
    }
}

// Makes the catalogue, fills the list and opens read-only. A second argument starts the add form
// for that application.
void TMainForm::FormCreate()
{
    FIconFromFile = false;
    // The system is always recent enough here: no version test can fail.
    for (TEditList* list : {gGenres, gDevelopers, gPublishers})
        list->SetColumnStepping(true);
    // (The widths of the details controls are set where they are placed.)
    try {
        // The EOleError handler comes before the general one, so that error's message is shown.
        // Any other std::exception sets FTerminated silently. Either way nothing is loaded.
        FGameExplorer = FCatalogueFactory();
    } catch (const EOleError& e) {
        ShowMessage(MessageKind::Error, MessageButtons::Ok, e.what());
        FTerminated = true;
        return;
    } catch (const std::exception&) {
        FTerminated = true;
        return;
    }
    LoadGames();
    SetReadOnly(true);
    SetHeader("Game Information", u"zInfo");
    GamesList->setFocus();
    // Argument 0 is not used here; argument 1 is taken as the application path.
    if (FArguments.size() > 1) {
        AddBtnClick();
        gApp->SetText(FArguments[1]);
        ShowErrors([this] { SelectApplication(gApp->Text()); });
    }
}

// Rebuilds the list from the catalogue. Sorting is off while items are added, and signals are
// blocked so clearing does not run the selection handler. FItemsByImage is cleared with the items
// it pointed to.
void TMainForm::LoadGames()
{
    if (!FGameExplorer)
        return;
    GamesList->setUpdatesEnabled(false);
    GamesList->setSortingEnabled(false);
    const QSignalBlocker block(GamesList);
    GamesList->clear();
    FItemsByImage.clear();
    QList<QTreeWidgetItem*> items;
    try {
        for (int i = 0; i < FGameExplorer->Count(); ++i) {
            TGameInfo* game = FGameExplorer->Game(i);
            auto* item = new CaseInsensitiveItem(
                QStringList{Q(game->Name), Q(game->InstanceID), Q(game->GameInstallPath),
                            Q(game->GDFBinaryPath), Q(game->GameID),
                            QString::number(game->InstallScope), Q(game->ResourceIDForGDFInfo)});
            // The Games-folder path makes SysImages hand out a game icon index now and read the
            // icon later. Several games can share one index, so FItemsByImage keeps every item for
            // it.
            const int image =
                SysImages.GetImageIndex(kGamesFolderItemPrefix + game->InstanceID, false);
            item->setIcon(kCaption, SysImages.Icon(image));
            item->setData(kCaption, kImageRole, image);
            item->setData(kCaption, kGameRole, QVariant::fromValue<void*>(game));
            FItemsByImage.emplace(image, item);
            items.append(item);
        }
    } catch (...) {
        // On a failure, the items already built are still shown and the list is restored before
        // the error leaves.
        GamesList->addTopLevelItems(items);
        GamesList->setSortingEnabled(true);
        GamesList->setUpdatesEnabled(true);
        GamesListResize();
        throw;
    }
    GamesList->addTopLevelItems(items);
    GamesList->setSortingEnabled(true);
    // Clears the current item without selecting anything, so no game starts selected.
    GamesList->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    GamesList->setUpdatesEnabled(true);
    GamesListResize();
    // Starts reading the icons handed out above.
    LoadIconsLater();
}

void TMainForm::LoadIconsLater()
{
    // The icons are read after the list is on screen, a few per turn of the
    // event loop, so a long list paints at once and stays responsive.
    if (FIconsScheduled || !SysImages.HasPendingGameIcons())
        return;
    // The flag keeps a second timer from being queued while one waits.
    FIconsScheduled = true;
    QTimer::singleShot(0, this, [this] {
        FIconsScheduled = false;
        // A save changes the catalogue on its worker: the list is reloaded
        // after it, which schedules the icons again.
        if (FSaving)
            return;
        // Reads one batch and queues the next turn while icons are pending. For example, 100
        // pending take four turns: 32, 32, 32 and 4.
        SysImages.LoadPendingGameIcons(kIconsPerTurn);
        LoadIconsLater();
    });
}

void TMainForm::ShowGameIcon(int index)
{
    // Repaints every item recorded for the index; an index with no items does nothing.
    const QIcon icon = SysImages.Icon(index);
    const auto [first, last] = FItemsByImage.equal_range(index);
    for (auto it = first; it != last; ++it)
        it->second->setIcon(kCaption, icon);
}

TGameInfo* TMainForm::GameOf(const QTreeWidgetItem* item) const
{
    // Reads back the pointer stored in kGameRole; a null item gives null.
    return item ? static_cast<TGameInfo*>(item->data(kCaption, kGameRole).value<void*>()) : nullptr;
}

void TMainForm::GamesListResize()
{
    // The caption column spans the viewport, so the list never needs a horizontal scroll bar.
    GamesList->setColumnWidth(kCaption, GamesList->viewport()->width());
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // The list's resize refits its caption column.
    if (watched == GamesList && event->type() == QEvent::Resize)
        GamesListResize();
    // After the anchored controls have moved to their new places.
    if (watched == FormContent && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { PlaceErrorMarks(); });
    if ((watched == gIcon || watched == gCover) && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The release is consumed here, so the label and preview never see it.
        ShowErrors([&] { watched == gIcon ? gIconClick() : gCoverClick(); });
        return true;
    }
    // A click on empty space unselects, as the list control does.
    if (watched == GamesList->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!GamesList->itemAt(mouse->position().toPoint()))
            GamesList->clearSelection();
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // The window stays until the save it runs has finished.
    if (FSaving)
        event->ignore();
    else
        QWidget::closeEvent(event);
}

// Sets the title and its icon, and puts a faint copy of the icon's shape in Image1 beneath it.
void TMainForm::SetHeader(const std::string& title, const std::u16string& icon)
{
    Action->setText(Q(title));
    const QImage image = ProgramIcon(icon);
    ActionIcon->setPixmap(QPixmap::fromImage(image));
    // Image1 beneath it: the icon's outline as a soft shadow.
    QImage shadow = image;
    if (!shadow.isNull()) {
        shadow = shadow.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < shadow.height(); ++y)
            for (int x = 0; x < shadow.width(); ++x)
                shadow.setPixelColor(x, y, QColor(0, 0, 0, shadow.pixelColor(x, y).alpha() / 4));
    }
    // A null image leaves Image1 with an empty pixmap.
    Image1->setPixmap(QPixmap::fromImage(shadow));
}

// Any selection change first drops to the read-only view with empty details. A selected game then
// shows the list's name and folder, and ShowGameInfo may replace them from its GDF binary.
void TMainForm::GamesListSelectItem(QTreeWidgetItem* item, bool selected)
{
    SetReadOnly(true);
    SetHeader("Game Information", u"zInfo");
    ClearGameInfo();
    SaveBtn->hide();
    CancelBtn->hide();
    if (!selected || !item) {
        EditBtn->hide();
        RemoveBtn->hide();
        return;
    }
    gName->setText(item->text(kCaption));
    gFolder->SetText(item->text(kInstallPath).toStdString());
    const std::filesystem::path binary = item->text(kBinaryPath).toStdString();
    // Only a game whose binary file is named GDF.dll, in any letter case, may be edited or
    // removed. The length test of 7 rules out other names before the comparison.
    const bool ours = binary.filename().string().size() == 7 &&
                      QString::fromStdString(binary.filename().string())
                              .compare(QStringLiteral("GDF.dll"), Qt::CaseInsensitive) == 0;
    ShowGameInfo(GameOf(item));
    EditBtn->setVisible(ours);
    RemoveBtn->setVisible(ours);
    // Mode 0 last, so the colours and list actions follow the view.
    SetMode(0);
}

void TMainForm::GamesListDblClick()
{
    // A hidden Edit button means the game is not editable, so a double-click does nothing.
    if (GamesList->selectedItems().isEmpty() || EditBtn->isHidden())
        return;
    EditBtnClick();
}

// Mode 0 is viewing, 1 adding and 2 editing; callers set it after the form's other state.
void TMainForm::SetMode(uint8_t value)
{
    FMode = value;
    // Marks of empty required fields belong to the form being filled in.
    if (value == 0)
        for (TRequiredValidator& v : Validator)
            v.Mark->hide();
    // Form modes give the inputs the Base colour, and viewing gives them the tool-tip background.
    const QColor colour = palette().color(value != 0 ? QPalette::Base : QPalette::ToolTipBase);
    for (QWidget* w :
         std::initializer_list<QWidget*>{gName, gApp->Edit(), gFolder->Edit(), gDesc, gGenres,
                                         gSavedGames->Edit(), gDevelopers, gPublishers}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, colour);
        w->setPalette(p);
    }
    for (QWidget* w : {static_cast<QWidget*>(IconPanel), static_cast<QWidget*>(CoverPanel)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, colour);
        w->setPalette(p);
    }
    // A selection left from the last form must not keep its edit and remove
    // actions enabled in the next one.
    for (TEditList* list : {gGenres, gDevelopers, gPublishers})
        ListItemSelectionChanged(list);
}

void TMainForm::SetReadOnly(bool value)
{
    // Leaving editing also forgets a picked icon file, so the next form reads icons from
    // executables again.
    FReadOnly = value;
    if (value)
        FIconFromFile = false;
    gName->setReadOnly(value);
    gApp->SetReadOnly(value);
    gFolder->SetReadOnly(value);
    gDesc->setReadOnly(value);
    gSavedGames->SetReadOnly(value);
    // The Add actions follow editability here; Edit and Remove are set by
    // ListItemSelectionChanged.
    for (TEditList* list : {gGenres, gDevelopers, gPublishers})
        list->SetInPlaceEditing(!value);
    gCoverShadow->setEnabled(!value);
    for (QAction* a : {AddGenreAction, AddDevAction, AddPubAction})
        a->setEnabled(!value);
}

void TMainForm::ClearGameInfo()
{
    // Empties every detail. It also drops the pending icon and the box-art change flag, so nothing
    // from the last game reaches a save.
    gName->clear();
    gDesc->clear();
    gApp->Edit()->clear();
    gFolder->Edit()->clear();
    gIcon->clear();
    FIcon.reset();
    FCoverChanged = false;
    gCover->GetPicture().Assign(nullptr);
    gCoverShadow->setChecked(true);
    gGenres->clear();
    gSavedGames->Edit()->clear();
    gDevelopers->clear();
    gPublishers->clear();
}

void TMainForm::AddBtnClick()
{
    // Clearing a selection runs GamesListSelectItem, which makes the form read-only. The steps
    // after it must therefore come later to open the form for input.
    GamesList->clearSelection();
    ClearGameInfo();
    SetHeader("Add Game", u"zAdd");
    SetReadOnly(false);
    SaveBtn->show();
    CancelBtn->show();
    gName->setFocus();
    // Mode 1 last, once the inputs are editable.
    SetMode(1);
}

void TMainForm::EditBtnClick()
{
    // Keeps the shown details and makes them editable in mode 2.
    if (GamesList->selectedItems().isEmpty())
        return;
    SetHeader("Edit Game Information", u"zEdit");
    SetReadOnly(false);
    SaveBtn->show();
    CancelBtn->show();
    gName->setFocus();
    SetMode(2);
}

void TMainForm::CancelBtnClick()
{
    // Mode 0 first, so the error marks hide before the form empties.
    SetMode(0);
    ClearGameInfo();
    SetReadOnly(true);
    SetHeader("Game Information", u"zInfo");
    SaveBtn->hide();
    CancelBtn->hide();
    GamesList->clearSelection();
}

// ---------------------------------------------------------------------------
// The game's details

void TMainForm::ShowGameInfo(const TGameInfo* game)
{
    if (!game || game->GDFBinaryPath.empty())
        return;
    const std::filesystem::path binary = game->GDFBinaryPath;
    std::error_code ec;
    if (!std::filesystem::exists(binary, ec))
        return; // only the name and folder the list gave
    GdfDeclaration d;
    try {
        d = ReadGdfDeclaration(binary);
    } catch (const std::exception& e) {
        if (HasGdfDocument(binary))
            ShowMessage(MessageKind::Error, MessageButtons::Ok, e.what());
        return;
    }
    // A blank declared name keeps the caption the list gave.
    if (!Blank(d.Name))
        gName->setText(Q(d.Name));
    gDesc->setText(Q(d.Description.value_or("")));
    // The application comes from the game object, not from the declaration.
    gApp->SetText(game->GetApplicationPath());
    // The largest real image of the GDF binary's icon, PNG ones too; none
    // leaves the box empty without a message.
    if (const auto image = LargestModuleIconImage(binary))
        ShowIconImage(*image);
    // A box art failure is shown and ends here, so the genres, saved games folder, developers and
    // publishers stay empty.
    try {
        game->LoadThumbnail(&gCover->GetPicture());
    } catch (const std::exception& e) {
        ShowMessage(MessageKind::Error, MessageButtons::Ok,
                    "Cannot read the box art of '" + binary.string() + "': " + e.what());
        return;
    }
    for (const std::string& genre : d.Genres)
        NewListItem(gGenres, QStringList{Q(genre)});
    gSavedGames->SetText(d.SavedGames);
    AppendPeople(gDevelopers, d.Developers);
    AppendPeople(gPublishers, d.Publishers);
}

// gIcon is 64×64 and centres its pixmap. For example, a 256×256 image is shown at 64×64 and a
// 48×48 one at its own size.
void TMainForm::ShowIconImage(const Bitmap& image)
{
    // Centred and not stretched; only a larger image is scaled down to fit.
    QImage shown = ToQImage(image);
    if (shown.width() > gIcon->width() || shown.height() > gIcon->height())
        shown = shown.scaled(gIcon->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    gIcon->setPixmap(QPixmap::fromImage(shown));
}

// Reads the icon the save will use and shows it. With a picked icon file in use, only .ico paths
// replace it. Otherwise an empty path falls back to the application's text.
void TMainForm::SetGameIcon(const std::string& fileName)
{
    std::string path = fileName;
    if (FIconFromFile) {
        // While a picked icon file is in use, another executable keeps it.
        if (path.empty() || !SameTextIgnoringCase(std::filesystem::path(path).extension().string(),
                                                  std::string_view(".ico")))
            return;
    } else if (path.empty()) {
        path = gApp->Text();
        if (path.empty())
            return;
    }
    // If loading throws, FIcon and the shown icon stay as they were.
    std::unique_ptr<Graphic> icon = LoadGameIcon(path);
    std::optional<Bitmap> image;
    if (FIconFromFile) {
        // A picked icon file is drawn into a 32-bit bitmap with alpha at its own size, and that
        // bitmap is shown.
        const int w = icon->Width(), h = icon->Height();
        Bitmap drawn(w, h, BitmapFormat::Bits32);
        drawn.SetHasAlpha(true);
        Canvas canvas(drawn);
        icon->Draw(canvas, Rect{0, 0, w, h});
        image = std::move(drawn);
    } else {
        // For an executable, the largest icon image in the module is shown.
        image = LargestModuleIconImage(path);
    }
    // Kept even when no image could be shown, and used by the next save.
    FIcon = std::move(icon);
    gIcon->clear();
    if (image)
        ShowIconImage(*image);
}

// ---------------------------------------------------------------------------
// Validation

bool TMainForm::ValidateFields()
{
    // Painting is held off while marks hide and show, so they change at once.
    FormContent->setUpdatesEnabled(false);
    bool valid = true;
    // Every mark is hidden first, so only the fields still empty keep one.
    for (TRequiredValidator& v : Validator)
        v.Mark->hide();
    for (TRequiredValidator& v : Validator) {
        // Only an empty value fails; text of blanks passes, and a disabled control is skipped.
        if (v.Control->isEnabled() && v.Value().empty()) {
            valid = false;
            ValidatorValidateFailed(v);
        }
    }
    FormContent->setUpdatesEnabled(true);
    return valid;
}

// Re-places every mark before showing this one, so it sits beside its control's current place.
void TMainForm::ValidatorValidateFailed(TRequiredValidator& validator)
{
    PlaceErrorMarks();
    // The tool tip carries the field's message; ErrorMarkOf reads it back.
    validator.Mark->setToolTip(Q(validator.ErrorMessage));
    validator.Mark->show();
    // Raised above the sibling controls, which could otherwise cover it.
    validator.Mark->raise();
}

// The message of a shown mark for the control, or empty when none is shown.
std::string TMainForm::ErrorMarkOf(const QWidget* control) const
{
    for (const TRequiredValidator& v : Validator)
        if (v.Control == control && !v.Mark->isHidden())
            return v.Mark->toolTip().toStdString();
    return {};
}

// ---------------------------------------------------------------------------
// Saving and removing

GameValues TMainForm::PanelValues() const
{
    // The text values of the form; executables, icon and box art are gathered by the caller.
    GameValues values;
    values.Name = gName->text().toStdString();
    values.Description = gDesc->text().toStdString();
    values.Genres = ListTexts(gGenres);
    values.SavedGames = gSavedGames->Text();
    values.Developers = ListPeople(gDevelopers);
    values.Publishers = ListPeople(gPublishers);
    return values;
}

// Runs a flow on a worker thread while a nested event loop keeps the window painting. The inputs
// are disabled and FSaving is set for the whole time. A thrown error is carried back and rethrown
// here, after the inputs are enabled again.
RegistrationResult TMainForm::RunSaving(const std::function<RegistrationResult()>& flow)
{
    FSaving = true;
    const std::vector<QWidget*> inputs = {MainPanel, AddBtn,  EditBtn,
                                          RemoveBtn, SaveBtn, CancelBtn};
    for (QWidget* w : inputs)
        w->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);

    // The window keeps painting while the flow builds and registers; it
    // reaches the catalogue only from the worker until the worker is done.
    RegistrationResult result;
    std::exception_ptr error;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            result = flow();
        } catch (...) {
            error = std::current_exception();
        }
        // The quit is queued to the loop's thread. It takes effect only once exec is running, even
        // if the flow ends before exec starts.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The loop has quit after the worker posted, so the join waits only for the thread to finish.
    worker.join();
    if (FOnSaveWorkDone)
        FOnSaveWorkDone();

    QApplication::restoreOverrideCursor();
    for (QWidget* w : inputs)
        w->setEnabled(true);
    FSaving = false;
    // Rethrown only after FSaving is cleared and the inputs are usable again.
    if (error)
        std::rethrow_exception(error);
    return result;
}

// Shows a success message; for a failure it shows the message, or the cause when the message is
// empty.
void TMainForm::ShowResult(const RegistrationResult& result)
{
    if (result.Succeeded()) {
        ShowMessage(MessageKind::Information, MessageButtons::Ok, result.Message);
        return;
    }
    // A build that failed left everything as it was and says nothing here.
    const std::string& text = result.Message.empty() ? result.Cause : result.Message;
    // A failure with neither a message nor a cause shows nothing.
    if (result.Status != RegistrationStatus::BuildFailed && !text.empty())
        ShowMessage(MessageKind::Error, MessageButtons::Ok, text);
}

// Validates the form, then installs a new game in mode 1 or updates the selected one in mode 2.
// The result decides whether the form closes or stays for correction.
void TMainForm::SaveBtnClick()
{
    // A save already running or a form with an empty required field stops here.
    if (FSaving || !ValidateFields())
        return;
    const QList<QTreeWidgetItem*> selected = GamesList->selectedItems();
    RegistrationResult result;
    if (FMode == 1) {
        const GameValues values = PanelValues();
        // An empty box art is passed as none.
        const Picture* cover = gCover->GetPicture().Empty() ? nullptr : &gCover->GetPicture();
        const GameFiles files{gApp->Text(), gFolder->Text(), FIcon.get(), cover};
        const int32_t scope = FInstallScope;
        // The lambda reads these locals by reference; RunSaving returns only after the worker is
        // done with them.
        result = RunSaving([&] { return InstallGame(*FGameExplorer, values, files, scope); });
    } else if (FMode == 2 && !selected.isEmpty()) {
        // Mode 2 needs the hidden instance column to parse as a GUID; otherwise the save stops
        // with a message.
        const auto instance = GuidFromString(selected.front()->text(kInstanceID).toStdString());
        if (!instance) {
            ShowMessage(MessageKind::Error, MessageButtons::Ok,
                        "The game's instance '" +
                            selected.front()->text(kInstanceID).toStdString() + "' is not a GUID.");
            return;
        }
        // Every value the panel shows; the icon and box art only when they
        // were changed, so the GDF binary's own stay byte for byte. The
        // gameID is always kept.
        const GameValues values = PanelValues();
        GameChanges changes;
        changes.Name = values.Name;
        changes.Description = values.Description;
        changes.Genres = values.Genres;
        changes.SavedGames = values.SavedGames;
        changes.Developers = values.Developers;
        changes.Publishers = values.Publishers;
        changes.Executable = gApp->Text();
        // FIcon is set only after an icon was read in this form, so an untouched icon is not sent.
        if (FIcon)
            changes.Icon = FIcon.get();
        if (FCoverChanged)
            changes.Cover = gCover->GetPicture().Empty() ? nullptr : &gCover->GetPicture();
        result = RunSaving([&] { return UpdateGame(*FGameExplorer, *instance, changes); });
    } else {
        // Any other mode, or editing with no selection, closes the form and reloads.
        CancelBtnClick();
        LoadGames();
        return;
    }
    ShowResult(result);
    // The form stays for the user to correct unless the flow is over: done,
    // a build that changed nothing, or an update whose shortcut alone failed.
    const bool over = result.Succeeded() || result.Status == RegistrationStatus::BuildFailed ||
                      (FMode == 2 && result.Status == RegistrationStatus::Incomplete);
    // In both branches the list is reloaded, because the flow may have changed the catalogue.
    if (over) {
        CancelBtnClick();
        LoadGames();
    } else {
        // The flow may have re-read the catalogue: the list's entries are new
        // ones. The form keeps what the user entered and the game edited.
        const std::string instance =
            selected.isEmpty() ? std::string() : selected.front()->text(kInstanceID).toStdString();
        // With the selection handler blocked, reselecting the game does not clear the form the
        // user is correcting. In add mode nothing was selected and nothing is reselected.
        const QSignalBlocker block(GamesList);
        LoadGames();
        for (int i = 0; i < GamesList->topLevelItemCount(); ++i)
            if (!instance.empty() &&
                GamesList->topLevelItem(i)->text(kInstanceID).toStdString() == instance)
                GamesList->topLevelItem(i)->setSelected(true);
    }
}

// Asks first, then removes the selected game on the worker. The list is reloaded whatever the
// result.
void TMainForm::RemoveBtnClick()
{
    const QList<QTreeWidgetItem*> selected = GamesList->selectedItems();
    if (selected.isEmpty() || FSaving)
        return;
    const std::string caption = selected.front()->text(kCaption).toStdString();
    const std::string instanceText = selected.front()->text(kInstanceID).toStdString();
    if (ShowMessage(MessageKind::Confirmation, MessageButtons::YesNo,
                    "Are you sure you want to remove game '" + caption + "' from Game Explorer?") !=
        MessageAnswer::Yes)
        return;
    // The GUID is checked only after the user confirms.
    const auto instance = GuidFromString(instanceText);
    if (!instance) {
        ShowMessage(MessageKind::Error, MessageButtons::Ok,
                    "The game's instance '" + instanceText + "' is not a GUID.");
        return;
    }
    const RegistrationResult result =
        RunSaving([&] { return RemoveGame(*FGameExplorer, *instance); });
    ShowResult(result);
    LoadGames();
}

} // namespace ludexa

namespace ludexa {

// ---------------------------------------------------------------------------
// Genre, developer and publisher lists

TMainForm::ListActions TMainForm::ActionsOf(const TEditList* list) const
{
    // Any list other than the genres and developers gets the publisher actions.
    if (list == gGenres)
        return {AddGenreAction, EditGenreAction, RemoveGenreAction};
    if (list == gDevelopers)
        return {AddDevAction, EditDevAction, RemoveDevAction};
    return {AddPubAction, EditPubAction, RemovePubAction};
}

// A row with one empty text per column is added and its first column is opened for editing.
// ListItemEditEnd deletes the row if the first column is left empty.
void TMainForm::AddItemActionExecute(TEditList* list)
{
    QStringList texts;
    for (int c = 0; c < list->columnCount(); ++c)
        texts.append(QString());
    list->EditItem(NewListItem(list, texts), 0);
}

void TMainForm::EditItemActionExecute(TEditList* list)
{
    // Editing is refused while the lists are read-only.
    if (!list->InPlaceEditing())
        return;
    if (QTreeWidgetItem* item = FirstSelected(list))
        list->EditItem(item, 0);
}

void TMainForm::RemoveItemActionExecute(TEditList* list)
{
    QTreeWidgetItem* item = FirstSelected(list);
    if (!item)
        return;
    const std::string caption = item->text(0).toStdString();
    // Deleting the item removes it from its list.
    if (ShowMessage(MessageKind::Confirmation, MessageButtons::YesNo,
                    "Are you sure you want to remove '" + caption + "'?") == MessageAnswer::Yes)
        delete item;
}

void TMainForm::ListKeyAction(TEditList* list, uint16_t& charCode, bool& doDefault,
                              Qt::KeyboardModifiers shift)
{
    // Any Shift, Control or Alt leaves the key to the list.
    if (shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        return;
    const ListActions actions = ActionsOf(list);
    // Only character codes 45, 46 and 113 map to an action; other keys keep their default.
    QAction* action = charCode == 45    ? actions.Add
                      : charCode == 46  ? actions.Remove
                      : charCode == 113 ? actions.Edit
                                        : nullptr;
    if (!action)
        return;
    // The key is consumed even when its action is disabled and does nothing.
    charCode = 0;
    doDefault = false;
    action->trigger(); // nothing when disabled
}

void TMainForm::ListItemEditEnd(TEditList*, QTreeWidgetItem* item)
{
    // A row whose first column ends empty is deleted, including a new row left blank.
    if (item->text(0).isEmpty())
        delete item;
    else
        item->setSelected(true);
}

void TMainForm::ListItemSelectionChanged(TEditList* list)
{
    // Edit and Remove are enabled only in a form and only with a selection.
    const bool enabled = FMode != 0 && !list->selectedItems().isEmpty();
    const ListActions actions = ActionsOf(list);
    actions.Edit->setEnabled(enabled);
    actions.Remove->setEnabled(enabled);
}

void TMainForm::ListResize(TEditList* list)
{
    // For example, a 200-pixel viewport gives one column 198 wide, or two columns of 99.
    const int client = list->viewport()->width();
    if (list->columnCount() == 1) {
        list->setColumnWidth(0, client - 2);
        return;
    }
    list->setColumnWidth(0, (client - 2) / 2);
    list->setColumnWidth(1, list->columnWidth(0));
}

// ---------------------------------------------------------------------------
// Drops and pickers

void TMainForm::DropTarget1DragAccept(const std::vector<std::string>& files, bool& accept)
{
    // Executables are refused while editing. Otherwise only a first file ending in .exe is
    // accepted; an empty list leaves accept as it was.
    if (FMode == 2) {
        accept = false;
        return;
    }
    if (!files.empty() && !HasExtension(files.front(), ".exe"))
        accept = false;
}

void TMainForm::DropTarget1DragDrop(const std::vector<std::string>& files)
{
    if (FMode == 2)
        return;
    // A drop in view mode opens the add form first.
    if (FMode == 0)
        AddBtnClick();
    if (files.empty())
        return;
    // Only the first dropped file is used.
    gApp->SetText(files.front());
    SelectApplication(gApp->Text());
}

void TMainForm::DropTarget2DragAccept(const std::vector<std::string>& files, bool& accept)
{
    // Pictures are dropped only in the add form, and only with a first file ending in .png or
    // .jpg.
    if (FMode != 1) {
        accept = false;
        return;
    }
    if (!files.empty() && !HasExtension(files.front(), ".png") &&
        !HasExtension(files.front(), ".jpg"))
        accept = false;
}

void TMainForm::DropTarget2DragDrop(const std::vector<std::string>& files)
{
    if (!files.empty())
        LoadCover(files.front());
}

void TMainForm::LoadCover(const std::string& fileName)
{
    // Read whole before it is shown: a picture that does not decode leaves
    // the box art as it was.
    Picture picture;
    picture.LoadFromFile(fileName);
    gCover->SetPicture(picture);
    // Set only after the picture loaded and was shown, so a failed load leaves the flag as it was.
    FCoverChanged = true;
}

void TMainForm::gIconClick()
{
    // The picker opens only in a form.
    if (FMode == 0)
        return;
    OpenFileRequest request;
    request.title = "Select icon";
    request.filter = "Icon files|*.ico";
    request.fileNameLabel = "Icon file:";
    request.acceptLabel = "Select";
    request.preview = true;
    const auto file = CurrentDialogs().OpenFile(request);
    if (!file)
        return;
    // Set before SetGameIcon, so the file goes through the icon-file branch. It stays set until
    // the form turns read-only.
    FIconFromFile = true;
    SetGameIcon(*file);
}

void TMainForm::gCoverClick()
{
    // Box art can be picked in either form, though drops take it only when adding.
    if (FMode == 0)
        return;
    OpenFileRequest request;
    request.filter = "All (*.png;*.gif;*.jpg;*.jpeg;*.bmp)|*.png;*.gif;*.jpg;*.jpeg;*.bmp|"
                     "GIF Image (*.gif)|*.gif|JPEG Image File (*.jpg)|*.jpg|"
                     "JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|"
                     "Png Image File (*.png)|*.png";
    request.preview = true;
    if (const auto file = CurrentDialogs().OpenFile(request))
        LoadCover(*file);
}

// The edit's text as the browse callback read it after the dialog.
void TMainForm::gAppAfterDialog(std::string& name, bool&)
{
    SelectApplication(name);
}

// Reads the application's icon, then fills the folder, name and description when they are blank.
void TMainForm::SelectApplication(const std::string& fileName)
{
    SetGameIcon(fileName);
    if (Blank(gFolder->Text())) {
        // For example, "/games/x/run.exe" gives "/games/x/". A path without a slash gives an empty
        // folder.
        const size_t slash = fileName.rfind('/');
        gFolder->SetText(slash == std::string::npos ? std::string()
                                                    : fileName.substr(0, slash + 1));
    }
    const auto strings = ReadFileVersionStrings(fileName);
    // Without version strings, the name and description stay as they are.
    if (!strings)
        return;
    if (Blank(gName->text().toStdString()))
        gName->setText(Q(strings->ProductName));
    if (Blank(gDesc->text().toStdString()))
        gDesc->setText(Q(strings->FileDescription));
}

} // namespace ludexa
