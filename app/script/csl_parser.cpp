/*
 * Turns one script line into a command id and up to three arguments. CSL_Command_Text runs first,
 * dropping the carriage return and the ";" comment. CSL_Parse_Line then lowers the command word
 * with CSL_Lower and looks it up in Csl_Command_Table. CSL_Is_Number serves callers that check
 * numeric arguments.
 */
#include "app/script/csl_parser.h"

// The end marker's id is 0, and the lookup skips id 0, so an empty word never matches it.
const CslCommandEntry Csl_Command_Table[Csl_Command_Count] = {
    {1, "reset"},           {2, "crtc_select"},     {3, "disk_insert"},      {4, "disk_dir"},
    {5, "tape_insert"},     {6, "tape_dir"},        {7, "tape_play"},        {8, "tape_stop"},
    {9, "tape_rewind"},     {10, "snapshot_load"},  {11, "snapshot_dir"},    {12, "key_delay"},
    {13, "key_output"},     {14, "key_from_file"},  {15, "wait"},            {16, "wait_driveonoff"},
    {17, "wait_vsyncoffon"}, {18, "screenshot_name"}, {19, "screenshot_dir"}, {20, "screenshot"},
    {21, "snapshot_name"},  {22, "snapshot"},       {23, "csl_load"},        {24, "wait_ssm0000"},
    {25, "keyboard_write"}, {26, "cpc_model"},      {27, "memory_exp"},      {28, "rom_dir"},
    {29, "rom_config"},     {0, ""},
};

std::string CSL_Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string CSL_Command_Text(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const size_t comment = line.find(';');
  if (comment != std::string::npos) line.erase(comment);
  return line;
}

bool CSL_Is_Number(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

namespace {

std::string Without_Quotes_And_Tabs(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != '\'' && c != '\t') out += c;
  }
  return out;
}

}  // namespace

uint16_t CSL_Parse_Line(const std::string& line, std::string& arg1, std::string& arg2, std::string& arg3) {
  arg1.clear();
  arg2.clear();
  arg3.clear();
  // Only spaces are skipped as leading blanks. A leading tab stays inside the word and is dropped
  // there, so "\treset" still gives id 1.
  const size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) return 0;
  size_t end = line.find(' ', start);
  if (end == std::string::npos) end = line.size();
  std::string word;
  for (size_t i = start; i < end; ++i) {
    if (line[i] != '\t') word += line[i];
  }
  word = CSL_Lower(word);
  uint16_t id = 0;
  for (const CslCommandEntry& entry : Csl_Command_Table) {
    if (entry.Id != 0 && word == entry.Name) {
      id = entry.Id;
      break;
    }
  }
  if (id == 0) return 0;

  std::string* args[3] = {&arg1, &arg2, &arg3};
  // `at` is always on the blank that precedes the next argument.
  size_t at = end;
  for (std::string* arg : args) {
    if (at >= line.size()) break;
    const size_t first = at + 1;
    // A blank at the very end of the line leaves the later arguments empty.
    if (first >= line.size()) break;
    // For "disk_insert 'my disk.dsk' b": the first apostrophe is at 12 and the closing one at 24,
    // so arg1 is "my disk.dsk". The next blank is at 25, so arg2 starts at 26 and is "b".
    if (line[first] == '\'') {
      size_t close = line.find('\'', first + 1);
      if (close == std::string::npos) close = line.size();
      *arg = line.substr(first + 1, close - first - 1);
      // Text between the closing apostrophe and the next blank belongs to no argument.
      at = close < line.size() ? line.find(' ', close) : std::string::npos;
    } else {
      at = line.find(' ', first);
      *arg = line.substr(first, at == std::string::npos ? std::string::npos : at - first);
    }
    *arg = Without_Quotes_And_Tabs(*arg);
    if (at == std::string::npos) break;
  }
  return id;
}
