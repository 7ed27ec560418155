#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <ass/ass.h>
#include <libavformat/avformat.h>
}

#include "subtitles/SubtitleDecoder.h"
#include "subtitles/SubtitleRenderer.h"
#include "support/MediaFixtures.h"
#include "support/SubtitleMedia.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

// The decoder and renderer on real files: the lines of embedded and side-file tracks at their times,
// read once however often their packets pass, converted from a legacy code page, and rendered only when
// what shows changes.
namespace {

// Opens `path`, hands the decoder its streams and every packet `passes` times (as a demuxer does when the
// playback seeks back over them).
class FileFeed {
public:
    FileFeed(SubtitleDecoder& decoder, const std::string& path, int passes = 1) {
        if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return;
        if (avformat_find_stream_info(input, nullptr) < 0) return;
        decoder.initialize(input, path);
        AVPacket* packet = av_packet_alloc();
        for (int pass = 0; pass < passes; ++pass) {
            av_seek_frame(input, -1, 0, AVSEEK_FLAG_BACKWARD);
            while (av_read_frame(input, packet) >= 0) {
                if (input->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
                    decoder.decodePacket(packet);
                av_packet_unref(packet);
            }
        }
        av_packet_free(&packet);
        opened = true;
    }
    ~FileFeed() { avformat_close_input(&input); }
    FileFeed(const FileFeed&) = delete;
    FileFeed& operator=(const FileFeed&) = delete;
    bool opened = false;

private:
    AVFormatContext* input = nullptr;
};

std::vector<subtitle_choice::Interval> shownLines(const SubtitleDecoder& decoder) {
    std::vector<subtitle_choice::Interval> lines;
    decoder.withShownTrack([&](const SubtitleDecoder::Track* track, uint64_t) {
        if (track) lines = track->lines;
    });
    return lines;
}

std::vector<std::string> shownTexts(const SubtitleDecoder& decoder) {
    std::vector<std::string> texts;
    decoder.withShownTrack([&](const SubtitleDecoder::Track* track, uint64_t) {
        if (!track || !track->ass) return;
        for (int i = 0; i < track->ass->n_events; ++i) texts.emplace_back(track->ass->events[i].Text);
    });
    return texts;
}

// On the media time line, which starts where the file's earliest stream does: the sound's encoder delay
// moves an MKV's lines by a few hundredths, with its picture and sound.
// The order they are held in is the order they arrived, from the preload thread or the demuxer, whichever
// came first; nothing that reads them depends on it.
void expectTheTwoLines(std::vector<subtitle_choice::Interval> lines) {
    constexpr double tolerance = 0.05;
    ASSERT_EQ(lines.size(), 2u);
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    EXPECT_NEAR(lines[0].start, subtitle_media::shortStart, tolerance);
    EXPECT_NEAR(lines[0].end, subtitle_media::shortEnd, tolerance);
    EXPECT_NEAR(lines[1].start, subtitle_media::longStart, tolerance);
    EXPECT_NEAR(lines[1].end, subtitle_media::longEnd, tolerance);
}

// A SubRip script of `count` lines, one every 50 ms from the start, each 40 ms long: "<label> 0", ...
std::string denseScript(int count, const std::string& label) {
    std::string script;
    auto clock = [](int ms) {
        char text[32];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d,%03d", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60,
                      ms % 1000);
        return std::string(text);
    };
    for (int i = 0; i < count; ++i)
        script += std::to_string(i + 1) + "\n" + clock(i * 50) + " --> " + clock(i * 50 + 40) + "\n" + label + " " +
                  std::to_string(i) + "\n\n";
    return script;
}

constexpr int denseLines = 4000;

// A small picture and a SubRip track of `denseLines` lines (English, default): enough lines that reading
// them ahead takes a while.
std::string denseClip() {
    const std::string srt = fixtures::textFile("dense-lines.srt", denseScript(denseLines, "Line"));
    return fixtures::media("dense-subtitles.mkv",
                           "-f lavfi -i color=c=0x203050:size=64x64:rate=2:duration=200 -i " +
                               fixtures::shellQuote(srt) +
                               " -map 0:v -map 1:s -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:s srt "
                               "-metadata:s:s:0 language=eng -disposition:s:0 default -t 200");
}

// Lit pixels of the image (mostly opaque and light: the text, not its dark outline).
int litPixels(const SubtitleImage& image) {
    int lit = 0;
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4)
        if (image.rgba[i + 3] > 200 && image.rgba[i] > 200 && image.rgba[i + 1] > 200 && image.rgba[i + 2] > 200) ++lit;
    return lit;
}

}  // namespace

TEST(SubtitleDecoder, EmbeddedTracksHoldTheirLinesOnceWhateverThePasses) {
    struct Case {
        const char* label;
        std::string (*clip)();
        size_t tracks;
        int shown;  // chosen at open
        const char* language;
    };
    const std::vector<Case> cases = {
        {"mkv subrip and ass", subtitle_media::mkvSrtAndAss, 2, 0, "eng"},
        {"mp4 timed text", subtitle_media::mp4TimedText, 1, -1, "eng"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string clip = c.clip();
        ASSERT_FALSE(clip.empty());
        SubtitleDecoder decoder([] { return 0.0; }, [] {});
        FileFeed feed(decoder, clip, 3);
        ASSERT_TRUE(feed.opened);
        const auto tracks = decoder.tracks();
        ASSERT_EQ(tracks.size(), c.tracks);
        EXPECT_EQ(tracks[0].language, c.language);
        EXPECT_FALSE(tracks[0].sideFile);
        // An MP4 track is marked default only when its muxer says so; the test needs a track shown.
        if (c.shown < 0 && decoder.selected() < 0) decoder.select(0);
        if (c.shown >= 0) {
            EXPECT_EQ(decoder.selected(), c.shown);
        }
        expectTheTwoLines(shownLines(decoder));
        const auto texts = shownTexts(decoder);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_NE(texts[1].find("runs across"), std::string::npos) << texts[1];
        for (size_t t = 1; t < c.tracks; ++t) {
            decoder.select(static_cast<int>(t));
            expectTheTwoLines(shownLines(decoder));
        }
    }
}

TEST(SubtitleDecoder, SideFilesAreLoadedAndLegacyTextConverted) {
    TempFolder folder;
    const fs::path clip = folder.path() / "clip.mp4";
    fs::copy_file(subtitle_media::plainClip(), clip);
    // "Café déjà vu" in Windows-1252, and a tagged UTF-8 file beside it.
    std::ofstream(folder.path() / "clip.srt", std::ios::binary)
        << subtitle_media::srtScript("Caf\xE9 d\xE9j\xE0 vu \x93ok\x94");
    std::ofstream(folder.path() / "clip.de.srt", std::ios::binary) << subtitle_media::srtScript(
        "Gr\xC3\xBC\xC3\x9F"
        "e");
    std::ofstream(folder.path() / "clip.fr.srt", std::ios::binary) << "1\n00:00:00,500 --> 00:00:01,500\nSalut\n";
    std::ofstream(folder.path() / "other.srt", std::ios::binary) << subtitle_media::srtScript();

    SubtitleDecoder decoder([] { return 0.0; }, [] {});
    testing::internal::CaptureStderr();
    FileFeed feed(decoder, clip.string());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(feed.opened);
    const auto tracks = decoder.tracks();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_TRUE(tracks[0].sideFile);
    EXPECT_EQ(tracks[0].language, "");
    EXPECT_EQ(tracks[1].language, "de");
    EXPECT_EQ(tracks[2].language, "fr");
    const std::string side = (folder.path() / "clip").string();
    EXPECT_NE(err.find("Subtitle file: " + side + ".srt (2 lines, read as Windows-1252)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Subtitle file: " + side + ".de.srt (2 lines)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Subtitle file: " + side + ".fr.srt (1 line)\n"), std::string::npos) << err;
    EXPECT_EQ(decoder.selected(), 0);  // nothing embedded: the first side file
    expectTheTwoLines(shownLines(decoder));
    auto texts = shownTexts(decoder);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "Caf\xC3\xA9 d\xC3\xA9j\xC3\xA0 vu \xE2\x80\x9Cok\xE2\x80\x9D");
    decoder.select(1);
    texts = shownTexts(decoder);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1],
              "Gr\xC3\xBC\xC3\x9F"
              "e");
}

// A script asking for absurd sizes reaches libass with them brought down to bounds of the script's height,
// in its styles and in its lines' tags, and the line is still there to render.
TEST(SubtitleDecoder, AbsurdSizesAreBoundedBeforeLibassSeesThem) {
    TempFolder folder;
    const fs::path clip = folder.path() / "clip.mp4";
    fs::copy_file(subtitle_media::plainClip(), clip);
    const std::string header =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 240\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
        "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
        "MarginL, MarginR, MarginV, Encoding\nStyle: Default,DejaVu Sans,100000,&H00FFFFFF,&H00FFFFFF,&H00000000,"
        "&H00000000,0,0,0,0,90000,100,50000,0,1,70000,80000,2,10,10,10,1\n\n[Events]\n"
        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    const std::string tagged =
        header + "Dialogue: 0,0:00:02.00,0:00:03.20,Default,,0,0,0,,{\\fs100000\\fscy9000}Huge tags\n";
    std::ofstream(folder.path() / "clip.ass", std::ios::binary)
        << header << "Dialogue: 0,0:00:02.00,0:00:03.20,Default,,0,0,0,,Huge style\n";
    std::ofstream(folder.path() / "clip.eng.ass", std::ios::binary) << tagged;

    SubtitleDecoder decoder([] { return 0.0; }, [] {});
    FileFeed feed(decoder, clip.string());
    ASSERT_TRUE(feed.opened);
    ASSERT_EQ(decoder.tracks().size(), 2u);
    const int tracks = static_cast<int>(decoder.tracks().size());
    SubtitleRenderer renderer(decoder, [] {});
    renderer.loadFonts();
    renderer.waitForFonts();
    for (int index = 0; index < tracks; ++index) {
        SCOPED_TRACE(index);
        decoder.select(index);
        decoder.withShownTrack([&](const SubtitleDecoder::Track* track, uint64_t) {
            ASSERT_TRUE(track && track->ass);
            ASSERT_GE(track->ass->n_styles, 1);
            for (int i = 0; i < track->ass->n_styles; ++i) {
                const ASS_Style& style = track->ass->styles[i];
                EXPECT_LE(style.FontSize, 60.0);  // a quarter of the script's 240
                EXPECT_LE(style.ScaleX, 2.0);
                EXPECT_LE(style.Outline, 12.0);
                EXPECT_LE(style.Shadow, 12.0);
                EXPECT_LE(style.Spacing, 60.0);
            }
        });
        ASSERT_EQ(shownLines(decoder).size(), 1u);
        EXPECT_GT(litPixels(renderer.render(640, 240, 2.5)), 50);
    }
    EXPECT_EQ(shownTexts(decoder), std::vector<std::string>{"{\\fs60\\fscy200}Huge tags"});
}

// A subtitle file dropped while the clip plays is read on the interface thread while the read-ahead and the
// demuxer add the clip's own lines: every line of both arrives once, and the line due now wakes the
// interface once, with the decoder's lock released (the wake-up takes it). Run under ThreadSanitizer,
// which reports any line added without the lock.
TEST(SubtitleDecoder, AFileDroppedWhileTheClipPlaysJoinsAsTheClipsLinesArrive) {
    const std::string clip = denseClip();
    ASSERT_FALSE(clip.empty());
    TempFolder folder;
    const fs::path dropped = folder.path() / "dropped.srt";
    std::ofstream(dropped, std::ios::binary) << denseScript(denseLines, "Dropped");
    constexpr double now = 100.02;  // inside the clip's line 2000
    std::atomic<int> wakes{0};
    std::atomic<int> tracksSeenByWake{0};
    SubtitleDecoder decoder([] { return now; },
                            [&] {
                                tracksSeenByWake = static_cast<int>(decoder.tracks().size());
                                ++wakes;
                            });
    AVFormatContext* input = nullptr;
    ASSERT_GE(avformat_open_input(&input, clip.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(input, nullptr), 0);
    decoder.initialize(input, clip);  // starts the read-ahead
    EXPECT_EQ(decoder.selected(), 0);
    auto shownCount = [&] { return shownLines(decoder).size(); };
    // Plays: every packet read, the subtitle ones handed over as the demuxer does.
    std::thread demuxer([&] {
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(input, packet) >= 0) {
            if (input->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
                decoder.decodePacket(packet);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    });
    const size_t before = shownCount();
    const int index = decoder.addFile(dropped.string(), "");
    const size_t after = shownCount();
    demuxer.join();
    avformat_close_input(&input);
    // The scene this is about: the clip's lines were still arriving while the file was read.
    EXPECT_LT(before, after) << "the clip's lines had all arrived before the file was read";

    // The read-ahead may still be adding the last line it took from the demuxer.
    for (int i = 0; i < 3000 && shownCount() < static_cast<size_t>(denseLines); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Each line once, in whatever order the two readers added them.
    std::vector<double> starts;
    for (const subtitle_choice::Interval& line : shownLines(decoder)) starts.push_back(line.start);
    ASSERT_EQ(starts.size(), static_cast<size_t>(denseLines));
    std::sort(starts.begin(), starts.end());
    for (size_t i = 0; i < starts.size(); ++i) ASSERT_NEAR(starts[i], 0.05 * static_cast<double>(i), 0.005) << i;
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_GE(tracksSeenByWake.load(), 1);
    ASSERT_EQ(index, 1);
    const auto tracks = decoder.tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_TRUE(tracks[1].sideFile);
    EXPECT_EQ(tracks[1].title, "dropped.srt");
    decoder.select(index);
    const std::vector<std::string> texts = shownTexts(decoder);
    ASSERT_EQ(texts.size(), static_cast<size_t>(denseLines));
    EXPECT_EQ(texts.front(), "Dropped 0");
    EXPECT_EQ(texts.back(), "Dropped " + std::to_string(denseLines - 1));
}

TEST(SubtitleRenderer, RendersTheLineAtTheTimeAndOnlyWhenItChanges) {
    SubtitleDecoder decoder([] { return 0.0; }, [] {});
    FileFeed feed(decoder, subtitle_media::mkvSrtAndAss());
    ASSERT_TRUE(feed.opened);
    SubtitleRenderer renderer(decoder, [] {});
    renderer.loadFonts();
    renderer.waitForFonts();

    const SubtitleImage& longLine = renderer.render(640, 240, 2.5);
    ASSERT_GT(litPixels(longLine), 50);
    const int longWidth = longLine.width;
    EXPECT_GE(longLine.x, 0);
    EXPECT_LE(longLine.x + longLine.width, 640);
    EXPECT_GT(longLine.y, 240 / 2);  // SubRip lines sit at the bottom
    const uint64_t redraws = renderer.redraws();
    const uint64_t version = longLine.version;

    renderer.render(640, 240, 2.6);  // the same line: libass reports no change
    EXPECT_EQ(renderer.redraws(), redraws);
    EXPECT_EQ(renderer.render(640, 240, 2.7).version, version);

    EXPECT_EQ(renderer.render(640, 240, 1.8).width, 0);  // between the lines
    EXPECT_EQ(renderer.redraws(), redraws);

    const SubtitleImage& shortLine = renderer.render(640, 240, 1.0);
    EXPECT_GT(litPixels(shortLine), 10);
    EXPECT_LT(shortLine.width * 4, longWidth);

    // At twice the size the text is rendered again, twice as large, not scaled.
    const SubtitleImage& large = renderer.render(1280, 480, 2.5);
    EXPECT_NEAR(large.width, 2 * longWidth, longWidth / 5);
    EXPECT_GT(renderer.redraws(), redraws + 1);

    decoder.setVisible(false);
    EXPECT_EQ(renderer.render(1280, 480, 2.5).width, 0);
    decoder.setVisible(true);
    decoder.select(1);  // the ASS track places its lines at the top
    const SubtitleImage& top = renderer.render(640, 240, 2.5);
    EXPECT_GT(litPixels(top), 50);
    EXPECT_LT(top.y + top.height, 240 / 2);
    decoder.select(-1);
    EXPECT_EQ(renderer.render(640, 240, 2.5).width, 0);
}
