// The layer-file writer: instead of a new point file it writes (or extends)
// the LAY file beside the input, one layer per change that the tool makes.
// Layers are added before open; every point the tool writes (carrying a
// link to the point as it was read) passes through them; close finishes
// the layers and patches the layer count.
#ifndef QUORVANE_LASWRITER_LAY_HPP
#define QUORVANE_LASWRITER_LAY_HPP

#include "core/laswriter.hpp"
#include "core/lasreader.hpp"
#include "layers/laslayer.hpp"
#include "output/bytestreaminout.hpp"

#include <string>
#include <vector>

class LASwriterLAY : public LASwriter
{
public:
  explicit LASwriterLAY(const LASheader* header);
  ~LASwriterLAY() override;

  BOOL set_layer_directory(const char* directory);
  BOOL replace_field(const char* field, U32 modification_mask, const char* description, U32 number_of_params, const F64* params);
  BOOL add_attribute(const char* name, U32 modification_mask, const char* description, U32 number_of_params, const F64* params);
  BOOL filter_points(const char* command, U32 modification_mask, const char* description);
  BOOL transform_points(const char* command, U32 modification_mask, const char* description);

  BOOL open(const char* file_name, LASreader* reader, BOOL update_existing, BOOL buffer_first_layer = FALSE, U32 io_buffer_size = 65536);
  BOOL write_point(const LASpoint* point) override;
  BOOL chunk() override { return TRUE; }
  BOOL update_header(const LASheader* header, BOOL use_inventory = FALSE, BOOL update_extra_bytes = FALSE) override;
  I64 close(BOOL update_npoints = TRUE) override;

  const char* get_file_name() const { return file_name.c_str(); }
  // After close, for a run whose points were not all written: removes the
  // layer file when this writer created it (a file updated in place keeps
  // its earlier layers). close does the same after a failure of its own.
  void remove_created_file();
  U32 get_number_of_layers() const { return (U32)layers.size(); }

private:
  BOOL add_layer(LASlayer* layer);
  // Closes the file after a failed open without finishing a layer.
  void abandon();
  LASheader* header;   // borrowed
  FILE* file;
  ByteStreamInOut* stream;
  std::string layer_directory;
  std::string file_name;
  std::vector<LASlayer*> layers;
  U32 existing_layers;
  I64 layers_start;
  BOOL opened;
  BOOL created;   // open made the file (it did not exist or was not to be updated)
};

#endif
