#pragma once

// The lines of a run record file, without their time stamp and program name.

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vesk::proof {

inline std::vector<std::string> RecordLines(const std::string& path) {
  std::vector<std::string> lines;
  const std::string text = test_support::Exists(path) ? test_support::ReadFile(path) : "";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::size_t body = line.find("]: ");
    lines.push_back(body == std::string::npos ? line : line.substr(body + 3));
    start = end + 1;
  }
  return lines;
}

}  // namespace vesk::proof
