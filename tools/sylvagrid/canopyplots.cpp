/*
 * Reads the plots of plot mode into CanopyPlots and formats their part of the CSV table. Circle
 * and rectangle lists are text files read in two passes: the first counts the lines that qualify
 * as plots, the second fills `plots` with exactly that many. Polygonal plots come through a
 * PolygonReader (shapefile or text) that is read to count the parts, read again for names and
 * bounding boxes, then rewound. A caller uses one read_* call to set `kind`, `plots` and `files`
 * before skip, header and row_prefix, which all index `plots` and branch on `kind`.
 */
#include "tools/sylvagrid/canopyplots.hpp"
#include "platform/platform.hpp"
#include "input/lasreadopener.hpp"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

std::string csv_field(const std::string& text)
{
  // Text without a comma, double quote or line break is returned unchanged. Otherwise it is
  // wrapped in double quotes, so `a"b` becomes `"a""b"`.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text)
  {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

namespace
{
// The two list kinds share their two passes over the lines of the file.
struct ListFormat
{
  const char* what;     // "circular" or "rectangular"
  int values;           // 3 or 4 numbers
  BOOL replace_commas;  // circles only
};

// Returns the raw sscanf count. The `%511s` bound matches the 512-byte name buffer of read_list.
int scan(const char* line, const ListFormat& f, BOOL names_first, F64* v, char* name)
{
  if (names_first)
  {
    if (f.values == 3) return sscanf(line, "%511s %lf %lf %lf", name, &v[0], &v[1], &v[2]);
    return sscanf(line, "%511s %lf %lf %lf %lf", name, &v[0], &v[1], &v[2], &v[3]);
  }
  if (f.values == 3) return sscanf(line, "%lf %lf %lf %511s", &v[0], &v[1], &v[2], name);
  return sscanf(line, "%lf %lf %lf %lf %511s", &v[0], &v[1], &v[2], &v[3], name);
}

// TRUE when the line is a plot: all numbers (and the leading name) convert.
BOOL qualifies(int converted, const ListFormat& f, BOOL names_first)
{
  // With names first, the name and every number must convert. With names last, the trailing name
  // is optional. For circles, "10 20 5" (3) and "10 20 5 oak" (4) qualify, but "10 20" (2) does
  // not.
  return names_first ? converted == f.values + 1 : converted >= f.values;
}

// A vertex of a polygonal plot must be a finite coordinate.
BOOL finite_vertex(const PolygonReader& r, I32 index, I32 vertex)
{
  if (std::isfinite(r.point[0]) && std::isfinite(r.point[1])) return TRUE;
  fprintf(stderr, "ERROR: vertex %d of polygon %d is not a finite coordinate (%g/%g)\n", vertex, index, r.point[0],
          r.point[1]);
  return FALSE;
}

// A list that is not a regular file (a FIFO, a pipe such as /dev/stdin) can
// be read only once: its bytes are read into memory, and both passes read
// them there. NULL (errno set) when the file does not open.
FILE* open_list(const char* file_name, std::string& kept)
{
  FILE* file = fopen(file_name, "r");
  if (file == nullptr) return nullptr;
  struct stat st;
  // A regular file is returned as it is and `kept` stays empty. read_list relies on that emptiness
  // to reopen by name for the second pass.
  if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode)) return file;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) kept.append(buffer, n);
  fclose(file);
  // a memory stream of no bytes would not open
  if (kept.empty()) kept.push_back('\n');
  // The stream reads straight out of `kept`, so `kept` must outlive it. read_list keeps it alive
  // for both passes.
  return fmemopen(&kept[0], kept.size(), "r");
}

BOOL read_list(const char* file_name, const ListFormat& f, BOOL names_first, std::vector<CanopyPlot>& plots)
{
  char line[512];
  char name[512];
  F64 v[4];
  std::string kept;
  FILE* file = open_list(file_name, kept);
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: cannot open file '%s' with list of %s plots\n", file_name, f.what);
    return FALSE;
  }
  // The lambda captures `file` by reference, so after the reassignment below the second pass reads
  // the new stream. Circle lines have their commas turned into spaces, so "10,20,5" scans like "10
  // 20 5".
  auto next_line = [&]() {
    if (!fgets(line, sizeof(line), file)) return FALSE;
    if (f.replace_commas)
      for (char* c = line; *c; c++)
        if (*c == ',') *c = ' ';
    return TRUE;
  };
  size_t count = 0;
  while (next_line())
    if (qualifies(scan(line, f, names_first, v, name), f, names_first)) count++;
  fclose(file);
  // An empty list, or one with no qualifying line, fails here before any plot is stored.
  if (count == 0)
  {
    fprintf(stderr, "ERROR: did not find any %s plots in file '%s'\n", f.what, file_name);
    return FALSE;
  }
  // A regular file is reopened by name. A read-once list is read again from the start of its copy
  // in memory.
  file = kept.empty() ? fopen(file_name, "r") : fmemopen(&kept[0], kept.size(), "r");
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: cannot reopen file '%s' with list of %s plots\n", file_name, f.what);
    return FALSE;
  }
  plots.clear();
  plots.reserve(count);
  while (next_line())
  {
    const int converted = scan(line, f, names_first, v, name);
    if (!qualifies(converted, f, names_first)) continue;
    // If a regular file gained plot lines between the passes, only the counted number is kept.
    if (plots.size() == count)
    {
      fprintf(stderr, "WARNING: found more %s plots after reopening\n", f.what);
      break;
    }
    CanopyPlot plot;
    for (int k = 0; k < f.values; k++) plot.v[k] = v[k];
    // A name is stored only when this line converted one. A name left in the buffer from an
    // earlier line is never used.
    if (names_first || converted > f.values)
    {
      plot.has_name = TRUE;
      plot.name = name;
    }
    plots.push_back(plot);
  }
  fclose(file);
  return TRUE;
}
// The attribute of a shapefile's records that names the plots: a string or an
// integer attribute, or none (both -1).
struct NameAttribute
{
  I32 string_index = -1;
  I32 integer_index = -1;
};

// Finds the naming attribute by its index or name; FALSE after a message when
// the shapefile has neither a string nor an integer attribute of that kind.
BOOL find_name_attribute(PolygonReaderSHP* shp, const char* file_name, I32 attribute_index, const char* attribute_name,
                         NameAttribute& a)
{
  // An index takes precedence over a name. For either, a string attribute is preferred over an
  // integer one.
  if (attribute_index != -1)
  {
    if (shp->has_string_attribute(attribute_index)) a.string_index = attribute_index;
    else if (shp->has_integer_attribute(attribute_index)) a.integer_index = attribute_index;
    else
    {
      fprintf(stderr, "ERROR: can neither find string nor integer attribute with ID %d for '%s'\n", attribute_index,
              file_name);
      return FALSE;
    }
  }
  else if (attribute_name)
  {
    a.string_index = shp->find_string_attribute(attribute_name);
    if (a.string_index == -1) a.integer_index = shp->find_integer_attribute(attribute_name);
    if (a.string_index == -1 && a.integer_index == -1)
    {
      fprintf(stderr, "ERROR: can neither find string nor integer attribute with name '%s' for '%s'\n",
              attribute_name, file_name);
      return FALSE;
    }
  }
  // With neither an index nor a name, both indices stay -1 and the plots go unnamed.
  return TRUE;
}

// The name of plot index from the current record's naming attribute.
BOOL read_plot_name(PolygonReaderSHP* shp, const NameAttribute& a, I32 index, CanopyPlot& plot)
{
  // With both indices -1 (always the case for a text reader, whose `shp` is null), `shp` is not
  // touched and the plot keeps no name.
  if (a.string_index != -1)
  {
    const char* name;
    if (!shp->get_string_attribute(a.string_index, &name))
    {
      fprintf(stderr, "ERROR: could not read name for plot %d\n", index);
      return FALSE;
    }
    plot.has_name = TRUE;
    plot.name = name;
  }
  else if (a.integer_index != -1)
  {
    I32 number;
    if (!shp->get_integer_attribute(a.integer_index, &number))
    {
      fprintf(stderr, "ERROR: could not read number for plot %d\n", index);
      return FALSE;
    }
    plot.has_name = TRUE;
    plot.name = std::to_string(number);
  }
  return TRUE;
}

// Shared by both passes, which report a damaged record the same way.
void damaged_polygons(const char* file_name)
{
  fprintf(stderr, "ERROR: cannot read the polygonal plots of '%s' beyond a damaged record\n", file_name);
}

// Counting pass: the number of polygons (parts) of the file.
BOOL count_polygons(PolygonReader& r, PolygonReaderSHP* shp, const char* file_name, BOOL very_verbose, size_t* count)
{
  BOOL several_parts = FALSE;
  *count = 0;
  while (r.read_point())
  {
    // Only the first point of each part counts, so a record with three parts adds three plots.
    if (!r.is_first) continue;
    (*count)++;
    if (shp && shp->get_number_of_parts() > 1) several_parts = TRUE;
  }
  // The loop ends both at the end of the file and at a damaged record; this check tells the two
  // apart.
  if (r.damaged())
  {
    damaged_polygons(file_name);
    return FALSE;
  }
  if (*count == 0)
  {
    fprintf(stderr, "ERROR: did not find any polygonal plots in file '%s'\n", file_name);
    return FALSE;
  }
  if (very_verbose) fprintf(stderr, "found %d polygons in file '%s'\n", (I32)*count, file_name);
  if (several_parts)
    fprintf(stderr, "WARNING: records of '%s' have several parts. each part is a plot of its own\n", file_name);
  return TRUE;
}

// Second pass: names, bounding boxes and vertex counts of at most count plots.
BOOL read_polygon_boxes(PolygonReader& r, PolygonReaderSHP* shp, const NameAttribute& a, size_t count,
                        BOOL very_verbose, std::vector<CanopyPlot>& plots)
{
  plots.reserve(count);
  F64 x0 = 0.0, y0 = 0.0, px = 0.0, py = 0.0, area = 0.0;
  // The loop stops at the first point of a part beyond `count`, after the last counted plot has
  // read all its vertices.
  while (plots.size() <= count && r.read_point())
  {
    if (r.is_first)
    {
      if (plots.size() == count) break;
      plots.emplace_back();
      CanopyPlot& plot = plots.back();
      const I32 index = (I32)plots.size() - 1;
      if (!read_plot_name(shp, a, index, plot)) return FALSE;
      if (!finite_vertex(r, index, 0)) return FALSE;
      // The box starts as the single first vertex. A later vertex can then fall below the minimum
      // or above the maximum, never both, hence the else-if.
      plot.v[0] = plot.v[2] = r.point[0];
      plot.v[1] = plot.v[3] = r.point[1];
      x0 = r.point[0];
      y0 = r.point[1];
      area = 0.0;
    }
    else
    {
      CanopyPlot& plot = plots.back();
      if (!finite_vertex(r, (I32)plots.size() - 1, plot.vertices)) return FALSE;
      if (r.point[0] < plot.v[0]) plot.v[0] = r.point[0];
      else if (r.point[0] > plot.v[2]) plot.v[2] = r.point[0];
      if (r.point[1] < plot.v[1]) plot.v[1] = r.point[1];
      else if (r.point[1] > plot.v[3]) plot.v[3] = r.point[1];
    }
    CanopyPlot& plot = plots.back();
    // A shoelace sum taken relative to the first vertex. It starts at the third vertex because the
    // first two span no triangle. With cur and prev as offsets from the first vertex, each term is
    // cur × prev, so a clockwise ring comes out positive. For (0,0),(0,1),(1,1),(1,0) the terms
    // are 1 and 1, and the printed area is 2/2 = 1. The area is only printed.
    if (plot.vertices >= 2) area += (r.point[0] - x0) * (py - y0) - (r.point[1] - y0) * (px - x0);
    plot.vertices++;
    px = r.point[0];
    py = r.point[1];
    if (r.is_last && very_verbose)
      fprintf(stderr, "polygon %d has %d vertices with bounding box [%.10g/%.10g] to [%.10g/%.10g] and area %.10g\n",
              (I32)plots.size() - 1, plot.vertices, plot.v[0], plot.v[2], plot.v[1], plot.v[3], area / 2.0);
  }
  return TRUE;
}

// The inside test takes the vertices relative to the lower left corner of the
// bounding box in single precision, and a rectangle one unit larger.
BOOL boxes_fit_single_precision(const std::vector<CanopyPlot>& plots)
{
  for (size_t i = 0; i < plots.size(); i++)
  {
    const F64* v = plots[i].v;
    // The added 1.0 matches the rectangle one unit larger that the inside test uses.
    const F64 width = v[2] - v[0] + 1.0, height = v[3] - v[1] + 1.0;
    // Written negated so that a width that overflowed to infinity, or is NaN, also fails.
    if (!(width <= FLT_MAX && height <= FLT_MAX))
    {
      fprintf(stderr, "ERROR: polygon %d with bounding box [%.10g/%.10g] to [%.10g/%.10g] is too large: its vertex "
              "offsets do not fit single precision\n", (I32)i, v[0], v[1], v[2], v[3]);
      return FALSE;
    }
  }
  return TRUE;
}
} // namespace

BOOL CanopyPlots::read_circular_plots(const char* file_name, BOOL names_first)
{
  // `kind` and `files` are set even when the read then fails.
  kind = CANOPY_PLOTS_CIRCLES;
  files.assign(1, file_name);
  return read_list(file_name, ListFormat{"circular", 3, TRUE}, names_first, plots);
}

BOOL CanopyPlots::read_rectangular_plots(const char* file_name, BOOL names_first)
{
  kind = CANOPY_PLOTS_RECTANGLES;
  files.assign(1, file_name);
  return read_list(file_name, ListFormat{"rectangular", 4, FALSE}, names_first, plots);
}

// Opens the polygon reader of a shapefile or a text file and finds the
// attribute that names the plots.
static BOOL open_polygon_reader(const char* file_name, I32 attribute_index, const char* attribute_name,
                                std::unique_ptr<PolygonReader>& reader, PolygonReaderSHP** shp_out,
                                NameAttribute& attribute)
{
  // Tells the shapefile's open whether the plots are to be named.
  const BOOL with_names = (attribute_index != -1 || attribute_name != nullptr);
  // strstr matches the extension anywhere in the name, so "a.shp.txt" takes the shapefile branch.
  if (strstr(file_name, ".shp") || strstr(file_name, ".SHP"))
  {
    PolygonReaderSHP* shp = new PolygonReaderSHP();
    // The reader is owned before it is opened, so a failed open is freed with `reader`.
    reader.reset(shp);
    *shp_out = shp;
    if (!shp->open(file_name, with_names))
    {
      fprintf(stderr, "ERROR: cannot open shapefile '%s' for read\n", file_name);
      return FALSE;
    }
    return find_name_attribute(shp, file_name, attribute_index, attribute_name, attribute);
  }
  if (strstr(file_name, ".txt") || strstr(file_name, ".TXT"))
  {
    PolygonReaderTXT* txt = new PolygonReaderTXT();
    reader.reset(txt);
    // A text file yields no names: `shp_out` stays null and both attribute indices stay -1.
    if (!txt->open(file_name))
    {
      fprintf(stderr, "ERROR: could not open text file '%s' for read\n", file_name);
      return FALSE;
    }
    return TRUE;
  }
  fprintf(stderr, "ERROR: unknown polygon input format '%s'\n", file_name);
  return FALSE;
}

BOOL CanopyPlots::read_polygonal_plots(const char* file_name, I32 attribute_index, const char* attribute_name,
                                       BOOL very_verbose)
{
  kind = CANOPY_PLOTS_POLYGONS;
  // Clears any earlier plots and reader so that a failed read leaves no stale plots behind.
  plots.clear();
  polygon_reader.reset();
  files.assign(1, file_name);
  const size_t length = strlen(file_name);
  if (length > 3 && (strstr(file_name, ".shp") || strstr(file_name, ".SHP")))
  {
    // The stem keeps the dot, so "plots.shp" looks for "plots.shx", "plots.SHX", "plots.dbf" and
    // "plots.DBF". Only the ones that exist are listed.
    const std::string stem(file_name, length - 3);
    for (const char* side : {"shx", "SHX", "dbf", "DBF"})
      if (platform::file_exists((stem + side).c_str())) files.push_back(stem + side);
  }
  // the polygons are read more than once: a FIFO would be waited for again
  for (const std::string& name : files)
  {
    struct stat st;
    // Only special files (FIFOs, devices, sockets) are refused. A name that fails stat or is a
    // directory passes here.
    if (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    {
      fprintf(stderr,
              "ERROR: file '%s' is not a regular file and can be read only once, but the polygonal plots are read "
              "more than once. give it as a regular file\n",
              name.c_str());
      // Every listed file is handed to release_read_once_file before the failure returns.
      for (const std::string& other : files) LASreadOpener::release_read_once_file(other.c_str());
      return FALSE;
    }
  }
  PolygonReaderSHP* shp = nullptr;
  NameAttribute attribute;
  if (!open_polygon_reader(file_name, attribute_index, attribute_name, polygon_reader, &shp, attribute)) return FALSE;
  PolygonReader& r = *polygon_reader;

  size_t count = 0;
  if (!count_polygons(r, shp, file_name, very_verbose, &count)) return FALSE;
  if (!r.reopen())
  {
    fprintf(stderr, "ERROR: could not re-open '%s' for read\n", file_name);
    return FALSE;
  }
  // Reads the counted plots. The damage check after it catches a record that reads differently in
  // the second pass.
  if (!read_polygon_boxes(r, shp, attribute, count, very_verbose, plots)) return FALSE;
  if (r.damaged())
  {
    damaged_polygons(file_name);
    return FALSE;
  }
  if (!boxes_fit_single_precision(plots)) return FALSE;
  // The second rewind leaves the reader at the start for the pass over the points inside each
  // polygon.
  if (!r.reopen())
  {
    fprintf(stderr, "ERROR: could not re-open '%s' for read\n", file_name);
    return FALSE;
  }
  return TRUE;
}

F64 CanopyPlots::radius(size_t i, F64 loc_radius) const
{
  // A nonzero loc_radius overrides every circle's own radius in v[2].
  return (loc_radius != 0.0) ? loc_radius : plots[i].v[2];
}

BOOL CanopyPlots::skip(size_t i, const CanopyPlotBox& b, F64 loc_radius, BOOL very_verbose) const
{
  const F64* v = plots[i].v;
  if (kind == CANOPY_PLOTS_CIRCLES)
  {
    const F64 r = radius(i, loc_radius);
    // Compares the circle's bounding square with the box, so a circle whose corners alone reach
    // the box is kept. With center (10,10), radius 5 and min_x 16, the test 16 <= 15 fails and the
    // plot is skipped.
    return !(b.min_x <= v[0] + r && b.min_y <= v[1] + r && v[0] - r <= b.max_x && v[1] - r <= b.max_y);
  }
  // Boxes that only touch at an edge still overlap and are not skipped.
  const BOOL left = v[2] < b.min_x, right = v[0] > b.max_x, below = v[3] < b.min_y, above = v[1] > b.max_y;
  const BOOL skipped = left || right || below || above;
  // A rectangle that misses the box is skipped silently. Only polygons print a warning.
  if (skipped && kind == CANOPY_PLOTS_POLYGONS)
  {
    fprintf(stderr, "WARNING: skipping polygon with index %d\n", (I32)i);
    if (very_verbose)
    {
      if (left) fprintf(stderr, "         as polygon bounging box is completely left of LiDAR bounging box\n");
      if (right) fprintf(stderr, "         as polygon bounging box is completely right of LiDAR bounging box\n");
      if (below) fprintf(stderr, "         as polygon bounging box is completely below of LiDAR bounging box\n");
      if (above) fprintf(stderr, "         as polygon bounging box is completely above of LiDAR bounging box\n");
    }
  }
  return skipped;
}

std::string CanopyPlots::header(BOOL names, BOOL centroids) const
{
  std::string h;
  switch (kind)
  {
  case CANOPY_PLOTS_CIRCLES: h = names ? "index,name,center_x,center_y,radius" : "index,center_x,center_y,radius"; break;
  case CANOPY_PLOTS_RECTANGLES: h = names ? "index,name,ll_x,ll_y,ur_x,ur_y" : "index,ll_x,ll_y,ur_x,ur_y"; break;
  case CANOPY_PLOTS_POLYGONS: h = names ? "index,name,min_x,min_y,max_x,max_y" : "index,min_x,min_y,max_x,max_y"; break;
  // The NONE kind gets a single file column instead of plot columns.
  default: h = names ? "file_name" : "file_number"; break;
  }
  // Circles never get centroid columns, even when they are asked for.
  if (centroids && (kind == CANOPY_PLOTS_RECTANGLES || kind == CANOPY_PLOTS_POLYGONS)) h += ",centroid_x,centroid_y";
  return h;
}

std::string CanopyPlots::row_prefix(size_t i, BOOL names, BOOL centroids, F64 loc_radius) const
{
  const CanopyPlot& p = plots[i];
  char text[2048];
  std::string row = std::to_string(i);
  // a plot without a name gets an empty name field
  if (names) row += "," + csv_field(p.has_name ? p.name : std::string());
  if (kind == CANOPY_PLOTS_CIRCLES)
  {
    // The radius is printed with %g, unlike the coordinates' fixed three decimals, and the
    // centroids are ignored.
    snprintf(text, sizeof(text), ",%.3f,%.3f,%g", p.v[0], p.v[1], radius(i, loc_radius));
    return row + text;
  }
  snprintf(text, sizeof(text), ",%.3f,%.3f,%.3f,%.3f", p.v[0], p.v[1], p.v[2], p.v[3]);
  row += text;
  if (centroids)
  {
    // The centroid is the midpoint of the bounding box, not of the polygon. The box (0,0) to
    // (10,4) gives 5.000,2.000.
    snprintf(text, sizeof(text), ",%.3f,%.3f", (p.v[0] + p.v[2]) / 2, (p.v[1] + p.v[3]) / 2);
    row += text;
  }
  return row;
}
