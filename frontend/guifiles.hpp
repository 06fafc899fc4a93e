// The window front end's loaded input files: one entry per file with a copy
// of its header values, its box relative to the map's origin, its
// projection and units, its compression version and its coverage boundary;
// the selection, the point total, the union box and the view origin; and
// the texts of the header panel.
#ifndef QUORVANE_FRONTEND_GUIFILES_HPP
#define QUORVANE_FRONTEND_GUIFILES_HPP

#include "base/mydefs.hpp"
#include "frontend/boundaryraster.hpp"

#include <memory>
#include <string>
#include <vector>

class GeoProjectionConverter;
class LASheader;
class LASreadOpener;

// One loaded file. The header's values only: no VLRs or other owned data.
struct LASfile
{
  std::string file_name;
  F64 x_scale_factor = 0.01, y_scale_factor = 0.01, z_scale_factor = 0.01;
  F64 x_offset = 0.0, y_offset = 0.0, z_offset = 0.0;
  U16 file_source_ID = 0;
  U16 global_encoding = 0;
  U8 version_major = 1, version_minor = 2;
  CHAR system_identifier[32] = {};
  CHAR generating_software[32] = {};
  U16 file_creation_day = 0, file_creation_year = 0;
  U16 header_size = 0;
  U32 offset_to_point_data = 0;
  U32 number_of_variable_length_records = 0;
  U8 point_data_format = 0;
  U16 point_data_record_length = 0;
  U32 number_of_point_records = 0;
  U32 number_of_points_by_return[5] = {};
  F64 max_x = 0, min_x = 0, max_y = 0, min_y = 0, max_z = 0, min_z = 0;
  U64 extended_number_of_point_records = 0;
  U64 extended_number_of_points_by_return[15] = {};

  // compression version and chunk size, each in full (0 without compression)
  U32 compression_major = 0, compression_minor = 0, compression_revision = 0, compression_chunk_size = 0;

  std::unique_ptr<BoundaryRaster> boundary; // NULL without spatial index
  BOOL listed = FALSE;
  F32 box[4] = {0, 0, 0, 0}; // min x, min y, max x, max y minus the view origin
  I8 horizontal_unit = -1;   // -1 none, 0 degrees, 1 meter, 2 feet, 3 survey feet
  I8 vertical_unit = -1;     // -1 none, 0 meter, 1 feet, 2 survey feet
  std::string projection = "no projection"; // at most 32 characters

  // the number of points: the legacy count, or the extended one when it is 0
  U64 point_count() const { return number_of_point_records ? number_of_point_records : extended_number_of_point_records; }
  void copy_header(const LASheader& header);
};

// The texts of the header panel (the "selected file: " text lives in the
// bottom subwindow, the others in the left one).
struct GuiHeaderTexts
{
  std::string file;
  std::string version;
  std::string source;
  std::string system_identifier;
  std::string generating_software;
  std::string points;
  std::string type;
  std::string x, y, z;
  std::string compression;
  std::string vlrs;
  std::string global_encoding;
  std::string header;
  std::string returns[5];
  std::string offsets;
  std::string scales;
  std::string projection;
  std::string horizontal;
  std::string vertical;

  // the labels the panel is created with
  static GuiHeaderTexts at_creation();
  // the labels after a reset (no valid selection)
  static GuiHeaderTexts reset();
  // the values of a file
  static GuiHeaderTexts of(const LASfile& file);
};

class GuiFiles
{
public:
  std::vector<LASfile> files;
  I32 selected = -1;
  U64 point_total = ~(U64)0; // all ones: no file with points counted yet
  F64 union_min[3] = {0, 0, 0};
  F64 union_max[3] = {1, 1, 1};
  F32 union_width = 1.0f;
  F32 union_height = 1.0f;
  F32 origin_x = 0.0f;
  F32 origin_y = 0.0f;

  I32 count() const { return (I32)files.size(); }
  BOOL has_selection() const { return selected >= 0 && selected < count(); }
  const LASfile* selected_file() const { return has_selection() ? &files[(size_t)selected] : nullptr; }

  // Loads every file name of the opener that has no entry yet. Each file is
  // opened on its own by name through a plain opener (no merging, buffer,
  // filter or area query), so that its entry holds its own header. Names
  // that cannot be opened are deleted from the opener. parse_string and
  // skip_lines are the settings for text inputs. Returns the number of
  // entries added; after a load into an empty list the origin is set, and
  // the first new entry is selected.
  I32 load_input_files(LASreadOpener* opener, GeoProjectionConverter* converter, const char* parse_string = nullptr,
                       U32 skip_lines = 0);
  // Removes a loaded file (and its name from the opener, when given).
  void gui_remove_file(LASreadOpener* opener, I32 index);
  // Whether a file's world box overlaps or touches a rectangle.
  BOOL overlaps(I32 index, F64 ll_x, F64 ll_y, F64 ur_x, F64 ur_y) const;
  // The header panel's texts for the current selection.
  GuiHeaderTexts header_texts() const;

  // The part of a path after its last '\\' or '/'.
  static const char* gui_file_basename(const char* path);
  // The view origin of a union box: its centre rounded to the nearest
  // multiple of scale factor x 1000000 (halves away from zero).
  static F32 origin_of(F64 min, F64 max, F64 scale_factor);
};

#endif
