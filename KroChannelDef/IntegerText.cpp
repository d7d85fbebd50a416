// Integer texts (IntegerText.h), converted through a stream in the global locale as a property
// tree converts them, so that the library and the tools agree on which texts are integers.
#include "IntegerText.h"

#include <boost/optional.hpp>
#include <boost/property_tree/stream_translator.hpp>
#include <locale>
#include <memory>
#include <string>

namespace channeldef {

namespace {

// An optional sign and up to ten decimal digits that fit 32 bits: what the stream conversion
// reads the same way in the classic locale.
std::optional<std::int32_t> PlainDecimal(std::string_view text) {
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++at;
    if (at == text.size() || text.size() - at > 10) return std::nullopt;
    std::int64_t value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return std::nullopt;
        value = 10 * value + (text[at] - '0');
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::optional<std::int32_t> IntegerOf(std::string_view text) {
    if (std::locale() == std::locale::classic()) {
        if (const auto value = PlainDecimal(text)) return value;
    }
    boost::property_tree::stream_translator<char, std::char_traits<char>, std::allocator<char>,
                                            std::int32_t>
        translator{std::locale()};
    if (const boost::optional<std::int32_t> value = translator.get_value(std::string(text))) {
        return *value;
    }
    return std::nullopt;
}

}  // namespace channeldef
