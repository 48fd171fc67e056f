// The status panel under the buttons: play mode, PLAY or STOP, and the title
// of the song started last.
#pragma once

#define PANEL_X 0
#define PANEL_Y 64
#define PANEL_WIDTH 192
#define PANEL_HEIGHT 40

// Repaints the whole panel from the shell's state, straight into the window
// through a device context of its own (never by invalidating).
void PaintStatusPanel();
