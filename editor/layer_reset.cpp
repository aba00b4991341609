/*
 * Runs the resets of the editor's parts in one call.
 */
#include "editor/layer_reset.h"

#include "editor/editor_main.h"
#include "editor/kit.h"
#include "editor/wall_verbs.h"

void ResetEditorState() {
    KitReset();
    WallVerbReset();
    EditorMainReset();
}
