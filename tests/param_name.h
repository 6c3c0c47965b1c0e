// SPDX-License-Identifier: MIT
// Readable names for table-driven tests: the row number and its text, with
// every character that a test name cannot hold turned into '_'.
#ifndef TESTS_PARAM_NAME_H
#define TESTS_PARAM_NAME_H

#include <ctype.h>

#include <string>

inline std::string param_name(size_t index, const char* text) {
  std::string name = std::to_string(index) + "_";
  const std::string shown = text == nullptr ? "unset" : *text == 0 ? "empty" : text;
  for (char c : shown.substr(0, 32)) name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

#endif
