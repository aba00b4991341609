#pragma once
// The editor's reset (see platform/layer_reset.h): the kit, the wall verbs of the command
// line and the settings and control values being edited.
void ResetEditorState();
