// Linked into every test program: points the XDG folders at a fresh temporary
// folder before any test runs, so no test touches the real home.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct XdgSandbox {
    XdgSandbox() {
        namespace fs = std::filesystem;
        const fs::path root = fs::temp_directory_path() / ("velmora-test-home-" + std::to_string(::getpid()));
        fs::remove_all(root);
        for (const char* name : {"data", "cache", "config"}) fs::create_directories(root / name);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("VELMORA_TEST_HOME", root.c_str(), 1);
        folder = root;
    }
    ~XdgSandbox() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
};

const XdgSandbox sandbox;

}  // namespace
