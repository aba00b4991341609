/*
 * Maps segment numbers to borrowed host memory blocks and copies bounded text out of them on
 * request.
 */
#include "platform/pc/far_memory.h"

#include <map>

namespace {

struct FarBlock {
    // Not owned: FarText reads through it at each call, so the block must outlive its mapping.
    const std::uint8_t* base;
    std::size_t size;
};

struct FarMemoryState {
    std::map<std::uint16_t, FarBlock> blocks;
};
FarMemoryState state;

}  // namespace

void MapFarSegment(std::uint16_t segment, const void* base, std::size_t size) {
    // Mapping a segment again replaces its earlier block.
    state.blocks[segment] = FarBlock{static_cast<const std::uint8_t*>(base), size};
}

std::string FarText(std::uint16_t segment, std::uint16_t offset, std::size_t maxLength) {
    std::string text;
    auto found = state.blocks.find(segment);
    if (found == state.blocks.end() || found->second.base == nullptr) return text;
    const FarBlock& block = found->second;
    // An offset at or past the block's size yields empty text; with size 0x200, offset 0x100 reads
    // at most 256 bytes.
    for (std::size_t at = offset; at < block.size && text.size() < maxLength; ++at) {
        if (block.base[at] == 0) break;
        text.push_back(static_cast<char>(block.base[at]));
    }
    return text;
}

void FarMemoryReset() { state.blocks.clear(); }
