/*
 * Joins arguments into one Windows command line, and mends arguments that such a line's splitting
 * has run together. Both directions turn on the rule that a backslash is special only in front of
 * a quote.
 */
#include "os/command_line.hpp"

namespace tovik::os {
namespace {

void appendQuoted(std::string& line, const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
    line += argument;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character decides: two before a quote become five
    // (four for the pair, one for the quote), two before a letter stay two.
    line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, '\\');
  line += '"';
}

}  // namespace

std::string windowsCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    // An empty argument still adds two quotes, so the line is empty only before the first one.
    if (!line.empty()) line += ' ';
    appendQuoted(line, argument);
  }
  return line;
}

std::vector<std::string> repairQuotedBackslashes(const std::vector<std::string>& arguments) {
  std::vector<std::string> repaired;
  for (const std::string& argument : arguments) {
    const std::size_t quote = argument.find('"');
    if (quote == std::string::npos) {
      repaired.push_back(argument);
      continue;
    }
    repaired.push_back(argument.substr(0, quote) + '\\');
    // What followed the path on the line, split at blanks as it would have been.
    std::string word;
    // Running one step past the last character lets the final word be stored by the same branch as
    // the others.
    for (std::size_t i = quote + 1; i <= argument.size(); ++i) {
      if (i == argument.size() || argument[i] == ' ' || argument[i] == '\t') {
        if (!word.empty()) repaired.push_back(word);
        word.clear();
      } else if (argument[i] != '"') {
        word += argument[i];
      }
    }
  }
  return repaired;
}

}  // namespace tovik::os
