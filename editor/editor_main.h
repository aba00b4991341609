#pragma once
// kestrim, the configuration editor: a local full-screen menu program that the sysop runs
// in the door's directory. It makes sure MURVANE.DAT and MURVANE.CFG exist, lets the sysop
// change every field of the settings record and the editor's part of the control file,
// and writes both only on Save & Quit. All output goes to the local screen through the
// colour-code writer; keys and lines come from the kit.
#include <cstdint>
#include <string>

#include "common/records.h"
#include "editor/control_values.h"

struct EditorState {
    WallSettings settings{};
    EditorControlValues control;
    std::uint8_t key = 0;   // the last key read
    std::string line;       // the last line typed
    // From the start of a save until both files are written: a halt meanwhile leaves
    // both as they were (the draft of MURVANE.DAT is given up).
    bool saving = false;
    TextDraft controlDraft;
};

extern EditorState editorState;
void EditorMainReset();

// Runs the editor to its end: Save & Quit or Quit Without Save, both with exit code 0
// (through Halt, so the exit chain gives the terminal back).
[[noreturn]] void EditorMain();
// "Changes Not Saved." and the end, as the main menu's X: nothing is written.
[[noreturn]] void QuitWithoutSave();

// The text line A of the main menu shows for a drop-file kind; a kind the menu does not
// offer (only a hand-edited control file has one) shows as it stands.
std::string DropFileDescription(const std::string& bbsTypeText);
