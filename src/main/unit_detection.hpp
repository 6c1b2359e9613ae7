#pragma once

#include <string>

namespace velmora {

// Whether the unit stands in the text as a word of its own, as the ECMAScript pattern \b(u)\b
// with u taken literally finds it: word characters are the letters, digits and underscore of the
// global locale, and in case-insensitive mode characters compare by their lower-case form. A unit
// that is a pattern character is matched literally and cannot make the detection fail.
bool contains_as_word(const std::string& text, char unit, bool case_insensitive);

}  // namespace velmora
