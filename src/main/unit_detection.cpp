/*
 * Scans the text once for the unit, testing at each occurrence the two word boundaries that \b
 * would need on either side of it.
 */
#include "main/unit_detection.hpp"

#include <locale>

namespace velmora {

bool contains_as_word(const std::string& text, char unit, bool case_insensitive) {
    const std::locale locale;
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    auto is_word = [&](char c) { return c == '_' || ctype.is(std::ctype_base::alnum, c); };
    const char wanted = case_insensitive ? ctype.tolower(unit) : unit;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if ((case_insensitive ? ctype.tolower(c) : c) != wanted) continue;
        const bool word = is_word(c);
        const bool before = k > 0 && is_word(text[k - 1]);
        const bool after = k + 1 < text.size() && is_word(text[k + 1]);
        // A boundary lies where word-ness changes. For a letter unit such as i in "2*i+1", both
        // neighbours must be non-word characters. For a non-word unit such as +, both must be word
        // characters, so a + at either end of the text never matches.
        if (before != word && after != word) return true;
    }
    return false;
}

}  // namespace velmora
