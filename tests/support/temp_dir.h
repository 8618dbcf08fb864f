#pragma once
// A fresh folder for one test, removed with everything in it afterwards (also when a test took
// the write permission away from it).

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace testsupport {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / ("tivano-" + prefix + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // The folder as the main window gives its AppDir: with a trailing "/".
    std::string AppDir() const { return path_ + "/"; }
    // Writes `bytes` to a file below the folder, making the folders on its way.
    void Write(const std::string& relPath, const std::string& bytes) const
    {
        const std::filesystem::path p = std::filesystem::path(path_) / relPath;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

private:
    std::string path_;
};

}  // namespace testsupport
