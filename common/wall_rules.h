#pragma once
// The sysop's rules for what goes on the wall: a word list (FILTER) and one liner per
// author in a time (LIMIT).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The words and phrases of a word list, one a line, upper-cased, blanks around them
// dropped; blank lines and lines beginning with ";" are none. False when the file cannot
// be read.
bool ReadWordList(std::string_view dosName, std::vector<std::string>& words);

// The first word or phrase of the list that the liner holds, matched case-blind on the
// text without colour codes, as a whole word: bounded by the text's ends or by anything
// that is no letter or digit ("ass" is not in "class"). Empty when none.
std::string FilteredWord(const std::vector<std::string>& words, std::string_view liner);

// The time of the newest liner the log (its last 1 MiB) records for the author, as
// seconds since 1970; 0 when it records none.
std::int64_t LastLinerTime(std::string_view logFile, std::string_view author);

// Seconds since 1970 of a log line's time stamp, "2027-01-02T09:15:00+01:00"; 0 when the
// text is no such stamp.
std::int64_t StampSeconds(std::string_view stamp);
