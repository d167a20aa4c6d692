#include "platform/MessageCatalogue.h"

#include <cstdint>

namespace skerro {

namespace {

constexpr std::uint32_t magic = 0x950412de;
constexpr std::uint32_t swappedMagic = 0xde120495;

class CatalogueReader {
public:
    explicit CatalogueReader(std::string_view bytes) : bytes_(bytes) {}

    bool readHeader() {
        std::uint32_t first = 0;
        if (!word(0, first)) return false;
        if (first == swappedMagic) {
            swapped_ = true;
        } else if (first != magic) {
            return false;
        }
        std::uint32_t revision = 0;
        // Major revision 1 adds system-dependent texts in other tables; the plain tables read the same.
        return word(4, revision) && (revision >> 16) <= 1 && word(8, count_) && word(12, originals_) &&
               word(16, translations_);
    }

    std::uint32_t count() const { return count_; }

    std::optional<std::string_view> original(std::uint32_t index) const { return text(originals_, index); }
    std::optional<std::string_view> translation(std::uint32_t index) const { return text(translations_, index); }

private:
    bool word(std::size_t offset, std::uint32_t& value) const {
        if (offset > bytes_.size() || bytes_.size() - offset < 4) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + offset);
        value = swapped_ ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                         : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
        return true;
    }

    // The table's entry `index`: its length and offset, checked against the end of the bytes.
    std::optional<std::string_view> text(std::uint32_t table, std::uint32_t index) const {
        const std::size_t entry = std::size_t{table} + std::size_t{index} * 8;
        std::uint32_t length = 0;
        std::uint32_t offset = 0;
        if (!word(entry, length) || !word(entry + 4, offset)) return std::nullopt;
        if (offset > bytes_.size() || bytes_.size() - offset < length) return std::nullopt;
        return bytes_.substr(offset, length);
    }

    std::string_view bytes_;
    bool swapped_ = false;
    std::uint32_t count_ = 0;
    std::uint32_t originals_ = 0;
    std::uint32_t translations_ = 0;
};

// "one\0many" to "one": the Localizer keys every text by its one English form.
std::string_view firstForm(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

std::optional<std::map<std::string, std::string>> parseMessageCatalogue(std::string_view bytes) {
    if (bytes.size() > largestMessageCatalogue) return std::nullopt;
    CatalogueReader reader(bytes);
    if (!reader.readHeader()) return std::nullopt;
    // Each text takes two table entries of 8 bytes, so a count beyond that cannot be real.
    if (reader.count() > bytes.size() / 16) return std::nullopt;
    std::map<std::string, std::string> table;
    for (std::uint32_t index = 0; index < reader.count(); ++index) {
        const auto original = reader.original(index);
        const auto translation = reader.translation(index);
        if (!original || !translation) return std::nullopt;
        if (original->empty()) continue;  // the catalogue's header
        table.emplace(firstForm(*original), firstForm(*translation));
    }
    return table;
}

}  // namespace skerro
