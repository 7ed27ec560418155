// Plays a 1080p30 clip with a dense ASS track (a dozen lines on screen at once, half of them moving or
// fading, so libass has a new picture to give most frames) through the real player, headless, and the
// same clip without the track; prints the cost per media second of each, the difference, and how often
// the subtitle image was redrawn. A SubRip track of ordinary dialogue is measured as well: its lines
// change a few times a minute, so its image is redrawn only then.

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "app/Session.h"
#include "core/Core.h"
#include "gui/Gui.h"
#include "platform/Platform.h"

namespace {

// Both scripts stop making lines by this length, and it equals the 20 s the ffmpeg arguments in
// main spell out, so the two change together. The 15 s of play is shorter, which keeps the end of
// the file out of the measurement.
constexpr double clipSeconds = 20.0;
constexpr double playSeconds = 15.0;

std::string assClock(double s) {
    const int cs = static_cast<int>(std::lround(s * 100.0));
    char text[32];
    std::snprintf(text, sizeof text, "0:%02d:%02d.%02d", cs / 6000, cs / 100 % 60, cs % 100);
    return text;
}

// Four new lines a second, each on screen for three seconds: twelve at once, every other one moving
// across the picture or fading in and out.
std::string denseScript() {
    std::string script =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
        "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
        "MarginR, MarginV, Encoding\n"
        "Style: Default,DejaVu Sans,54,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,3,2,2,40,40,"
        "40,1\n"
        "Style: Sign,DejaVu Serif,44,&H0000FFFF,&H000000FF,&H00202020,&H80000000,1,0,0,0,100,100,0,0,1,2,1,7,40,40,"
        "40,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    int n = 0;
    // A step of 0.25 is exact in binary, so t does not drift and the loop makes 80 lines. The last
    // starts at 19.75 and ends at 22.75, past the clip, where -t 20 cuts it.
    for (double t = 0.0; t < clipSeconds; t += 0.25, ++n) {
        const std::string times = assClock(t) + "," + assClock(t + 3.0);
        // Spreads the lines over heights 80 to 979, so that neighbours in time lie apart: n = 11
        // gives 913 % 900 = 13 and y = 93. The move's extra 60 ends at 1039 at most, inside the
        // script's height of 1080.
        const int y = 80 + (n * 83) % 900;
        std::string text;
        // Of four lines in a row two move, one fades and one stands still. A move without times
        // lasts as long as its line and so changes the picture throughout, while a fade changes it
        // only in the 400 ms at either end.
        if (n % 2 == 0)
            text = "{\\move(0," + std::to_string(y) + ",1400," + std::to_string(y + 60) + ")}Moving sign number " +
                   std::to_string(n);
        else if (n % 4 == 1) text = "{\\fad(400,400)}Line " + std::to_string(n) + " of the dialogue, fading in and out";
        else text = "{\\pos(960," + std::to_string(y) + ")\\an5}Still line " + std::to_string(n) + " with some words";
        // Text is the last field of the Format line, so the commas inside the tags and the
        // dialogue do not split it.
        script += "Dialogue: 0," + times + "," + (n % 2 == 0 ? "Sign" : "Default") + ",,0,0,0,," + text + "\n";
    }
    return script;
}

std::string dialogueScript() {
    std::string script;
    int n = 1;
    // Starts at 1, 5, 9 and 13 s; 17 is left out because its end, 20, is not below the clip's
    // length. The one second gap between lines makes the image go away before the next line comes.
    for (double t = 1.0; t + 3.0 < clipSeconds; t += 4.0, ++n) {
        // Whole milliseconds, split below into seconds and remainder: t = 5 gives 00:00:05,000 to
        // 00:00:08,000. Minutes are written as 00, so each end must stay below 60 s.
        const int a = static_cast<int>(t * 1000), b = static_cast<int>((t + 3.0) * 1000);
        char line[160];
        std::snprintf(line, sizeof line,
                      "%d\n00:00:%02d,%03d --> 00:00:%02d,%03d\nAn ordinary line of dialogue, %d\n\n", n, a / 1000,
                      a % 1000, b / 1000, b % 1000, n);
        script += line;
    }
    return script;
}

std::string writeText(const std::string& name, const std::string& text) {
    const std::string path = bench::mediaDir() + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is flushed before the
    // path is handed to a command that reads it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

struct Figures {
    double cpu = 0, mediaSeconds = 0;
    unsigned long long redraws = 0;
    int presented = 0;
};

// Plays one file in a player of its own, so that runs share no Core, Session or Gui. The loop
// hooks open the file, count pictures and ask to quit; the totals are read once the loop has
// returned.
Figures play(const std::string& path) {
    Figures f;
    Core core;
    if (core.initialize() < 0 || core.sync().initialize() < 0 || core.vplayer().initialize() < 0) {
        std::printf("could not start the player: %s\n", SDL_GetError());
        return f;
    }
    {
        Session session(core, StateFolders::fromEnvironment([](const std::string& name) {
                            return Platform::instance().environmentVariable(name);
                        }),
                        bench::wallSeconds);
        Gui gui(core, core.vplayer(), session, Platform::instance());
        double startWall = 0, startCpu = 0;
        double lastPts = -1;
        int turn = 0;
        gui.setLoopHooks({[&] {
                              // True on the 31st turn only, after the interface has had thirty
                              // turns to settle. Both start values are taken after open returns,
                              // which leaves start-up and the open call itself out of the cost.
                              if (turn++ == 30) {
                                  session.open(path, true);
                                  startWall = bench::wallSeconds();
                                  startCpu = bench::cpuSeconds();
                              }
                              // The test on turn keeps the time from being measured against
                              // startWall's initial 0 before the file is opened.
                              if (turn > 30 && bench::wallSeconds() - startWall >= playSeconds) gui.requestQuit();
                          },
                          [&] {
                              const VideoFrame* shown = gui.shownFrame();
                              // One picture can stay up over several drawn frames, so it counts
                              // only when its pts differs from the last. Starting lastPts at -1
                              // lets a first picture at pts 0 count.
                              if (shown && shown->pts != lastPts) {
                                  lastPts = shown->pts;
                                  ++f.presented;
                              }
                          },
                          [&] {
                              if (turn <= 30) gui.wake();
                          }});
        gui.run();
        f.cpu = bench::cpuSeconds() - startCpu;
        f.mediaSeconds = core.sync().masterClock();
        f.redraws = core.subtitleRenderer().redraws();
    }
    // The inner scope has ended by here: gui is destroyed first, then session, and both were built
    // on core.
    core.stop();
    return f;
}

// Divides by the media time reached, not by wall time, so a run that falls behind is charged for
// what it really played. With 6 s of CPU over 15 media seconds against 4.5 s over 15, it prints
// 0.400 and +0.100.
void report(const char* what, const Figures& f, const Figures& without) {
    std::printf(
        "  %-34s %.3f s CPU per media second (%+.3f s against none), %d pictures in %.1f s, "
        "subtitle image redrawn %.1f times per media second\n",
        what, f.cpu / f.mediaSeconds, f.cpu / f.mediaSeconds - without.cpu / without.mediaSeconds, f.presented,
        f.mediaSeconds, static_cast<double>(f.redraws) / f.mediaSeconds);
}

}  // namespace

int main() {
    bench::headlessDefaults();
    const std::string sources =
        "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=20 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000:duration=20 ";
    const std::string codecs = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 60 -c:a aac ";
    // The scripts go to disk first because their paths become input 2 of the commands below, after
    // the picture (0) and the sound (1); hence the map of 2:s.
    const std::string dense = writeText("dense-20s.ass", denseScript());
    const std::string dialogue = writeText("dialogue-20s.srt", dialogueScript());
    const std::string plain = bench::media("1080p30-plain-20s.mkv", sources + codecs + "-t 20");
    const std::string withAss =
        bench::media("1080p30-dense-ass-20s.mkv", sources + "-i '" + dense + "' -map 0:v -map 1:a -map 2:s " + codecs +
                                                      "-c:s ass -disposition:s:0 default -t 20");
    const std::string withSrt = bench::media("1080p30-dialogue-srt-default-20s.mkv",
                                             sources + "-i '" + dialogue + "' -map 0:v -map 1:a -map 2:s " + codecs +
                                                 "-c:s srt -disposition:s:0 default -t 20");
    if (plain.empty() || withAss.empty() || withSrt.empty()) {
        std::printf("could not make the clips\n");
        return 1;
    }
    // The plain clip's figures are the baseline that both reports subtract.
    const Figures none = play(plain);
    const Figures ass = play(withAss);
    const Figures srt = play(withSrt);
    std::printf("1080p30 H.264+AAC, %.0f s of wall time each, shown in the 960x540 window\n", playSeconds);
    std::printf("  %-34s %.3f s CPU per media second, %d pictures in %.1f s\n", "without subtitles",
                none.cpu / none.mediaSeconds, none.presented, none.mediaSeconds);
    report("dense ASS (12 lines, half animated)", ass, none);
    report("SubRip dialogue", srt, none);
    return 0;
}
