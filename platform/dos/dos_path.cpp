#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dos/files.h"
#include "platform/dos/open_file.h"

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool EntryExists(const std::string& path) {
    // lstat does not follow links, so a dangling link counts as an exact match.
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// The name in dir that stands for component: the exact spelling when it exists, else the
// case-blind match first in byte order, so the choice never depends on directory order.
// The exact spelling is looked for first unless the caller knows it to be missing or
// seldom there (the listing finds it too). directoryMode learns the mode of a directory
// that was listed; kept, when given, the directory's descriptor, left open.
bool MatchComponent(const std::string& dir, const std::string& component, std::string& match, bool tryExact,
                    unsigned& directoryMode, int* kept) {
    const std::string exactPath = dir + "/" + component;
    if (tryExact && EntryExists(exactPath)) {
        match = component;
        return true;
    }
    const int listing = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        // A directory that may be searched but not read still finds the exact spelling.
        if (tryExact || !EntryExists(exactPath)) return false;
        match = component;
        return true;
    }
    struct stat info {};
    if (fstat(listing, &info) == 0) directoryMode = info.st_mode;
    bool found = false;
    bool exact = false;
    alignas(dirent64) char entries[32768];
    for (;;) {
        const ssize_t got = getdents64(listing, entries, sizeof entries);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (exact || !SameIgnoringCase(name, component)) continue;
            exact = name == component;
            if (!found || exact || name.compare(match) < 0) match = name;
            found = true;
        }
    }
    if (kept) *kept = listing;
    else close(listing);
    return found;
}

}  // namespace

namespace {

// The components of a DOS name as a Linux path spells them: "\\" as "/", the drive gone.
struct SplitName {
    bool absolute = false;
    bool trailingSeparator = false;
    std::vector<std::string> components;
};

SplitName Split(std::string_view dosName) {
    std::string name(dosName);
    for (char& c : name)
        if (c == '\\') c = '/';
    const bool hasDrive = name.size() >= 2 && name[1] == ':' &&
                          ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    if (hasDrive) name.erase(0, 2);
    SplitName split;
    if (name.empty()) return split;
    split.absolute = name.front() == '/';
    split.trailingSeparator = name.back() == '/';
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (end > start) split.components.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    return split;
}

void Append(std::string& path, const std::string& component) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += component;
}

// The name spelled as it stands, which is what the resolution gives whenever an entry of
// that spelling exists: every component of it then exists as spelled too.
std::string Spelled(const SplitName& split) {
    std::string path = split.absolute ? "/" : "";
    for (const std::string& component : split.components) Append(path, component);
    return path;
}

DosPathLookup Resolve(std::string_view dosName, bool seldomThere) {
    DosPathLookup lookup;
    if (dosName.empty()) return lookup;
    const SplitName split = Split(dosName);
    lookup.found = true;
    if (!split.absolute && split.components.empty()) {
        lookup.path = ".";
        return lookup;
    }
    // One look where the name is spelled as it stands, instead of one per component.
    const std::string spelled = Spelled(split);
    std::string& result = lookup.path;
    if (seldomThere || !EntryExists(spelled)) {
        result = split.absolute ? "/" : "";
        // Once a component matches nothing, nothing below it can exist either.
        bool searching = true;
        for (std::size_t at = 0; at < split.components.size(); ++at) {
            const std::string& component = split.components[at];
            const bool last = at + 1 == split.components.size();
            std::string chosen = component;
            // Only what the last component's directory showed stays.
            lookup.directoryMode = 0;
            if (lookup.directoryFd >= 0) close(lookup.directoryFd);
            lookup.directoryFd = -1;
            if (searching && component != "." && component != "..") {
                const std::string dir = result.empty() ? "." : result;
                // The last component of a seldom name is listed at once; where everything
                // before it is spelled as it stands, its exact look is the one just made.
                std::string exact = result;
                Append(exact, component);
                const bool looked = last && (seldomThere || exact == spelled);
                searching = MatchComponent(dir, component, chosen, !looked, lookup.directoryMode,
                                           seldomThere && last ? &lookup.directoryFd : nullptr);
                if (!searching) chosen = component;
            }
            Append(result, chosen);
        }
        lookup.found = searching;
    } else {
        result = spelled;
    }
    if (split.trailingSeparator && !result.empty() && result.back() != '/') result += '/';
    return lookup;
}

}  // namespace

std::string ResolveDosPath(std::string_view dosName) { return Resolve(dosName, false).path; }

DosPathLookup LookUpDosPath(std::string_view dosName) { return Resolve(dosName, false); }

DosPathLookup LookUpSeldomName(std::string_view dosName) { return Resolve(dosName, true); }

bool StatDosPath(std::string_view dosName, struct stat& info) {
    if (dosName.empty()) return false;
    // An entry found under the name as spelled is the one the resolution would give.
    const std::string spelled = Spelled(Split(dosName));
    if (!spelled.empty() && stat(spelled.c_str(), &info) == 0) return true;
    const std::string path = ResolveDosPath(dosName);
    return !path.empty() && path != spelled && stat(path.c_str(), &info) == 0;
}

std::string FullDosPath(std::string_view dosName) {
    std::string path = ResolveDosPath(dosName);
    if (path.starts_with('/')) return path;
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) return path;
    std::string full(here);
    if (!full.ends_with('/')) full += '/';
    return full + (path.starts_with("./") ? path.substr(2) : path);
}

namespace {

bool EntryFound(const std::string& path) {
    if (path.empty()) return false;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) return !S_ISDIR(info.st_mode);
    // A dangling link is still an entry that a directory search lists.
    return lstat(path.c_str(), &info) == 0;
}

}  // namespace

bool FileFound(std::string_view dosName) { return EntryFound(ResolveDosPath(dosName)); }

// The resolution takes the exact spelling whenever it exists, so a last component that
// comes back spelled otherwise means only a case-blind match is there.
bool FileFoundAsSpelled(std::string_view dosName) {
    const std::string path = ResolveDosPath(dosName);
    const std::size_t cut = dosName.find_last_of("\\/:");
    const std::string_view leaf = cut == std::string_view::npos ? dosName : dosName.substr(cut + 1);
    if (leaf.empty() || path.size() < leaf.size()) return false;
    if (path.compare(path.size() - leaf.size(), leaf.size(), leaf) != 0) return false;
    return EntryFound(path);
}
