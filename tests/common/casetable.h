// SPDX-License-Identifier: MIT
#pragma once
// A table of test cases in a text file that tests in other languages read too (the
// dissector's Lua tests read tests/report/data/*.tsv): one case a line, columns apart
// by one tab, lines starting with # and blank lines left out. A column of bytes writes
// any byte as \xHH and a backslash as \\.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel::testing {

// The rows of the table in `path`, each split at its tabs; throws when it cannot be read.
inline std::vector<std::vector<std::string>> ReadCaseTable(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the case table " + path);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> columns;
    std::istringstream split(line);
    for (std::string column; std::getline(split, column, '\t');) columns.push_back(column);
    if (line.back() == '\t') columns.emplace_back();
    rows.push_back(columns);
  }
  return rows;
}

// The bytes a column writes with \xHH and \\.
inline std::string UnescapeBytes(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      bytes += '\\';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      bytes += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

}  // namespace quorvel::testing
