#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace harlune::platform {

namespace {

using Limits = PropertyListLimits;

constexpr std::string_view binaryMagic = "bplist00";

bool isBinary(std::string_view bytes, PropertyListFormat format) {
    return format == PropertyListFormat::xmlOrBinary && bytes.starts_with(binaryMagic);
}

// Walks XML the way libplist's reader (version 2.2) does: the same positions, the same tags
// opened and closed, stopping where it stops, but building nothing. It counts the values libplist
// would make, the deepest container it would nest, the elements it holds open, the entries it
// would set in each dictionary, the keys it would compare to find them there, the bytes it would
// move to decode references and the parts of text it would keep. Where libplist
// would stop on a fault the scan may go on instead, which can only count more.
class XmlScan {
public:
    explicit XmlScan(std::string_view text) : pos_(text.data()), end_(text.data() + text.size()) {}

    bool withinLimits() {
        while (pos_ < end_) {
            skipSpace();
            if (pos_ >= end_) break;
            if (*pos_ != '<' || ++pos_ >= end_) return true;
            if (*pos_ == '?') {
                if (!skipPast("?>", true)) return true;
            } else if (*pos_ == '!') {
                if (!skipSpecialTag()) return true;
            } else {
                switch (tag()) {
                case Step::next: break;
                case Step::stop: return true;
                case Step::overLimit: return false;
                }
            }
        }
        return true;
    }

private:
    enum class Kind : std::uint8_t { plist, dict, array };
    enum class Step { next, stop, overLimit };

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    std::size_t left() const { return std::size_t(end_ - pos_); }
    bool startsWith(std::string_view text) const { return left() >= text.size() && std::string_view(pos_, text.size()) == text; }

    void skipSpace() {
        while (pos_ < end_ && isSpace(*pos_)) ++pos_;
    }
    void findChar(char c) {
        while (pos_ < end_ && *pos_ != c) ++pos_;
    }
    // To the first of `chars`, optionally passing over quoted text whole.
    void findNext(std::string_view chars, bool quotes) {
        while (pos_ < end_) {
            if (quotes && *pos_ == '"') {
                ++pos_;
                findChar('"');
                if (pos_ >= end_) return;
            }
            if (chars.find(*pos_) != std::string_view::npos) return;
            ++pos_;
        }
    }
    // Past the first `marker`, never looking for its start among the last bytes that cannot hold
    // all of it; false when there is none.
    bool skipPast(std::string_view marker, bool quotes) {
        while (left() > marker.size() && !startsWith(marker)) {
            if (quotes && *pos_ == '"') {
                ++pos_;
                findChar('"');
                if (pos_ >= end_) return false;
            }
            ++pos_;
        }
        if (!startsWith(marker)) return false;
        pos_ += marker.size();
        return true;
    }

    // "<!--...-->" or "<!DOCTYPE ...>" with an optional "[...]>" part, from the "!".
    bool skipSpecialTag() {
        if (left() > 3 && startsWith("!--")) {
            pos_ += 3;
            return skipPast("-->", false);
        }
        if (!(left() > 8 && startsWith("!DOCTYPE"))) return false;
        pos_ += 8;
        while (pos_ < end_) {
            findNext(" \t\r\n[>", true);
            if (pos_ >= end_) return false;
            if (*pos_ == '[') return skipPast("]>", true);
            if (*pos_ == '>') {
                ++pos_;
                return true;
            }
            skipSpace();
        }
        return true;
    }

    // What decoding the references of the text from `text` to `textEnd` costs libplist: it copies
    // the text, then moves what follows each reference up over the reference's extra bytes.
    bool withinReferenceMoves(const char* text, const char* textEnd) {
        for (const char* c = text; c < textEnd; ++c) {
            if (*c == '&') referenceMoves_ += std::size_t(textEnd - c);
        }
        return referenceMoves_ <= Limits::maxReferenceMoves;
    }

    // libplist keeps `count` more parts of a text.
    bool withinTextParts(std::size_t count) {
        textParts_ += count;
        return textParts_ <= Limits::maxTextParts;
    }

    // The text of a value up to its closing tag, comments and CDATA sections included, each text
    // between them decoded apart when `decoded`, its parts kept when `kept` (all but a boolean's).
    // `name` is compared as libplist compares it: as a C string, over the length the tag had in
    // the text.
    Step skipText(const std::string& name, std::size_t length, bool leadingSpace, bool decoded, bool kept) {
        if (leadingSpace) skipSpace();
        for (;;) {
            const char* const text = pos_;
            findChar('<');
            if (pos_ >= end_) return Step::stop;
            if (decoded && !withinReferenceMoves(text, pos_)) return Step::overLimit;
            const std::size_t textParts = kept && pos_ > text ? 1 : 0;  // the text before, unless empty
            if (++pos_ >= end_) return Step::stop;
            if (*pos_ == '/') {
                if (!withinTextParts(textParts)) return Step::overLimit;
                break;
            }
            if (*pos_ != '!') return Step::stop;
            ++pos_;
            if (left() <= 1) return Step::stop;
            if (pos_[0] == '-' && pos_[1] == '-') {
                // A comment ends a part, an empty one too.
                if (kept && !withinTextParts(1)) return Step::overLimit;
                pos_ += 2;
                if (!skipPast("-->", false)) return Step::stop;
            } else if (*pos_ == '[') {
                ++pos_;
                if (left() <= 8 || !startsWith("CDATA[")) return Step::stop;
                // The text before, and the section, an empty one too.
                if (kept && !withinTextParts(textParts + 1)) return Step::overLimit;
                pos_ += 6;
                if (!skipPast("]]>", false)) return Step::stop;
            } else {
                return Step::stop;
            }
        }
        ++pos_;
        if (left() <= length) return Step::stop;
        for (std::size_t i = 0; i < length; ++i) {
            if (pos_[i] != name[i]) return Step::stop;
            if (name[i] == '\0') break;
        }
        pos_ += length;
        skipSpace();
        if (pos_ >= end_ || *pos_ != '>') return Step::stop;
        ++pos_;
        return Step::next;
    }

    // One tag, from just after its "<".
    Step tag() {
        const char* const start = pos_;
        findNext(" \r\n\t<>", false);
        if (pos_ >= end_) return Step::stop;
        const std::size_t length = std::size_t(pos_ - start);
        // libplist copies the name with strncpy: it ends at the first NUL, the rest padded with NULs.
        std::string name(start, length);
        std::fill(std::find(name.begin(), name.end(), '\0'), name.end(), '\0');
        if (*pos_ != '>') findNext("<>", true);
        if (pos_ >= end_ || *pos_ != '>') return Step::stop;
        bool empty = false;
        if (pos_[-1] == '/') {
            if (const auto slash = std::size_t(pos_ - start - 1); slash < length) name[slash] = '\0';
            empty = true;
        }
        ++pos_;
        const std::string_view tag(name.c_str());

        if (tag == "plist") {
            hasContent_ = false;
            if ((path_.empty() && rootSeen_) || empty) return Step::stop;
            return open(Kind::plist);
        }
        if (tag == "/plist") {
            if (!hasContent_ || path_.empty() || path_.back() != Kind::plist) return Step::stop;
            path_.pop_back();
            return Step::next;
        }
        hasContent_ = true;
        if (tag.starts_with('/')) return closeContainer(tag.substr(1));
        // Every other tag makes a value or the key of the next one.
        if (++values_ > Limits::maxValues) return Step::overLimit;

        std::optional<Kind> container;
        if (tag == "dict") {
            container = Kind::dict;
        } else if (tag == "array") {
            container = Kind::array;
        } else if (tag == "integer" || tag == "real" || tag == "true" || tag == "false" || tag == "data" ||
                   tag == "date" || tag == "string" || tag == "key") {
            const bool isText = tag == "string" || tag == "key";
            const bool isBoolean = tag == "true" || tag == "false";
            if (!empty) {
                const Step step = skipText(name, length, !isText, isText, !isBoolean);
                if (step != Step::next) return step;
            }
            // A key (not an empty one) inside a dictionary names the next value there.
            if (tag == "key" && !empty && !keyPending_ && !parents_.empty() && parents_.back().kind == Kind::dict) {
                keyPending_ = true;
                return Step::next;
            }
        } else {
            return Step::stop;
        }
        if (!rootSeen_) {
            rootSeen_ = true;
            if (!container) return Step::stop;  // a lone value is the whole list
            // The root takes what follows even when it is empty.
            parents_.push_back({*container});
            return empty ? Step::next : open(*container);
        }
        if (Parent& parent = parents_.back(); parent.kind == Kind::dict) {
            if (!keyPending_) return Step::stop;
            keyComparisons_ += parent.entries;  // the key is compared with each one set before
            if (++parent.entries > Limits::maxDictionaryEntries || keyComparisons_ > Limits::maxKeyComparisons) {
                return Step::overLimit;
            }
        }
        keyPending_ = false;
        if (!container || empty) return Step::next;
        if (parents_.size() == std::size_t(Limits::maxDepth)) return Step::overLimit;
        parents_.push_back({*container});
        return open(*container);
    }

    Step open(Kind kind) {
        if (path_.size() == Limits::maxOpenElements) return Step::overLimit;
        path_.push_back(kind);
        return Step::next;
    }

    Step closeContainer(std::string_view name) {
        keyPending_ = false;
        if (path_.empty()) return Step::stop;
        const Kind innermost = path_.back();
        const std::string_view openName = innermost == Kind::dict ? "dict" : innermost == Kind::array ? "array" : "plist";
        if (name != openName) return Step::stop;
        path_.pop_back();
        parents_.pop_back();
        // The root's end ends the list.
        return parents_.empty() ? Step::stop : Step::next;
    }

    struct Parent {
        Kind kind;
        std::size_t entries = 0;  // set in a dictionary, a key set again included
    };

    const char* pos_;
    const char* const end_;
    std::vector<Kind> path_;       // what libplist has open, <plist> included
    std::vector<Parent> parents_;  // the containers around the next value, the root first
    bool rootSeen_ = false;
    bool hasContent_ = false;
    bool keyPending_ = false;
    std::size_t values_ = 0;
    std::size_t referenceMoves_ = 0;
    std::size_t keyComparisons_ = 0;
    std::size_t textParts_ = 0;
};

// Follows the object references of a binary list from its root, as libplist's reader does, and
// measures the tree it would build: a container referred to from two places is read twice. Only
// what that reader accepts is followed; a cycle counts as too deep, and a dictionary key holding
// NUL as beyond the limits.
class BinaryScan {
public:
    explicit BinaryScan(std::string_view bytes) : bytes_(bytes) {}

    bool withinLimits() {
        constexpr std::size_t trailerSize = 32;
        if (bytes_.size() < binaryMagic.size() + trailerSize) return true;  // libplist reads nothing
        trailer_ = bytes_.size() - trailerSize;
        offsetSize_ = byte(trailer_ + 6);
        referenceSize_ = byte(trailer_ + 7);
        objects_ = number(trailer_ + 8, 8);
        const std::uint64_t root = number(trailer_ + 16, 8);
        table_ = number(trailer_ + 24, 8);
        if (objects_ == 0 || offsetSize_ == 0 || referenceSize_ == 0 || root >= objects_) return true;
        if (table_ < binaryMagic.size() || table_ >= trailer_ || objects_ > (trailer_ - table_) / offsetSize_) return true;
        return measure(root);
    }

private:
    struct Container {
        std::uint64_t object;
        std::uint64_t references;  // at `first`, each referenceSize_ bytes
        std::uint64_t keys;        // the first references, of a dictionary
        std::uint64_t first;
        std::uint64_t next = 0;
        int height = 0;  // of the tallest child so far
        std::uint64_t values = 1;
    };
    struct Measured {
        bool open;  // still on the path being walked
        int height;
        std::uint64_t values;
    };

    std::uint8_t byte(std::uint64_t at) const { return std::uint8_t(bytes_[at]); }
    // A big-endian number of `size` bytes; of a longer one libplist reads the last eight.
    std::uint64_t number(std::uint64_t at, std::uint64_t size) const {
        if (size > 8) at += size - 8;
        std::uint64_t value = 0;
        for (std::uint64_t i = 0; i < std::min<std::uint64_t>(size, 8); ++i) value = value << 8 | byte(at + i);
        return value;
    }

    struct Object {
        std::uint8_t type;
        std::uint64_t count;   // items, characters or bytes, as its marker gives them
        std::uint64_t cursor;  // where what follows the marker starts
    };
    // The object's type and length as libplist reads them from its marker; none where it refuses.
    std::optional<Object> objectAt(std::uint64_t object) const {
        const std::uint64_t offset = number(table_ + object * offsetSize_, offsetSize_);
        if (offset >= table_) return std::nullopt;
        const std::uint8_t marker = byte(offset);
        const std::uint8_t type = marker & 0xF0;
        std::uint64_t count = marker & 0x0F;
        std::uint64_t cursor = offset + 1;
        const bool sized = type == 0x40 || type == 0x50 || type == 0x60 || type == 0xA0 || type == 0xC0 || type == 0xD0;
        if (count == 0x0F && sized) {
            const std::uint8_t sizeMarker = byte(cursor);  // below the table, so inside the bytes
            if ((sizeMarker & 0xF0) != 0x10) return std::nullopt;
            const std::uint64_t sizeBytes = std::uint64_t(1) << (sizeMarker & 0x0F);
            if (++cursor + sizeBytes > table_) return std::nullopt;
            count = number(cursor, sizeBytes);
            cursor += sizeBytes;
        }
        return Object{type, count, cursor};
    }

    // The container at `object` with its references, or none for any other value (including one
    // libplist refuses, which it never builds).
    std::optional<Container> containerAt(std::uint64_t object) const {
        const auto found = objectAt(object);
        if (!found || (found->type != 0xA0 && found->type != 0xC0 && found->type != 0xD0)) return std::nullopt;  // array, set, dictionary
        const auto [type, count, cursor] = *found;
        if (count > table_ - cursor) return std::nullopt;
        // A dictionary's keys come first, then its values; only references before the table are read.
        const std::uint64_t room = (table_ - cursor) / referenceSize_;
        const std::uint64_t references = std::min(room, type == 0xD0 ? 2 * count : count);
        return Container{.object = object,
                         .references = references,
                         .keys = type == 0xD0 ? std::min(count, references) : 0,
                         .first = cursor};
    }

    // Whether the dictionary key at `object` is a text holding a NUL character, ASCII or UTF-16.
    bool keyHoldsNul(std::uint64_t object) const {
        const auto key = objectAt(object);
        if (key && key->type == 0x50 && key->count <= table_ - key->cursor) {
            return bytes_.substr(key->cursor, key->count).find('\0') != std::string_view::npos;
        }
        if (key && key->type == 0x60 && key->count <= (table_ - key->cursor) / 2) {
            for (std::uint64_t unit = 0; unit < key->count; ++unit) {
                if (number(key->cursor + 2 * unit, 2) == 0) return true;
            }
        }
        return false;
    }

    bool measure(std::uint64_t root) {
        auto top = containerAt(root);
        if (!top) return true;
        std::vector<Container> path{*top};
        measured_[root] = {true, 0, 0};
        while (!path.empty()) {
            Container& current = path.back();
            if (current.next == current.references) {
                const Measured done{false, current.height + 1, current.values};
                measured_[current.object] = done;
                path.pop_back();
                if (!path.empty() && !add(path, done)) return false;
                continue;
            }
            const std::uint64_t position = current.next++;
            const std::uint64_t child = number(current.first + position * referenceSize_, referenceSize_);
            if (child >= objects_) continue;
            if (position < current.keys && checkedKeys_.insert(child).second && keyHoldsNul(child)) return false;
            if (const auto known = measured_.find(child); known != measured_.end()) {
                if (known->second.open || !add(path, known->second)) return false;
                continue;
            }
            if (auto container = containerAt(child)) {
                if (path.size() == std::size_t(Limits::maxDepth)) return false;
                measured_[child] = {true, 0, 0};
                path.push_back(*container);
            } else {
                measured_[child] = {false, 0, 1};
                if (!add(path, measured_[child])) return false;
            }
        }
        return true;
    }

    // Adds a measured child to the container at the end of `path`: false when the tree grows too
    // large, or too deep along this path (a child measured before may be tall).
    static bool add(std::vector<Container>& path, const Measured& child) {
        Container& parent = path.back();
        parent.height = std::max(parent.height, child.height);
        parent.values += child.values;
        return parent.values <= Limits::maxValues && path.size() + std::size_t(child.height) <= std::size_t(Limits::maxDepth);
    }

    std::string_view bytes_;
    std::uint64_t trailer_ = 0;
    std::uint8_t offsetSize_ = 0;
    std::uint8_t referenceSize_ = 0;
    std::uint64_t objects_ = 0;
    std::uint64_t table_ = 0;
    std::unordered_map<std::uint64_t, Measured> measured_;
    std::unordered_set<std::uint64_t> checkedKeys_;
};

bool withinLimits(std::string_view bytes, bool binary) {
    if (bytes.size() > Limits::maxBytes) return false;
    return binary ? BinaryScan(bytes).withinLimits() : XmlScan(bytes).withinLimits();
}

}  // namespace

PropertyListPointer parsePropertyList(std::string_view bytes, PropertyListFormat format) {
    const bool binary = isBinary(bytes, format);
    if (bytes.empty() || !withinLimits(bytes, binary)) return nullptr;
    plist_t root = nullptr;
    if (binary) {
        plist_from_bin(bytes.data(), std::uint32_t(bytes.size()), &root);
    } else {
        plist_from_xml(bytes.data(), std::uint32_t(bytes.size()), &root);
    }
    return PropertyListPointer(root);
}

bool isWithinPropertyListLimits(std::string_view bytes) {
    return withinLimits(bytes, isBinary(bytes, PropertyListFormat::xmlOrBinary));
}

}  // namespace harlune::platform
