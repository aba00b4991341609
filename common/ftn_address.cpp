/*
 * Converts FTN addresses between text and four 16-bit numbers; ParseFtnAddress has ReadPart eat
 * the text from the left, one part and its separator per call, so the parts must be read in
 * written order.
 */
#include "common/ftn_address.h"

#include <charconv>

namespace {

bool ReadPart(std::string_view& text, char stop, std::uint16_t& value) {
    std::size_t end = stop == '\0' ? text.size() : text.find(stop);
    // Five characters hold 65535 and keep the number well inside an unsigned; an empty part fails
    // here too.
    if (end == std::string_view::npos || end == 0 || end > 5) return false;
    unsigned number = 0;
    auto [last, error] = std::from_chars(text.data(), text.data() + end, number);
    if (error != std::errc() || last != text.data() + end || number > 0xFFFF) return false;
    value = static_cast<std::uint16_t>(number);
    // With stop ':' "21:1/101.1" shrinks to "1/101.1"; the last part has no separator to skip.
    text.remove_prefix(end == text.size() ? end : end + 1);
    return true;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

bool ParseFtnAddress(std::string_view text, FtnAddress& address) {
    text = Trimmed(text);
    // Parts collect in a local, so a failure halfway cannot leave the caller's address half
    // written.
    FtnAddress read;
    bool hasPoint = text.find('.') != std::string_view::npos;
    if (!ReadPart(text, ':', read.zone) || !ReadPart(text, '/', read.net)) return false;
    if (!ReadPart(text, hasPoint ? '.' : '\0', read.node)) return false;
    if (hasPoint && !ReadPart(text, '\0', read.point)) return false;
    if (!text.empty() || read.zone == 0 || read.net == 0) return false;
    address = read;
    return true;
}

std::string FtnAddressText(const FtnAddress& address) {
    std::string text = std::to_string(address.zone) + ":" + std::to_string(address.net) + "/" +
                       std::to_string(address.node);
    if (address.point != 0) text += "." + std::to_string(address.point);
    return text;
}
