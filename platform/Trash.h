#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace skerro {

// The desktop's Trash as freedesktop.org lays it out, so every desktop's trash view lists, restores
// and empties what this program trashes. Items of the volume that holds $XDG_DATA_HOME go to the home
// trash, $XDG_DATA_HOME/Trash; items of another volume go to "$topdir/.Trash/$uid" when the volume
// has a real ".Trash" folder (not a link) that root owns, with the sticky bit, else to
// "$topdir/.Trash-$uid". Every folder of a trash is opened once, without following a link, checked
// to be this user's on the descriptor, and used only through that descriptor, so nobody who can
// rename entries above it can steer an item into a folder of theirs. Each
// trash holds "files/" with the items and "info/" with one "<name>.trashinfo" per item giving its
// original path (percent-encoded bytes) and the deletion date.
//
// Trashing is two steps: claimSlot() picks a free name and creates its ".trashinfo" exclusively;
// moveItem() then renames the item into the held "files/" folder without replacing anything, within
// its own volume (an item is never copied into a trash); the caller calls releaseSlot() if that fails.
class Trash {
public:
    // A name claimed in a trash for one item; its ".trashinfo" exists, the item has not moved yet.
    struct Slot {
        std::filesystem::path item;         // where the item is: its folder resolved, its own name kept
        std::filesystem::path trashFolder;  // the trash, e.g. $XDG_DATA_HOME/Trash
        std::filesystem::path target;       // trashFolder/"files"/<name>: where the item must go
        std::filesystem::path infoFile;     // trashFolder/"info"/<name>".trashinfo"
        std::string name;                   // <name>
        std::shared_ptr<const int> files;   // the held "files/" and "info/" folders
        std::shared_ptr<const int> info;
    };

    // The user's message when an item cannot be trashed at all (no usable trash on its volume, a
    // mounted volume, an item holding the trash); nothing was created or moved then.
    class Refusal : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // The trash the item would go to, made ready (its folders created where the layout allows).
    // Throws Refusal when there is none; nothing is claimed.
    static std::filesystem::path trashFolderFor(const std::filesystem::path& item);

    // Finds the trash for the item (creating its folders where the layout allows) and claims a name
    // that is free in both "files/" and "info/". Throws Refusal, or std::system_error when the file
    // system fails.
    static Slot claimSlot(const std::filesystem::path& item, Date deletionDate);
    // Moves the slot's item into the held "files/" folder under the slot's name, never replacing an
    // entry, and flushes that folder. Throws std::system_error (EEXIST when the name was taken since
    // the claim, EXDEV when the item is on another mount).
    static void moveItem(const Slot& slot);
    // Removes the ".trashinfo" of a slot whose item did not arrive. Never fails.
    static void releaseSlot(const Slot& slot) noexcept;

    // $XDG_DATA_HOME/Trash.
    static std::filesystem::path homeTrash();

    // The ".trashinfo" text for an original path as stored (absolute for the home trash, relative to
    // the volume's top folder otherwise) and a deletion date in local time.
    static std::string infoText(std::string_view originalPath, Date deletionDate);

private:
    struct Location {
        std::filesystem::path item;
        std::filesystem::path trashFolder;
        std::string originalPath;  // as the ".trashinfo" stores it
        std::shared_ptr<const int> files;
        std::shared_ptr<const int> info;
    };
    static Location locate(const std::filesystem::path& item);

public:
    // Bytes written as in URLs: letters, digits, "/" and -_.!~*'() stay, everything else is %XX.
    static std::string percentEncoded(std::string_view bytes);
};

}  // namespace skerro
