#include "gui/KeyBindings.h"

const std::vector<KeyBindings::Row>& KeyBindings::rows() {
    static const std::vector<Row> table{
        {"Space", "Play / pause"},
        {"Left / Right", "Back / forward 5 s"},
        {"Up / Down, wheel over the picture", "Volume up / down 5 %"},
        {"m", "Mute / unmute"},
        {"[ / ]", "Slower / faster"},
        {"Backspace", "Normal speed"},
        {". / ,", "Next / previous picture (pauses)"},
        {"#", "Next audio track"},
        {"j / J", "Next / previous subtitle track, then off"},
        {"v", "Hide / show subtitles"},
        {"PageDown / PageUp, > / <", "Next / previous file"},
        {"Home", "Back to the start (forgets the kept place)"},
        {"L", "Play the next file when one ends"},
        {"s", "Save the picture as PNG in Pictures"},
        {"f, F11", "Fullscreen"},
        {"Double-click", "Picture only in the window"},
        {"Escape", "Leave fullscreen or picture only; else quit"},
        {"Right-click on the picture", "Menu"},
        {"?", "This list"},
    };
    return table;
}
