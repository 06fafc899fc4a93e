/*
 * Builds the texts of an option row's error messages and reads one argument by its scan code into
 * the matching array of OptionArgs. option_print_invalid takes the failing argument's word from
 * option_word, and a FALSE from option_scan is left for OptionTable::run to report.
 */
#include "base/lasoptiontable.hpp"

std::string option_word(const char* desc, const char* words, int k)
{
  std::vector<std::string> list;
  if (words)
  {
    std::string all = words;
    size_t start = 0;
    while (true)
    {
      size_t end = all.find('|', start);
      // Pieces are kept even when empty, so "x||z" gives three words.
      list.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  else if (desc)
  {
    // the names after "N argument(s): "
    const char* colon = strchr(desc, ':');
    // Without a colon the whole description is taken as names; "2 arguments: min_x max_x" with k =
    // 1 gives max_x.
    std::string names = colon ? colon + 1 : desc;
    size_t start = 0;
    while (start < names.size())
    {
      while (start < names.size() && names[start] == ' ') start++;
      size_t end = names.find(' ', start);
      if (end == std::string::npos) end = names.size();
      if (end > start) list.push_back(names.substr(start, end - start));
      start = end;
    }
  }
  if (list.empty()) return "";
  if (list.size() == 1) return list[0];
  // An index past the list takes its last word.
  return list[(size_t)k < list.size() ? (size_t)k : list.size() - 1];
}

void option_print_missing(const char* missing_fmt, const char* desc, const char* keyword)
{
  if (missing_fmt)
    fprintf(stderr, missing_fmt, keyword);
  else
    fprintf(stderr, "ERROR: '%s' needs %s\n", keyword, desc ? desc : "");
}

void option_print_invalid(const char* invalid_fmt, const char* desc, const char* words, const char* keyword, const char* argument, int k)
{
  std::string word = option_word(desc, words, k);
  if (invalid_fmt)
  {
    // one text per argument, separated by '|' (the last one serves the rest)
    std::string all = invalid_fmt;
    size_t start = 0;
    // Skips k texts; with fewer bars the last text serves argument k, so "A|B" with k = 2 gives B.
    for (int j = 0; j < k; j++)
    {
      size_t bar = all.find('|', start);
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    size_t end = all.find('|', start);
    std::string fmt = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    fprintf(stderr, fmt.c_str(), keyword, argument, word.c_str());
  }
  else
    fprintf(stderr, "ERROR: '%s' needs %s but '%s' is no valid %s\n", keyword, desc ? desc : "", argument, word.c_str());
}

BOOL option_scan(char c, const char* text, OptionArgs& a, int k)
{
  switch (c)
  {
  case 'F': return optscan::scan_F64(text, &a.lf[k]);
  case 'f': return optscan::scan_F32(text, &a.f[k]);
  case 'd': return optscan::scan_I32(text, &a.d[k]);
  case 'u': return optscan::scan_U32(text, &a.u[k]);
  // atoi and atof report no error: a text without a number reads as 0 and is accepted.
  case 'a': a.d[k] = (I32)atoi(text); return TRUE;
  case 'A': a.lf[k] = atof(text); return TRUE;
  case 's': return TRUE;
  // An unknown scan code counts as an invalid argument.
  default: return FALSE;
  }
}
