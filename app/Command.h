#pragma once

#include <filesystem>
#include <utility>
#include <vector>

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
        // The playlist's, by the entry's index in Session::playlist().
        PlayEntry,      // value: the index
        RemoveEntry,    // value: the index
        MoveEntry,      // value: from, target: to (the index it ends up at)
        AddToPlaylist,  // paths: media files and playlist files, appended in order
        ClearPlaylist,
        ShufflePlaylist,
        CycleRepeat,   // off, all, one, off
        SavePlaylist,  // path: the list file, its format by its extension
        OpenPlaylist,  // path: a playlist file, whose entries replace the list and the first plays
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
    std::vector<std::filesystem::path> paths;
    int target = 0;

    static Command of(Kind kind, double value = 0.0) {
        Command command;
        command.kind = kind;
        command.value = value;
        return command;
    }
    static Command open(std::filesystem::path file) { return withPath(Kind::OpenFile, std::move(file)); }
    static Command withPath(Kind kind, std::filesystem::path file) {
        Command command = of(kind);
        command.path = std::move(file);
        return command;
    }
    static Command move(int from, int to) {
        Command command = of(Kind::MoveEntry, from);
        command.target = to;
        return command;
    }
    static Command add(std::vector<std::filesystem::path> files) {
        Command command = of(Kind::AddToPlaylist);
        command.paths = std::move(files);
        return command;
    }
    // The value as an index or a step.
    int number() const { return static_cast<int>(value); }
    // Whether the window, not the session, carries it out.
    bool forWindow() const { return kind >= Kind::Escape; }
    bool operator==(const Command&) const = default;
};
