/*
 * Builds the settings and positions paths from an environment lookup, without touching the disk.
 */
#include "app/StateFolders.h"

namespace fs = std::filesystem;

StateFolders StateFolders::fromEnvironment(const Lookup& environment) {
    auto absolute = [&](const std::string& name) -> fs::path {
        const std::optional<std::string> value = environment(name);
        if (!value || value->empty()) return {};
        fs::path path(*value);
        return path.is_absolute() ? path : fs::path();
    };
    const fs::path home = absolute("HOME");
    auto base = [&](const std::string& variable, const char* fallback) -> fs::path {
        fs::path folder = absolute(variable);
        // With XDG_CONFIG_HOME=conf and HOME=/home/u, the relative value counts as unset and the
        // base becomes /home/u/.config.
        if (folder.empty() && !home.empty()) folder = home / fallback;
        return folder;
    };
    StateFolders folders;
    // Joining onto an empty base would give the relative kelvora/settings.ini, so the path stays
    // empty instead.
    if (const fs::path config = base("XDG_CONFIG_HOME", ".config"); !config.empty())
        folders.settingsFile = config / "kelvora" / "settings.ini";
    if (const fs::path state = base("XDG_STATE_HOME", ".local/state"); !state.empty())
        folders.positionsFile = state / "kelvora" / "positions.ini";
    return folders;
}
