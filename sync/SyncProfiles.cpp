/*
 * Turns sync profiles into JSON and back, both for the list held in the user defaults and for
 * single profile files. Loading finds the stored array's text, cuts it into the texts of its
 * elements and decodes them one by one into slots, so a slot holds either a profile or the raw
 * text that failed to decode. Edits change the slots in memory, and nothing reaches the defaults
 * until the list is stored, which joins the slots again in order. Profile files use the same
 * conversion functions, behind checks on file type and size.
 */
#include "sync/SyncProfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/DuvaneError.h"
#include "platform/DurableWrite.h"
#include "platform/Localizer.h"
#include "platform/UserDefaults.h"

namespace skerro {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text of each element of a JSON array that is known to parse, byte for byte, so that an element
// this version cannot read is written back exactly as it was.
std::vector<std::string> arrayElementTexts(const std::string& text) {
    std::vector<std::string> elements;
    // Splits at commas outside strings and nested brackets: [{"a":[1,2]}, 3] gives {"a":[1,2]} and
    // 3, since the inner comma is met at depth 2.
    std::size_t position = text.find('[');
    if (position == std::string::npos) return elements;
    ++position;
    int depth = 0;
    bool inString = false;
    std::size_t start = position;
    auto flush = [&](std::size_t end) {
        std::size_t first = start, last = end;
        while (first < last && isSpace(text[first])) ++first;
        while (last > first && isSpace(text[last - 1])) --last;
        // An empty piece is dropped, so "[]" and "[ ]" give no elements.
        if (last > first) elements.push_back(text.substr(first, last - first));
    };
    for (; position < text.size(); ++position) {
        const char c = text[position];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and the brackets after it are not counted.
            if (c == '\\')
                ++position;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            ++depth;
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
        else if (depth == 0 && (c == ',' || c == ']')) {
            flush(position);
            // At depth 0 a closing bracket is the array's own, so whatever follows it is not
            // looked at.
            if (c == ']') break;
            start = position + 1;
        }
    }
    return elements;
}

// The stored array's text, or nothing when the stored value is no JSON array.
std::optional<std::string> storedArrayText(const json& value) {
    if (value.is_binary()) {
        const auto& bytes = value.get_binary();
        std::string text(bytes.begin(), bytes.end());
        // With exceptions turned off, malformed text comes back as a discarded value. The parse
        // only checks the shape; the original text is returned, because dumping the parsed value
        // could change spacing and key order.
        const json parsed = json::parse(text, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
        return text;
    }
    if (value.is_array()) return value.dump();
    return std::nullopt;
}

}  // namespace

void to_json(json& out, const SyncProfile& profile) {
    out = json{{"id", profile.id.uuidString()},
               {"name", profile.name},
               {"left", profile.left},
               {"right", profile.right},
               {"options", profile.options}};
}

void from_json(const json& in, SyncProfile& profile) {
    // A missing key or a wrong type throws here, as a bad id does, possibly after some fields are
    // already assigned; load() therefore keeps a profile only when the whole conversion succeeds.
    const std::optional<Uuid> id = Uuid::fromString(in.at("id").get<std::string>());
    if (!id) throw DuvaneError::general(localized("The profile's id is not a UUID."));
    profile.id = *id;
    profile.name = in.at("name").get<std::string>();
    profile.left = in.at("left").get<std::string>();
    profile.right = in.at("right").get<std::string>();
    profile.options = in.at("options").get<SyncOptions>();
}

SyncProfileList SyncProfileList::load(const UserDefaults& defaults) {
    SyncProfileList list;
    const std::optional<json> stored = defaults.object(key);
    // A missing or null value is simply an empty list; it does not count as unreadable, so store()
    // sets nothing aside for it.
    if (!stored || stored->is_null()) return list;
    const std::optional<std::string> text = storedArrayText(*stored);
    if (!text) {
        list.unreadable_ = *stored;
        return list;
    }
    for (const std::string& element : arrayElementTexts(*text)) {
        Slot slot;
        // The try covers a single element, so a failure costs that slot its profile and the loop
        // goes on.
        try {
            slot.profile = json::parse(element).get<SyncProfile>();
        } catch (const std::exception&) {
            slot.damagedJSON = element;
        }
        list.slots_.push_back(std::move(slot));
    }
    return list;
}

std::vector<SyncProfile> SyncProfileList::profiles() const {
    std::vector<SyncProfile> result;
    for (const Slot& slot : slots_)
        if (slot.profile) result.push_back(*slot.profile);
    return result;
}

void SyncProfileList::save(const SyncProfile& profile) {
    for (Slot& slot : slots_) {
        // A damaged slot has no id to compare and is passed over, so saving cannot overwrite it.
        if (slot.profile && slot.profile->id == profile.id) {
            slot.profile = profile;
            return;
        }
    }
    append(profile);
}

void SyncProfileList::append(const SyncProfile& profile) { slots_.push_back(Slot{profile, {}}); }

void SyncProfileList::remove(const Uuid& id) {
    // Slots without a profile are kept, whatever id their damaged text may contain.
    std::erase_if(slots_, [&](const Slot& slot) { return slot.profile && slot.profile->id == id; });
}

bool SyncProfileList::store(UserDefaults& defaults) {
    std::string text = "[";
    for (std::size_t index = 0; index < slots_.size(); ++index) {
        if (index > 0) text += ',';
        const Slot& slot = slots_[index];
        text += slot.profile ? json(*slot.profile).dump() : slot.damagedJSON;
    }
    text += ']';
    UserDefaults::BatchWrite batch(defaults);
    // Noted before the reset below, which also makes a second store() return false and leave the
    // copy kept aside alone.
    const bool keptAside = unreadable_.has_value();
    if (unreadable_) {
        defaults.setObject(unreadableKey, *unreadable_);
        unreadable_.reset();
    }
    defaults.setData(key, std::vector<std::uint8_t>(text.begin(), text.end()));
    return keptAside;
}

SyncProfile readProfileFile(const fs::path& file) {
    // Non-blocking, so that opening a FIFO returns at once; the type is checked on the open file.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) throw DuvaneError::fromErrno(file);
    // Closes the descriptor on each way out, including the throws below and a failed parse.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{descriptor};
    struct stat status {};
    // Asks the open descriptor, not the path, so the checks apply to the very file that is read
    // even if the path is replaced meanwhile.
    if (::fstat(descriptor, &status) != 0) throw DuvaneError::fromErrno(file);
    if (!S_ISREG(status.st_mode)) throw DuvaneError::general(localized("The profile file is not a regular file."));
    // Exactly 1048576 bytes are accepted; one more is refused before anything is read.
    if (static_cast<std::uintmax_t>(status.st_size) > maximumProfileFileSize)
        throw DuvaneError::general(localized("The profile file is larger than 1 MiB."));
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            // A read interrupted by a signal has delivered nothing and is simply repeated.
            if (errno == EINTR) continue;
            throw DuvaneError::fromErrno(file);
        }
        if (count == 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
        // The file may grow while it is read.
        if (text.size() > maximumProfileFileSize)
            throw DuvaneError::general(localized("The profile file is larger than 1 MiB."));
    }
    return json::parse(text).get<SyncProfile>();
}

void writeProfileFile(const SyncProfile& profile, const fs::path& file) {
    writeFileDurably(file, json(profile).dump());
}

std::string duplicateProfileName(const std::string& name) { return name + " – " + localized("Copy"); }

}  // namespace skerro
