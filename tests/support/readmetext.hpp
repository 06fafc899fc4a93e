// The README text files of the programs (sylvagrid_README.txt,
// drapehue_README.txt) as the tests read them: their sections, the entries
// of their option lists and their worked examples, which run as written on
// the demo's files.
//
// The layout the files keep: a section starts with a heading in capitals at
// the start of a line ("OPTIONS OF SYLVAGRID", "EXAMPLES"); an option entry is
// a line that starts with two blanks and the option's keyword, several
// keywords of one option separated by ", " ("  -h, -help"); an example is a
// block of lines indented by four blanks in the EXAMPLES section: shell
// command lines (a line that ends in a backslash goes on in the next) and a
// comment "# writes: FILE ..." that names the files the example writes.
#ifndef QUORVANE_TEST_SUPPORT_READMETEXT_HPP
#define QUORVANE_TEST_SUPPORT_READMETEXT_HPP

#include "tests/support/testrun.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace readmetext
{
inline std::vector<std::string> lines_of(const std::string& path)
{
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A heading: a line that starts with a capital letter and holds no small one.
inline bool is_heading(const std::string& line)
{
  if (line.empty() || !isupper((unsigned char)line[0])) return false;
  for (char c : line)
    if (islower((unsigned char)c)) return false;
  return true;
}

// The lines of the section with the given heading, up to the next heading.
inline std::vector<std::string> section(const std::vector<std::string>& lines, const std::string& heading)
{
  std::vector<std::string> body;
  bool in = false;
  for (const std::string& line : lines)
  {
    if (is_heading(line))
    {
      if (in) break;
      in = (line == heading);
      continue;
    }
    if (in) body.push_back(line);
  }
  return body;
}

inline std::vector<std::string> words_of(const std::string& line)
{
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The keywords of the option entries among the lines: the first word of a
// line that starts with two blanks and '-', and the words after it as long
// as the one before ends in a comma.
inline std::vector<std::string> entry_keywords(const std::vector<std::string>& lines)
{
  std::vector<std::string> keywords;
  for (const std::string& line : lines)
  {
    if (line.compare(0, 3, "  -") != 0) continue;
    for (const std::string& word : words_of(line))
    {
      if (word.empty() || word[0] != '-') break;
      const bool more = word.back() == ',';
      keywords.push_back(more ? word.substr(0, word.size() - 1) : word);
      if (!more) break;
    }
  }
  return keywords;
}

struct Example
{
  std::vector<std::string> commands; // continuation lines joined
  std::vector<std::string> writes;   // the files of "# writes:"
};

// The examples of the EXAMPLES section, one per block of lines indented by
// four blanks.
inline std::vector<Example> examples(const std::vector<std::string>& lines)
{
  std::vector<Example> blocks;
  bool in_block = false;
  std::string pending;
  for (const std::string& line : section(lines, "EXAMPLES"))
  {
    if (line.compare(0, 4, "    ") != 0)
    {
      in_block = false;
      continue;
    }
    if (!in_block) blocks.emplace_back();
    in_block = true;
    std::string text = pending + line.substr(4);
    pending.clear();
    if (!text.empty() && text.back() == '\\')
    {
      pending = text.substr(0, text.size() - 1);
      continue;
    }
    const std::string marker = "# writes:";
    if (text.compare(0, marker.size(), marker) == 0)
    {
      const std::vector<std::string> files = words_of(text.substr(marker.size()));
      blocks.back().writes.insert(blocks.back().writes.end(), files.begin(), files.end());
    }
    else
    {
      blocks.back().commands.push_back(text);
    }
  }
  return blocks;
}

// The demo's files (./run.sh demo, scripts/demo.sh) made in <dir>/out/demo
// by the demo itself with the programs of the build; "" on success, else what
// went wrong.
inline std::string make_demo_files(const std::string& dir)
{
  std::string out, err;
  const std::string script = "cd '" + dir + "' && OUT='" + dir + "/out/demo' bash '" + QUORVANE_SOURCE_DIR +
                             "/scripts/demo.sh' '" + QUORVANE_BINARY_DIR + "'";
  if (testfiles::run_program({"/bin/sh", "-c", script}, &out, &err) != 0) return "the demo failed: " + out + err;
  for (const char* name : {"forest.las", "forest_max.asc", "tile_ortho.tif"})
  {
    if (!platform::file_exists((dir + "/out/demo/" + name).c_str())) return std::string("the demo made no ") + name;
  }
  return "";
}

// Runs every example in the folder dir (where the demo's files are) as one
// shell script each, with the programs of the build first on the PATH. Each
// must end with exit code 0 and write the files it names, none of which may
// exist before. Then runs them all a second time, as a user who repeats an
// example does, over the files of the first round: each must again end with
// exit code 0 and leave the files it names. Returns the number of examples.
inline size_t run_examples(const std::string& readme, const std::string& dir)
{
  const std::string path = std::string("PATH=") + QUORVANE_BINARY_DIR + "/tools/sylvagrid:" + QUORVANE_BINARY_DIR +
                           "/tools/drapehue:$PATH ";
  const std::vector<Example> all = examples(lines_of(readme));
  for (const char* round : {"first run", "second run"})
  {
    const bool first = strcmp(round, "first run") == 0;
    for (const Example& example : all)
    {
      std::string script = "set -e\n";
      for (const std::string& command : example.commands) script += command + "\n";
      EXPECT_FALSE(example.writes.empty()) << "an example names no file it writes:\n" << script;
      for (const std::string& file : example.writes)
      {
        if (first)
        {
          EXPECT_FALSE(platform::path_exists((dir + "/" + file).c_str())) << file << " exists before:\n" << script;
        }
      }
      testfiles::write_file(dir + "/example.sh", script);
      std::string out, err;
      const int status =
          testfiles::run_program({"/bin/sh", "-c", "cd '" + dir + "' && " + path + "/bin/sh example.sh"}, &out, &err);
      EXPECT_EQ(status, 0) << round << ":\n" << script << out << err;
      for (const std::string& file : example.writes)
        EXPECT_TRUE(platform::file_exists((dir + "/" + file).c_str()))
            << file << " not written by the " << round << " of:\n"
            << script << err;
    }
  }
  return all.size();
}

// The options of the paragraph that says what '<program> -h' prints, in the
// section on the options shared with the other tools (from its line that
// holds "-h' prints" to the next empty line): every word that starts with '-'
// and a letter, without the punctuation after it.
inline std::vector<std::string> options_printed_by_help(const std::vector<std::string>& lines)
{
  std::vector<std::string> options;
  bool in = false;
  for (const std::string& line : section(lines, "OPTIONS SHARED WITH THE OTHER TOOLS"))
  {
    if (!in && line.find("-h' prints") != std::string::npos) in = true;
    if (!in) continue;
    if (line.empty()) break;
    for (std::string word : words_of(line))
    {
      while (!word.empty() && strchr(",;.:'", word.back())) word.pop_back();
      if (word.size() > 1 && word[0] == '-' && isalpha((unsigned char)word[1])) options.push_back(word);
    }
  }
  return options;
}

// The whole file as flowing text: every run of blanks and line ends one
// blank, so that a phrase can be found wherever its lines break.
inline std::string flowing_text(const std::string& path)
{
  std::string text;
  for (const std::string& line : lines_of(path))
    for (const std::string& word : words_of(line)) text += (text.empty() ? "" : " ") + word;
  return text;
}

// Whether a text (the output of -h) names an option as a word of its own.
inline bool names_option(const std::string& text, const std::string& option)
{
  for (size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1))
  {
    const bool starts = at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n';
    const size_t end = at + option.size();
    const bool ends = end == text.size() || !(isalnum((unsigned char)text[end]) || text[end] == '_');
    if (starts && ends) return true;
  }
  return false;
}

// The keywords of one option table that a program runs (the parsers of the
// chain and the program's own): whether the usage that -h prints may stand
// for an entry of the reference (filters and transforms, which -h lists
// with an example of their arguments), else each needs an entry.
struct OptionTable
{
  const char* parser;
  std::vector<std::string> keywords;
  bool help_may_stand_for_entry;
};

// The entries of the reference's two option sections: the program's own and
// the shared ones.
inline std::vector<std::string> option_entries(const std::vector<std::string>& lines, const std::string& own_heading)
{
  std::vector<std::string> entries = entry_keywords(section(lines, own_heading));
  const std::vector<std::string> shared = entry_keywords(section(lines, "OPTIONS SHARED WITH THE OTHER TOOLS"));
  entries.insert(entries.end(), shared.begin(), shared.end());
  return entries;
}

// Every keyword of the tables that the reference documents by no entry (and
// -h's text does not name where it may stand for one), as "keyword (parser)".
// Keywords that end in '_' are prefixes of a family whose members the tables
// list themselves.
inline std::vector<std::string> undocumented_options(const std::vector<std::string>& entries, const std::string& help,
                                                     const std::vector<OptionTable>& tables)
{
  std::vector<std::string> missing;
  for (const OptionTable& table : tables)
    for (const std::string& keyword : table.keywords)
    {
      if (keyword.back() == '_') continue;
      bool documented = false;
      for (const std::string& entry : entries) documented = documented || entry == keyword;
      if (!documented && table.help_may_stand_for_entry) documented = names_option(help, keyword);
      if (!documented) missing.push_back(keyword + " (" + table.parser + ")");
    }
  return missing;
}

// The words of a text (entries of a reference, the usage that -h prints)
// that name an option no table has: a word that starts with '-' and a letter,
// without the punctuation after it. A keyword followed by '_' and more (or a
// keyword that ends in '_' followed by more) is a member of a family that its
// row takes by the prefix (-keep_RGB_red, -keep_NDVI_from_CIR).
inline std::vector<std::string> unknown_options(const std::vector<std::string>& words, const std::vector<OptionTable>& tables)
{
  std::vector<std::string> unknown;
  for (std::string word : words)
  {
    while (!word.empty() && strchr(",;.:')", word.back())) word.pop_back();
    if (word.size() < 2 || word[0] != '-' || !isalpha((unsigned char)word[1])) continue;
    bool known = false;
    for (const OptionTable& table : tables)
      for (const std::string& keyword : table.keywords)
      {
        const bool family = word.size() > keyword.size() && word.compare(0, keyword.size(), keyword) == 0 &&
                            (keyword.back() == '_' || word[keyword.size()] == '_');
        known = known || keyword == word || family;
      }
    if (!known) unknown.push_back(word);
  }
  return unknown;
}

// Lines of 100 characters or more, and characters other than printable ASCII
// (tabs included): a plain text for a terminal and the README window.
inline std::vector<std::string> unfit_lines(const std::vector<std::string>& lines)
{
  std::vector<std::string> unfit;
  for (const std::string& line : lines)
  {
    bool plain = line.size() < 100;
    for (char c : line) plain = plain && c >= 0x20 && c < 0x7f;
    if (!plain) unfit.push_back(line);
  }
  return unfit;
}
// A line of a reference that a run shows: its words as the reference has
// them (lines joined), the program's arguments (run by the shell in the
// folder of the fixtures), the exit code, then a command whose output shows
// the claim, a line of standard error (its start and a text it holds; none
// when both are empty) and a text that standard error lacks ("" for none).
struct Claim
{
  const char* claim;
  std::string arguments;
  int exit_code;
  std::string check;
  std::string output;
  std::string line_start;
  std::string line_has;
  std::string error_lacks = "";
};

inline bool has_line(const std::string& text, const std::string& start, const std::string& part)
{
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, start.size(), start) == 0 && line.find(part) != std::string::npos) return true;
  return false;
}

// Each claim must stand in the reference (its flowing text) and hold when
// 'program' runs in 'dir'.
inline void expect_claims_hold(const std::string& readme, const std::string& program, const std::string& dir,
                               const std::vector<Claim>& table)
{
  const std::string text = flowing_text(readme);
  for (const Claim& c : table)
  {
    EXPECT_NE(text.find(c.claim), std::string::npos) << "the reference does not say: " << c.claim;
    std::string out, err;
    EXPECT_EQ(testfiles::run_program({"/bin/sh", "-c", "cd " + dir + " && " + program + " " + c.arguments}, &out, &err), c.exit_code)
        << c.claim << "\n"
        << err;
    out.clear();
    testfiles::run_program({"/bin/sh", "-c", "cd " + dir + " && " + c.check}, &out);
    EXPECT_EQ(out, c.output) << c.claim << "\n" << err;
    if (!c.line_start.empty() || !c.line_has.empty())
    {
      EXPECT_TRUE(has_line(err, c.line_start, c.line_has)) << c.claim << "\n" << err;
    }
    if (!c.error_lacks.empty())
    {
      EXPECT_EQ(err.find(c.error_lacks), std::string::npos) << c.claim << "\n" << err;
    }
  }
}

} // namespace readmetext

#endif
