/*
 * Decides how two files of the same path compare and which action that calls for. fileState()
 * turns sizes, times and sometimes contents into a state, baseAction() maps the state to an action
 * by direction, and defaultAction() lays the mode rules over that. The package tests tell which
 * folders count as one unit. Nothing is kept between calls.
 */
#include "sync/SyncEngine.h"

#include <cmath>

#include "core/OperationControl.h"
#include "tools/FileCompare.h"

namespace skerro {

namespace {

// Foundation's distant past (0001-01-01), so a missing time is always the older one.
constexpr double distantPastSeconds = -62135596800.0;

// Two items without a time differ by 0 and count as near each other.
double modifiedSeconds(const FileItem& item) {
    return item.modified ? secondsSince1970(*item.modified) : distantPastSeconds;
}

bool isMode(const SyncOptions& options, SyncMode mode) { return options.studioMode == mode; }

}  // namespace

bool isSyncPackage(const std::optional<FileItem>& item) { return item && isSyncPackage(*item); }

bool isSyncPackage(const FileItem& item) {
    // A link to a folder can have isDirectory set too, so links are ruled out separately.
    if (!item.isDirectory || item.isSymlink) return false;
    if (item.isPackage) return true;
    return isSyncPackageName(item.url.filename().string());
}

bool isSyncPackageName(const std::string& name) {
    // As path::extension has it: the part after the last dot, unless that dot starts the name.
    const std::size_t dot = name.rfind('.');
    // Tool.APP gives app and matches; .app is a name without extension, and Tool. gives an empty
    // one that matches nothing.
    if (dot == std::string::npos || dot == 0) return false;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    static const char* const bundles[] = {"app", "framework", "bundle", "plugin", "appex",
                                          "xpc", "pkg",       "rtfd",   "wdgt"};
    for (const char* bundle : bundles) {
        if (extension == bundle) return true;
    }
    return false;
}

namespace SyncEngine {

using State = SyncEntry::State;
using Action = SyncEntry::Action;
using Direction = SyncOptions::Direction;

State fileState(const FileItem& left, const FileItem& right, const SyncOptions& options, OperationControl* control) {
    const double dt = modifiedSeconds(left) - modifiedSeconds(right);
    const bool near = std::fabs(dt) <= options.dateTolerance;
    const bool sameSize = left.size == right.size;
    if (sameSize && (options.ignoreDate || near)) {
        // Contents are read only once size and date have failed to tell the files apart. A Studio
        // comparison skips this, as its digests are settled after the walk.
        if (!options.studioMode && options.compareContent) {
            const auto bytes = FileCompare::compareBytes(left.url, right.url, control);
            if (bytes.kind == FileCompare::ByteComparison::Kind::identical) return State::equal;
            if (options.ignoreDate) return State::conflict;
            return dt > 0 ? State::leftNewer : State::rightNewer;
        }
        return State::equal;
    }
    // With a tolerance of 2 seconds, sizes 10 and 12 dated 1 second apart are a conflict; 5
    // seconds apart, the later one is newer.
    if (options.ignoreDate || near) return State::conflict;
    return dt > 0 ? State::leftNewer : State::rightNewer;
}

Action baseAction(State state, const SyncOptions& options) {
    const Direction direction = options.direction;
    const bool toRight = direction == Direction::leftToRight;
    const bool toLeft = direction == Direction::rightToLeft;
    switch (state) {
        case State::equal:
        case State::conflict: return Action::none;
        // Going right to left, a file only on the left is an orphan: deleted if deleteOrphans is
        // set, otherwise left alone. In the other directions it is copied.
        case State::onlyLeft:
            if (toLeft) return options.deleteOrphans ? Action::deleteLeft : Action::none;
            return Action::copyToRight;
        case State::onlyRight:
            if (toRight) return options.deleteOrphans ? Action::deleteRight : Action::none;
            return Action::copyToLeft;
        case State::leftNewer:
        case State::leftChanged: return toLeft ? Action::none : Action::copyToRight;
        case State::rightNewer:
        case State::rightChanged: return toRight ? Action::none : Action::copyToLeft;
    }
    return Action::none;
}

Action defaultAction(const SyncEntry& entry, const SyncOptions& options) {
    if (entry.blocked) return Action::none;
    if (isMode(options, SyncMode::compare) || isMode(options, SyncMode::custom)) return Action::none;
    if (entry.isDirectory && !options.recursive) return Action::none;
    Action action = baseAction(entry.state, options);
    // A mirror copies from the source side even when the target is newer, where baseAction() gives
    // none. The identity test keeps orphans out: with no source item, the deletion stands.
    if (isMode(options, SyncMode::mirror) && !entry.isDirectory && entry.state != State::equal &&
        entry.state != State::conflict) {
        if (options.direction == Direction::leftToRight && entry.leftIdentity) action = Action::copyToRight;
        if (options.direction == Direction::rightToLeft && entry.rightIdentity) action = Action::copyToLeft;
    }
    // Checked last so that it holds for every mode: deleting a whole folder or package is not
    // proposed by default.
    if ((entry.isDirectory || entry.isPackage) && (action == Action::deleteLeft || action == Action::deleteRight)) {
        action = Action::none;
    }
    return action;
}

}  // namespace SyncEngine

}  // namespace skerro
