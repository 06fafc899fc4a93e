#include "input/lasinputkinds.hpp"

#include <cstring>

const LASinputKind las_input_kinds[] = {
  {LAS_READ_OPENER_KIND_LAS, LAS_READ_OPENER_FORMAT_LAS, "lasreaderlas", "LAS", TRUE, ".las", ".LAS"},
  {LAS_READ_OPENER_KIND_LAS, LAS_READ_OPENER_FORMAT_TNX, "lasreaderlas", "LAS", TRUE, ".tnx", ".TNX"},
  {LAS_READ_OPENER_KIND_BIN, LAS_READ_OPENER_FORMAT_BIN, "lasreaderbin", "Terrasolid BIN", TRUE, ".bin", ".BIN"},
  {LAS_READ_OPENER_KIND_SHP, LAS_READ_OPENER_FORMAT_SHP, "lasreadershp", "shapefile", FALSE, ".shp", ".SHP"},
  {LAS_READ_OPENER_KIND_ASC, LAS_READ_OPENER_FORMAT_ASC, "lasreaderasc", "ASCII grid", FALSE, ".asc", ".ASC"},
  {LAS_READ_OPENER_KIND_BIL, LAS_READ_OPENER_FORMAT_BIL, "lasreaderbil", "BIL", FALSE, ".bil", ".BIL"},
  {LAS_READ_OPENER_KIND_DTM, LAS_READ_OPENER_FORMAT_DTM, "lasreaderdtm", "PLANS-PC DTM", FALSE, ".dtm", ".DTM"},
  {LAS_READ_OPENER_KIND_PLY, 0, "lasreaderply", "PLY", FALSE, ".ply", ".PLY"},
  {LAS_READ_OPENER_KIND_QFIT, LAS_READ_OPENER_FORMAT_QFIT, "lasreaderqfit", "QFIT", TRUE, ".qi", ".QI"},
  {LAS_READ_OPENER_KIND_TXT, LAS_READ_OPENER_FORMAT_TXT, "lasreadertxt", "text", FALSE, nullptr, nullptr},
  {LAS_READ_OPENER_KIND_TXT, 0, nullptr, nullptr, FALSE, nullptr, nullptr},
};

const LASinputKind* las_input_kind_by_name(const char* name)
{
  if (name == nullptr) return nullptr;
  for (const LASinputKind* k = las_input_kinds; k->reader; k++)
  {
    if (k->lower && (strstr(name, k->lower) || strstr(name, k->upper))) return k;
  }
  return nullptr;
}

const LASinputKind& las_input_kind(LASreadOpenerKind kind)
{
  const LASinputKind* k = las_input_kinds;
  while (k->reader && k->kind != kind) k++;
  // every kind has a row; the text row stands in for any other value
  if (k->reader == nullptr) return las_input_kinds[sizeof(las_input_kinds) / sizeof(las_input_kinds[0]) - 2];
  return *k;
}
