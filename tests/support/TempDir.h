// A temporary directory for definition files, removed with everything in it.
#pragma once

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace channeldef::test {

class TempDir {
public:
    TempDir() {
        const auto base = boost::filesystem::temp_directory_path() / "channeldef-test-XXXXXX";
        std::string pattern = base.string();
        // mkdtemp replaces the trailing X characters in place, so it needs a writable copy of the
        // pattern, which afterwards holds the real path.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir() {
        boost::system::error_code ignored;
        // The error code overload reports a failed removal through `ignored` instead of throwing
        // out of the destructor.
        boost::filesystem::remove_all(m_path, ignored);
    }
    // A copy would name the same directory, and the first of the two to be destroyed would delete
    // it under the other.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const boost::filesystem::path& Path() const { return m_path; }
    std::string Str() const { return m_path.string(); }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

    // Writes `content` to the file `name` (subdirectories are created) and returns its path.
    std::string Write(const std::string& name, const std::string& content) const {
        const auto file = m_path / name;
        boost::filesystem::create_directories(file.parent_path());
        std::ofstream out(file.string(), std::ios::binary);
        out << content;
        // Catches a failed open as well, since the stream is then already in a failed state.
        if (!out) throw std::runtime_error("cannot write " + file.string());
        return file.string();
    }
    std::string MakeDir(const std::string& name) const {
        boost::filesystem::create_directories(m_path / name);
        return (m_path / name).string();
    }
    std::string Symlink(const std::string& target, const std::string& name) const {
        // The target is stored as given, so a relative one is resolved from the directory that
        // holds the link.
        boost::filesystem::create_symlink(target, m_path / name);
        return (m_path / name).string();
    }

private:
    boost::filesystem::path m_path;
};

}  // namespace channeldef::test
