/*
 * Turns "-ignore_..." options into a rule set and answers, point by point, whether a tool should
 * leave a point alone. parse ORs bits into ignore_mask and the 256-bit classification_mask.
 * get_command writes the same rules back as option text in one canonical order, and
 * set_from_doubles and store_as_doubles move them to and from a flat list of numbers. Bits 0 to 7
 * of ignore_mask say which of the eight class words hold codes. get_command, ignore and
 * store_as_doubles test ignore_mask & 0xFF before looking at the words, and only marked words are
 * written out. Repeated parse calls add to the rules, except -ignore_class_mask, which replaces
 * word 0.
 */
#include "filter/lasignore.hpp"
#include "compression/decompressselective.hpp"
#include "filter/lascriterion_common.hpp"
#include "base/lasoptionscan.hpp"

#include "core/laspoint.hpp"

#include <cstdio>
#include <cstring>

namespace
{
// The options that only set rule bits.
struct IgnoreFlagRow
{
  const char* keyword;
  U32 bits;
};
// "-ignore_first" and "-ignore_last" set two bits each, so get_command gives back a spelling that
// reparses to the same bits, not necessarily the keyword typed.
const IgnoreFlagRow flag_rows[] = {
  {"-ignore_first_of_many", LASIGNORE_FIRST_OF_MANY},
  {"-ignore_last_of_many", LASIGNORE_LAST_OF_MANY},
  {"-ignore_intermediate", LASIGNORE_INTERMEDIATE},
  {"-ignore_single", LASIGNORE_SINGLE},
  {"-ignore_first", LASIGNORE_FIRST_OF_MANY | LASIGNORE_SINGLE},
  {"-ignore_last", LASIGNORE_LAST_OF_MANY | LASIGNORE_SINGLE},
  {"-ignore_synthetic", LASIGNORE_SYNTHETIC},
  {"-ignore_keypoint", LASIGNORE_KEYPOINT},
  {"-ignore_withheld", LASIGNORE_WITHHELD},
  {"-ignore_overlap", LASIGNORE_OVERLAP},
};
const U32 RETURN_BITS = 0x0F00;
const U32 FLAG_BITS = 0xF000;
} // namespace

LASignore::LASignore() : ignore_mask(0)
{
  // Every class word starts at zero, so a word not marked in ignore_mask matches no class.
  memset(classification_mask, 0, sizeof(classification_mask));
}

void LASignore::usage() const
{
  fprintf(stderr, "Ignore points based on classifications.\n");
  fprintf(stderr, "  -ignore_class 7\n");
  fprintf(stderr, "  -ignore_class 0 1 7 33\n");
  fprintf(stderr, "Ignore points based on return type.\n");
  fprintf(stderr, "  -ignore_first -ignore_first_of_many\n");
  fprintf(stderr, "  -ignore_last -ignore_last_of_many\n");
  fprintf(stderr, "  -ignore_intermediate\n");
  fprintf(stderr, "  -ignore_single\n");
  fprintf(stderr, "Ignore points based on flags.\n");
  fprintf(stderr, "  -ignore_synthetic -ignore_keypoint\n");
  fprintf(stderr, "  -ignore_withheld -ignore_overlap\n");
}

std::vector<std::string> LASignore::option_keywords()
{
  std::vector<std::string> keywords = {"-ignore_class", "-ignore_extended_class", "-ignore_class_mask"};
  for (const IgnoreFlagRow& row : flag_rows) keywords.push_back(row.keyword);
  return keywords;
}

BOOL LASignore::parse(int& i, int argc, char* argv[])
{
  const std::string keyword = argv[i];
  const char* kw = keyword.c_str();
  if (strcmp(kw, "-ignore_class") == 0 || strcmp(kw, "-ignore_extended_class") == 0)
  {
    if (i + 1 >= argc)
    {
      fprintf(stderr, "ERROR: '%s' needs 1 at least argument: classification\n", kw);
      return FALSE;
    }
    // Both keywords fill the same 256-bit mask. The first value is always read, and further values
    // only while the next argument starts with a digit, so a following "-keyword" ends the list.
    BOOL first = TRUE;
    while (i + 1 < argc && (first || optscan::starts_with_digit(argv[i + 1])))
    {
      U32 code;
      if (!optscan::scan_U32(argv[i + 1], &code))
      {
        fprintf(stderr, "ERROR: '%s' needs arguments between 0 and 255 but '%s' is no valid code\n", kw, argv[i + 1]);
        return FALSE;
      }
      if (code > 255)
      {
        fprintf(stderr, "ERROR: '%s' needs arguments between 0 and 255 but '%u' is out of range\n", kw, code);
        return FALSE;
      }
      // Code c sets bit c & 31 of word c >> 5 and marks that word in use: code 33 sets bit 1 of
      // word 1 and bit 1 of ignore_mask.
      classification_mask[code >> 5] |= (1u << (code & 31));
      ignore_mask |= (1u << (code >> 5));
      optscan::blank(argv[i]);
      i++;
      optscan::blank(argv[i]);
      first = FALSE;
    }
    return TRUE;
  }
  if (strcmp(kw, "-ignore_class_mask") == 0)
  {
    if (i + 1 >= argc)
    {
      fprintf(stderr, "ERROR: '%s' needs 1 argument: mask\n", kw);
      return FALSE;
    }
    U32 mask;
    if (!optscan::scan_U32(argv[i + 1], &mask))
    {
      fprintf(stderr, "ERROR: '%s' needs argument between 0x00000000 and 0xFFFFFFFF but '%s' is no valid mask\n", kw, argv[i + 1]);
      return FALSE;
    }
    if (mask == 0 || mask == 0xFFFFFFFF)
    {
      fprintf(stderr, "ERROR: '%s' needs argument between 0x00000000 and 0xFFFFFFFF but %u makes no sense\n", kw, mask);
      return FALSE;
    }
    // Word 0 is replaced outright, covering codes 0 to 31 only, so codes 0 to 31 from an earlier
    // -ignore_class are overwritten.
    classification_mask[0] = mask;
    ignore_mask |= 1u;
    optscan::blank(argv[i]);
    i++;
    optscan::blank(argv[i]);
    return TRUE;
  }
  for (const IgnoreFlagRow& row : flag_rows)
  {
    if (strcmp(kw, row.keyword) == 0)
    {
      ignore_mask |= row.bits;
      optscan::blank(argv[i]);
      return TRUE;
    }
  }
  fprintf(stderr, "ERROR: cannot understand argument '%s'\n", kw);
  return FALSE;
}

I32 LASignore::get_command(std::string& s) const
{
  if (ignore_mask == 0) return 0;
  const size_t old = s.size();
  // All codes go out under one "-ignore_class" in ascending order, so "-ignore_class_mask 128" and
  // "-ignore_extended_class 7" both come back as "-ignore_class 7 ".
  if (ignore_mask & 0xFF)
  {
    s += "-ignore_class ";
    for (int k = 0; k < 8; k++)
    {
      if (!(ignore_mask & (1u << k))) continue;
      for (int b = 0; b < 32; b++)
        if (classification_mask[k] & (1u << b)) optscan::append_printf(s, "%d ", 32 * k + b);
    }
  }
  const U32 b = ignore_mask & RETURN_BITS;
  if (b)
  {
    // Without the single bit, the two "_of_many" forms are exact. With it, "-ignore_first" or
    // "-ignore_last" carries the single bit along, and "-ignore_single" appears only when neither
    // many-bit is set. For example, first, last and single write "-ignore_first -ignore_last ",
    // which reparses to the same three bits.
    if (!(b & LASIGNORE_SINGLE))
    {
      if (b & LASIGNORE_FIRST_OF_MANY) s += "-ignore_first_of_many ";
      if (b & LASIGNORE_LAST_OF_MANY) s += "-ignore_last_of_many ";
    }
    else if (b & (LASIGNORE_FIRST_OF_MANY | LASIGNORE_LAST_OF_MANY))
    {
      if (b & LASIGNORE_FIRST_OF_MANY) s += "-ignore_first ";
      if (b & LASIGNORE_LAST_OF_MANY) s += "-ignore_last ";
    }
    else
    {
      s += "-ignore_single ";
    }
    if (b & LASIGNORE_INTERMEDIATE) s += "-ignore_intermediate ";
  }
  if (ignore_mask & LASIGNORE_SYNTHETIC) s += "-ignore_synthetic ";
  if (ignore_mask & LASIGNORE_KEYPOINT) s += "-ignore_keypoint ";
  if (ignore_mask & LASIGNORE_WITHHELD) s += "-ignore_withheld ";
  if (ignore_mask & LASIGNORE_OVERLAP) s += "-ignore_overlap ";
  return (I32)(s.size() - old);
}

std::string LASignore::get_command() const
{
  std::string s;
  get_command(s);
  return s;
}

U32 LASignore::decompress_selective() const
{
  U32 bits = 0;
  if (ignore_mask & 0xFF) bits |= DECOMPRESS_SELECTIVE_CLASSIFICATION;
  if (ignore_mask & FLAG_BITS) bits |= DECOMPRESS_SELECTIVE_FLAGS;
  return bits;
}

BOOL LASignore::ignore(const LASpoint* point) const
{
  if (ignore_mask == 0) return FALSE;
  if (ignore_mask & 0xFF)
  {
    // LAS 1.4 points carry their class (0 to 255) in the extended field
    const U32 c = point->get_extended_point_type() ? point->extended_classification : point->get_classification();
    if ((classification_mask[c >> 5] >> (c & 31)) & 1) return TRUE;
  }
  if (ignore_mask & RETURN_BITS)
  {
    const I32 r = critcommon::return_number(point);
    const I32 n = critcommon::number_of_returns(point);
    // With r the return number and n the number of returns, n of 0 or 1 counts as single. Among n
    // > 1, r of 1 or less is first, r at or beyond n is last, and r = 2 of n = 3 is intermediate.
    if ((ignore_mask & LASIGNORE_SINGLE) && n <= 1) return TRUE;
    if ((ignore_mask & LASIGNORE_FIRST_OF_MANY) && n > 1 && r <= 1) return TRUE;
    if ((ignore_mask & LASIGNORE_LAST_OF_MANY) && n > 1 && r >= n) return TRUE;
    if ((ignore_mask & LASIGNORE_INTERMEDIATE) && r > 1 && r < n) return TRUE;
  }
  if (ignore_mask & FLAG_BITS)
  {
    if ((ignore_mask & LASIGNORE_SYNTHETIC) && point->get_synthetic_flag()) return TRUE;
    if ((ignore_mask & LASIGNORE_KEYPOINT) && point->get_keypoint_flag()) return TRUE;
    if ((ignore_mask & LASIGNORE_WITHHELD) && point->get_withheld_flag()) return TRUE;
    if ((ignore_mask & LASIGNORE_OVERLAP) && ((point->get_extended_classification_flags() >> 3) & 1)) return TRUE;
  }
  return FALSE;
}

BOOL LASignore::set_from_doubles(U32 values[9], U32 first, U32 end, const F64* params)
{
  // An empty range succeeds and leaves values untouched. A NaN mask fails both comparisons and is
  // refused.
  if (first == end) return TRUE;
  if (end < first) return FALSE;
  const F64 m = params[first];
  if (!(m >= 0.0 && m <= 4294967295.0)) return FALSE;
  values[0] = (U32)m;
  // With no class word marked, the eight words in values keep what the caller put there. Otherwise
  // one parameter is taken per set bit, lowest bit first, and extra parameters are ignored.
  // Example: mask 5 with params {5, w0, w2} puts w0 in values[1] and w2 in values[3].
  if ((values[0] & 0xFF) == 0) return TRUE;
  U32 next = first + 1;
  for (U32 i = 0; i < 8; i++)
  {
    if (!(values[0] & (1u << i))) continue;
    if (next >= end) return FALSE;
    values[1 + i] = checked_cast_from_double<U32>(params[next]);
    next++;
  }
  return TRUE;
}

BOOL LASignore::set_from_doubles(U32 first, U32 end, const F64* params)
{
  // Working on a copy means a failed read leaves the object as it was, and words the mask does not
  // name keep their old contents.
  U32 values[9];
  values[0] = ignore_mask;
  for (U32 i = 0; i < 8; i++) values[1 + i] = classification_mask[i];
  if (!set_from_doubles(values, first, end, params)) return FALSE;
  ignore_mask = values[0];
  for (U32 i = 0; i < 8; i++) classification_mask[i] = values[1 + i];
  return TRUE;
}

void LASignore::store_as_doubles(I32* count, F64* params) const
{
  // Appends the mask and at most eight words, so params needs room for nine values from *count on.
  if (ignore_mask == 0) return;
  params[(*count)++] = (F64)ignore_mask;
  if ((ignore_mask & 0xFF) == 0) return;
  for (U32 i = 0; i < 8; i++)
  {
    if (ignore_mask & (1u << i)) params[(*count)++] = (F64)classification_mask[i];
  }
}
