/*
 * Reads and rewrites the records that tell which board a wall entry came from, and joins them to
 * slots by comparing texts. No slot number is stored, so a record still matches after its entry
 * has moved. SourcesOfSlots reads the file anew at each call; SaveLinerSources replaces it with
 * the given list, less the records that match no slot.
 */
#include "common/liner_sources.h"

#include <algorithm>

#include "platform/dos/spool_files.h"

namespace {

constexpr std::size_t kFileLimit = 1024 * 1024;

bool Holds(const LinerStore& store, int k, const LinerSource& source) {
    return store.liners[k].View() == source.liner && store.authors[k].View() == source.author;
}

std::string Field(std::string_view text) {
    std::string out;
    // A tab would shift the fields after it and a line end would split the record. Liner and
    // author are written unaltered, as Holds compares them exactly.
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    return out;
}

}  // namespace

std::vector<LinerSource> LoadLinerSources() {
    std::vector<LinerSource> sources;
    std::string bytes, why;
    bool cut = false;
    if (!ReadWholeFile(kLinerSourceFile, kFileLimit, bytes, cut, why)) return sources;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(at, end - at);
        at = end + 1;
        std::vector<std::string> fields;
        std::size_t from = 0;
        while (fields.size() < 3) {
            const std::size_t tab = line.find('\t', from);
            if (tab == std::string::npos) break;
            fields.push_back(line.substr(from, tab - from));
            from = tab + 1;
        }
        // The first three tabs split the line and the date takes the rest; a line with fewer tabs
        // is skipped.
        if (fields.size() == 3) sources.push_back({fields[0], fields[1], fields[2], line.substr(from)});
    }
    return sources;
}

bool SaveLinerSources(const LinerStore& store, std::vector<LinerSource> sources, std::string& why) {
    std::erase_if(sources, [&store](const LinerSource& s) { return !StandsOnWall(store, s); });
    std::string text;
    for (const LinerSource& s : sources)
        text += s.liner + "\t" + s.author + "\t" + Field(s.board) + "\t" + Field(s.date) + "\n";
    return ReplaceFileWhole(kLinerSourceFile, text, why);
}

bool StandsOnWall(const LinerStore& store, const LinerSource& source) {
    for (int k = 0; k < kWallSlots; ++k)
        if (Holds(store, k, source)) return true;
    return false;
}

SlotSources SourcesOfSlots(const LinerStore& store) {
    SlotSources slots;
    const std::vector<LinerSource> sources = LoadLinerSources();
    for (int k = 0; k < kWallSlots; ++k) {
        // There is no break: of several records with the same texts, the last in the file wins.
        for (const LinerSource& s : sources) {
            if (!Holds(store, k, s)) continue;
            slots.board[k] = s.board;
            slots.date[k] = s.date;
        }
    }
    return slots;
}
