#include "door/session/caller_charset.h"

#include <algorithm>
#include <string_view>

#include "console/console.h"
#include "console/cp437.h"
#include "console/environment.h"
#include "door/comm/port.h"
#include "door/session/caller_replies.h"
#include "door/session/input.h"
#include "door/session/output.h"
#include "door/session/session_record.h"
#include "platform/lines/line.h"
#include "platform/runtime/clock.h"

namespace {

// U+2820, a Braille pattern: one column wide wherever UTF-8 is spoken, and none of its
// bytes (E2 A0 A0) is a C1 control that a terminal of another character set might act on.
constexpr std::string_view kProbeGlyph = "\xE2\xA0\xA0";
constexpr std::string_view kCursorQuery = "\x1b[6n";
// The columns the glyph can take: one for UTF-8, three for a byte a column.
constexpr int kMostProbeColumns = 3;
constexpr std::uint64_t kProbeWaitMs = 500;
constexpr int kColumnAfterOneGlyph = 2;

bool Digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

}  // namespace

void CursorReportReader::GiveBack(std::uint8_t byte, std::string& others) {
    others += held;
    held.clear();
    stage = Stage::Idle;
    Take(byte, others);
}

void CursorReportReader::Take(std::uint8_t byte, std::string& others) {
    const char c = static_cast<char>(byte);
    switch (stage) {
        case Stage::Idle:
            if (byte == 0x1b) {
                held.assign(1, c);
                row = 0;
                column = 0;
                stage = Stage::Escape;
            } else {
                others += c;
            }
            return;
        case Stage::Escape:
            if (byte != '[') return GiveBack(byte, others);
            held += c;
            stage = Stage::Row;
            digits = 0;
            return;
        case Stage::Row:
            if (Digit(byte) && digits < kMostDigits) {
                row = row * 10 + (byte - '0');
                ++digits;
            } else if (byte == ';' && digits > 0) {
                stage = Stage::Column;
                digits = 0;
            } else {
                return GiveBack(byte, others);
            }
            held += c;
            return;
        case Stage::Column:
            if (Digit(byte) && digits < kMostDigits) {
                column = column * 10 + (byte - '0');
                ++digits;
                held += c;
            } else if (byte == 'R' && digits > 0) {
                held.clear();
                stage = Stage::Done;
            } else {
                return GiveBack(byte, others);
            }
            return;
        case Stage::Done:
            others += c;
            return;
    }
}

ProbeAnswer ProbeCallerTerminal() {
    SendRemote("\r");
    SendRemote(kProbeGlyph);
    SendRemote(kCursorQuery);
    CursorReportReader report;
    std::string others;
    AwaitCallerAnswer(kProbeWaitMs, [&](std::uint8_t b) {
        report.Take(b, others);
        return report.Complete();
    });
    // A report that comes after the wait is still this query's, never keys.
    if (!report.Complete()) OweCallerReplies(1, false);
    // Back to the row's start, over the columns the glyph took (all three it may have
    // taken when nothing answered), and back again: the rest of the row stays.
    int columns = report.Complete() ? report.Column() - 1 : kMostProbeColumns;
    columns = std::clamp(columns, 1, kMostProbeColumns);
    SendRemote("\r" + std::string(static_cast<std::size_t>(columns), ' ') + "\r");
    if (!report.Complete()) return ProbeAnswer::None;
    return report.Column() == kColumnAfterOneGlyph ? ProbeAnswer::Utf8 : ProbeAnswer::Other;
}

void UseCallerCharset(LineCharset charset) {
    doorSession.callerCharset = charset;
    HighGlyphs glyphs{};
    for (std::size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = Cp437ToUnicode(static_cast<std::uint8_t>(0x80 + i));
    SelectLinesCharset(charset, glyphs);
}
