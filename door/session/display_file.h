#pragma once
// Display files: a prepared screen, usually ANSI art, sent to the caller byte for byte
// and shown to the sysop through the local ANSI interpreter. The variant is chosen by the
// caller's graphics mode; the caller may pause (Ctrl-S) or abort (Ctrl-K, Ctrl-C) it.
#include <string_view>

void ShowDisplayFile(std::string_view name);
