/*
 * Keeps a list of icons for paths, addressed by index and built from the desktop's icon theme and
 * Qt's file icon provider. Each image is added once under a string key: special folder, folder,
 * MIME type, game binary or toolbar image. indexByKey_ maps the key back to its index, so repeated
 * requests share one entry. Game entries first show the generic application icon and wait in
 * pendingGames_ until LoadPendingGameIcons reads their binaries in batches and reports each
 * change. Changing the icon set or size rebuilds the list, so indices handed out earlier lose
 * their meaning.
 */
#include "ui/controls/SysImg.h"

#include "icons/IconImages.h"
#include "ui/controls/QtBitmap.h"

#include <QApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPixmap>
#include <QStandardPaths>
#include <QStyle>

#include <array>

namespace ludexa {
namespace {

// The CSIDL numbers in the alphabetical order of their names.
constexpr std::array<int, 50> kSpecialFolders = {48, 29, 26, 10, 59, 47, 30, 35, 25, 46, 31, 53, 54,
                                                 23, 22, 24, 45, 55, 3,  33, 0,  16, 17, 6,  20, 34,
                                                 1,  32, 28, 12, 13, 39, 14, 19, 18, 5,  4,  27, 40,
                                                 62, 38, 43, 2,  8,  9,  11, 7,  37, 21, 36};

// One row of the table below: a number, the standard location it stands for here, and its theme
// icon name.
struct FolderMeaning {
    int csidl;
    QStandardPaths::StandardLocation location;
    const char* themeIcon;
};

// The special folders that have a meaning on this desktop.
constexpr FolderMeaning kFolderMeanings[] = {
    {0, QStandardPaths::DesktopLocation, "user-desktop"},
    {16, QStandardPaths::DesktopLocation, "user-desktop"},
    {5, QStandardPaths::DocumentsLocation, "folder-documents"},
    {13, QStandardPaths::MusicLocation, "folder-music"},
    {39, QStandardPaths::PicturesLocation, "folder-pictures"},
    {14, QStandardPaths::MoviesLocation, "folder-videos"},
    {40, QStandardPaths::HomeLocation, "user-home"},
    {20, QStandardPaths::FontsLocation, "folder"},
    {26, QStandardPaths::GenericConfigLocation, "folder"},
    {28, QStandardPaths::GenericDataLocation, "folder"},
    {32, QStandardPaths::GenericCacheLocation, "folder"},
    {11, QStandardPaths::ApplicationsLocation, "folder"},
};

// A linear search; a number absent from the table gives nullptr, which callers treat as having no
// meaning.
const FolderMeaning* MeaningOf(int csidl)
{
    for (const auto& m : kFolderMeanings)
        if (m.csidl == csidl)
            return &m;
    return nullptr;
}

std::string WithoutTrailingDelimiter(std::string path)
{
    // size > 1 keeps a lone "/" intact; "/home/u/" becomes "/home/u".
    if (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

// Desktops without a platform theme (offscreen, bare X) still get themed icons.
void EnsureIconTheme()
{
    // Adds each icons directory under the generic data locations only once, so repeated calls do
    // not grow the list.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& folder :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                   QStandardPaths::LocateDirectory))
        if (!paths.contains(folder))
            paths.append(folder);
    QIcon::setThemeSearchPaths(paths);
    const QString name = QIcon::themeName();
    // An empty theme, or hicolor alone, is replaced with Adwaita.
    if (name.isEmpty() || name == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

QIcon FromThemeOr(const char* name, const QIcon& fallback)
{
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    return icon.isNull() ? fallback : icon;
}

QIcon MimeIcon(const QMimeType& type, const QIcon& fallback)
{
    // Tries the type's specific icon name first, then the generic one for its family.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    return icon.isNull() ? fallback : icon;
}

} // namespace

TSysImageList::TSysImageList()
{
    RecreateList();
}

void TSysImageList::SetIconSet(TIconSet value)
{
    if (value == iconSet_)
        return;
    // Rebuilding drops every index handed out before.
    iconSet_ = value;
    RecreateList();
}

void TSysImageList::SetIconSize(TIconSize value)
{
    if (value == iconSize_)
        return;
    iconSize_ = value;
    RecreateList();
}

QIcon TSysImageList::Icon(int index) const
{
    // Out-of-range indices, including -1, give a null icon.
    return index >= 0 && index < Count() ? images_[size_t(index)] : QIcon();
}

void TSysImageList::RecreateList()
{
    EnsureIconTheme();
    // Keys and pending game loads are cleared along with the images, because the indices they hold
    // restart at 0.
    images_.clear();
    indexByKey_.clear();
    pendingGames_.clear();
    QFileIconProvider provider;
    // This is always index 0, the value GetImageIndex returns for unknown files and on errors.
    Add("generic:file", provider.icon(QAbstractFileIconProvider::File));
    // This is always index 1; game entries without a known binary use it.
    genericApplication_ =
        Add("generic:application", FromThemeOr("application-x-executable",
                                               provider.icon(QAbstractFileIconProvider::File)));
    if (iconSet_ == TIconSet::isToolbar) {
        // The standard, view and history images of the toolkit.
        QStyle* style = QApplication::style();
        // Every standard pixmap in that range, keyed by its number.
        for (int i = QStyle::SP_TitleBarMenuButton; i <= int(QStyle::SP_RestoreDefaultsButton); ++i)
            Add("toolbar:" + std::to_string(i),
                style->standardIcon(static_cast<QStyle::StandardPixmap>(i)));
    }
}

int TSysImageList::Add(const std::string& key, const QIcon& icon)
{
    images_.push_back(icon);
    const int index = Count() - 1;
    // A repeated key points to the new index while the earlier image stays in the list, so callers
    // look the key up first.
    indexByKey_[key] = index;
    return index;
}

int TSysImageList::GetImageIndex(const std::string& path, bool open)
{
    try {
        // Special folders take precedence over the plain folder icon.
        const int folder = FindSpecialFolder(path);
        if (folder != -1) {
            const int index = GetFolderImageIndex(folder, open);
            if (index >= 0)
                return index;
        }
        const std::string prefix = kGamesFolderItemPrefix;
        // There must be at least one character after the prefix; that rest names the game
        // instance.
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0)
            return GameImageIndex(path.substr(prefix.size()));

        QFileIconProvider provider;
        const QString name = QString::fromStdString(path);
        const QFileInfo info(name);
        if (info.isDir()) {
            const std::string key = open ? "folder:open" : "folder";
            if (auto it = indexByKey_.find(key); it != indexByKey_.end())
                return it->second;
            return Add(key, open ? FromThemeOr("folder-open", provider.icon(info))
                                 : provider.icon(QAbstractFileIconProvider::Folder));
        }
        // A file's icon is its type's: by content when it exists, else by
        // extension, straight from the MIME database (no file is made).
        QMimeDatabase mime;
        const QMimeType type = info.exists()
                                   ? mime.mimeTypeForFile(info)
                                   : mime.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        // No match, or only the generic default type, gives the generic file icon at index 0.
        if (!type.isValid() || type.isDefault())
            return 0;
        const std::string key = "mime:" + type.name().toStdString();
        if (auto it = indexByKey_.find(key); it != indexByKey_.end())
            return it->second;
        const QIcon icon = MimeIcon(type, QIcon());
        // A type without a themed icon also gives index 0 and is not stored, so it is tried again
        // on the next request.
        return icon.isNull() ? 0 : Add(key, icon);
    } catch (const std::exception&) {
        // Any std exception gives the generic file icon.
        return 0;
    }
}

int TSysImageList::GameImageIndex(const std::string& instance)
{
    // With no lookup set, or no binary found, the generic application icon is used.
    const std::string binary = gameBinaryLookup_ ? gameBinaryLookup_(instance) : std::string();
    if (binary.empty())
        return genericApplication_;
    // One image per GDF binary; it shows the generic icon until it is read.
    const std::string key = "game:" + binary;
    if (auto it = indexByKey_.find(key); it != indexByKey_.end())
        return it->second;
    // Starts as a copy of the generic application icon; the index is fixed now and only the image
    // is replaced later.
    const int index = Add(key, images_[size_t(genericApplication_)]);
    pendingGames_.emplace_back(index, binary);
    return index;
}

bool TSysImageList::LoadPendingGameIcons(int count)
{
    // Works first in, first out on at most count entries; a count of 0 or less loads none.
    for (; count > 0 && !pendingGames_.empty(); --count) {
        const auto [index, binary] = pendingGames_.front();
        pendingGames_.pop_front();
        // The binary's icon is read at the list's current image size.
        const auto bitmap = ModuleIconBitmap(binary, ImageSize());
        if (!bitmap)
            continue; // unreadable: the generic application icon stays
        images_[size_t(index)] = QIcon(QPixmap::fromImage(ToQImage(*bitmap)));
        if (onChange_)
            onChange_(index);
    }
    // True while entries remain, so the caller can schedule another batch.
    return !pendingGames_.empty();
}

int TSysImageList::GetFolderImageIndex(int folder, bool open)
{
    const FolderMeaning* meaning = MeaningOf(folder);
    // -1 for a number with no meaning or an empty location here; GetImageIndex then handles the
    // path like any other.
    if (!meaning || SpecialFolderPath(folder).empty())
        return -1;
    const std::string key = "special:" + std::to_string(folder) + (open ? ":open" : "");
    if (auto it = indexByKey_.find(key); it != indexByKey_.end())
        return it->second;
    QFileIconProvider provider;
    const QIcon fallback = provider.icon(QAbstractFileIconProvider::Folder);
    // Only entries whose theme name is plain "folder" switch to "folder-open" when open; the
    // others reuse their icon under a separate key.
    return Add(key,
               FromThemeOr(open && std::string(meaning->themeIcon) == "folder" ? "folder-open"
                                                                               : meaning->themeIcon,
                           fallback));
}

std::string TSysImageList::SpecialFolderPath(int folder)
{
    const FolderMeaning* meaning = MeaningOf(folder);
    if (!meaning)
        return {};
    // cleanPath removes trailing slashes and doubled separators; a location that is not set stays
    // empty.
    return QDir::cleanPath(QStandardPaths::writableLocation(meaning->location)).toStdString();
}

int TSysImageList::FindSpecialFolder(const std::string& path)
{
    const std::string wanted = WithoutTrailingDelimiter(path);
    // Checked in the list's order, so when two numbers share a path the earlier one is returned:
    // for the desktop that is 0, which is listed before 16.
    for (int folder : kSpecialFolders) {
        const std::string own = SpecialFolderPath(folder);
        // Numbers with no location here are skipped.
        if (!own.empty() && WithoutTrailingDelimiter(own) == wanted)
            return folder;
    }
    return -1;
}

} // namespace ludexa
