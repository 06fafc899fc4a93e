// Ignore rules: which points a tool reads but leaves untouched (points of
// given classes, return types or flags). Unlike the filter they remove
// nothing; tools and layers ask `ignore` for each point they would modify.
#ifndef QUORVANE_LASIGNORE_HPP
#define QUORVANE_LASIGNORE_HPP

#include "base/mydefs.hpp"
#include <string>
#include <vector>

class LASpoint;

// Bits of ignore_mask beyond the eight class words.
#define LASIGNORE_FIRST_OF_MANY 0x0100
#define LASIGNORE_LAST_OF_MANY  0x0200
#define LASIGNORE_INTERMEDIATE  0x0400
#define LASIGNORE_SINGLE        0x0800
#define LASIGNORE_SYNTHETIC     0x1000
#define LASIGNORE_KEYPOINT      0x2000
#define LASIGNORE_WITHHELD      0x4000
#define LASIGNORE_OVERLAP       0x8000

class LASignore
{
public:
  // bits 0-7: class word k in use; 0x100-0x800 return types; 0x1000-0x8000 flags
  U32 ignore_mask;
  // classification codes 0 to 255: code c is bit c % 32 of word c / 32
  U32 classification_mask[8];

  LASignore();

  void usage() const;
  // Every keyword of the option table, in the order of its rows (for the
  // references that document every option a program accepts).
  static std::vector<std::string> option_keywords();
  // Reads the option at argv[i] (it begins with "-ignore_") and its values,
  // blanks them and leaves i at the last argument consumed. FALSE after a
  // message.
  BOOL parse(int& i, int argc, char* argv[]);
  // Appends the option text of the rules in canonical form; returns the
  // number of characters appended.
  I32 get_command(std::string& string) const;
  std::string get_command() const;
  // 0x2 when classes are in use, 0x4 when flags are.
  U32 decompress_selective() const;
  // TRUE when the point is to be left alone.
  BOOL ignore(const LASpoint* point) const;

  // The rules as a list of numbers: the mask, then class word i for every
  // set bit i (0 to 7) of the mask, in order. set_from_doubles reads them
  // from params[first .. end-1] (nothing when first equals end) into values
  // (the mask, then the eight words); FALSE for a mask outside 0..4294967295
  // or too few words. store_as_doubles appends them at params[*count].
  static BOOL set_from_doubles(U32 values[9], U32 first, U32 end, const F64* params);
  BOOL set_from_doubles(U32 first, U32 end, const F64* params);
  void store_as_doubles(I32* count, F64* params) const;
};

#endif
