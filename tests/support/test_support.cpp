/*
 * Gives a test a temporary working directory of its own, and reads and writes whole files.
 * Relative paths resolve inside that directory for as long as the FreshDirectory object lives.
 */
#include "support/test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef TESSELCRAFT_SOURCE_DIR
#define TESSELCRAFT_SOURCE_DIR "."
#endif

namespace fs = std::filesystem;

FreshDirectory::FreshDirectory() {
  char pattern[] = "/tmp/tesselcraft-test-XXXXXX";
  char* made = mkdtemp(pattern);
  path_ = made ? made : "/tmp";
  previous_ = fs::current_path().string();
  fs::current_path(path_);
}

FreshDirectory::~FreshDirectory() {
  std::error_code error;
  // Moves out before deleting; the error_code overloads keep a failure from throwing out of the
  // destructor.
  fs::current_path(previous_, error);
  fs::remove_all(path_, error);
}

void FreshDirectory::CopyFromSource(const std::string& relative) const {
  fs::path from = fs::path(SourceDir()) / relative;
  fs::path to = fs::path(path_) / relative;
  fs::create_directories(to.parent_path());
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
  fs::path p(path);
  // A bare file name has no parent path, so there is nothing to create.
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

bool FileExists(const std::string& path) { return fs::exists(path); }

std::string SourceDir() { return TESSELCRAFT_SOURCE_DIR; }
