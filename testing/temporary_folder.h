/*
 * Ties a directory on disk to the lifetime of one object: the constructor makes it, write() fills
 * it and the destructor deletes the whole tree.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace velmora::test_support {

// A fresh folder under the temporary folder, removed with its content.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // mkdtemp replaces the X characters in place, so it needs a writable string, which
        // afterwards holds the real name.
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes `bytes` to `relative`, making its folders.
    std::filesystem::path write(const std::string& relative, const std::string& bytes = "x") const {
        const auto file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        // The unnamed stream closes at the end of this statement, so the bytes are written out
        // before the path is returned.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

private:
    std::filesystem::path path_;
};

}  // namespace velmora::test_support
