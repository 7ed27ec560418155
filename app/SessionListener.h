#pragma once

#include <filesystem>
#include <optional>
#include <string>

struct Command;

// What the session tells the window, which shows it; the window asks through Session::execute. Kept
// narrow so the session stays free of SDL and Dear ImGui and tests can listen with a recorder.
//
// Threads: every call comes on the main thread, except seekFinished, which comes from the seek worker.
class SessionListener {
public:
    virtual ~SessionListener() = default;

    // A file is about to be opened or has been closed: the pictures held for presentation and any drag or
    // scrub preview are to be forgotten.
    virtual void mediaChanging() = 0;
    // A short message over the picture for `seconds` (nothing: the usual time); clearMessage removes it.
    virtual void showMessage(const std::string& text, std::optional<double> seconds) = 0;
    virtual void clearMessage() = 0;
    // The file browser's error line ("Cannot open media file."); empty clears it.
    virtual void showError(const std::string& text) = 0;
    // The file browser is to show `folder`: the one kept from the last run, or a folder dropped on the window.
    virtual void showFolder(const std::filesystem::path& folder) = 0;
    // The folder the file browser shows and its name filter: the next and previous file follow them and the
    // settings keep the folder. Asked when needed, so nothing is handed over on every loop turn.
    virtual std::filesystem::path browserFolder() const = 0;
    virtual std::string browserFilter() const = 0;
    // A command that is the window's own (Command::forWindow); 0 when carried out, negative when refused.
    virtual int carryOut(const Command& command) = 0;
    // A seek ended on the seek worker: the loop should wake and show the result. Any thread.
    virtual void seekFinished() = 0;

protected:
    SessionListener() = default;
    SessionListener(const SessionListener&) = default;
    SessionListener& operator=(const SessionListener&) = default;
};
