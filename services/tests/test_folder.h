// A fresh folder per test, removed afterwards.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qosub_test {

// Owns a uniquely named directory under the system temp folder for one test; the destructor
// deletes it along with everything in it.
class TestFolder {
public:
    TestFolder() {
        // mkdtemp fills in the trailing XXXXXX in place and creates the directory, so it needs a
        // writable buffer; that is why the template is copied into a std::string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "qosub-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TestFolder() {
        std::error_code ec;
        // Permissions are reset first so that a test that made the folder read-only can still have
        // it deleted. The error_code overloads keep the destructor from throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name, const std::vector<uint8_t>& bytes) const {
        auto p = path_ / name;
        // Creates any subfolders that `name` contains, so a name such as "sub/a.bin" works.
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    std::filesystem::path file(const std::string& name, size_t size, uint8_t fill = 0x5A) const {
        return file(name, std::vector<uint8_t>(size, fill));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // Lists only the top level, in directory iteration order, which is unspecified.
        for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
        return out;
    }

private:
    std::filesystem::path path_;
};

// Points XDG_CONFIG_HOME and XDG_DATA_HOME at a test folder for the test's duration.
class ScopedUserFolders {
public:
    explicit ScopedUserFolders(const std::filesystem::path& root) {
        save("XDG_CONFIG_HOME", root / "config");
        save("XDG_DATA_HOME", root / "data");
    }
    ~ScopedUserFolders() {
        // An empty saved string makes the destructor unset the variable. Otherwise the recorded
        // earlier value is put back.
        for (const auto& [name, old] : saved_) {
            if (old.empty()) ::unsetenv(name.c_str());
            else ::setenv(name.c_str(), old.c_str(), 1);
        }
    }

private:
    void save(const char* name, const std::filesystem::path& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? old : "");
        // The folder exists before the variable is pointed at it.
        std::filesystem::create_directories(value);
        ::setenv(name, value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace qosub_test
