#include "platform/foundation/LocalizedCompare.h"

#include <memory>
#include <string_view>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

namespace harlune::platform {

namespace {

// The environment's language. The C and POSIX locales name none; ICU maps them to a variant whose
// order is ASCII's, capitals first, so they get the root order instead.
icu::Locale language() {
    const icu::Locale& named = icu::Locale::getDefault();
    return std::string_view(named.getVariant()) == "POSIX" ? icu::Locale::getRoot() : named;
}

// One collator per thread: ICU's collators are not to be shared between threads. The secondary
// strength tells base letters and accents apart but not case.
icu::Collator* collator() {
    thread_local const std::unique_ptr<icu::Collator> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> created(icu::Collator::createInstance(language(), status));
        if (U_FAILURE(status) || !created) return std::unique_ptr<icu::Collator>();
        created->setStrength(icu::Collator::SECONDARY);
        return created;
    }();
    return instance.get();
}

}  // namespace

std::weak_ordering compareLocalizedCaseInsensitive(std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Collator* const ordering = collator();
    // Without ICU's data there is no language's order; code points are the next best.
    if (!ordering) return a <=> b;
    const UCollationResult result = ordering->compareUTF8(icu::StringPiece(a.data(), std::int32_t(a.size())),
                                                          icu::StringPiece(b.data(), std::int32_t(b.size())), status);
    if (U_FAILURE(status)) return a <=> b;
    if (result == UCOL_LESS) return std::weak_ordering::less;
    if (result == UCOL_GREATER) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

}  // namespace harlune::platform
