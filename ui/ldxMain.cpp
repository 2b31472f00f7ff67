#include "ui/ldxMain.h"

#include "app/Version.h"
#include "platform/errors/Errors.h"
#include "platform/messages/MessageBoxes.h"
#include "ui/Anchors.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QHeaderView>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <filesystem>


namespace ludexa {
namespace {

constexpr int kClientWidth = 661;
constexpr int kClientHeight = 620;
// The details panel is laid out for the scroll box's width less a vertical scroll bar.
constexpr int kDetailsWidth = 346;
constexpr int kDetailsHeight = 687;
// Game icons read per turn of the event loop once the list is on screen.
constexpr int kIconsPerTurn = 32;

enum GameColumn { kCaption, kInstanceID, kInstallPath, kBinaryPath, kGameID, kScope, kResourceID };
constexpr int kGameRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;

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
    QPushButton* button = GlassButton(parent, glyph, hint, QRect(left, 586, 27, 27));
    button->setStyleSheet(QString(kGlassButtonStyle) +
                          "QPushButton { font: bold 13pt 'DejaVu Sans'; padding: 0px; }");
    return button;
}

class CaseInsensitiveItem : public QTreeWidgetItem {
  public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Names sort as a person reads them: letter case aside, then by case.
    bool operator<(const QTreeWidgetItem& other) const override
    {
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
    button_->setText(QStringLiteral("\u2026"));
    button_->setFocusPolicy(Qt::NoFocus);
    connect(button_, &QToolButton::clicked, this, [this, browse] { browse(*this); });
}

void TBrowseEdit::SetReadOnly(bool value)
{
    edit_->setReadOnly(value);
    button_->setEnabled(!value);
}

void TBrowseEdit::resizeEvent(QResizeEvent*)
{
    const int h = height();
    edit_->setGeometry(0, 0, width() - h, h);
    button_->setGeometry(width() - h, 0, h, h);
}

// ---------------------------------------------------------------------------

TMainForm::TMainForm(std::vector<std::string> arguments, CatalogueFactory factory)
    : FArguments(std::move(arguments)), FCatalogueFactory(std::move(factory))
{
    if (!FCatalogueFactory)
        FCatalogueFactory = [] { return std::make_unique<TGameExplorer>(); };
    BuildWindow();
    FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::BuildWindow()
{
    setWindowTitle(QStringLiteral("Ludexa"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(kClientWidth, kClientHeight);
    setMinimumSize(kClientWidth, kClientHeight);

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
    AnchorWidget(VersionLabel, akTop | akRight, kClientWidth, 26);

    MainPanel = new QWidget(this);
    MainPanel->setGeometry(0, 26, 659, 548);
    AnchorWidget(MainPanel, akLeft | akTop | akRight | akBottom, kClientWidth, kClientHeight);

    GamesLabel = new QLabel(QStringLiteral("Games:"), MainPanel);
    GamesLabel->move(8, 8);
    GamesList = new QTreeWidget(MainPanel);
    GamesList->setGeometry(8, 27, 289, 514);
    GamesList->setColumnCount(7);
    GamesList->setHeaderLabels({QStringLiteral("Game")});
    GamesList->setHeaderHidden(true);
    for (int c = kInstanceID; c <= kResourceID; ++c)
        GamesList->setColumnHidden(c, true);
    GamesList->setRootIsDecorated(false);
    GamesList->setSelectionBehavior(QAbstractItemView::SelectRows);
    GamesList->setSelectionMode(QAbstractItemView::SingleSelection);
    GamesList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GamesList->setIconSize(QSize(32, 32));
    GamesList->setUniformRowHeights(true);
    GamesList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GamesList->sortByColumn(kCaption, Qt::AscendingOrder);
    GamesList->setSortingEnabled(true);
    GamesList->installEventFilter(this);
    GamesList->viewport()->installEventFilter(this);
    AnchorWidget(GamesList, akLeft | akTop | akBottom, 659, 548);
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
    FormContent = new QWidget;
    FormContent->setMinimumHeight(kDetailsHeight);
    FormScrollBox->setWidget(FormContent);
    FormContent->resize(kDetailsWidth, kDetailsHeight);
    BuildDetails();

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
    for (QPushButton* b : {EditBtn, RemoveBtn, SaveBtn, CancelBtn})
        b->hide();
    connect(AddBtn, &QPushButton::clicked, this, [this] { AddBtnClick(); });
    connect(EditBtn, &QPushButton::clicked, this, [this] { EditBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });

    SysImages.SetIconSize(TIconSize::isLargeIcons);
    GameIcons.SetIconSize(TIconSize::isLargeIcons);
    SysImages.SetGameBinaryLookup([this](const std::string& instance) -> std::string {
        if (!FGameExplorer)
            return {};
        for (int i = 0; i < FGameExplorer->Count(); ++i)
            if (FGameExplorer->Game(i)->InstanceID == instance)
                return FGameExplorer->Game(i)->GDFBinaryPath;
        return {};
    });
    SysImages.SetOnChange([this](int index) { ShowGameIcon(index); });

    // Centred on the screen it starts on.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }
}

QLabel* TMainForm::CaptionFor(const std::string& name, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, FormContent);
    label->move(left, top);
    label->adjustSize();
    CaptionLabels[name] = label;
    return label;
}

void TMainForm::BuildDetails()
{
    QWidget* box = FormContent;
    const unsigned stretches = akLeft | akTop | akRight;
    auto place = [&](QWidget* w, int left, int top, int width, int height, bool stretch) {
        w->setGeometry(left, top, width, height);
        if (stretch)
            AnchorWidget(w, stretches, kDetailsWidth, kDetailsHeight);
    };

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

    IconPanel = new QFrame(box);
    IconPanel->setGeometry(16, 94, 78, 78);
    IconPanel->setAutoFillBackground(true);
    gIcon = new QLabel(IconPanel);
    gIcon->setGeometry(7, 7, 64, 64);
    gIcon->setAlignment(Qt::AlignCenter);
    gIcon->setCursor(Qt::PointingHandCursor);

    CaptionFor("gApp", QStringLiteral("Application:"), 105, 92);
    gApp = new TBrowseEdit(box, [this](TBrowseEdit& edit) {
        if (auto file = CurrentDialogs().OpenFile("Select game application",
                                                  "Application|*.exe|All files (*.*)|*.*", ".exe",
                                                  edit.Text()))
            edit.SetText(*file);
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
    gCover = new TPreview(CoverPanel);
    gCover->setGeometry(1, 1, 128, 128);
    gCover->setCursor(Qt::PointingHandCursor);

    CaptionFor("gGenres", QStringLiteral("Genres:"), 160, 248);
    gGenres = new TEditList(box);
    gGenres->setHeaderLabels({QStringLiteral("Genre")});
    gGenres->setHeaderHidden(true);
    gGenres->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gGenres->setGeometry(160, 263, 137, 129);

    gCoverShadow = new QCheckBox(QStringLiteral("Display Shadow"), box);
    gCoverShadow->setGeometry(16, 399, 97, 17);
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
}

void TMainForm::FormCreate()
{
    FIconFromFile = false;
    // The system is always recent enough here: no version test can fail.
    for (TEditList* list : {gGenres, gDevelopers, gPublishers})
        list->SetColumnStepping(true);
    // (The widths of the details controls are set where they are placed.)
    try {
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
    GamesList->setFocus();
    if (FArguments.size() > 1) {
        AddBtnClick();
        gApp->SetText(FArguments[1]);
    }
}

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
            const int image =
                SysImages.GetImageIndex(kGamesFolderItemPrefix + game->InstanceID, false);
            item->setIcon(kCaption, SysImages.Icon(image));
            item->setData(kCaption, kImageRole, image);
            item->setData(kCaption, kGameRole, QVariant::fromValue<void*>(game));
            FItemsByImage.emplace(image, item);
            items.append(item);
        }
    } catch (...) {
        GamesList->addTopLevelItems(items);
        GamesList->setSortingEnabled(true);
        GamesList->setUpdatesEnabled(true);
        GamesListResize();
        throw;
    }
    GamesList->addTopLevelItems(items);
    GamesList->setSortingEnabled(true);
    GamesList->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    GamesList->setUpdatesEnabled(true);
    GamesListResize();
    LoadIconsLater();
}

void TMainForm::LoadIconsLater()
{
    // The icons are read after the list is on screen, a few per turn of the
    // event loop, so a long list paints at once and stays responsive.
    if (FIconsScheduled || !SysImages.HasPendingGameIcons())
        return;
    FIconsScheduled = true;
    QTimer::singleShot(0, this, [this] {
        FIconsScheduled = false;
        SysImages.LoadPendingGameIcons(kIconsPerTurn);
        LoadIconsLater();
    });
}

void TMainForm::ShowGameIcon(int index)
{
    const QIcon icon = SysImages.Icon(index);
    const auto [first, last] = FItemsByImage.equal_range(index);
    for (auto it = first; it != last; ++it)
        it->second->setIcon(kCaption, icon);
}

TGameInfo* TMainForm::GameOf(const QTreeWidgetItem* item) const
{
    return item ? static_cast<TGameInfo*>(item->data(kCaption, kGameRole).value<void*>()) : nullptr;
}

void TMainForm::GamesListResize()
{
    GamesList->setColumnWidth(kCaption, GamesList->viewport()->width());
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == GamesList && event->type() == QEvent::Resize)
        GamesListResize();
    // A click on empty space unselects, as the list control does.
    if (watched == GamesList->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!GamesList->itemAt(mouse->position().toPoint()))
            GamesList->clearSelection();
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::SetHeader(const std::string& title)
{
    Action->setText(Q(title));
}

void TMainForm::GamesListSelectItem(QTreeWidgetItem* item, bool selected)
{
    SetReadOnly(true);
    SetHeader("Game Information");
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
    const bool ours = binary.filename().string().size() == 7 &&
                      QString::fromStdString(binary.filename().string())
                              .compare(QStringLiteral("GDF.dll"), Qt::CaseInsensitive) == 0;
    EditBtn->setVisible(ours);
    RemoveBtn->setVisible(ours);
    SetMode(0);
}

void TMainForm::GamesListDblClick()
{
    if (GamesList->selectedItems().isEmpty() || EditBtn->isHidden())
        return;
    EditBtnClick();
}

void TMainForm::SetMode(uint8_t value)
{
    FMode = value;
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
}

void TMainForm::SetReadOnly(bool value)
{
    FReadOnly = value;
    if (value)
        FIconFromFile = false;
    gName->setReadOnly(value);
    gApp->SetReadOnly(value);
    gFolder->SetReadOnly(value);
    gDesc->setReadOnly(value);
    gSavedGames->SetReadOnly(value);
    for (TEditList* list : {gGenres, gDevelopers, gPublishers})
        list->SetInPlaceEditing(!value);
    gCoverShadow->setEnabled(!value);
    for (QAction* a : {AddGenreAction, AddDevAction, AddPubAction})
        a->setEnabled(!value);
}

void TMainForm::ClearGameInfo()
{
    gName->clear();
    gDesc->clear();
    gApp->Edit()->clear();
    gFolder->Edit()->clear();
    gIcon->clear();
    gCover->GetPicture().Assign(nullptr);
    gCoverShadow->setChecked(true);
    gGenres->clear();
    gSavedGames->Edit()->clear();
    gDevelopers->clear();
    gPublishers->clear();
}

void TMainForm::AddBtnClick()
{
    GamesList->clearSelection();
    ClearGameInfo();
    SetHeader("Add Game");
    SetReadOnly(false);
    SaveBtn->show();
    CancelBtn->show();
    gName->setFocus();
    SetMode(1);
}

void TMainForm::EditBtnClick()
{
    if (GamesList->selectedItems().isEmpty())
        return;
    SetHeader("Edit Game Information");
    SetReadOnly(false);
    SaveBtn->show();
    CancelBtn->show();
    gName->setFocus();
    SetMode(2);
}

void TMainForm::CancelBtnClick()
{
    SetMode(0);
    ClearGameInfo();
    SetReadOnly(true);
    SetHeader("Game Information");
    SaveBtn->hide();
    CancelBtn->hide();
    GamesList->clearSelection();
}

} // namespace ludexa
