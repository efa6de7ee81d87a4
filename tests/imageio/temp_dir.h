/*
 * Gives a test a private folder to write files into, list and read back. The constructor makes the
 * folder, File turns names into paths inside it, and the destructor deletes it.
 */
#pragma once
// A fresh folder under the system temporary folder, removed with its content at the end.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sw::test {

class TTempDir {
 public:
  TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sw-imageio-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the path is known only after the call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    fPath = pattern;
  }
  ~TTempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(fPath, ec);
  }
  // A copy would delete the folder while the other object still uses it.
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  std::string File(const std::string& name) const { return (fPath / name).string(); }
  const std::filesystem::path& Path() const { return fPath; }

  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::string path = File(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // The names of the files in the folder.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    // The iteration order is unspecified, so callers that compare lists must sort them.
    for (const auto& e : std::filesystem::directory_iterator(fPath)) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

 private:
  std::filesystem::path fPath;
};

inline std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace sw::test
