/*
 * Reads a PLANS-PC binary DTM grid as LAS points. open checks the signature, reads the fixed
 * header fields and turns the coordinate system codes into GeoTIFF keys. It then reads every cell
 * once to count them, closes the file and reopens it for the delivery pass. read_cell decodes one
 * cell in the width that data_type selects. read_point_default walks the cells column by column,
 * skips no-data cells and puts each point at its cell centre. It advances the col, row and p_count
 * state that reopen sets, so reopen must run before any point is read.
 */
#include "formats/lasreader_dtm.hpp"

#include "base/filebytes.hpp"
#include "formats/lasgeokeys_foreign.hpp"

#include <cstring>

#include "platform/platform.hpp"

namespace
{
// NAD83 state plane zones and the projected coordinate systems they give.
const struct
{
  I16 zone;
  U16 code;
} state_plane_nad83[] = {
  {101, 26929}, {102, 26930}, {201, 26948}, {202, 26949}, {203, 26950}, {301, 26951}, {302, 26952}, {401, 26941},
  {402, 26942}, {403, 26943}, {404, 26944}, {405, 26945}, {406, 26946}, {501, 26953}, {502, 26954}, {503, 26955},
  {600, 26956}, {700, 26957}, {901, 26958}, {902, 26959}, {903, 26960}, {1001, 26966}, {1002, 26967}, {1101, 26968},
  {1102, 26969}, {1103, 26970}, {1201, 26971}, {1202, 26972}, {1301, 26973}, {1302, 26974}, {1401, 26975},
  {1402, 26976}, {1501, 26977}, {1502, 26978}, {1601, 2205}, {1602, 26980}, {1701, 26981}, {1702, 26982},
  {1801, 26983}, {1802, 26984}, {1900, 26985}, {2001, 26986}, {2002, 26987}, {2111, 26988}, {2112, 26989},
  {2113, 26990}, {2201, 26991}, {2202, 26992}, {2203, 26993}, {2301, 26994}, {2302, 26995}, {2401, 26996},
  {2402, 26997}, {2403, 26998}, {2500, 32100}, {2600, 32104}, {2701, 32107}, {2702, 32108}, {2703, 32109},
  {2800, 32110}, {2900, 32111}, {3001, 32112}, {3002, 32113}, {3003, 32114}, {3101, 32115}, {3102, 32116},
  {3103, 32117}, {3104, 32118}, {3200, 32119}, {3301, 32120}, {3302, 32121}, {3401, 32122}, {3402, 32123},
  {3501, 32124}, {3502, 32125}, {3601, 32126}, {3602, 32127}, {3701, 32128}, {3702, 32129}, {3800, 32130},
  {3900, 32133}, {4001, 32134}, {4002, 32135}, {4100, 32136}, {4201, 32137}, {4202, 32138}, {4203, 32139},
  {4204, 32140}, {4205, 32141}, {4301, 32142}, {4302, 32143}, {4303, 32144}, {4400, 32145}, {4501, 32146},
  {4502, 32147}, {4601, 32148}, {4602, 32149}, {4701, 32150}, {4702, 32151}, {4801, 32152}, {4802, 32153},
  {4803, 32154}, {4901, 32155}, {4902, 32156}, {4903, 32157}, {4904, 32158}, {5001, 26931}, {5002, 26932},
  {5003, 26933}, {5004, 26934}, {5005, 26935}, {5006, 26936}, {5007, 26937}, {5008, 26938}, {5009, 26939},
  {5010, 26940}, {5101, 26961}, {5102, 26962}, {5103, 26963}, {5104, 26964}, {5105, 26965}, {5200, 32161},
};

// The compare covers all 21 bytes, so the byte after the 20 visible characters must be the
// terminating zero.
const char dtm_signature[21] = "PLANS-PC BINARY .DTM";
// The header fields that open reads add up to 164 bytes (21 + 61 + 4 + 7 * 8 + 2 * 4 + 7 * 2).
// Both passes seek to 200 to skip the rest before the first cell.
const I32 dtm_header_size = 200;

LASvlr_key_entry key(U16 id, U16 value) { return LASvlr_key_entry{id, 0, 1, value}; }

// The projected coordinate system of the codes, or 0 (with a message for the
// zones that are out of range or not in the table).
U16 projection_code(I16 coordinate_system, I16 zone, I16 horizontal_datum)
{
  // Per the messages, code 2 is UTM and code 3 is state plane. The outer range 1..160 lets the
  // WGS84 southern zones through, and each datum case then narrows it.
  if (coordinate_system == 2 && zone >= 1 && zone <= 160)
  {
    switch (horizontal_datum)
    {
    case 1:
      if (zone >= 3 && zone <= 22) return (U16)(26700 + zone);
      fprintf(stderr, "UTM zone %d for NAD27 out-of-range\n", zone);
      return 0;
    case 2:
      // For example, zone 17 with datum 2 gives 26900 + 17 = 26917, and zone 30 gives 25830.
      if (zone >= 3 && zone <= 22) return (U16)(26900 + zone);
      if (zone >= 28 && zone <= 38) return (U16)(25800 + zone);
      fprintf(stderr, "UTM zone %d for NAD83 out-of-range\n", zone);
      return 0;
    case 3:
      // zones 1 to 60 north, 101 to 160 south
      if ((zone >= 1 && zone <= 60) || (zone >= 101 && zone <= 160)) return (U16)(32600 + zone);
      fprintf(stderr, "UTM zone %d for WGS84 out-of-range\n", zone);
      return 0;
    default:
      return 0;
    }
  }
  if (coordinate_system == 3 && horizontal_datum == 2)
  {
    // This is a linear search, and the first entry with the zone wins. A zone missing from the
    // table prints a message and falls through to 0.
    for (const auto& e : state_plane_nad83)
      if (e.zone == zone) return e.code;
    fprintf(stderr, "state plane NAD83 zone %d not implemented\n", zone);
  }
  return 0;
}

} // namespace

// A code of 0 from projection_code adds no projection pair, but the unit and vertical keys are
// still added. The keys go in ascending id order (1024, 3072, 3076, 4096, 4099).
std::vector<LASvlr_key_entry> LASreaderDTM::geo_keys(I16 horizontal_units, I16 vertical_units, I16 coordinate_system,
                                                     I16 coordinate_zone, I16 horizontal_datum, I16 vertical_datum)
{
  std::vector<LASvlr_key_entry> keys;
  const U16 code = projection_code(coordinate_system, coordinate_zone, horizontal_datum);
  if (code)
  {
    keys.push_back(key(1024, 1));
    keys.push_back(key(3072, code));
  }
  // Only units 0 and 1 have a code (1 gives 9001, 0 gives 9002); any other value adds no key.
  if (horizontal_units >= 0 && horizontal_units < 2) keys.push_back(key(3076, (horizontal_units == 1) ? 9001 : 9002));
  // a vertical datum only when it is one that has a code
  if (vertical_datum >= 1 && vertical_datum <= 3)
  {
    static const U16 vertical_codes[3] = {5102, 5103, 5030};
    // The datum is 1-based: vertical_datum 2 picks index 1, which is 5103.
    keys.push_back(key(4096, vertical_codes[vertical_datum - 1]));
  }
  if (vertical_units >= 0 && vertical_units < 2) keys.push_back(key(4099, (vertical_units == 1) ? 9001 : 9002));
  return keys;
}

// Runs at the start of every open, so no grid extent or data type from an earlier file survives
// into the next.
void LASreaderDTM::reset()
{
  reset_grid();
  xllcenter = 0.0;
  yllcenter = 0.0;
  xdim = 0.0f;
  ydim = 0.0f;
  data_type = -1;
}

// Reads one little-endian cell and narrows it to F32: type 0 is I16, 1 is I32, 2 is F32, and
// anything else is F64. open rejects types outside 0..3 before it reads any cell, so the default
// case only ever sees type 3. Large I32 and F64 values lose precision when narrowed.
BOOL LASreaderDTM::read_cell(F32* value)
{
  switch (data_type)
  {
  case 0:
  {
    I16 v;
    if (!read_file_i16_le(file, &v)) return FALSE;
    *value = (F32)v;
    return TRUE;
  }
  case 1:
  {
    I32 v;
    if (!read_file_i32_le(file, &v)) return FALSE;
    *value = (F32)v;
    return TRUE;
  }
  case 2: return read_file_f32_le(file, value);
  default:
  {
    F64 v;
    if (!read_file_f64_le(file, &v)) return FALSE;
    *value = (F32)v;
    return TRUE;
  }
  }
}

BOOL LASreaderDTM::open(const char* file_name)
{
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: file name pointer is zero\n");
    return FALSE;
  }
  reset();
  if (!open_file(file_name, "rb", LAS_FOREIGN_BUFFER_BINARY, FALSE)) return FALSE;
  begin_open("LASreaderDTM", file_name);

  char signature[21];
  if (!read_file_bytes(file, signature, 21))
  {
    fprintf(stderr, "ERROR: reading 21 byte signature for '%s'\n", file_name);
    return FALSE;
  }
  if (memcmp(signature, dtm_signature, 21) != 0)
  {
    fprintf(stderr, "ERROR: cannot open DTM file '%s', wrong signature '%21.21s'\n", file_name, signature);
    return FALSE;
  }
  char description[61];
  if (!read_file_bytes(file, description, 61))
  {
    fprintf(stderr, "ERROR: reading 61 byte description for '%s'\n", file_name);
    return FALSE;
  }
  F32 version;
  if (!read_file_f32_le(file, &version))
  {
    fprintf(stderr, "ERROR: reading 4 byte version for '%s'\n", file_name);
    return FALSE;
  }
  // A version other than 3.1 only warns, and reading goes on with the same layout.
  if (version != 3.1f) fprintf(stderr, "WARNING: expected 3.1 but version is %1.1f\n", version);
  F64 x_min, y_min, x_max, y_max, rotation, column_spacing, row_spacing;
  if (!read_file_f64_le(file, &x_min) || !read_file_f64_le(file, &y_min) || !read_file_f64_le(file, &x_max) || !read_file_f64_le(file, &y_max) ||
      !read_file_f64_le(file, &rotation) || !read_file_f64_le(file, &column_spacing) || !read_file_f64_le(file, &row_spacing) ||
      !read_file_i32_le(file, &ncols) || !read_file_i32_le(file, &nrows))
  {
    fprintf(stderr, "ERROR: reading the extent of the grid for '%s'\n", file_name);
    return FALSE;
  }
  if (rotation != 0.0) fprintf(stderr, "WARNING: expected 0.0 but rotation is %g\n", rotation);
  xdim = (F32)column_spacing;
  ydim = (F32)row_spacing;
  // The stored minimum is a corner, and the point goes at the cell centre: x_min 100 with spacing
  // 2 gives xllcenter 101.
  xllcenter = x_min + xdim * 0.5;
  yllcenter = y_min + ydim * 0.5;

  I16 horizontal_units, vertical_units, coordinate_system, coordinate_zone, horizontal_datum, vertical_datum;
  const struct
  {
    I16* value;
    const char* name;
  } fields[7] = {
    {&horizontal_units, "horizontal_units"}, {&vertical_units, "vertical_units"},     {&data_type, "data_type"},
    {&coordinate_system, "coordinate_system"}, {&coordinate_zone, "coordinate_zone"}, {&horizontal_datum, "horizontal_datum"},
    {&vertical_datum, "vertical_datum"},
  };
  // The seven I16 fields are read in file order; data_type is stored straight into the member.
  for (const auto& f : fields)
  {
    if (!read_file_i16_le(file, f.value))
    {
      fprintf(stderr, "ERROR: reading 2 byte %s for '%s'\n", f.name, file_name);
      return FALSE;
    }
  }
  const std::vector<LASvlr_key_entry> keys =
    geo_keys(horizontal_units, vertical_units, coordinate_system, coordinate_zone, horizontal_datum, vertical_datum);
  // An empty key list adds no directory, and a failed add fails the open.
  if (!keys.empty() && !add_geo_key_directory(&header, keys.data(), (U16)keys.size())) return FALSE;

  if (!platform::fseek64(file, dtm_header_size, SEEK_SET))
  {
    fprintf(stderr, "ERROR: reading 200 byte header for '%s'\n", file_name);
    return FALSE;
  }
  // The negated comparison also catches a NaN spacing.
  if (!(xdim > 0.0f))
  {
    fprintf(stderr, "WARNING: xdim was %g. setting to 1.0\n", xdim);
    xdim = 1.0f;
  }
  if (!(ydim > 0.0f))
  {
    fprintf(stderr, "WARNING: ydim was %g. setting to 1.0\n", ydim);
    ydim = 1.0f;
  }
  if (data_type < 0 || data_type > 3)
  {
    fprintf(stderr, "ERROR: unknown data type %d\n", data_type);
    return FALSE;
  }
  // Zero columns or rows pass this check and give a grid with no points.
  if (ncols < 0 || nrows < 0)
  {
    fprintf(stderr, "ERROR: DTM grid '%s' has %d columns and %d rows\n", file_name, ncols, nrows);
    return FALSE;
  }
  // The box spans the cell centres. For example, 3 columns of spacing 2 starting at 101 give a
  // maximum x of 101 + 2 * 2 = 105.
  begin_header(xllcenter, (F64)(ncols - 1) * (F64)xdim + xllcenter, yllcenter, (F64)(nrows - 1) * (F64)ydim + yllcenter);

  // the counting pass; a file that ends early ends it silently
  BOOL more = TRUE;
  // The I64 product keeps ncols * nrows from overflowing I32. No-data cells are not counted.
  for (I64 cell = 0; more && cell < (I64)ncols * (I64)nrows; cell++)
  {
    F32 value;
    more = read_cell(&value);
    if (more && value != nodata) count_value(value);
  }
  // The counting pass has used up the file, so it is closed here and reopened for delivery at the
  // end.
  close_file();
  finish_counting("DTM");
  if (!add_raster_vlr(xdim, ydim, xllcenter, yllcenter)) return FALSE;
  finish_open();
  // The open succeeds only if reopen can position a fresh handle at the first cell.
  return reopen(file_name);
}

BOOL LASreaderDTM::reopen(const char* file_name)
{
  // Passing reopening as TRUE makes a failure print "cannot reopen" rather than "cannot open".
  if (!open_file(file_name, "rb", LAS_FOREIGN_BUFFER_BINARY, FALSE, TRUE)) return FALSE;
  p_count = 0;
  col = 0;
  row = 0;
  if (!platform::fseek64(file, dtm_header_size, SEEK_SET))
  {
    fprintf(stderr, "ERROR: cannot reopen file '%s'\n", file_name);
    close_file();
    return FALSE;
  }
  return TRUE;
}

BOOL LASreaderDTM::read_point_default()
{
  if (p_count >= npoints) return FALSE;
  while (TRUE)
  {
    // Cells are stored column by column, so after a column's last row the walk moves to the south
    // end of the next column.
    if (row == nrows)
    {
      row = 0;
      col++;
    }
    F32 value;
    // Running out of columns or data before npoints cells are delivered lowers npoints to the
    // delivered count, so the total matches what the pass yielded.
    if (col >= ncols || !read_cell(&value))
    {
      warn_end_of_file(p_count);
      npoints = p_count;
      return FALSE;
    }
    if (value == nodata)
    {
      row++;
      if (p_count >= npoints) return FALSE;
      continue;
    }
    // For example, col 2, row 1, xdim 2, ydim 3 and centres (101, 201) give the point (105, 204).
    set_point((F64)col * (F64)xdim + xllcenter, (F64)row * (F64)ydim + yllcenter, value);
    row++;
    p_count++;
    return TRUE;
  }
}
