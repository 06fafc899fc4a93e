/*
 * Reads a polygon file into rings of x, y vertices. The reader is chosen by ".shp" or ".txt"
 * (either case) found anywhere in the name. Each point the reader marks as first starts a new
 * ring.
 */
#include "toolsupport/polygonrings.hpp"
#include "vector/polygonreader.hpp"

#include <cstring>
#include <memory>

BOOL read_polygon_rings(const char* file_name, std::vector<std::vector<std::pair<F64, F64>>>* rings)
{
  rings->clear();
  std::unique_ptr<PolygonReader> reader;
  if (strstr(file_name, ".shp") || strstr(file_name, ".SHP"))
  {
    std::unique_ptr<PolygonReaderSHP> shp(new PolygonReaderSHP());
    if (!shp->open(file_name, FALSE)) return FALSE;
    reader = std::move(shp);
  }
  else if (strstr(file_name, ".txt") || strstr(file_name, ".TXT"))
  {
    std::unique_ptr<PolygonReaderTXT> txt(new PolygonReaderTXT());
    if (!txt->open(file_name)) return FALSE;
    reader = std::move(txt);
  }
  else
  {
    return FALSE;
  }
  while (reader->read_point())
  {
    // rings->empty() gives the first point a ring even when the reader does not mark it as first.
    if (reader->is_first || rings->empty()) rings->emplace_back();
    rings->back().emplace_back(reader->point[0], reader->point[1]);
  }
  reader->close();
  return TRUE;
}
