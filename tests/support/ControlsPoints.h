#pragma once

// Where the controls bar's parts are on screen, in window pixels, worked out by the same layout functions
// the interface draws with, so tests point at them without restating the layout.
struct ControlsPoints {
    int seekLeft = 0, seekRight = 0;                    // the seek bar's hit area spans [seekLeft, seekRight)
    int seekY = 0;                                      // the seek bar's middle row
    int rowY = 0;                                       // the transport buttons' middle row
    int backX = 0, playX = 0, forwardX = 0, stopX = 0;  // the buttons' centres
    int buttonSize = 0;                                 // a transport button's width and height
    bool volumeShown = false;
    int volumeLeft = 0, volumeRight = 0;  // the volume slider's hit area spans [volumeLeft, volumeRight)
    int volumeY = 0;
};

// For a window of the given size (GuiHarness's is 960 x 540), with the font and item spacing the
// interface sets up in this process.
ControlsPoints controlsPoints(int windowWidth = 960, int windowHeight = 540);
