/*
 * Splits control-file lines at blanks; a tab counts as part of a word. NthWord and LineRest return
 * copies, so the line need not outlive them.
 */
#include "door/config/config_text.h"
#include "platform/runtime/letter_case.h"


namespace {

constexpr char kBlank = ' ';

std::string_view SkipBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlank);
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

std::string_view SkipWord(std::string_view text) {
    const std::size_t end = text.find(kBlank);
    return end == std::string_view::npos ? std::string_view{} : text.substr(end);
}

}  // namespace

int CountWords(std::string_view line) {
    // A semicolon in first or second place makes the line a comment.
    if (line.empty() || line[0] == ';' || (line.size() >= 2 && line[1] == ';')) return 0;
    int count = 0;
    // Counting stops at three, so a result of 3 means three or more.
    for (int n = 1; n <= 3; ++n)
        if (!NthWord(line, n).empty()) ++count;
    return count;
}

std::string NthWord(std::string_view line, int n) {
    std::string_view rest = SkipBlanks(line);
    // Past the last word the rest becomes empty and stays so, which gives an empty text for a word
    // that is not there.
    for (int skipped = 1; skipped < n; ++skipped) rest = SkipBlanks(SkipWord(rest));
    return UpperText(rest.substr(0, rest.find(kBlank)));
}

std::string LineRest(std::string_view line) {
    std::string_view rest = SkipBlanks(SkipWord(SkipBlanks(line)));
    const std::size_t last = rest.find_last_not_of(kBlank);
    return std::string(last == std::string_view::npos ? std::string_view{} : rest.substr(0, last + 1));
}
