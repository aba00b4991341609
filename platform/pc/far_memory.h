#pragma once
// Memory that 16-bit programs reach through far pointers stored inside records (a
// segment and an offset, as in a driver's information record). A resident driver shows
// its own texts at a segment of its own; readers resolve the pointer here and never read
// past the block that was shown.
#include <cstddef>
#include <cstdint>
#include <string>

void MapFarSegment(std::uint16_t segment, const void* base, std::size_t size);
// The NUL-terminated text at segment:offset, at most maxLength characters; empty when
// the address is not mapped. A text that runs to the end of its block ends there.
std::string FarText(std::uint16_t segment, std::uint16_t offset, std::size_t maxLength);
void FarMemoryReset();
