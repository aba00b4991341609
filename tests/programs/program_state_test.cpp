// The reset around each test reaches the modules of both programs' top layers too: what a
// --print-wall test, an InterBBS verb, a wall verb or an editing session leaves never
// reaches the next.
#include <gtest/gtest.h>

#include "door/app/ibbs.h"
#include "door/app/wall_print.h"
#include "door/session/session_record.h"
#include "editor/editor_main.h"
#include "editor/kit.h"
#include "editor/wall_verbs.h"
#include "support/program_state.h"

namespace {

TEST(ProgramState, ResetUndoesWhatTheProgramsLeftBehind) {
    wallPrintState.requested = true;
    wallPrintState.format = "json";
    ibbsVerbState.importRequested = true;
    wallVerbState.verb = WallVerbState::Verb::Remove;
    editorState.key = 'Q';
    editorState.line = "C:\\BBS\\";
    editorState.settings.dropFilePath = "C:\\BBS\\";
    editorState.control.bbsTypeText = "PCBOARD";
    kitState.initialised = true;
    doorSession.localMode = true;

    ResetProgramState();

    EXPECT_FALSE(wallPrintState.requested);
    EXPECT_EQ(wallPrintState.format, "");
    EXPECT_FALSE(ibbsVerbState.importRequested);
    EXPECT_EQ(wallVerbState.verb, WallVerbState::Verb::None);
    EXPECT_EQ(editorState.key, 0);
    EXPECT_EQ(editorState.line, "");
    EXPECT_EQ(editorState.settings.dropFilePath.View(), "");
    EXPECT_EQ(editorState.control.bbsTypeText, "");
    EXPECT_FALSE(kitState.initialised);
    EXPECT_FALSE(doorSession.localMode);
}

}  // namespace
