// Keyword tables of the option parsers.
//
// Every option is one row: its keyword(s), how its arguments are read, the
// texts of its messages, its checks and the handler that acts on it
// (builds a filter criterion, sets a reader option, ...). The engine below
// looks an argument up, reads and checks the row's arguments with the common
// message rule, runs the handler and blanks what was consumed. Adding or checking a keyword is one row.
//
// Message rule: with D the row's description ("2 arguments: min_x max_x"),
//   missing arguments  "ERROR: '%s' needs D\n"                (keyword)
//   no number          "ERROR: '%s' needs D but '%s' is no valid W\n"
// where W is the word of the failing argument (by default the argument
// names taken from D). Rows override either text where theirs differ.
#ifndef QUORVANE_LASOPTIONTABLE_HPP
#define QUORVANE_LASOPTIONTABLE_HPP

#include "base/mydefs.hpp"
#include "base/lasoptionscan.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

// The arguments of one option as read.
struct OptionArgs
{
  static const int MAX = 12;
  std::string keyword;      // as typed (a copy: list options blank it early)
  int n = 0;
  const char* text[MAX] = {};
  F64 lf[MAX] = {};         // "%lf"
  F32 f[MAX] = {};          // "%f" / "%g"
  I32 d[MAX] = {};          // "%d" and atoi
  U32 u[MAX] = {};          // "%u"
  const char* kw() const { return keyword.c_str(); }
};

enum OptionResult
{
  OPTION_FAILED = 0,   // a message was printed; parsing stops
  OPTION_DONE = 1,     // consumed
  OPTION_NOT_MINE = 2  // (prefix rows) the suffix matches nothing: leave the argument alone
};

// Argument scan codes (one character per argument):
//   'F' "%lf" into lf   'f' "%f" into f   'd' "%d" into d   'u' "%u" into u
//   'a' atoi into d (never fails)   'A' atof into lf (never fails)
//   's' the text only (file names, parameter lists)
template <class P>
struct OptionRow
{
  const char* keywords = "";          // blank-separated keywords
  BOOL prefix = FALSE;                // the keyword is a prefix; the handler checks the rest
  const char* scans = "";
  const char* desc = nullptr;         // D of the message rule
  const char* desc_invalid = nullptr; // D of the invalid-argument message when it differs
  const char* words = nullptr;        // '|'-separated words W (one word: shared by all)
  const char* missing_fmt = nullptr;  // whole missing message (keyword)
  const char* invalid_fmt = nullptr;  // whole invalid message (keyword, argument, word); '|' separates
                                      // the texts of successive arguments
  int invalid_from = 0;               // invalid_fmt applies from this argument on
  BOOL (*check_each)(OptionArgs& a, int k) = nullptr;  // right after argument k is read
  BOOL (*check)(OptionArgs& a) = nullptr;              // after all arguments are read
  OptionResult (*run)(P& parser, OptionArgs& a) = nullptr;
  typename P::Payload payload{};      // what a family's generic handler needs of the row

  OptionRow& missing(const char* f) { missing_fmt = f; return *this; }
  OptionRow& invalid(const char* f, int from = 0) { invalid_fmt = f; invalid_from = from; return *this; }
  OptionRow& invalid_desc(const char* d) { desc_invalid = d; return *this; }
  OptionRow& with_words(const char* w) { words = w; return *this; }
  OptionRow& checked(BOOL (*c)(OptionArgs&)) { check = c; return *this; }
  OptionRow& checked_each(BOOL (*c)(OptionArgs&, int)) { check_each = c; return *this; }
  OptionRow& as_prefix() { prefix = TRUE; return *this; }
};

template <class P>
inline OptionRow<P> option_row(const char* keywords, const char* scans, const char* desc, OptionResult (*run)(P&, OptionArgs&))
{
  OptionRow<P> row;
  row.keywords = keywords;
  row.scans = scans;
  row.desc = desc;
  row.run = run;
  return row;
}

// The word of argument k for invalid-argument messages.
std::string option_word(const char* desc, const char* words, int k);

// Prints the missing-argument / invalid-argument message of a row.
void option_print_missing(const char* missing_fmt, const char* desc, const char* keyword);
void option_print_invalid(const char* invalid_fmt, const char* desc, const char* words, const char* keyword, const char* argument, int k);

// Reads one argument in the scan code c; FALSE when it has no number.
BOOL option_scan(char c, const char* text, OptionArgs& a, int k);

// The keyword index of a table: whole keywords and prefix rows.
template <class P>
class OptionTable
{
public:
  explicit OptionTable(std::vector<OptionRow<P>> table) : rows(std::move(table))
  {
    for (size_t r = 0; r < rows.size(); r++)
    {
      for (const std::string& keyword : keywords_of(rows[r]))
      {
        if (rows[r].prefix) prefixes.push_back({keyword, r});
        else exact.emplace(keyword, r);
      }
    }
  }

  // Every keyword of the table in the order of its rows (a prefix row's
  // keyword as written), for listing the options a tool documents.
  std::vector<std::string> keywords() const
  {
    std::vector<std::string> all;
    for (const OptionRow<P>& row : rows)
    {
      const std::vector<std::string> words = keywords_of(row);
      all.insert(all.end(), words.begin(), words.end());
    }
    return all;
  }

  const OptionRow<P>* find(const char* argument) const
  {
    auto it = exact.find(argument);
    if (it != exact.end()) return &rows[it->second];
    for (const auto& p : prefixes)
      if (optscan::starts_with(argument, p.first.c_str())) return &rows[p.second];
    return nullptr;
  }

  // Runs the row found for argv[i]: reads and checks its fixed arguments,
  // runs the handler and blanks the keyword and its arguments. i is left at
  // the last argument consumed. Rows without scan codes whose handler reads
  // a list manage the arguments and i themselves.
  OptionResult run(const OptionRow<P>& row, P& parser, int& i, int argc, char* argv[]) const
  {
    OptionArgs a;
    a.keyword = argv[i];
    const int n = (int)strlen(row.scans);
    a.n = n;
    if (n > 0)
    {
      if (i + n >= argc)
      {
        option_print_missing(row.missing_fmt, row.desc, a.kw());
        return OPTION_FAILED;
      }
      for (int k = 0; k < n; k++)
      {
        a.text[k] = argv[i + 1 + k];
        if (!option_scan(row.scans[k], a.text[k], a, k))
        {
          const char* fmt = (row.invalid_fmt && k >= row.invalid_from) ? row.invalid_fmt : nullptr;
          option_print_invalid(fmt, row.desc_invalid ? row.desc_invalid : row.desc, row.words, a.kw(), a.text[k], k);
          return OPTION_FAILED;
        }
        if (row.check_each && !row.check_each(a, k)) return OPTION_FAILED;
      }
      if (row.check && !row.check(a)) return OPTION_FAILED;
    }
    parser.i = i;
    parser.argc = argc;
    parser.argv = argv;
    parser.extra = 0;
    parser.self_consumed = FALSE;
    parser.payload = &row.payload;
    OptionResult result = row.run(parser, a);
    if (result != OPTION_DONE) return result;
    if (parser.self_consumed)
    {
      i = parser.i;  // a list handler blanked its own arguments
    }
    else
    {
      if (!parser.keep_arguments)
        for (int k = 0; k <= n + parser.extra; k++) optscan::blank(argv[i + k]);
      i += n + parser.extra;
    }
    return OPTION_DONE;
  }

private:
  // The blank-separated keywords of a row.
  static std::vector<std::string> keywords_of(const OptionRow<P>& row)
  {
    std::vector<std::string> words;
    const std::string all = row.keywords;
    size_t start = 0;
    while (start < all.size())
    {
      size_t end = all.find(' ', start);
      if (end == std::string::npos) end = all.size();
      if (end > start) words.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return words;
  }

  std::vector<OptionRow<P>> rows;
  std::unordered_map<std::string, size_t> exact;
  std::vector<std::pair<std::string, size_t>> prefixes;
};

// State common to the parsers that the handlers see.
struct OptionParserState
{
  int i = 0;
  int argc = 0;
  char** argv = nullptr;
  int extra = 0;               // optional arguments a handler took after the fixed ones
  BOOL self_consumed = FALSE;  // the handler blanked its arguments and moved i itself
  BOOL keep_arguments = FALSE; // consumed arguments stay in argv (a tool's options travel on to child processes)

  // Reads a list of values after the keyword at argv[i]: the first value is
  // required, further values are taken while the next argument starts with
  // a digit. The keyword and every value read are blanked; i is left at the
  // last value. first/next are scan codes ('u' or 'd'). Values are returned
  // as U32 (a "%d" value converted). FALSE after a message.
  BOOL read_list(const OptionArgs& a, const char* missing_fmt, const char* invalid_fmt, char first, char next, std::vector<U32>& values)
  {
    if (i + 1 >= argc)
    {
      fprintf(stderr, missing_fmt, a.kw());
      return FALSE;
    }
    OptionArgs scratch;
    if (!option_scan(first, argv[i + 1], scratch, 0))
    {
      fprintf(stderr, invalid_fmt, a.kw(), argv[i + 1]);
      return FALSE;
    }
    values.push_back(first == 'd' ? (U32)scratch.d[0] : scratch.u[0]);
    self_consumed = TRUE;
    optscan::blank(argv[i]);
    i++;
    optscan::blank(argv[i]);
    while (i + 1 < argc && optscan::starts_with_digit(argv[i + 1]))
    {
      option_scan(next, argv[i + 1], scratch, 0);
      values.push_back(next == 'd' ? (U32)scratch.d[0] : scratch.u[0]);
      i++;
      optscan::blank(argv[i]);
    }
    return TRUE;
  }
};

#endif
