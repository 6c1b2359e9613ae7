#include "messages.hpp"

#include <boost/format.hpp>

namespace velmora::messages {

std::string format_message(const char* pattern, std::initializer_list<std::string> arguments) {
    boost::format message(pattern);
    for (const std::string& argument : arguments) message % argument;
    return message.str();
}

}  // namespace velmora::messages
