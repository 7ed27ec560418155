#pragma once

#include <filesystem>
#include <utility>

// What the user or the desktop asks of the player. The keys, the picture's menu, the controls bar and the
// desktop's player controls all send these to Session::execute, so each action is carried out in one place
// whoever asked for it. The window's own actions (fullscreen, the key list, saving the picture, raising the
// window, quitting) travel the same way and are handed back to the window.
//
// Threads: plain data; built and carried out on the main thread.
struct Command {
    enum class Kind {
        // Playback, carried out by the session.
        TogglePlayPause,
        Play,
        Pause,
        Stop,
        SeekTo,  // value: seconds
        SeekBy,  // value: seconds from the clock, negative back
        StartOver,
        NextFile,
        PreviousFile,
        OpenFile,      // path: opened and played
        StepFrame,     // value: +1 forward, -1 back
        ChangeVolume,  // value: steps of 5 %
        ToggleMute,
        ChangeSpeed,  // value: +1 faster, -1 slower
        SetSpeed,     // value: the speed
        NextAudioTrack,
        SelectAudioTrack,  // value: the track's index
        CycleSubtitles,    // value: +1 next, -1 previous
        SelectSubtitles,   // value: the track's index, -1 for none
        ToggleSubtitles,
        TogglePlayNext,
        NextChapter,
        PreviousChapter,
        SelectChapter,  // value: the chapter's index in the session's chapter list
        // The window's, handed to SessionListener::carryOut.
        Escape,
        ToggleFullscreen,
        ToggleKeyList,
        SaveScreenshot,
        Raise,
        Quit,
    };

    Kind kind = Kind::TogglePlayPause;
    double value = 0.0;
    std::filesystem::path path;

    static Command of(Kind kind, double value = 0.0) { return {kind, value, {}}; }
    static Command open(std::filesystem::path file) { return {Kind::OpenFile, 0.0, std::move(file)}; }
    // The value as an index or a step.
    int number() const { return static_cast<int>(value); }
    // Whether the window, not the session, carries it out.
    bool forWindow() const { return kind >= Kind::Escape; }
    bool operator==(const Command&) const = default;
};
