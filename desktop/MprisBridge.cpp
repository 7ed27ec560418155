/*
 * Joins the player and its session to the D-Bus service, on the main loop's thread. Each turn
 * takes the queued requests, carries them out through the session (the volume goes straight to the
 * player), answers the callers, then builds a fresh state and publishes it. The same state is
 * compared with the one of the turn before to find seeks that clients must be told of. Facts about
 * the open file are kept until its path changes, so that a turn stays cheap.
 */
#include "desktop/MprisBridge.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "app/ActionSteps.h"
#include "app/Command.h"
#include "app/FolderListing.h"
#include "app/Session.h"
#include "core/PlayerControls.h"
#include "desktop/MprisRule.h"
#include "desktop/MprisService.h"

namespace {
// Rounds to the nearest instead of cutting off: 1.9999999 s gives 2000000, not 1999999.
int64_t micros(double seconds) { return static_cast<int64_t>(std::llround(seconds * 1e6)); }
}  // namespace

MprisBridge::MprisBridge(PlayerControls& playerControls, Session& playSession, MprisService& mprisService,
                         std::function<double()> now)
    : player(playerControls), session(playSession), service(mprisService), clock(std::move(now)) {}

void MprisBridge::start(std::function<void()> wake) {
    // The state goes in before the bus thread exists, so a client's first read finds real values.
    service.publish(state());
    service.start(std::move(wake));
}

void MprisBridge::stop() { service.stop(); }

void MprisBridge::setModal(bool open) { service.setModal(open); }

void MprisBridge::turn() {
    // The whole queue is taken at once: a request that arrives during this loop waits for the next
    // turn. The state is built after the loop, so what the requests changed at once is published
    // in this same turn.
    for (const MprisRequest& request : service.takeRequests()) {
        const std::string error = apply(request);
        if (request.answer != 0) service.answer(request.answer, error);
    }
    const MprisState now = state();
    service.publish(now);
    announceSeeks(now);
}

void MprisBridge::announceSeeks(const MprisState& now) {
    const double position = static_cast<double>(now.positionMicros) / 1e6;
    const double time = clock();
    const bool sameTrack = now.trackId == lastTrack && !now.trackId.empty();
    // While a seek is still landing nothing is announced, only remembered in seekSeen. Seeked then
    // goes out once, with the position reached. Without such a seek, a jump of the clock counts:
    // at speed 1, from 10.0 s and 0.02 s later, anything above 10.27 s or below 9.75 s is one.
    if (session.isSeekLanding()) {
        seekSeen = sameTrack || seekSeen;
    } else if (sameTrack && (seekSeen || mpris_rule::jumped(lastPosition, position, time - lastTime, lastSpeed))) {
        service.emitSeeked(now.positionMicros);
        seekSeen = false;
    } else if (!sameTrack) {
        seekSeen = false;
    }
    lastTrack = now.trackId;
    lastPosition = position;
    lastTime = time;
    // A speed of 0 makes the next comparison use the tight paused tolerance, which lets a single
    // frame step show.
    lastSpeed = now.playbackStatus == "Playing" ? now.rate : 0.0;
}

const MprisBridge::OpenFile& MprisBridge::openFile() {
    const std::string& path = player.currentPath();
    // The path is the key of the cache. Replacing the whole struct below also drops the neighbour
    // answers of the former file.
    if (path == opened.path) return opened;
    opened = OpenFile{};
    opened.path = path;
    if (path.empty()) return opened;
    opened.trackId = mpris_rule::trackIdFor(path);
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // Normalising works on the text alone: /a/b/../c.mkv becomes /a/c.mkv without following links.
    // If the absolute path cannot be worked out, the path stays as the player has it.
    opened.url = error ? path : absolute.lexically_normal().string();
    opened.title = std::filesystem::path(path).filename().string();
    return opened;
}

bool MprisBridge::neighbourExists(bool forward) {
    // Calling openFile first matters beyond the empty check: it clears answers that belong to
    // another file before they are read below.
    if (openFile().path.empty()) return false;
    // The playlist's answer moves with its order and repeat mode while one file plays, and costs nothing.
    if (session.followsPlaylist()) return session.hasNeighbour(forward);
    // An empty optional means not asked yet, so a "no" is kept just as a "yes" is.
    std::optional<bool>& known = forward ? opened.hasNext : opened.hasPrevious;
    if (!known) known = session.hasNeighbour(forward);
    return *known;
}

MprisState MprisBridge::state() {
    MprisState s;
    const bool loaded = player.isMediaLoaded();
    s.volume = player.volume();
    s.rate = player.speed();
    s.minimumRate = action_steps::speeds.front();
    s.maximumRate = action_steps::speeds.back();
    s.canPlay = loaded;
    s.canPause = loaded;
    s.canSeek = loaded && player.duration() > 0.0;
    if (!loaded) return s;
    const bool ended = player.hasPlaybackEnded();
    // A file played to its end is reported as Paused even if the player's own state still says
    // Playing.
    s.playbackStatus = player.playbackState() == Playing && !ended ? "Playing" : "Paused";
    const OpenFile& open = openFile();
    s.trackId = open.trackId;
    s.path = open.url;
    s.title = open.title;
    s.lengthMicros = micros(player.duration());
    // Keeps a clock that runs slightly past the end within the length. With an unknown length of 0
    // this gives 0, so the next line works the position out again without an upper limit: 12.5 s
    // becomes 12500000.
    s.positionMicros = micros(std::clamp(player.position(), 0.0, std::max(0.0, player.duration())));
    if (player.duration() <= 0.0) s.positionMicros = micros(std::max(0.0, player.position()));
    s.canGoNext = neighbourExists(true);
    s.canGoPrevious = neighbourExists(false);
    return s;
}

void MprisBridge::play() {
    if (!player.isMediaLoaded()) return;
    // Played to its end: play again from the start, as a player's Play button does there.
    if (player.hasPlaybackEnded()) {
        session.execute(Command::of(Command::Kind::SeekTo, 0.0));
        return;
    }
    session.execute(Command::of(Command::Kind::Play));
}

// Only OpenFile returns an error text. A request that does not apply, such as Seek with no file
// loaded, changes nothing and is still answered as a success.
std::string MprisBridge::apply(const MprisRequest& request) {
    using Kind = MprisRequest::Kind;
    const bool loaded = player.isMediaLoaded();
    switch (request.kind) {
    case Kind::Play: play(); break;
    case Kind::Pause: session.execute(Command::of(Command::Kind::Pause)); break;
    case Kind::PlayPause:
        // At the end of the file this falls to play(), which goes back to the start, instead of
        // pausing something that has finished.
        if (loaded && player.playbackState() == Playing && !player.hasPlaybackEnded())
            session.execute(Command::of(Command::Kind::Pause));
        else play();
        break;
    case Kind::Stop:
        if (loaded) session.execute(Command::of(Command::Kind::Stop));
        break;
    case Kind::Next:
    case Kind::Previous:
        if (loaded)
            session.execute(
                Command::of(request.kind == Kind::Next ? Command::Kind::NextFile : Command::Kind::PreviousFile));
        break;
    case Kind::Seek: {
        if (!loaded) break;
        // At 50 s of a 60 s file, an offset of +15 s passes the end: the next file opens if there
        // is one, else the target is 60 s.
        const mpris_rule::SeekOutcome outcome =
            mpris_rule::seekBy(player.position(), request.micros, player.duration(), neighbourExists(true));
        if (outcome.kind == mpris_rule::SeekOutcome::Kind::Next) session.execute(Command::of(Command::Kind::NextFile));
        else session.execute(Command::of(Command::Kind::SeekTo, outcome.target));
        break;
    }
    case Kind::SetPosition: {
        // With nothing loaded the empty id makes positionFor refuse, so no separate check is
        // needed.
        const std::optional<double> target =
            mpris_rule::positionFor(request.text, loaded ? openFile().trackId : "", request.micros, player.duration());
        if (target) session.execute(Command::of(Command::Kind::SeekTo, *target));
        break;
    }
    case Kind::OpenFile: {
        const std::filesystem::path file(request.text);
        std::error_code error;
        // The overload with an error code reports a path that cannot be examined as not regular,
        // where the other would throw.
        if (!std::filesystem::is_regular_file(file, error)) return "No such file: " + request.text;
        if (!isMediaFile(file)) return "Not a media file: " + request.text;
        if (session.execute(Command::open(file)) < 0) return "Cannot open media file: " + request.text;
        break;
    }
    case Kind::Quit: session.execute(Command::of(Command::Kind::Quit)); break;
    case Kind::Raise: session.execute(Command::of(Command::Kind::Raise)); break;
    case Kind::SetVolume:
        if (const std::optional<double> volume = mpris_rule::volumeFor(request.value))
            player.setVolume(static_cast<float>(*volume));
        break;
    case Kind::SetRate:
        if (const std::optional<mpris_rule::RateOutcome> rate = mpris_rule::rateFor(request.value)) {
            // Rate 0 pauses and leaves the chosen speed alone, so playing again resumes at it.
            if (rate->pause) {
                session.execute(Command::of(Command::Kind::Pause));
            } else {
                session.execute(Command::of(Command::Kind::SetSpeed, rate->speed));
            }
        }
        break;
    }
    return {};
}
