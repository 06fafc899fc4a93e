/*
 * Finds and reads the six-line world file beside an image, checks that its terms map pixels onto
 * an area, and copies steps, rotation terms and corners into a reader. A WorldFileRules row
 * supplies the extensions to try, the image kind for messages and how strictly lines are read.
 */
#include "raster/worldfile.hpp"
#include "raster/srreader.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// PNG rules require a number on every line and ignore a leading dot; TIF rules allow lines without
// a number and accept a leading dot in short names.
const WorldFileRules PNG_WORLD_FILE = {"pgw", "PGW", "PNG", FALSE, TRUE};
const WorldFileRules TIF_WORLD_FILE = {"tfw", "TFW", "TIF", TRUE, FALSE};

// The image name up to the dot of its extension (searched from the
// third-last character down to the second, then the first as the rules say);
// FALSE when it has none.
static BOOL world_file_base(const char* image_name, const WorldFileRules& rules, std::string* base)
{
  const I64 len = (I64)strlen(image_name);
  I64 dot = -1;
  // The search starts three characters from the end: in "a.tif" the dot at index 1 gives base "a";
  // "a.b" has none.
  for (I64 i = len - 3; i >= 0; i--)
  {
    if (image_name[i] == '.')
    {
      dot = i;
      break;
    }
  }
  if (dot < 0 && rules.leading_dot_of_short_name && len > 0 && image_name[0] == '.') dot = 0;
  if (dot < 0) return FALSE;
  base->assign(image_name, (size_t)dot);
  return TRUE;
}

std::string WorldFile::file_name(const char* image_name, const WorldFileRules& rules)
{
  std::string base;
  if (!world_file_base(image_name, rules, &base)) return "";
  for (const char* extension : {rules.lower, rules.upper})
  {
    const std::string name = base + "." + extension;
    if (FILE* file = fopen(name.c_str(), "r"))
    {
      fclose(file);
      return name;
    }
  }
  return "";
}

std::string WorldFile::looked_for(const char* image_name, const WorldFileRules& rules)
{
  std::string base;
  if (!world_file_base(image_name, rules, &base)) return "";
  return base + "." + rules.lower;
}

BOOL WorldFile::read(const char* image_name, const WorldFileRules& rules)
{
  const char* lower = rules.lower;
  const char* upper = rules.upper;
  std::string base;
  if (!world_file_base(image_name, rules, &base))
  {
    fprintf(stderr, "ERROR: file name '%s' is not a valid %s file\n", image_name, rules.kind);
    return FALSE;
  }
  FILE* file = fopen((base + "." + lower).c_str(), "r");
  // The upper-case name is tried only when the lower-case file cannot be opened.
  if (file == nullptr) file = fopen((base + "." + upper).c_str(), "r");
  if (file == nullptr)
  {
    fprintf(stderr, "WARNING: cannot open world file '%s.%s' or '%s.%s'\n", base.c_str(), lower, base.c_str(), upper);
    return FALSE;
  }
  // The lines come in the order A, D, B, E, C, F; E (index 3) is stored negated as step_y.
  F64* values[6] = {&step_x, &rotation_d, &rotation_b, &step_y, &center_x, &center_y};
  char line[257];
  for (int i = 0; i < 6; i++)
  {
    if (fgets(line, sizeof(line), file) == nullptr)
    {
      fprintf(stderr, "WARNING: corrupt world file\n");
      fclose(file);
      return FALSE;
    }
    F64 value;
    const BOOL number = (sscanf(line, "%lf", &value) == 1);
    // "nan" and "inf" parse as numbers, but place no pixel anywhere
    if ((number && !std::isfinite(value)) || (!number && rules.number_required))
    {
      fprintf(stderr, "WARNING: corrupt world file\n");
      fclose(file);
      return FALSE;
    }
    // Under rules without a number requirement, a line without a number leaves its term at the
    // default.
    if (number) *values[i] = (i == 3) ? -value : value;
  }
  fclose(file);
  if (!places_pixels())
  {
    fprintf(stderr, "WARNING: corrupt world file\n");
    return FALSE;
  }
  return TRUE;
}

BOOL WorldFile::places_pixels() const
{
  // the map from column and row to x and y must be invertible: without
  // rotation terms neither step may be zero
  if (rotation_d == 0.0 && rotation_b == 0.0) return step_x != 0.0 && step_y != 0.0;
  // The determinant of the pixel-to-map matrix is A·E − B·D with E = −step_y; it must not be 0.
  return step_x * -step_y - rotation_b * rotation_d != 0.0;
}

void WorldFile::georeference(SRreader& reader) const
{
  reader.stepx = step_x;
  reader.stepy = step_y;
  reader.rotation1 = rotation_d;
  reader.rotation2 = rotation_b;
  if (rotation_d == 0.0 && rotation_b == 0.0)
  {
    reader.is_axis_aligned = TRUE;
    // Half a step back from the upper-left centre gives the outer edge: centre 100.5, step 1 and
    // 10 columns give llx 100 and urx 110.
    reader.llx = center_x - step_x / 2;
    reader.ury = center_y + step_y / 2;
    reader.lly = reader.ury - reader.nrows * step_y;
    reader.urx = reader.llx + reader.ncols * step_x;
  }
  else
  {
    reader.is_axis_aligned = FALSE;
    // ux and uy are the outer upper-left corner, found by stepping half a pixel back along both
    // the step and the rotation terms.
    const F64 ux = center_x - step_x / 2 - rotation_b / 2;
    const F64 uy = center_y + step_y / 2 - rotation_d / 2;
    reader.llx = ux + reader.nrows * rotation_b;
    reader.lly = uy - reader.nrows * step_y;
    reader.urx = ux + reader.ncols * step_x;
    reader.ury = uy + reader.ncols * rotation_d;
  }
}
