#pragma once

#include <QIcon>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ludexa {

enum class TIconSet { isSystem, isToolbar };
enum class TIconSize { isSmallIcons, isLargeIcons };

// The parsing-name prefix of an item in the Games folder; the game's
// instance GUID follows.
inline constexpr const char* kGamesFolderItemPrefix = "::{ED228FDF-9EA8-4870-83B1-96B02CFE0D52}\\";

// The image list of the desktop's icons: file-type icons from the MIME
// database and the icon theme, the XDG user folders, and the icons of the
// games in the Games folder. Indexes stay valid for the list's life; an
// icon can be replaced at its index later (a game's icon is read after the
// index is handed out, so that filling a long list does not wait for files).
class TSysImageList {
  public:
    TSysImageList();

    TIconSet IconSet() const { return iconSet_; }
    void SetIconSet(TIconSet value);
    TIconSize IconSize() const { return iconSize_; }
    void SetIconSize(TIconSize value);
    // 16 or 32 pixels.
    int ImageSize() const { return iconSize_ == TIconSize::isSmallIcons ? 16 : 32; }

    int Count() const { return int(images_.size()); }
    // The icon at an index; an empty icon outside the list.
    QIcon Icon(int index) const;

    void RecreateList();

    // The index for a path: a special folder's own icon, a Games-folder item's
    // game icon, a file's or folder's icon, or the icon of the path's file type.
    // Never raises; 0 (the generic file icon) when nothing better is found.
    int GetImageIndex(const std::string& path, bool open);
    // The index of a special folder's icon (a CSIDL number), -1 when we have
    // no such folder.
    int GetFolderImageIndex(int folder, bool open);
    // The CSIDL number of the special folder at `path`, or -1.
    static int FindSpecialFolder(const std::string& path);
    // The folder a CSIDL number stands for here; empty when there is none.
    static std::string SpecialFolderPath(int folder);

    // Names the GDF binary of a game instance (GUID text); empty when unknown.
    void SetGameBinaryLookup(std::function<std::string(const std::string&)> lookup)
    {
        gameBinaryLookup_ = std::move(lookup);
    }
    // The index of the generic application icon that games show until (or
    // instead of, when it cannot be read) their own.
    int GenericApplicationIndex() const { return genericApplication_; }
    // Reads up to `count` game icons handed out but not yet read. True while
    // more are waiting.
    bool LoadPendingGameIcons(int count);
    bool HasPendingGameIcons() const { return !pendingGames_.empty(); }
    // Called with the index of an image that was replaced.
    void SetOnChange(std::function<void(int)> handler) { onChange_ = std::move(handler); }

  private:
    int Add(const std::string& key, const QIcon& icon);
    int GameImageIndex(const std::string& instance);

    TIconSet iconSet_ = TIconSet::isSystem;
    TIconSize iconSize_ = TIconSize::isSmallIcons;
    std::vector<QIcon> images_;
    std::map<std::string, int> indexByKey_;
    int genericApplication_ = 0;
    std::deque<std::pair<int, std::string>> pendingGames_; // index, GDF binary
    std::function<std::string(const std::string&)> gameBinaryLookup_;
    std::function<void(int)> onChange_;
};

} // namespace ludexa
