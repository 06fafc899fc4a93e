/*
 * Reads numbers by sscanf rules, cuts option strings into words, and prints numbers that read back
 * bit for bit: format_F64 and format_F32 keep a text only once scan_F64 or scan_F32 on it gives a
 * value that same_F64 or same_F32 accepts.
 */
#include "base/lasoptionscan.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace optscan
{
BOOL scan_F64(const char* text, F64* value)
{
  return sscanf(text, "%lf", value) == 1;
}

BOOL scan_F32(const char* text, F32* value)
{
  return sscanf(text, "%f", value) == 1;
}

BOOL scan_I32(const char* text, I32* value)
{
  int v = 0;
  if (sscanf(text, "%d", &v) != 1) return FALSE;
  *value = (I32)v;
  return TRUE;
}

BOOL scan_U32(const char* text, U32* value)
{
  unsigned int v = 0;
  if (sscanf(text, "%u", &v) != 1) return FALSE;
  *value = (U32)v;
  return TRUE;
}

std::vector<char*> split_words(char* string)
{
  std::vector<char*> words;
  char* read = string;
  char* write = string;
  while (*read)
  {
    while (*read == ' ') read++;
    if (*read == '\0') break;
    char* word = write;
    BOOL quoted = FALSE;
    while (*read && (quoted || *read != ' '))
    {
      // A quote only toggles quoting and is dropped, so a "b c"d gives the words a and b cd.
      if (*read == '"') { quoted = !quoted; read++; continue; }
      *write++ = *read++;
    }
    // the separating blank (or the end) is passed; the word ends here. The
    // write position never overtakes the read position, so the terminating
    // NUL never overwrites text that is still to be read.
    if (*read) read++;
    *write++ = '\0';
    words.push_back(word);
  }
  return words;
}

void append_printf(std::string& out, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf consumes its list, so the measuring pass works on a copy and the writing
  // pass gets args.
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n > 0)
  {
    size_t old = out.size();
    // One extra byte holds vsnprintf's terminating NUL, which the next resize drops; a zero length
    // or an encoding error leaves out unchanged.
    out.resize(old + (size_t)n + 1);
    vsnprintf(&out[old], (size_t)n + 1, format, args);
    out.resize(old + (size_t)n);
  }
  va_end(args);
}

static BOOL same_F64(F64 a, F64 b)
{
  // NaN never equals itself, so any two NaNs count as the same; other values compare by bits,
  // which tells 0.0 from -0.0.
  if (a != a) return b != b;
  return memcmp(&a, &b, sizeof(F64)) == 0;
}

static BOOL same_F32(F32 a, F32 b)
{
  if (a != a) return b != b;
  return memcmp(&a, &b, sizeof(F32)) == 0;
}

std::string format_F64(const char* conversion, F64 value)
{
  char text[512];
  snprintf(text, sizeof(text), conversion, value);
  F64 back;
  if (scan_F64(text, &back) && same_F64(back, value)) return text;
  // Precisions 7 to 17 are tried in turn; if none reads back identically, the 17-digit text is
  // returned.
  for (int precision = 7; precision <= 17; precision++)
  {
    snprintf(text, sizeof(text), "%.*g", precision, value);
    if (scan_F64(text, &back) && same_F64(back, value)) break;
  }
  return text;
}

std::string format_F32(const char* conversion, F32 value)
{
  char text[512];
  snprintf(text, sizeof(text), conversion, (F64)value);
  F32 back;
  if (scan_F32(text, &back) && same_F32(back, value)) return text;
  for (int precision = 7; precision <= 9; precision++)
  {
    snprintf(text, sizeof(text), "%.*g", precision, (F64)value);
    if (scan_F32(text, &back) && same_F32(back, value)) break;
  }
  return text;
}

std::string quoted(const char* name)
{
  std::string s = "\"";
  s += name;
  s += "\"";
  return s;
}
std::vector<std::string> plain_words(const std::string& text)
{
  std::vector<std::string> words;
  for (size_t at = 0; at < text.size();)
  {
    // find gives npos when no blank follows, so min clamps the end to the size; runs of blanks
    // yield no empty words.
    const size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}
} // namespace optscan
