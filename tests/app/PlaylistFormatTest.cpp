/*
 * Checks the playlist parser and writer on text in memory; the files named here are not opened.
 * Most tests run a table of cases through parse and compare the result, turned into lines by
 * shown(), with the expected text. An Origin says where the list came from: its name gives the
 * base for relative entries and helps to tell the kind, and its flag marks lists from the network,
 * which may name less than local ones. Skipped counts faulty or unusable entries, refused those
 * that the network rule forbids. The last test feeds what format writes back into parse.
 */
#include "app/PlaylistFormat.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/SessionTuning.h"

using ListKind = playlist_format::Kind;
using playlist_format::Origin;
using playlist_format::Reading;

namespace {
// One line per entry: the location, then the title in quotes and the length, where the list gave them.
std::string shown(const Reading& reading) {
    // A missing title or length prints nothing, which keeps it apart from an empty title or a
    // length of 0. The problem appears only as a word, so the tables do not depend on its exact
    // wording.
    std::ostringstream text;
    for (const PlaylistEntry& e : reading.entries) {
        text << e.location;
        if (e.title) text << " \"" << *e.title << "\"";
        if (e.lengthSeconds) text << " " << *e.lengthSeconds;
        text << "\n";
    }
    text << "skipped " << reading.skipped << ", refused " << reading.refused;
    if (!reading.problem.empty()) text << ", problem";
    return text.str();
}

struct Case {
    const char* what;
    std::string text;
    Origin origin;
    std::string expected;  // as shown() writes it
};

// The description of the case is added to a failure, since the compared texts alone do not say
// which row they belong to.
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(shown(playlist_format::parse(c.text, c.origin)), c.expected) << c.what;
}

// Relative entries resolve against "/m/lists", the folder of this name. The false marks it as a
// local list.
const Origin localM3u{"/m/lists/mix.m3u", false};

// ASCII text as UTF-16 with its byte-order mark, little-endian, as Windows' Notepad saves it.
std::string utf16(std::string_view ascii) {
    // 0xFF 0xFE is the byte-order mark. Each ASCII character then takes two bytes, itself and a
    // zero. The braces build a string of two characters, where parentheses would mean a count and
    // a character.
    std::string text = "\xFF\xFE";
    for (char c : ascii) text += std::string{c, '\0'};
    return text;
}
}  // namespace

// An #EXTINF line describes the next entry. Its title starts after the first comma outside quotes,
// so "A, B" does not split it, and a length of -1 means none is known. Spaces around an entry are
// dropped, and "../video" steps up from "/m/lists" to "/m/video". A colon alone makes no URL:
// "Artist: Title.mp3" is a file name.
TEST(PlaylistFormat, M3uEntriesResolveAgainstTheListsFolder) {
    // In the second case four lines are skipped: the ftp URL, the file on another host, the name
    // with a NUL and the one with a control byte. The bad length "abc" costs only the length, the
    // title stays. The literal is split after "a\x01" because the 'b' would otherwise be read as a
    // hex digit. A title that is not UTF-8 is taken as Windows text, so 0xE9 becomes \xC3\xA9.
    check({
        {"extended, with a byte-order mark and Windows line ends",
         "\xEF\xBB\xBF#EXTM3U\r\n"
         "#EXTINF:215,Artist - Song, live\r\n"
         "song.mp3\r\n"
         "#EXTINF:-1 tvg-id=\"n1\" tvg-name=\"A, B\",News Channel\r\n"
         "http://tv.example/news.ts\r\n"
         "# a comment, not an entry\r\n"
         "#EXTGRP:other players' tag\r\n"
         "  ../video/clip one.mkv  \r\n"
         "/abs/track.flac\r\n"
         "file:///abs/caf%C3%A9%20bar.ogg\r\n"
         "FILE://localhost/abs/upper.ogg\r\n"
         "Artist: Title.mp3\r\n"
         "rtsp://cam.local/stream\r\n"
         "udp://@239.0.0.1:1234\r\n"
         "\r\n",
         localM3u,
         "/m/lists/song.mp3 \"Artist - Song, live\" 215\n"
         "http://tv.example/news.ts \"News Channel\"\n"
         "/m/video/clip one.mkv\n"
         "/abs/track.flac\n"
         "/abs/caf\xC3\xA9 bar.ogg\n"
         "/abs/upper.ogg\n"
         "/m/lists/Artist: Title.mp3\n"
         "rtsp://cam.local/stream\n"
         "udp://@239.0.0.1:1234\n"
         "skipped 0, refused 0"},
        {"no header; lines that name nothing usable are counted",
         "ftp://host/a.mp3\n"           // a scheme the player does not open
         "file://server/share/a.mp3\n"  // a file on another machine
         "file:///bad%00name.mp3\n"     // a NUL in the name
         "a\x01"
         "b.mp3\n"  // a control byte
         "#EXTINF:abc,Only a title\n"
         "b.mp3\n"
         "#EXTINF:30,Info with no entry after it\n",
         localM3u, "/m/lists/b.mp3 \"Only a title\"\nskipped 4, refused 0"},
        {"an old list's title in the Windows code page", "#EXTINF:10,Caf\xE9\nx.mp3", localM3u,
         "/m/lists/x.mp3 \"Caf\xC3\xA9\" 10\nskipped 0, refused 0"},
        {"a list saved as UTF-16", utf16("#EXTM3U\r\n/a.mp3\r\n"), localM3u, "/a.mp3\nskipped 0, refused 0"},
        {"empty", "", localM3u, "skipped 0, refused 0"},
    });
}

// A remote list must not be able to make the player open local files or other protocols. Absolute
// paths, file URLs, a Windows drive path and schemes such as rtsp are counted as refused and not
// as skipped, although a local list may name an rtsp stream.
TEST(PlaylistFormat, AListFromTheNetworkNamesOnlyHttpAndHttps) {
    // Relative entries resolve like links: "one.mp3" lands in "/lists/", and "../two%20b.ogg" one
    // level up. The %20 stays, because the result is still a URL and not a file name.
    const Origin m3u{"https://radio.example/lists/top.m3u", true};
    const Origin pls{"http://radio.example/x.pls", true};
    const Origin xspf{"https://h.example/p/list.xspf", true};
    check({
        {"m3u",
         "#EXTM3U\n#EXTINF:100,Remote one\none.mp3\n../two%20b.ogg\nhttp://other.example/three.mp3\n"
         "file:///etc/passwd\n/etc/passwd\nrtsp://cam/stream\nsmb://server/x\nC:\\music\\a.mp3\n",
         m3u,
         "https://radio.example/lists/one.mp3 \"Remote one\" 100\n"
         "https://radio.example/two%20b.ogg\n"
         "http://other.example/three.mp3\n"
         "skipped 0, refused 5"},
        {"pls", "[playlist]\nFile1=/home/u/a.mp3\nFile2=stream\nFile3=file:///etc/shadow\n", pls,
         "http://radio.example/stream\nskipped 0, refused 2"},
        {"xspf",
         "<playlist><trackList>"
         "<track><location>file:///etc/passwd</location></track>"
         "<track><location>/etc/passwd</location></track>"
         "<track><location>song.mp3</location></track>"
         "<track><location>rtmp://live/x</location></track>"
         "</trackList></playlist>",
         xspf, "https://h.example/p/song.mp3\nskipped 0, refused 3"},
    });
}

// Entries are sorted by number and not by text, which would put 10 before 2. Titles and lengths
// are tied to their file by the same number, wherever they stand in the list.
TEST(PlaylistFormat, PlsEntriesComeInTheirNumbersOrder) {
    // The five skipped are the File2 that was replaced, the title without a file, the empty File4,
    // the line without a key and FileX, which has no number. The comment and the Version key are
    // not counted.
    check({
        {"keys of either case, numbers out of order, faults counted",
         "[playlist]\r\n"
         "NumberOfEntries=9\r\n"  // wrong, and not needed: the File keys say what is there
         "File2=http://stream.example/old\r\n"
         "File2=http://stream.example/b\r\n"  // the same number twice: the later one stands
         "Title2=Second\r\n"
         "Length2=-1\r\n"
         "file1=first.mp3\r\n"
         "title1=Caf\xC3\xA9\r\n"
         "length1=61\r\n"
         "Title3=A title of no file\r\n"
         "File10=/abs/ten.mp3\r\n"
         "File4=\r\n"
         "a line that is no key\r\n"
         "FileX=oops\r\n"
         "; a comment\r\n"
         "Version=2\r\n",
         {"/m/lists/radio.pls", false},
         "/m/lists/first.mp3 \"Caf\xC3\xA9\" 61\n"
         "http://stream.example/b \"Second\"\n"
         "/abs/ten.mp3\n"
         "skipped 5, refused 0"},
    });
}

// Locations are percent-decoded into file names after the XML entities are resolved, so "%26" in a
// location and "&amp;" in a title both end up as '&'. CDATA text is taken literally. Durations are
// in milliseconds: 61500 becomes 61.5 seconds.
TEST(PlaylistFormat, XspfLocationsAreUris) {
    const Origin origin{"/m/lists/party.xspf", false};
    // A track uses its first location that can be opened, so the one with gopher and http counts
    // as good. Skipped are the track without a location, the one with gopher alone and the file on
    // another host. In the cut text "/b" is dropped because its element is not closed. Unlike in
    // M3U, bytes that are not UTF-8 are a problem here and not read as Windows text.
    check({
        {"tracks",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made by hand -->\n"
         "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n"
         "  <title>The list's own title</title>\n"
         "  <trackList>\n"
         "    <track><location>file:///m/music/Caf%C3%A9%20%26%20Bar.flac</location>\n"
         "      <title>Caf\xC3\xA9 &amp; Bar</title><duration>61500</duration></track>\n"
         "    <track><location> relative%20dir/a.ogg </location></track>\n"
         "    <track><location>../b.ogg</location><title><![CDATA[<B> side]]></title></track>\n"
         "    <track><location>gopher://x/y</location><location>http://h/y.mp3</location></track>\n"
         "    <track><title>No location</title></track>\n"
         "    <track><location>gopher://x/y</location></track>\n"
         "    <track><location>file://elsewhere/z.mp3</location></track>\n"
         "  </trackList>\n"
         "</playlist>\n",
         origin,
         "/m/music/Caf\xC3\xA9 & Bar.flac \"Caf\xC3\xA9 & Bar\" 61.5\n"
         "/m/lists/relative dir/a.ogg\n"
         "/m/b.ogg \"<B> side\"\n"
         "http://h/y.mp3\n"
         "skipped 3, refused 0"},
        {"cut short: the tracks before the fault stay",
         "<playlist><trackList><track><location>/a.mp3</location></track><track><location>/b", origin,
         "/a.mp3\nskipped 0, refused 0, problem"},
        {"not a playlist", "<html><body/></html>", origin, "skipped 0, refused 0, problem"},
        {"entities are not defined by the file",
         "<!DOCTYPE playlist [<!ENTITY a \"/etc/passwd\">]>"
         "<playlist><trackList><track><location>&a;</location></track></trackList></playlist>",
         origin, "skipped 0, refused 0, problem"},
        {"not UTF-8", "<playlist><trackList><track><title>\xE9</title></track></trackList></playlist>", origin,
         "skipped 0, refused 0, problem"},
    });
}

TEST(PlaylistFormat, KindByNameAndFirstLineAndHlsIsAStream) {
    // The two forms of HLS: a media playlist that lists segments, known by its target duration,
    // and a master playlist that lists variants, known by EXT-X-STREAM-INF.
    const std::string media = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:3\n#EXTINF:9.9,\nseg0.ts\n";
    const std::string master = "#EXTM3U\r\n#EXT-X-STREAM-INF:BANDWIDTH=1280000\r\nlow/index.m3u8\r\n";
    struct Detection {
        const char* name;
        std::string text;
        bool remote;
        ListKind kind;
    };
    // A remote name is judged by its path, without query and fragment, so "list.pls?x=1.mp3" is a
    // PLS. If that gives no known extension, the start of the text decides, past a byte-order
    // mark, spaces or an XML declaration. An HLS tag outranks the name, so even "old.m3u" is a
    // stream.
    const Detection cases[] = {
        {"/m/a.m3u", "#EXTM3U\n#EXTINF:1,x\na.mp3\n", false, ListKind::M3u},
        {"/m/a.m3u8", "a.mp3\n", false, ListKind::M3u},
        {"/m/a.m3u8", media, false, ListKind::Stream},
        {"/m/A.M3U8", master, false, ListKind::Stream},
        {"/m/old.m3u", media, false, ListKind::Stream},
        {"https://cdn.example/live/index.m3u8?token=1", media, true, ListKind::Stream},
        {"https://cdn.example/live", master, true, ListKind::Stream},
        {"https://h.example/get?id=3", "\xEF\xBB\xBF#EXTM3U\nhttp://h.example/a.mp3\n", true, ListKind::M3u},
        {"https://h.example/get", "  [Playlist]\r\nFile1=x\r\n", true, ListKind::Pls},
        {"https://h.example/get", "<?xml version=\"1.0\"?>\n<playlist version=\"1\">", true, ListKind::Xspf},
        {"https://h.example/get", "<?xml version=\"1.0\"?>\n<html>", true, ListKind::NotAList},
        {"https://h.example/get", "ID3\x04", true, ListKind::NotAList},
        {"https://h.example/list.xspf#top", "", true, ListKind::Xspf},
        {"https://h.example/list.pls?x=1.mp3", "", true, ListKind::Pls},
        // A local file is known by its name alone; '#' and '?' are part of it.
        {"/m/no-extension", "#EXTM3U\n", false, ListKind::NotAList},
        {"/m/odd#name.pls", "", false, ListKind::Pls},
        {"/m/song.mp3", "#EXTM3U\n", false, ListKind::NotAList},
        {"/m/list.m3u.mkv", "", false, ListKind::NotAList},
        {"/m/list.xspf", "", false, ListKind::Xspf},
    };
    for (const Detection& c : cases) EXPECT_EQ(playlist_format::detect(c.name, c.text, c.remote), c.kind) << c.name;

    // Parsing a stream reads no entries from it: its lines are segments, not songs.
    const Reading stream = playlist_format::parse(media, {"https://cdn.example/live/index.m3u8", true});
    EXPECT_EQ(stream.kind, ListKind::Stream);
    EXPECT_TRUE(stream.entries.empty());
    EXPECT_EQ(stream.skipped + stream.refused, 0u);
}

TEST(PlaylistFormat, SizeAndEntryBounds) {
    // One byte over the limit. The text consists of '#' alone, which would otherwise pass as a
    // comment, so only the size can cause the problem.
    const std::string huge(session_tuning::maximumPlaylistBytes + 1, '#');
    const Reading tooLarge = playlist_format::parse(huge, localM3u);
    EXPECT_EQ(tooLarge.problem, "too large");
    EXPECT_TRUE(tooLarge.entries.empty());

    std::string many;
    // The "<=" makes one entry more than allowed. The lines are identical, which shows that the
    // parser keeps repeated entries and counts each towards the bound.
    for (std::size_t i = 0; i <= session_tuning::maximumPlaylistEntries; ++i) many += "/a\n";
    const Reading bounded = playlist_format::parse(many, localM3u);
    EXPECT_EQ(bounded.entries.size(), session_tuning::maximumPlaylistEntries);
    // The entry past the bound is dropped but counted, so the user can be told that something is
    // missing.
    EXPECT_EQ(bounded.skipped, 1u);
}

TEST(PlaylistFormat, WhatIsWrittenReadsBackTheSameInEachFormat) {
    // Names and titles that break a careless writer: a trailing space that reading would trim, '%'
    // and '#' that have a meaning in URIs, a comma that could split an #EXTINF line, and "=" that
    // could be taken for the separator of a PLS key.
    const std::vector<PlaylistEntry> entries = {
        {"/m/M\xC3\xBAsica/\xC3\x9Cn\xC3\xAF \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC.flac",
         "\xC3\x9Cn\xC3\xAF \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC", 215.0},
        {"/m/a&b <c> \"d\".mp3", "Tom & \"Jerry\" <live>, 'encore'", std::nullopt},
        {"/m/new\nline.mp3", std::nullopt, 61.0},  // a line end in the name goes out as a URI
        {"/m/trailing space.mp3 ", "title, with a comma", std::nullopt},
        {"/m/latin1-\xE9.mp3", std::nullopt, std::nullopt},  // not UTF-8: a URI keeps the bytes
        {"/m/100% #1.mp3", "=", 1.0},
        {"https://h.example/s?a=1&b=2", "Radio", std::nullopt},
        {"rtsp://cam/stream", std::nullopt, std::nullopt},
    };
    // The names matter to the reading: their extension tells parse the kind. Their folder "/x"
    // differs from the "/m" of the entries, so a location that came back relative would resolve to
    // the wrong place.
    for (const auto& [kind, name] : {std::pair{ListKind::M3u, "/x/list.m3u8"}, std::pair{ListKind::Pls, "/x/list.pls"},
                                     std::pair{ListKind::Xspf, "/x/list.xspf"}}) {
        const std::string text = playlist_format::format(entries, kind);
        const Reading back = playlist_format::parse(text, {name, false});
        EXPECT_EQ(back.kind, kind) << name;
        EXPECT_EQ(back.skipped + back.refused, 0u) << name;
        EXPECT_EQ(back.problem, "") << name;
        // Both sides go through shown(), so a difference prints as readable lines, with the
        // written text added to the message.
        EXPECT_EQ(shown(back), shown(Reading{kind, entries, 0, 0, ""})) << text;
    }
    // A stream is something to play and not a format to save in, so there is no text for it.
    EXPECT_EQ(playlist_format::format(entries, ListKind::Stream), "");
}
