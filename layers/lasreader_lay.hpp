// The layered reader: wraps the reader of a point file and applies the
// layers of the file's LAY file to every point as it passes (fields
// replaced or added, points deleted and skipped, points appended after the
// last one, header changes and VLRs). The area query, filter, transform and
// ignore rules of the inner reader move here, so they see the points after
// the layers. It cannot seek or reopen; a second pass needs a new one.
#ifndef QUORVANE_LASREADER_LAY_HPP
#define QUORVANE_LASREADER_LAY_HPP

#include "core/lasreader.hpp"
#include "layers/laslayer.hpp"
#include "layers/layheader.hpp"

#include <string>
#include <vector>

class LASreaderLAY : public LASreader
{
public:
  LASreaderLAY();
  ~LASreaderLAY() override;

  I32 get_format() const override { return inner ? inner->get_format() : 0; }
  BOOL has_layers() const override { return TRUE; }
  BOOL has_exact_box_as_read() const override { return inner ? inner->has_exact_bounding_box() : TRUE; }
  BOOL seek(const I64) override { return FALSE; }
  ByteStreamIn* get_stream() const override { return nullptr; }
  void close(BOOL close_stream = TRUE) override;
  BOOL read_point_default() override;

  BOOL set_layer_directory(const char* directory);
  // Finds, opens and checks the LAY file of `file_name` against the inner
  // reader's header. Nothing of the inner reader changes yet; FALSE after a
  // message.
  BOOL open(const char* file_name, LASreader* inner, U32 io_buffer_size = 65536);
  // Takes the inner reader over (its header, VLRs, area query, filter,
  // transform and ignore rules) and loads the first `number` layers (a
  // negative number: all but the last -number; I32_MAX: all). On failure
  // everything goes back to the inner reader as it was and this reader no
  // longer holds it; FALSE after a message.
  BOOL load_layers(I32 number = I32_MAX);
  void clean_layers();
  // start_position + size of a loaded layer, -1 for an index beyond them.
  I64 get_layer_end(U32 index) const;

  // Hands the inner reader back as it was before load_layers (header, area
  // query, filter, transform and ignore rules) and forgets it.
  LASreader* release_inner();

  // TRUE once a layer ended before the points of the input did: reading
  // stopped there, the points delivered are only the first ones, and the
  // read error count of the readers tells the tools to fail.
  BOOL get_ended_early() const { return ended_early; }
  LASreader* get_inner() const { return inner; }
  BOOL owns_inner() const { return owned; }
  U32 get_loaded() const { return (U32)layers.size(); }
  LASlayer* get_layer(U32 index) const { return layers[index]; }
  const LAYheader& get_lay_header() const { return lay_header; }
  const char* get_lay_file_name() const { return lay_file_name.c_str(); }

private:
  BOOL attach();
  void detach();
  void close_lay_file();

  LASreader* inner;
  BOOL owned;
  std::string lay_file_name;
  FILE* file;
  ByteStreamIn* stream;
  I64 layers_start;
  std::vector<LASlayer*> layers;
  BOOL extended;
  LAYheader lay_header;
  std::string layer_directory;
  BOOL inner_done;
  BOOL ended_early;

  // what the inner reader had before it was taken over
  LASheader saved_fields;
  U32 saved_area_kind;
  F32 saved_tile[3];
  F64 saved_circle[3];
  F64 saved_rect[4];
  LASfilter* saved_filter;
  LAStransform* saved_transform;
  LASignore* saved_ignore;
};

// How a tool with layers on input reads a file: `reader` (just opened for
// `file_name`) is wrapped in a layered reader with the layers of `directory`
// (or beside the file) and loaded up to `number`; when the LAY file cannot be
// opened or loaded a warning says so ("re-open"/"re-load" when `again`) and
// the plain reader is returned.
LASreader* lasreader_lay_wrap(LASreader* reader, const char* file_name, const char* directory, I32 number, BOOL again = FALSE);
// TRUE when `reader` is a layered reader whose layers ended before the
// points of its input (the tool's output then lacks the remaining points).
BOOL lasreader_lay_ended_early(const LASreader* reader);
// The plain reader inside a layered one (the layered reader is deleted), or
// the reader itself.
LASreader* lasreader_lay_unwrap(LASreader* reader);

#endif
