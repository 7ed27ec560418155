/*
 * Converts between the text of a playlist and its entries without touching a file. parse brings
 * marked text to plain UTF-8, picks the kind by name (for a remote list also by content) and runs
 * one of three parsers; these hand each location to place, whose verdict add turns into an entry
 * or a count. format goes the other way, with writers that escape what the parsers could not read
 * back. The parsers work on views into the converted text, which parse keeps alive until they are
 * done.
 */
#include "app/PlaylistFormat.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "app/SessionTuning.h"

namespace playlist_format {

namespace {

// Lets unique_ptr release strings that GLib allocated, which must go back through g_free, so early
// returns need no cleanup of their own.
struct GFree {
    void operator()(void* memory) const { g_free(memory); }
};
using GText = std::unique_ptr<char, GFree>;

// Takes over `error` and frees it after copying the message, so the caller must not use it again.
// A null error still yields a text, because an empty problem means that nothing went wrong.
std::string takeMessage(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool startsWithFolded(std::string_view text, std::string_view prefix) {
    // The size test comes first: a view has no terminating zero, and the comparison would
    // otherwise run past the end of a short `text`.
    return text.size() >= prefix.size() &&
           g_ascii_strncasecmp(text.data(), prefix.data(), static_cast<gsize>(prefix.size())) == 0;
}

bool equalsFolded(std::string_view a, std::string_view b) { return a.size() == b.size() && startsWithFolded(a, b); }

bool hasControlBytes(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes
        // without this cast, which would reject names with accents.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// Lines without their ends (LF or CR LF).
std::vector<std::string_view> linesOf(std::string_view text) {
    // The lines are views into `text`, which must outlive them. A final line end adds no empty
    // line: "a\n" gives one line, "a\n\n" gives "a" and an empty one.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The text as UTF-8 without a byte-order mark. Windows' Notepad saves "Unicode" lists as UTF-16 with a
// mark; those are converted, other text is left as it is (a local path is bytes, whatever they spell).
std::string plainText(std::string_view text) {
    const bool utf16 =
        text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'));
    if (utf16) {
        gsize written = 0;
        // iconv's "UTF-16" reads the mark to learn the byte order, and drops it.
        const GText converted(
            g_convert(text.data(), static_cast<gssize>(text.size()), "UTF-8", "UTF-16", nullptr, &written, nullptr));
        // A failed conversion falls through and returns the bytes as they came, to be judged by
        // the parsers like other text.
        if (converted) return std::string(converted.get(), written);
    }
    // Left in place, the mark would stick to the first line, so "#EXTM3U" or "[playlist]" would no
    // longer match at its start.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return std::string(text);
}

std::string lowercase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = g_ascii_tolower(c);
    return lower;
}

// The scheme of `text` in lower case, or "" when it has none.
std::string schemeOf(std::string_view text) {
    // GLib needs a terminated string, hence the copy. The scheme it returns is an interned string
    // in lower case, which must not be freed.
    const std::string copy(text);
    const char* scheme = g_uri_peek_scheme(copy.c_str());
    return scheme ? scheme : "";
}

bool isPlayableScheme(std::string_view scheme, bool remote) {
    // A list from the network may lead only to the network, so "file" and the other schemes a
    // local list may use do not count here.
    if (remote) return scheme == "http" || scheme == "https";
    return std::find(std::begin(playable), std::end(playable), scheme) != std::end(playable);
}

// Skip means unusable, Refuse means not permitted from a remote list; add counts the two apart.
// Skip is the default, so a bare `return {}` in place is a skip.
enum class Verdict { Keep, Skip, Refuse };
struct Placed {
    Verdict verdict = Verdict::Skip;
    std::string location;
};

Placed keep(std::string location) { return {Verdict::Keep, std::move(location)}; }

// The local path a file:// URI names; none for a URI that does not parse or names another machine.
std::optional<std::string> pathOfFileUri(const std::string& uri) {
    gchar* host = nullptr;
    const GText path(g_filename_from_uri(uri.c_str(), &host, nullptr));
    const GText ownedHost(host);
    if (!path) return std::nullopt;
    // A URI without a host or with "localhost" means this machine. The path of another host must
    // not be opened here as if it were local.
    if (host && g_ascii_strcasecmp(host, "localhost") != 0) return std::nullopt;
    return std::filesystem::path(path.get()).lexically_normal().string();
}

std::optional<std::string> resolveReference(const std::string& base, std::string_view reference) {
    // A relative `reference` takes its missing parts from `base`; one that has its own scheme
    // comes back with that scheme, so callers must check the result, not the base.
    const std::string copy(reference);
    const GText resolved(g_uri_resolve_relative(base.c_str(), copy.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

// Where one entry's text leads, from a list at `origin`. `isUri`: the text is a URI reference (XSPF), not a
// plain path or URL (M3U, PLS).
Placed place(std::string_view text, const Origin& origin, bool isUri) {
    text = trim(text);
    // The test is on the text as written. A file whose name holds a line break can still be listed
    // percent-encoded as a file URI, which is how plainLocation writes it.
    if (text.empty() || hasControlBytes(text)) return {};
    const std::string scheme = schemeOf(text);
    // A colon is allowed in a file's name ("Artist: Title.mp3"): in a plain list only a known scheme, or an
    // unknown one followed by "//", makes a URL.
    const bool isUrl =
        !scheme.empty() && (isUri || isPlayableScheme(scheme, false) || text.substr(scheme.size()).starts_with("://"));
    if (isUrl) {
        // An unknown scheme is refused from a remote list but merely skipped in a local one. This
        // also stops "file" in a remote list before the path is worked out.
        if (!isPlayableScheme(scheme, origin.remote)) return {origin.remote ? Verdict::Refuse : Verdict::Skip, {}};
        if (scheme != "file") return keep(std::string(text));
        if (std::optional<std::string> path = pathOfFileUri(std::string(text))) return keep(std::move(*path));
        return {};
    }
    if (origin.remote) {
        // A leading slash reads as a local path whatever the format: its author may have meant a path on the
        // server, but refusing costs a link at worst, never a local file opened on a page's say.
        if (text.front() == '/' || text.front() == '\\') return {Verdict::Refuse, {}};
        // For a list at /lists/top.m3u on a server, songs/a.mp3 becomes /lists/songs/a.mp3 on that
        // server.
        const std::optional<std::string> url = resolveReference(origin.location, text);
        if (!url) return {};
        // Needed after resolving too: a plain name such as "live:set.mp3" was not taken for a URL
        // above, but resolving reads "live" as its scheme, and the entry is refused here.
        if (!isPlayableScheme(schemeOf(*url), true)) return {Verdict::Refuse, {}};
        return keep(*url);
    }
    if (isUri) {
        // XSPF locations are percent-encoded references, so they are resolved as URIs and decoded
        // afterwards: "My%20Song.mp3" in /music/list.xspf leads to /music/My Song.mp3. The list's
        // own path must be absolute, or GLib gives no base and the entry is skipped.
        const GText base(g_filename_to_uri(origin.location.c_str(), nullptr, nullptr));
        if (!base) return {};
        const std::optional<std::string> uri = resolveReference(base.get(), text);
        if (!uri) return {};
        if (std::optional<std::string> path = pathOfFileUri(*uri)) return keep(std::move(*path));
        return {};
    }
    // Plain lists name files byte for byte, so a '%' is not decoded here. "../b.mp3" in
    // /music/lists/a.m3u becomes /music/b.mp3 by text alone, without asking the disk.
    const std::filesystem::path path(text);
    const std::filesystem::path full =
        path.is_absolute() ? path : std::filesystem::path(origin.location).parent_path() / path;
    return keep(full.lexically_normal().string());
}

// A title as UTF-8 on one line. Old M3U lists were written in the Windows code page of their day.
std::optional<std::string> titleOf(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    std::string title;
    // Tried in order: UTF-8 as it is, then the Windows code page, then the text with its bad bytes
    // replaced. The last cannot fail, so a title that is not blank always comes out as valid
    // UTF-8.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        title = std::string(text);
    } else if (const GText converted(g_convert(text.data(), static_cast<gssize>(text.size()), "UTF-8", "WINDOWS-1252",
                                               nullptr, nullptr, nullptr));
               converted) {
        title = converted.get();
    } else {
        const GText valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
        title = valid.get();
    }
    // A line break inside a title, which XSPF allows, would otherwise split the line when the
    // title is written to an M3U or PLS list.
    for (char& c : title)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = ' ';
    return title;
}

// A length in `unit`s of a second; none for text that is not a positive number (-1 says "unknown").
std::optional<double> lengthOf(std::string_view text, double unit) {
    text = trim(text);
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must be the number, so "245s" gives none. from_chars also accepts "inf" and
    // "nan", which the finite test turns away.
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value) || value <= 0.0)
        return std::nullopt;
    return value * unit;
}

// Every entry the parsers find ends here as exactly one of three: kept, skipped or refused. Past
// the entry limit the rest still count as skipped, so the loss shows in the summary.
void add(Reading& reading, Placed placed, std::optional<std::string> title, std::optional<double> length) {
    if (placed.verdict == Verdict::Refuse) {
        ++reading.refused;
    } else if (placed.verdict == Verdict::Skip || reading.entries.size() >= session_tuning::maximumPlaylistEntries) {
        ++reading.skipped;
    } else {
        reading.entries.push_back(PlaylistEntry{std::move(placed.location), std::move(title), length});
    }
}

void parseM3u(std::string_view text, const Origin& origin, Reading& reading) {
    // These carry what an #EXTINF line said over to the next location line. Blank lines and other
    // tags in between leave them alone, and a second #EXTINF replaces both.
    std::optional<std::string> title;
    std::optional<double> length;
    for (std::string_view line : linesOf(text)) {
        line = trim(line);
        if (line.empty()) continue;
        if (line.front() != '#') {
            // What #EXTINF said belongs to this entry alone.
            add(reading, place(line, origin, false), std::exchange(title, std::nullopt),
                std::exchange(length, std::nullopt));
            continue;
        }
        if (!startsWithFolded(line, "#EXTINF:")) continue;  // #EXTM3U, comments, other players' tags
        std::string_view info = line.substr(8);
        // The title follows the first comma outside quotes: IPTV lists put attributes such as
        // tvg-name="A, B" between the length and the title.
        std::size_t comma = std::string_view::npos;
        bool quoted = false;
        for (std::size_t i = 0; i < info.size() && comma == std::string_view::npos; ++i) {
            if (info[i] == '"') quoted = !quoted;
            else if (info[i] == ',' && !quoted) comma = i;
        }
        // For `-1 tvg-name="A, B",News` the head ends before the last comma, its first word "-1"
        // gives no length, and the title is "News". Without a comma the head is all of `info`, so
        // a length alone is still read.
        const std::string_view head = info.substr(0, comma);
        length = lengthOf(head.substr(0, head.find_first_of(" \t")), 1.0);
        title = comma == std::string_view::npos ? std::nullopt : titleOf(info.substr(comma + 1));
    }
}

void parsePls(std::string_view text, const Origin& origin, Reading& reading) {
    struct Item {
        std::optional<std::string> file;
        std::string_view title;
        std::string_view length;
    };
    // Keyed by the number in the key, so entries come out in numeric order even when File2 stands
    // above File1, and gaps in the numbering do no harm.
    std::map<unsigned long, Item> items;
    for (std::string_view line : linesOf(text)) {
        line = trim(line);
        if (line.empty() || line.front() == ';' || line.front() == '#' || line.front() == '[') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            ++reading.skipped;
            continue;
        }
        const std::string_view key = trim(line.substr(0, equals));
        const std::string_view value = trim(line.substr(equals + 1));
        std::size_t prefix = 0;
        for (std::string_view name : {"file", "title", "length"})
            if (startsWithFolded(key, name)) prefix = name.size();
        if (prefix == 0) continue;  // NumberOfEntries, Version: the File keys say what is there
        const std::string_view digits = key.substr(prefix);
        unsigned long number = 0;
        const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // Digits must follow the word and nothing else: "File" and "File1x" each count as one
        // skipped entry.
        if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size()) {
            ++reading.skipped;
            continue;
        }
        Item& item = items[number];
        // The key is known to start with file, title or length, so its first letter tells them
        // apart.
        const char kind = g_ascii_tolower(key.front());
        if (kind == 'f') {
            if (item.file) ++reading.skipped;  // the same number twice: the later one stands
            item.file = std::string(value);
        } else if (kind == 't') {
            item.title = value;
        } else {
            item.length = value;
        }
    }
    for (const auto& [number, item] : items) {
        if (!item.file) {
            ++reading.skipped;  // a title or length of no file
            continue;
        }
        add(reading, place(*item.file, origin, false), titleOf(item.title), lengthOf(item.length, 1.0));
    }
}

// GMarkup's callbacks gather the tracks of playlist/trackList/track.
struct XspfReader {
    XspfReader(const Origin& from, Reading& into) : origin(from), reading(into) {}

    const Origin& origin;
    Reading& reading;
    std::vector<std::string> open;  // element names from the root, namespace prefixes dropped
    bool inTrack = false;
    std::vector<std::string> locations;
    std::string title;
    std::string duration;
    // Not null only between the start of a wanted element and the next end tag, so the white space
    // between elements is dropped.
    std::string* field = nullptr;  // where text goes: a field of the track being read, or nowhere

    static std::string localName(const gchar* name) {
        const char* colon = std::strrchr(name, ':');
        return colon ? colon + 1 : name;
    }
    bool parentIs(std::string_view name) const { return open.size() >= 2 && open[open.size() - 2] == name; }

    void start(const gchar* name, GError** error) {
        // Pushed before the checks, because parentIs expects the current element on top and looks
        // at the one below it.
        open.push_back(localName(name));
        const std::string& element = open.back();
        if (open.size() == 1 && element != "playlist") {
            // Setting the error makes GMarkup stop, so a document with another root yields this
            // message and no entries.
            g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "not an XSPF playlist");
            return;
        }
        if (element == "track" && parentIs("trackList")) {
            // The fields of the track before are cleared, or a track without a title would inherit
            // the last one.
            inTrack = true;
            locations.clear();
            title.clear();
            duration.clear();
        } else if (inTrack && parentIs("track")) {
            // Adding a string may move the earlier ones, so `field` is taken from the new element
            // itself. Text outside the three named elements is not collected.
            if (element == "location") field = &locations.emplace_back();
            else if (element == "title") field = &title;
            else if (element == "duration") field = &duration;
        }
    }
    void end() {
        field = nullptr;
        // Tested before the pop, as parentIs still needs the track on top of the stack.
        if (inTrack && open.back() == "track" && parentIs("trackList")) {
            inTrack = false;
            finishTrack();
        }
        open.pop_back();
    }
    void finishTrack() {
        // The first location that may be played; a track has several only as alternatives.
        Placed chosen;
        for (const std::string& location : locations) {
            Placed placed = place(location, origin, true);
            // A refusal replaces a skip but not the reverse, so a track with one refused and one
            // unusable location counts as refused, once. A track without a location stays a skip.
            if (placed.verdict == Verdict::Keep || chosen.verdict == Verdict::Skip) chosen = std::move(placed);
            if (chosen.verdict == Verdict::Keep) break;
        }
        // XSPF gives durations in milliseconds: 215000 becomes 215 seconds.
        add(reading, std::move(chosen), titleOf(title), lengthOf(duration, 0.001));
    }
};

void parseXspf(std::string_view text, const Origin& origin, Reading& reading) {
    GMarkupParser parser{};
    parser.start_element = [](GMarkupParseContext*, const gchar* name, const gchar**, const gchar**, gpointer data,
                              GError** error) { static_cast<XspfReader*>(data)->start(name, error); };
    parser.end_element = [](GMarkupParseContext*, const gchar*, gpointer data, GError**) {
        static_cast<XspfReader*>(data)->end();
    };
    parser.text = [](GMarkupParseContext*, const gchar* chunk, gsize length, gpointer data, GError**) {
        auto* reader = static_cast<XspfReader*>(data);
        // GMarkup may deliver the text of one element in several pieces, so they are appended.
        if (reader->field) reader->field->append(chunk, length);
    };
    XspfReader reader(origin, reading);
    GMarkupParseContext* context = g_markup_parse_context_new(
        &parser, static_cast<GMarkupParseFlags>(G_MARKUP_TREAT_CDATA_AS_TEXT | G_MARKUP_PREFIX_ERROR_POSITION), &reader,
        nullptr);
    GError* error = nullptr;
    // end_parse reports elements left open at the end of the text, and may only run after a parse
    // that succeeded.
    const bool parsed = g_markup_parse_context_parse(context, text.data(), static_cast<gssize>(text.size()), &error) &&
                        g_markup_parse_context_end_parse(context, &error);
    g_markup_parse_context_free(context);
    // Tracks finished before the error stay in `reading`, so a damaged list can have both entries
    // and a problem.
    if (!parsed) reading.problem = takeMessage(error);
}

Kind sniff(std::string_view text) {
    // An M3U list without its header line is not recognised by content; it needs the name. For XML
    // the root may stand lines below the declaration, so the whole text is searched for it.
    const std::string_view line = trim(text.substr(0, text.find('\n')));
    if (line.starts_with("#EXTM3U")) return Kind::M3u;
    if (equalsFolded(line, "[playlist]")) return Kind::Pls;
    if ((line.starts_with("<?xml") || line.starts_with("<playlist")) &&
        text.find("<playlist") != std::string_view::npos)
        return Kind::Xspf;
    return Kind::NotAList;
}

bool hasStreamTags(std::string_view text) {
    for (const std::string_view line : linesOf(text))
        if (startsWithFolded(trim(line), "#EXT-X-")) return true;
    return false;
}

// A local path as a line of M3U or a PLS value: as it is where it reads back the same, else a file:// URI.
std::string plainLocation(const std::string& location) {
    const bool isPath = !location.empty() && location.front() == '/';
    if (!isPath) return location;
    // The readers trim each line, so a name ending in a blank would lose it, and a line break
    // would cut the name in two. Such paths go out as URIs, where the break becomes %0A.
    const bool fits = !hasControlBytes(location) && !isBlank(location.back()) &&
                      g_utf8_validate(location.data(), static_cast<gssize>(location.size()), nullptr);
    if (fits) return location;
    const GText uri(g_filename_to_uri(location.c_str(), nullptr, nullptr));
    return uri ? uri.get() : location;
}

// A URL with its control bytes escaped, so it cannot end the line or the element it is written in.
std::string safeUrl(const std::string& url) {
    std::string safe;
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        // A line feed, 0x0A, becomes %0A: its high four bits pick '0' and its low four 'A'. A '%'
        // already in the URL is left as it is, so escapes are not doubled.
        if (byte < 0x20 || byte == 0x7f) {
            static constexpr char digits[] = "0123456789ABCDEF";
            safe += '%';
            safe += digits[byte >> 4];
            safe += digits[byte & 0xF];
        } else {
            safe += c;
        }
    }
    return safe;
}

std::string lineLocation(const std::string& location) {
    return !location.empty() && location.front() == '/' ? plainLocation(location) : safeUrl(location);
}

// 215.6 is written as 216, and a missing length as -1, which lengthOf reads back as none.
std::string wholeSeconds(std::optional<double> length) { return std::to_string(length ? std::llround(*length) : -1LL); }

std::string xmlText(std::string_view text) {
    // Cleaning comes before escaping: g_markup_escape_text expects UTF-8, and XML has no place for
    // most control characters.
    const std::string clean = titleOf(text).value_or("");
    const GText escaped(g_markup_escape_text(clean.c_str(), static_cast<gssize>(clean.size())));
    return escaped.get();
}

std::string formatM3u(const std::vector<PlaylistEntry>& entries) {
    std::string text = "#EXTM3U\n";
    for (const PlaylistEntry& entry : entries) {
        // An entry with a title alone gives "#EXTINF:-1,Title". Commas in the title survive, since
        // parseM3u splits at the first one only.
        if (entry.title || entry.lengthSeconds)
            text += "#EXTINF:" + wholeSeconds(entry.lengthSeconds) + "," +
                    titleOf(entry.title.value_or("")).value_or("") + "\n";
        text += lineLocation(entry.location) + "\n";
    }
    return text;
}

std::string formatPls(const std::vector<PlaylistEntry>& entries) {
    std::string text = "[playlist]\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // PLS numbers its entries from 1, and the same number ties File, Title and Length
        // together.
        const std::string n = std::to_string(i + 1);
        text += "File" + n + "=" + lineLocation(entries[i].location) + "\n";
        if (std::optional<std::string> title = titleOf(entries[i].title.value_or("")))
            text += "Title" + n + "=" + *title + "\n";
        text += "Length" + n + "=" + wholeSeconds(entries[i].lengthSeconds) + "\n";
    }
    text += "NumberOfEntries=" + std::to_string(entries.size()) + "\nVersion=2\n";
    return text;
}

std::string formatXspf(const std::vector<PlaylistEntry>& entries) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n"
        "  <trackList>\n";
    for (const PlaylistEntry& entry : entries) {
        std::string location = entry.location;
        // XSPF holds URIs, so a local path is converted even where the other formats would write
        // it as it is.
        if (!location.empty() && location.front() == '/') {
            const GText uri(g_filename_to_uri(location.c_str(), nullptr, nullptr));
            if (uri) location = uri.get();
        }
        const GText escaped(g_markup_escape_text(safeUrl(location).c_str(), -1));
        text += "    <track>\n      <location>" + std::string(escaped.get()) + "</location>\n";
        if (entry.title) text += "      <title>" + xmlText(*entry.title) + "</title>\n";
        // An unknown length is left out, as the -1 of the other formats is no XSPF duration.
        if (entry.lengthSeconds && *entry.lengthSeconds > 0)
            text += "      <duration>" + std::to_string(std::llround(*entry.lengthSeconds * 1000.0)) + "</duration>\n";
        text += "    </track>\n";
    }
    text += "  </trackList>\n</playlist>\n";
    return text;
}

}  // namespace

Kind kindByName(std::string_view name) {
    // In a URL the query and fragment are no part of the name; in a local path '?' and '#' are.
    if (name.find("://") != std::string_view::npos) name = name.substr(0, name.find_first_of("?#"));
    // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole name is kept.
    name = name.substr(name.find_last_of('/') + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return Kind::NotAList;
    const std::string extension = lowercase(name.substr(dot + 1));
    if (extension == "m3u" || extension == "m3u8") return Kind::M3u;
    if (extension == "pls") return Kind::Pls;
    if (extension == "xspf") return Kind::Xspf;
    return Kind::NotAList;
}

namespace {
Kind detectPlain(std::string_view name, std::string_view plain, bool remote) {
    Kind kind = kindByName(name);
    // Content is asked only for remote lists, whose URLs often have no telling extension. A local
    // file must carry the name of a list.
    if (kind == Kind::NotAList && remote) kind = sniff(plain);
    // HLS playlists share the M3U extension and header, so only their own tags show that the text
    // is a stream to play and not a list to read.
    if (kind == Kind::M3u && hasStreamTags(plain)) return Kind::Stream;
    return kind;
}
}  // namespace

Kind detect(std::string_view name, std::string_view text, bool remote) {
    return detectPlain(name, plainText(text), remote);
}

Reading parse(std::string_view text, const Origin& origin) {
    Reading reading;
    // Tested before plainText, so an oversized text is neither copied nor converted.
    if (text.size() > session_tuning::maximumPlaylistBytes) {
        reading.problem = "too large";
        return reading;
    }
    const std::string plain = plainText(text);
    reading.kind = detectPlain(origin.location, plain, origin.remote);
    switch (reading.kind) {
    case Kind::M3u: parseM3u(plain, origin, reading); break;
    case Kind::Pls: parsePls(plain, origin, reading); break;
    case Kind::Xspf: parseXspf(plain, origin, reading); break;
    case Kind::Stream: break;
    case Kind::NotAList: reading.problem = "not a playlist"; break;
    }
    return reading;
}

std::string format(const std::vector<PlaylistEntry>& entries, Kind kind) {
    switch (kind) {
    case Kind::M3u: return formatM3u(entries);
    case Kind::Pls: return formatPls(entries);
    case Kind::Xspf: return formatXspf(entries);
    // Neither kind can be written, so the result is empty; playlist_file::write rules out NotAList
    // before it calls.
    case Kind::Stream:
    case Kind::NotAList: break;
    }
    return "";
}

}  // namespace playlist_format
