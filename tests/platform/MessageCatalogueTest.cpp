/*
 * Builds compiled message catalogues in memory and checks what the parser makes of them. One
 * helper writes a well-formed catalogue in either byte order, and the first test compares the
 * parsed result with a fixed table. The second test damages single header or table words, or cuts
 * the bytes short, and expects a refusal or a table no larger than the full one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/MessageCatalogue.h"

using namespace skerro;

namespace {

// A compiled catalogue as msgfmt lays it out: header, the two tables, then the texts, each ended by NUL.
std::string compiledCatalogue(const std::vector<std::pair<std::string, std::string>>& entries, bool bigEndian,
                              std::uint32_t revision = 0) {
    std::string out;
    // Writes four bytes, highest first for big endian: the shifts are 24, 16, 8, 0, or the
    // reverse.
    auto word = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            const int shift = bigEndian ? 24 - 8 * i : 8 * i;
            out.push_back(static_cast<char>((value >> shift) & 0xff));
        }
    };
    const auto count = static_cast<std::uint32_t>(entries.size());
    // The header is seven words, 28 bytes. With four entries the translation table starts at 60
    // and the texts at 92.
    const std::uint32_t originals = 28;
    const std::uint32_t translations = originals + count * 8;
    std::uint32_t textOffset = translations + count * 8;
    word(0x950412de);
    word(revision);
    word(count);
    word(originals);
    word(translations);
    word(0);
    word(0);
    std::string texts;
    // All originals come before the translations, in the tables and in the texts alike. Lengths
    // leave out the closing NUL.
    for (bool translated : {false, true}) {
        for (const auto& [english, german] : entries) {
            const std::string& text = translated ? german : english;
            word(static_cast<std::uint32_t>(text.size()));
            word(textOffset + static_cast<std::uint32_t>(texts.size()));
            texts += text;
            texts.push_back('\0');
        }
    }
    return out + texts;
}

// The lengths 16 and 20 keep the NUL between singular and plural inside the strings.
const std::vector<std::pair<std::string, std::string>> sample = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"},
    {"%d file", "%d Datei"},
    {std::string("%d item\0%d items", 16), std::string("%d Objekt\0%d Objekte", 20)},
    {"Copy", "Kopieren"},
};

// The entry with the empty original is left out, and a plural entry keeps only its singular forms.
const std::map<std::string, std::string> sampleTable = {
    {"%d file", "%d Datei"}, {"%d item", "%d Objekt"}, {"Copy", "Kopieren"}};

}  // namespace

TEST(MessageCatalogueTest, ReadsBothByteOrders) {
    for (bool bigEndian : {false, true}) {
        const auto table = parseMessageCatalogue(compiledCatalogue(sample, bigEndian));
        ASSERT_TRUE(table.has_value()) << (bigEndian ? "big" : "little") << " endian";
        EXPECT_EQ(*table, sampleTable) << (bigEndian ? "big" : "little") << " endian";
    }
    // The upper 16 bits hold the major revision and the lower ones the minor, so 1.1 is accepted
    // while 2.0 is refused below.
    EXPECT_TRUE(parseMessageCatalogue(compiledCatalogue(sample, false, 0x00010001))) << "revision 1.1";
}

TEST(MessageCatalogueTest, RefusesWhatIsNotACompleteCatalogue) {
    const std::string good = compiledCatalogue(sample, false);
    auto patched = [&](std::size_t offset, std::uint32_t value) {
        std::string bytes = good;
        for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The translation table starts at 28 + 4 * 8 = 60, so offset 60 is the first translation's
    // length and 64 its text offset.
    for (const Case& c : std::vector<Case>{
             {"empty", ""},
             {"wrong magic", patched(0, 0x12345678)},
             {"revision 2", patched(4, 0x00020000)},
             {"count past the tables", patched(8, 0x0fffffff)},
             {"original table past the end", patched(12, 0xfffffff0)},
             {"translation table past the end", patched(16, static_cast<std::uint32_t>(good.size()))},
             {"text offset past the end", patched(28 + 4 * 8 + 4, static_cast<std::uint32_t>(good.size()) + 1)},
             {"text length past the end", patched(28 + 4 * 8, 0xffffffff)},
             {"larger than a catalogue may be", good + std::string(largestMessageCatalogue, '\0')},
         }) {
        EXPECT_FALSE(parseMessageCatalogue(c.bytes).has_value()) << c.what;
    }
    // Every cut of a good catalogue is refused or read within its bytes (the sanitizer sees any read
    // past them), never crashes.
    for (std::size_t size = 0; size < good.size(); ++size) {
        const std::string cut = good.substr(0, size);
        const auto table = parseMessageCatalogue(cut);
        // A refused cut counts as zero entries.
        EXPECT_LE(table ? table->size() : 0, sampleTable.size()) << size;
    }
}
