// Shared test fixtures: a fresh temporary working directory, file helpers.
#pragma once
#include <string>

// Creates a fresh directory under /tmp and makes it the working directory; the previous
// working directory is restored and the directory removed when the object goes away.
class FreshDirectory {
 public:
  FreshDirectory();
  ~FreshDirectory();
  FreshDirectory(const FreshDirectory&) = delete;
  FreshDirectory& operator=(const FreshDirectory&) = delete;
  const std::string& path() const { return path_; }
  // Copies (recursively) a path below the source tree, e.g. "config/text", into this directory.
  void CopyFromSource(const std::string& relative) const;

 private:
  std::string path_;
  std::string previous_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);
bool FileExists(const std::string& path);
// The repository's source root.
std::string SourceDir();
