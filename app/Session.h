#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ChapterList.h"
#include "app/Command.h"
#include "app/FileSequence.h"
#include "app/LastPlaylist.h"
#include "app/Playlist.h"
#include "app/ResumeKeeper.h"
#include "app/SeekWorker.h"
#include "app/Settings.h"
#include "app/StateFolders.h"
#include "platform/StateFile.h"

class PlayerControls;
class SessionListener;

// What plays, where it resumes and what comes next: opening one file or several, the playlist and the
// next and previous file, starting over, stopping, seeking (the pause-then-resume protocol is written here once), frame
// steps, chapters, tracks, speed and volume, and the option to play the next file at the end. It owns the seek
// worker, the resume keeper, the file sequence, the playlist (with the last run's) and the settings, and tells the window what changed through
// a SessionListener. Every command from the keys, the picture's menu and the desktop's player controls
// comes in through execute. Free of SDL and Dear ImGui.
//
// Threads: everything runs on the main thread, except that the seek worker calls the player's seek and
// setState (resume) on its own thread and then SessionListener::seekFinished. Nothing here is shared with
// the worker but the SeekWorker, which locks for itself, and `listener`, an atomic pointer.
class Session {
public:
    // `player` must outlive the session. What is remembered goes to `folders` (an empty path keeps nothing).
    // `now` gives seconds on a steady clock, by which the place in the file playing is saved every
    // `resumeSaveInterval` seconds. `random` shuffles the playlist (none: Playlist::systemRandom).
    Session(PlayerControls& player, const StateFolders& folders, std::function<double()> now,
            double resumeSaveInterval = ResumeKeeper::defaultSaveInterval, Playlist::RandomSource random = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Who shows what the session does; null for nobody. Must outlive the session or be reset to null.
    void setListener(SessionListener* listener);

    // Carries out `command` (the window's own go to the listener); 0 when done, negative when refused
    // (a file that cannot be opened, a seek or step with nothing open).
    int execute(const Command& command);

    // Opens `path` (a media file; anything else is ignored) and plays it when `autoplay`, at its kept
    // place if it has one. The file already open is not opened again. 0, or negative when it failed.
    int open(const std::filesystem::path& path, bool autoplay);
    // Files given together (the command line, a drop): several, or one playlist file (.m3u, .m3u8, .pls,
    // .xspf, read with the lists it names), become the playlist and play one after another, an entry that
    // cannot be opened skipped; one media file (or an HLS .m3u8) plays alone, the next and previous file
    // coming from its folder. 0, or negative when nothing could be opened.
    int openFiles(const std::vector<std::filesystem::path>& files);
    // What a drop of these paths on the window does (drop_rule).
    void openDropped(const std::vector<std::filesystem::path>& paths);

    // The seek protocol: holdForSeek pauses for a seek and says whether playback should resume after it
    // (it was playing, or an earlier seek will resume it); seekTo asks the seek worker for `target`.
    bool holdForSeek();
    void seekTo(double target, bool resume);
    bool isSeeking();  // a seek waits or runs
    bool isResumeWanted();
    // Until the seek worker has nothing waiting and nothing running.
    void waitSeekIdle();
    // A seek is carried out, or while playing, its first picture still awaited.
    bool isSeekLanding();

    // Whether a next (`forward`) or previous file exists for the open file.
    bool hasNeighbour(bool forward);
    // Whether the playlist, not the open file's folder, gives the next and previous file (and the end's
    // next): a cheap question, unlike hasNeighbour for a folder.
    bool followsPlaylist() const { return playlistActive; }

    const Playlist& playlist() const { return list; }
    // The entry marked as playing: the playlist's playing one while the playlist is followed, else none.
    std::optional<std::size_t> playingEntry() const;
    bool playsNextWhenEnded() const { return settings.playNextWhenEnded; }

    // The open file's chapters, tidied (empty when nothing is open or it has none), and the one playing:
    // the one holding the clock, or the one a chapter key or the menu went to while its seek lands.
    const ChapterList& chapters() const { return chapterList; }
    int currentChapter() const;

    // When the loop starts: the volume, mute and the browser's folder of the last run, and its playlist,
    // stopped, unless files were given to open.
    void restoreSettings();
    // Each loop turn: the periodic save of the position and, when asked for, the next file at the end.
    void turn();
    // When the loop ends: keeps the place, the settings and the playlist and stops the seek worker.
    void finish();

private:
    // Lets any seek that waits or runs finish before playback is repositioned or replaced.
    void settleSeeks();
    // Opens `path` after settleSeeks and goes to its kept position, if any.
    int openAndResume(const std::string& path, bool autoplay);
    void stop();
    void togglePlayPause();
    void openNeighbour(bool forward);
    void startOver();
    void stepFrame(int direction);
    // Reads the open file's chapters again (a file opened or closed, or its duration found).
    void readChapters();
    // `@` (+1) and `!` (-1); the menu's choice of chapter `index`.
    void changeChapter(int step);
    int selectChapter(int index);
    // Seeks exactly to `jump`'s start, remembering where it went, and says which chapter it is.
    void goToChapter(const ChapterList::Jump& jump);
    void toggleMute();
    void changeVolume(int steps);
    void setSpeed(double speed);
    void nextAudioTrack();
    void selectAudioTrack(int index);
    void cycleSubtitles(int step);
    void selectSubtitleTrack(int index);
    void addSubtitleFiles(const std::vector<std::filesystem::path>& files);
    void toggleSubtitles();
    void togglePlayNextWhenEnded();
    // Opens the playlist's entry `index`, playing when `autoplay`; an entry that cannot be opened is skipped
    // with a message to the next one (`forward`) or the previous, each entry tried at most once.
    int playEntry(std::size_t index, bool autoplay, bool forward = true);
    // Reads the list file `path` into the playlist and plays its first entry; an HLS list opens as media.
    int openPlaylistFile(const std::filesystem::path& path);
    // The entries `paths` make: a media file one, a playlist file those it reads (reported as it is read).
    std::vector<PlaylistEntry> entriesFor(const std::vector<std::filesystem::path>& paths);
    void addToPlaylist(const std::vector<std::filesystem::path>& paths);
    void removeEntry(std::size_t index);
    void moveEntry(std::size_t from, std::size_t to);
    void clearPlaylist();
    void shufflePlaylist();
    void cycleRepeat();
    int savePlaylist(const std::filesystem::path& path);
    void saveSettings();
    void showMessage(const std::string& text, std::optional<double> seconds = std::nullopt);
    void showError(const std::string& text);
    // The browser's name filter, which the file sequence follows; none without a listener.
    std::string browserFilter() const;

    PlayerControls& player;
    std::atomic<SessionListener*> listener{nullptr};  // set on the main thread, read by the worker too
    SeekWorker seekWorker;                            // runs from construction to finish

    // Main thread only.
    ResumeKeeper resumeKeeper;
    std::optional<StateFile> settingsFile;  // none: settings are not remembered
    Settings settings;
    FileSequence sequence;
    Playlist list;
    LastPlaylist lastPlaylist;
    // The open file is the playlist's (its playing entry, or one removed while it plays): the end, next and
    // previous follow the playlist.
    bool playlistActive = false;
    bool playlistChanged = false;  // since it was restored: finish keeps it
    bool filesGiven = false;       // openFiles ran: the last run's playlist is not restored
    bool endFollowed = false;      // the end of the open file has been acted on
    ChapterList chapterList;
    double chapterListDuration = 0.0;  // the duration chapterList was tidied for
    // The chapter a chapter key or the menu went to, until another seek, a step or another file: a second
    // `@` before the clock has moved there counts from it (as in mpv).
    std::optional<int> landedChapter;
};
