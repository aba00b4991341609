#pragma once
// An FTN address, zone:net/node.point (21:1/101.1), as FidoNet-style networks number their
// boards and the points below them.
#include <cstdint>
#include <string>
#include <string_view>

struct FtnAddress {
    std::uint16_t zone = 0;
    std::uint16_t net = 0;
    std::uint16_t node = 0;
    std::uint16_t point = 0;

    bool operator==(const FtnAddress&) const = default;
};

// Reads "zone:net/node" or "zone:net/node.point", each part a plain decimal of 0 to 65535
// (zone and net at least 1). Leading and trailing blanks are allowed; anything else is not
// an address and leaves `address` unchanged.
bool ParseFtnAddress(std::string_view text, FtnAddress& address);

// "zone:net/node", with ".point" only for a point.
std::string FtnAddressText(const FtnAddress& address);
