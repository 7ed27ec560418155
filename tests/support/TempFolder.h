#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

// A fresh folder under the system's temporary directory, removed with everything in it at the end of the
// test. Helpers create files of a given size or contents and folders inside it.
class TempFolder {
public:
    TempFolder() {
        static std::atomic<int> counter{0};
        const std::string name = "kelvora-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        root = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
    }
    ~TempFolder() {
        std::error_code ignored;
        // Folders a test made unreadable must become removable again.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 root, std::filesystem::directory_options::skip_permission_denied, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
        std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(root, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return root; }

    // Creates (or replaces) the file `name` holding `size` bytes; returns its path.
    std::filesystem::path file(const std::string& name, size_t size = 0) const {
        const std::filesystem::path p = root / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        const std::string bytes(size, 'x');
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    // Creates (or replaces) `file`, anywhere, holding `content`, with the folders it needs.
    static void write(const std::filesystem::path& file, const std::string& content) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
    std::filesystem::path folder(const std::string& name) const {
        const std::filesystem::path p = root / name;
        std::filesystem::create_directories(p);
        return p;
    }

private:
    std::filesystem::path root;
};
