#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dos/files.h"

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool EntryExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// The name in dir that stands for component: the exact spelling when it exists, else the
// case-blind match first in byte order, so the choice never depends on directory order.
bool MatchComponent(const std::string& dir, const std::string& component, std::string& match) {
    if (EntryExists(dir + "/" + component)) {
        match = component;
        return true;
    }
    DIR* listing = opendir(dir.c_str());
    if (!listing) return false;
    bool found = false;
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (!SameIgnoringCase(name, component)) continue;
        if (!found || name.compare(match) < 0) match = name;
        found = true;
    }
    closedir(listing);
    return found;
}

}  // namespace

std::string ResolveDosPath(std::string_view dosName) {
    if (dosName.empty()) return {};
    std::string name(dosName);
    for (char& c : name)
        if (c == '\\') c = '/';
    const bool hasDrive = name.size() >= 2 && name[1] == ':' &&
                          ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    if (hasDrive) name.erase(0, 2);
    if (name.empty()) return ".";

    const bool absolute = name.front() == '/';
    const bool trailingSeparator = name.back() == '/';
    std::vector<std::string> components;
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (end > start) components.push_back(name.substr(start, end - start));
        start = end + 1;
    }

    std::string result = absolute ? "/" : "";
    // Once a component matches nothing, nothing below it can exist either.
    bool searching = true;
    for (const std::string& component : components) {
        std::string chosen = component;
        if (searching && component != "." && component != "..") {
            const std::string dir = result.empty() ? "." : result;
            searching = MatchComponent(dir, component, chosen);
            if (!searching) chosen = component;
        }
        if (!result.empty() && result.back() != '/') result += '/';
        result += chosen;
    }
    if (trailingSeparator && !result.empty() && result.back() != '/') result += '/';
    return result;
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
