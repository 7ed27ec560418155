/*
 * Checks how subtitle files are paired with a media file. One table drives the decision for a
 * single name, a second test gives a list of names and checks which are kept and in what order,
 * and a third lets the search read a real temporary folder. The first two need no files on disk.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "subtitles/SubtitleFiles.h"
#include "support/TempFolder.h"

namespace {

struct NameCase {
    const char* media;
    const char* candidate;
    std::optional<std::string> language;  // nothing: not a side file of the media
};

}  // namespace

TEST(SubtitleFiles, MatchesTheMediaStemAndReadsTheLanguageTag) {
    // An empty language and nothing are different results: the first is an untagged match, the
    // second no match. Only the media's last ending is dropped, so clip.two.dots.mp4 has the stem
    // clip.two.dots, and clip.two.dots.fr.srt leaves fr as its tag. A middle part that is empty, a
    // lone hyphen, digits or a long phrase rejects the whole name.
    const std::vector<NameCase> cases = {
        {"clip.mkv", "clip.srt", ""},
        {"clip.mkv", "clip.ass", ""},
        {"clip.mkv", "clip.ssa", ""},
        {"clip.mkv", "clip.vtt", ""},
        {"clip.mkv", "clip.SRT", ""},  // endings in any case
        {"clip.mkv", "clip.eng.srt", "eng"},
        {"clip.mkv", "clip.pt-BR.vtt", "pt-BR"},
        {"clip.mkv", "clip.de.ass", "de"},
        {"clip.two.dots.mp4", "clip.two.dots.srt", ""},
        {"clip.two.dots.mp4", "clip.two.dots.fr.srt", "fr"},
        {"noext", "noext.srt", ""},
        {"clip.mkv", "Clip.srt", std::nullopt},  // the stem matches exactly, as names on Linux do
        {"clip.mkv", "clip2.srt", std::nullopt},
        {"clip.mkv", "clip.txt", std::nullopt},
        {"clip.mkv", "clip.mkv", std::nullopt},
        {"clip.mkv", "clip.srt.bak", std::nullopt},
        {"clip.mkv", "other.srt", std::nullopt},
        {"clip.mkv", "clip..srt", std::nullopt},
        {"clip.mkv", "clip.a much longer part.srt", std::nullopt},
        {"clip.mkv", "clip.-.srt", std::nullopt},
        {"clip.mkv", "clip.123.srt", std::nullopt},
        {"clip.mkv", ".srt", std::nullopt},
        {"clip.mkv", "clipsrt", std::nullopt},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(std::string(c.media) + " / " + c.candidate);
        EXPECT_EQ(subtitle_files::sideFileLanguage(c.media, c.candidate), c.language);
    }
}

TEST(SubtitleFiles, UntaggedFilesComeFirstThenByLanguage) {
    // The input is deliberately out of order: clip.vtt precedes clip.srt and fr precedes en, so
    // input order cannot pass.
    const auto files = subtitle_files::matchSideFiles(
        "/videos", "clip.mkv", {"clip.fr.srt", "clip.vtt", "other.srt", "clip.en.srt", "clip.srt", "clip.mkv"});
    // Stops the test here on a wrong count, since the lines below index the result.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].path, "/videos/clip.srt");
    EXPECT_EQ(files[1].path, "/videos/clip.vtt");
    EXPECT_EQ(files[2].path, "/videos/clip.en.srt");
    EXPECT_EQ(files[2].language, "en");
    EXPECT_EQ(files[3].path, "/videos/clip.fr.srt");
}

TEST(SubtitleFiles, FindsTheFilesInTheMediaFolderOnly) {
    TempFolder folder;
    for (const char* name : {"clip.mp4", "clip.srt", "clip.eng.srt", "clip.txt"})
        std::ofstream(folder.path() / name) << "x";
    std::filesystem::create_directories(folder.path() / "clip.ass");  // a folder with a subtitle's name
    const auto files = subtitle_files::findSideFiles((folder.path() / "clip.mp4").string());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, (folder.path() / "clip.srt").string());
    EXPECT_EQ(files[1].language, "eng");
    // A folder that doesn't exist must give an empty list, not an exception.
    EXPECT_TRUE(subtitle_files::findSideFiles((folder.path() / "missing" / "clip.mp4").string()).empty());
}
