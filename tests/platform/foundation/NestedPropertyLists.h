#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace harlune::testsupport {

// A binary property list written object by object (object 0 is the root), with four-byte offsets
// and references, so that tests can make shapes no writer makes: chains of any length, one
// container read from many places, cycles.
class BinaryPropertyList {
public:
    // Each returns the new object's index.
    std::uint32_t array(const std::vector<std::uint32_t>& items) { return add(container(0xA0, items.size()) + references(items)); }
    std::uint32_t dictionary(const std::vector<std::uint32_t>& keys, const std::vector<std::uint32_t>& values) {
        return add(container(0xD0, keys.size()) + references(keys) + references(values));
    }
    std::uint32_t string(const std::string& ascii) { return add(container(0x50, ascii.size()) + ascii); }
    std::uint32_t utf16(const std::u16string& text) {
        std::string units;
        for (const char16_t unit : text) units += bigEndian(unit, 2);
        return add(container(0x60, text.size()) + units);
    }
    // The index the next object will get, for references to objects not written yet.
    std::uint32_t next() const { return std::uint32_t(objects_.size()); }

    std::string bytes() const {
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        for (const auto& object : objects_) {
            offsets.push_back(out.size());
            out += object;
        }
        const std::uint64_t table = out.size();
        for (const auto offset : offsets) out += bigEndian(offset, 4);
        out.append(6, '\0');
        out += char(4);  // offset size
        out += char(4);  // reference size
        out += bigEndian(objects_.size(), 8) + bigEndian(0, 8) + bigEndian(table, 8);
        return out;
    }

private:
    static std::string bigEndian(std::uint64_t value, int size) {
        std::string out;
        for (int i = size - 1; i >= 0; --i) out += char(value >> (8 * i));
        return out;
    }
    static std::string container(std::uint8_t type, std::size_t count) {
        if (count < 15) return std::string(1, char(type | count));
        return std::string(1, char(type | 0x0F)) + char(0x12) + bigEndian(count, 4);
    }
    static std::string references(const std::vector<std::uint32_t>& indices) {
        std::string out;
        for (const auto index : indices) out += bigEndian(index, 4);
        return out;
    }
    std::uint32_t add(std::string object) {
        objects_.push_back(std::move(object));
        return std::uint32_t(objects_.size() - 1);
    }

    std::vector<std::string> objects_;
};

// An Info.plist whose root dictionary holds "CFBundleVersion" = "1.0" and, under "Nested",
// `levels` arrays one inside the other: `levels` + 1 levels in all. The deep ones that crashed
// libplist are megabytes, so tests make them when they run.
inline std::string nestedXmlInfo(std::size_t levels, bool closed = true) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      "<key>CFBundleVersion</key><string>1.0</string><key>Nested</key>";
    xml.reserve(xml.size() + 15 * levels);
    for (std::size_t i = 0; i < levels; ++i) xml += "<array>";
    if (!closed) return xml;
    for (std::size_t i = 0; i < levels; ++i) xml += "</array>";
    return xml + "</dict></plist>\n";
}

// An Info.plist of `size` bytes whose "CFBundleVersion" text is nothing but `reference` over and
// over ("&lt;"): libplist's reader takes minutes over 4 MiB of them.
inline std::string referenceFilledInfo(std::size_t size, const std::string& reference = "&lt;") {
    const std::string head = "<plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>";
    const std::string tail = "</string></dict></plist>\n";
    std::string xml = head;
    while (xml.size() + reference.size() + tail.size() <= size) xml += reference;
    return xml.append(size - xml.size() - tail.size(), ' ') + tail;
}

inline std::string nestedBinaryInfo(std::uint32_t levels) {
    BinaryPropertyList list;
    const auto root = list.next();
    list.dictionary({root + 1, root + 3}, {root + 2, root + 4});
    list.string("CFBundleVersion");
    list.string("1.0");
    list.string("Nested");
    for (std::uint32_t level = 1; level <= levels; ++level) {
        list.array(level < levels ? std::vector{list.next() + 1} : std::vector<std::uint32_t>{});
    }
    return list.bytes();
}

}  // namespace harlune::testsupport
