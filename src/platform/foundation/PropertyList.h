#pragma once

#include <plist/plist.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <type_traits>

namespace harlune::platform {

// What a property list may be before libplist is given it. libplist recurses once per level of
// nesting when it reads a binary list, frees a tree or writes one, so a deep enough file crashes
// it; a binary list that refers to one container from many places is read as a tree that many times
// larger; and it aborts when it hands out a binary list's dictionary key holding a NUL character
// (its XML reader cuts such a key short instead). Its XML reader (version 2.2) also takes time
// quadratic in three things, bounded here so that whatever passes is read in a fraction of a
// second: it decodes each character reference ("&lt;", "&#233;") by moving the rest of its text up;
// it keeps a record of every open element, <plist> included; and it looks every key it sets up
// among those of its dictionary, one by one up to 250 entries, past them in a table of 4096 fixed
// slots where chosen keys all fall into one. And it keeps each part of a text (the text before a
// comment or a CDATA section, each CDATA section) in a heap block of its own, which costs far more
// than the part's bytes. Bytes beyond these limits, or with such a key, are an unreadable property
// list.
struct PropertyListLimits {
    static constexpr std::size_t maxBytes = std::size_t(8) << 20;
    static constexpr int maxDepth = 256;                       // arrays and dictionaries, one inside another
    static constexpr std::size_t maxValues = std::size_t(1) << 16;  // values of the tree libplist builds
    static constexpr std::size_t maxOpenElements = maxDepth + 1;    // the containers and <plist>
    static constexpr std::size_t maxDictionaryEntries = 250;        // libplist's list lookup, never its table
    static constexpr std::size_t maxKeyComparisons = std::size_t(1) << 20;  // made by those lookups in all
    // Bytes the XML reader moves to decode references: for each, the text after it up to the next
    // comment, CDATA section or closing tag. 11,584 "&lt;" in one text come to just under this.
    static constexpr std::size_t maxReferenceMoves = std::size_t(1) << 28;
    // Parts of text the XML reader keeps, in all: 8 MiB of "x<![CDATA[]]>" would make 1.3 million.
    static constexpr std::size_t maxTextParts = std::size_t(1) << 19;
};

struct PropertyListDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PropertyListPointer = std::unique_ptr<std::remove_pointer_t<plist_t>, PropertyListDeleter>;

enum class PropertyListFormat { xml, xmlOrBinary };

// The tree libplist reads from `bytes` in that format (binary when they start with "bplist00");
// none when they do not parse or go beyond a limit.
PropertyListPointer parsePropertyList(std::string_view bytes, PropertyListFormat format);

// Whether libplist may be given `bytes`: not too large, and what it would read from them (binary
// when they start with "bplist00", else XML) is neither too deep nor too large and has no key
// holding NUL. Says nothing about whether they parse.
bool isWithinPropertyListLimits(std::string_view bytes);

}  // namespace harlune::platform
