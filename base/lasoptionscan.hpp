// Helpers shared by the option parsers: reading numbers by the C library's
// scanning rules, blanking consumed arguments, reading lists of values,
// cutting an option string into words, and formatting numbers for option
// texts that other processes and layer files parse again.
#ifndef QUORVANE_LASOPTIONSCAN_HPP
#define QUORVANE_LASOPTIONSCAN_HPP

#include "base/mydefs.hpp"
#include <string>
#include <vector>

namespace optscan
{
// One number read from the start of a text with sscanf and the given
// conversion: leading white space is skipped, the longest number prefix is
// taken and the rest ignored ("12abc" reads 12). "%u" takes a minus sign and
// yields the value modulo 2^32. FALSE when the text has no number prefix.
BOOL scan_F64(const char* text, F64* value);   // "%lf"
BOOL scan_F32(const char* text, F32* value);   // "%f"
BOOL scan_I32(const char* text, I32* value);   // "%d"
BOOL scan_U32(const char* text, U32* value);   // "%u"

// Marks an argument as consumed.
inline void blank(char* argument) { argument[0] = '\0'; }
inline BOOL is_blank(const char* argument) { return argument[0] == '\0'; }

// A list option takes a further value only while the next argument starts
// with a decimal digit (so a negative number or an option ends the list).
inline BOOL starts_with_digit(const char* argument) { return argument[0] >= '0' && argument[0] <= '9'; }

inline BOOL starts_with(const char* text, const char* prefix)
{
  while (*prefix) { if (*text++ != *prefix++) return FALSE; }
  return TRUE;
}

// Cuts a string into words in place: words are separated by blanks (0x20);
// a part enclosed in double quotes belongs to its word whatever it holds and
// loses its quotes, so that a quoted file name with blanks stays one word.
// The returned pointers point into the string.
std::vector<char*> split_words(char* string);

// Parses an option string as an argument vector: the words of the string
// (split_words) behind an empty program name, handed to parse(argc, argv).
template <class Parse>
BOOL parse_words(char* string, Parse parse)
{
  std::vector<char*> words = split_words(string);
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  char empty[1] = {'\0'};
  argv.push_back(empty);
  argv.insert(argv.end(), words.begin(), words.end());
  return parse((int)argv.size(), argv.data());
}

// Appends printf-formatted text to a string (no size limit).
void append_printf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Formats a number with the given printf conversion ("%lf", "%f", "%g") such
// that scanning the text again gives back the identical value: when the
// conversion loses precision, the shortest round-tripping "%.*g" is used
// instead. format_F64 checks with "%lf" (a value kept as F64), format_F32
// with "%f" (a value kept as F32, printed widened).
std::string format_F64(const char* conversion, F64 value);
std::string format_F32(const char* conversion, F32 value);

// A quoted file name for an option text: "\"name\"".
std::string quoted(const char* name);

// The words of an option text that holds keywords and numbers only (no names,
// no quotes), separated by blanks.
std::vector<std::string> plain_words(const std::string& text);
} // namespace optscan

#endif
