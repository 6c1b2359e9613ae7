/*
 * Makes message arguments displayable. visible keeps ASCII and well-formed UTF-8 and writes NUL
 * and every other byte as a \xNN escape, and format_message passes each argument through it into a
 * boost::format pattern.
 */
#include "messages.hpp"

#include <boost/format.hpp>

namespace velmora::messages {

namespace {

// Length of the well-formed UTF-8 sequence that starts at text[at], or 0 when none does. The
// rules are Python's strict decoder's: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 needs a second byte of A0 or more to exclude overlong forms, and ED stops at 9F
        // because ED A0 and above encode surrogates.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // Likewise, F0 below 90 would be overlong, and F4 above 8F would go past U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected, so its lead and each following
    // continuation byte are escaped one at a time.
    if (at + length > text.size()) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string visible(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && text[at] != '\0' && static_cast<unsigned char>(text[at]) < 0x80) ++at;
    if (at == text.size()) return text;
    static const char kHex[] = "0123456789abcdef";
    std::string shown(text, 0, at);
    while (at < text.size()) {
        // NUL is tested here because utf8_sequence would accept it as one ASCII byte.
        const std::size_t length = text[at] == '\0' ? 0 : utf8_sequence(text, at);
        if (length == 0) {
            const unsigned char c = static_cast<unsigned char>(text[at]);
            // E.g. a lone 0xFF byte becomes the four characters \xff.
            shown += {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
            ++at;
        } else {
            shown.append(text, at, length);
            at += length;
        }
    }
    return shown;
}

std::string format_message(const char* pattern, std::initializer_list<std::string> arguments) {
    boost::format message(pattern);
    for (const std::string& argument : arguments) message % visible(argument);
    return message.str();
}

}  // namespace velmora::messages
