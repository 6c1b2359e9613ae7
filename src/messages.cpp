#include "messages.hpp"

#include <boost/format.hpp>

namespace velmora::messages {

namespace {

// Messages reach Python as C strings, which a NUL would end: it is shown as an escape instead.
std::string visible(const std::string& argument) {
    if (argument.find('\0') == std::string::npos) return argument;
    std::string shown;
    for (char c : argument) shown += c == '\0' ? std::string("\\x00") : std::string(1, c);
    return shown;
}

}  // namespace

std::string format_message(const char* pattern, std::initializer_list<std::string> arguments) {
    boost::format message(pattern);
    for (const std::string& argument : arguments) message % visible(argument);
    return message.str();
}

}  // namespace velmora::messages
