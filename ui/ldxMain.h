#pragma once

// The main window: the game list on the left, the details panel on the right
// (it doubles as the form for adding and editing a game), the buttons below.

#include "catalogue/GameExplorer.h"
#include "catalogue/GameRegistration.h"
#include "ui/EditList.h"
#include "ui/FileDropTarget.h"
#include "ui/controls/InfoBar.h"
#include "ui/controls/Preview.h"
#include "ui/controls/SysImg.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ludexa {

// An edit box with a browse button that opens a file or folder chooser.
class TBrowseEdit : public QWidget {
  public:
    TBrowseEdit(QWidget* parent, std::function<void(TBrowseEdit&)> browse);
    QLineEdit* Edit() const { return edit_; }
    QToolButton* Button() const { return button_; }
    std::string Text() const { return edit_->text().toStdString(); }
    // Shows the start of a long path, where its meaning is.
    void SetText(const std::string& text)
    {
        edit_->setText(QString::fromStdString(text));
        edit_->setCursorPosition(0);
    }
    void SetReadOnly(bool value);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QLineEdit* edit_;
    QToolButton* button_;
};

class TMainForm : public QWidget {
  public:
    // Makes the catalogue; the program's is the Game Explorer's.
    using CatalogueFactory = std::function<std::unique_ptr<TGameExplorer>()>;

    // Builds the window and runs FormCreate with the program's arguments
    // (argument 0 the executable, argument 1 an executable to add).
    explicit TMainForm(std::vector<std::string> arguments, CatalogueFactory factory = {});
    ~TMainForm() override;

    // FormCreate decided that the window is not to be shown and the program ends.
    bool Terminated() const { return FTerminated; }

    void LoadGames();
    void GamesListSelectItem(QTreeWidgetItem* item, bool selected);
    void GamesListDblClick();
    void GamesListResize();
    void SetMode(uint8_t value);
    void SetReadOnly(bool value);
    void ClearGameInfo();
    void AddBtnClick();
    void EditBtnClick();
    void CancelBtnClick();
    void SaveBtnClick();
    void RemoveBtnClick();

    // Fills the details panel from a registered game's GDF binary.
    void ShowGameInfo(const TGameInfo* game);
    // The icon of an icon file (when one was picked) or of a module; an empty
    // name takes the application's. Raises when the file has no usable icon.
    void SetGameIcon(const std::string& fileName);

    // The genre, developer and publisher lists' handlers; the list is the
    // sender (its add, edit and remove actions are the list's own).
    void AddItemActionExecute(TEditList* list);
    void EditItemActionExecute(TEditList* list);
    void RemoveItemActionExecute(TEditList* list);
    // Insert, Delete and F2 without Shift, Ctrl or Alt run the list's actions
    // and are taken from the list, even while an action is disabled.
    void ListKeyAction(TEditList* list, uint16_t& charCode, bool& doDefault,
                       Qt::KeyboardModifiers shift);
    // An item whose caption is empty when its editor closes is deleted.
    void ListItemEditEnd(TEditList* list, QTreeWidgetItem* item);
    void ListItemSelectionChanged(TEditList* list);
    void ListResize(TEditList* list);

    // An executable dropped on the window; a picture dropped on the box art.
    void DropTarget1DragAccept(const std::vector<std::string>& files, bool& accept);
    void DropTarget1DragDrop(const std::vector<std::string>& files);
    void DropTarget2DragAccept(const std::vector<std::string>& files, bool& accept);
    void DropTarget2DragDrop(const std::vector<std::string>& files);
    // Clicks on the icon and on the box art pick a file while adding or editing.
    void gIconClick();
    void gCoverClick();
    // The application's file dialog closed, whether or not a file was chosen.
    void gAppAfterDialog(std::string& name, bool& action);
    // Takes the executable's icon, and its folder, product name and
    // description where those boxes are still empty.
    void SelectApplication(const std::string& fileName);

    // A required field: the control, its value and the message of its mark.
    struct TRequiredValidator {
        QWidget* Control;
        std::function<std::string()> Value;
        std::string ErrorMessage;
        QLabel* Mark = nullptr; // the error indicator's mark beside the control
    };
    // Runs every validator; false when a required field is empty.
    bool ValidateFields();
    // Marks the validator's control with its message.
    void ValidatorValidateFailed(TRequiredValidator& validator);
    // The marked control's message, or empty when the control is not marked.
    std::string ErrorMarkOf(const QWidget* control) const;

    // The game shown by a list item; none for other items.
    TGameInfo* GameOf(const QTreeWidgetItem* item) const;

    uint8_t FMode = 0;
    bool FReadOnly = false;
    bool FIconFromFile = false;
    std::unique_ptr<TGameExplorer> FGameExplorer;
    // The store a new game is registered in: 3 all users, 2 the current user.
    int32_t FInstallScope = 3;
    // A save is running; the window takes no input meanwhile.
    bool FSaving = false;
    // The icon chosen while adding or editing (SetGameIcon); none keeps the
    // GDF binary's own on an edit.
    std::unique_ptr<Graphic> FIcon;
    // The box art was changed while adding or editing (set by its picker).
    bool FCoverChanged = false;
    // Runs once the worker of a save has finished, before the window takes
    // input again (tests look at the busy window here).
    std::function<void()> FOnSaveWorkDone;

    // Controls, named as the rest of the window's code knows them.
    TInfoBar* InfoBar1;
    QLabel* TitleLabel;
    QLabel* VersionLabel;
    QWidget* MainPanel;
    QLabel* GamesLabel;
    QTreeWidget* GamesList;
    QScrollArea* FormScrollBox;
    QWidget* FormContent;
    QPushButton* AddBtn;
    QPushButton* EditBtn;
    QPushButton* RemoveBtn;
    QPushButton* SaveBtn;
    QPushButton* CancelBtn;

    QLabel* ActionIcon;
    QLabel* Image1;
    QLabel* Action;
    QLineEdit* gName;
    QFrame* IconPanel;
    QLabel* gIcon;
    TBrowseEdit* gApp;
    TBrowseEdit* gFolder;
    QFrame* Bevel1;
    QLineEdit* gDesc;
    QFrame* CoverPanel;
    TPreview* gCover;
    TEditList* gGenres = nullptr;
    QCheckBox* gCoverShadow;
    TBrowseEdit* gSavedGames;
    TEditList* gDevelopers = nullptr;
    TEditList* gPublishers = nullptr;
    QLabel* Label8;
    std::map<std::string, QLabel*> CaptionLabels; // by the control they label

    QAction* AddGenreAction;
    QAction* EditGenreAction;
    QAction* RemoveGenreAction;
    QAction* AddDevAction;
    QAction* EditDevAction;
    QAction* RemoveDevAction;
    QAction* AddPubAction;
    QAction* EditPubAction;
    QAction* RemovePubAction;

    std::array<QIcon, 3> BtnImages; // add, edit, remove
    QMenu* GenresMenu;
    QMenu* DevMenu;
    QMenu* PubMenu;
    QWidget* GenresBtns;
    QWidget* DevelopersBtns;
    QWidget* PublisherBtns;
    TFileDropTarget* DropTarget1; // on MainPanel
    TFileDropTarget* DropTarget2; // on CoverPanel

    std::vector<TRequiredValidator> Validator; // name, application, folder

    TSysImageList SysImages;
    TSysImageList GameIcons;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildWindow();
    void BuildDetails();
    QLabel* CaptionFor(const std::string& name, const QString& text, int left, int top);
    void FormCreate();
    void SetHeader(const std::string& title, const std::u16string& icon);
    void BuildValidators();
    void BuildListParts();
    struct ListActions {
        QAction* Add;
        QAction* Edit;
        QAction* Remove;
    };
    ListActions ActionsOf(const TEditList* list) const;
    void LoadCover(const std::string& fileName);
    void PlaceErrorMarks();
    void ShowIconImage(const Bitmap& image);
    GameValues PanelValues() const;
    // Runs a registration flow on a worker thread while the window stays
    // painted and takes no input; errors it raises are raised here.
    RegistrationResult RunSaving(const std::function<RegistrationResult()>& flow);
    // Shows a flow's message: the success message, else its error.
    void ShowResult(const RegistrationResult& result);
    void ShowGameIcon(int index);
    void LoadIconsLater();

    std::vector<std::string> FArguments;
    CatalogueFactory FCatalogueFactory;
    bool FTerminated = false;
    bool FIconsScheduled = false;
    std::multimap<int, QTreeWidgetItem*> FItemsByImage;
};

} // namespace ludexa
