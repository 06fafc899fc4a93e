/*
 * Wraps an existing LASreader so that its points pass through the layers stored in a separate LAY
 * file. Calls must come in order: open reads and checks the LAY header, then load_layers attaches.
 * Attaching moves the inner reader's header, filter, transform, ignore rules and area query onto
 * this wrapper, then loads each layer and checks that the resulting point format is consistent.
 * read_point_default feeds each inner point, and then the appended points, through the loaded
 * layers and skips the points they delete. detach and release_inner undo the attach so the inner
 * reader can be used or returned on its own.
 */
#include "layers/lasreader_lay.hpp"
#include "layers/laslayer_raw.hpp"

#include "filter/lasfilter.hpp"
#include "filter/lastransform.hpp"

#include <cstring>

namespace
{

// The header fields that layers can change, copied between two headers.
void copy_changeable_fields(LASheader& d, const LASheader& s)
{
  d.file_source_ID = s.file_source_ID;
  d.global_encoding = s.global_encoding;
  d.version_major = s.version_major;
  d.version_minor = s.version_minor;
  memcpy(d.system_identifier, s.system_identifier, 32);
  memcpy(d.generating_software, s.generating_software, 32);
  d.file_creation_day = s.file_creation_day;
  d.file_creation_year = s.file_creation_year;
  d.header_size = s.header_size;
  d.offset_to_point_data = s.offset_to_point_data;
  d.point_data_format = s.point_data_format;
  d.point_data_record_length = s.point_data_record_length;
  d.number_of_point_records = s.number_of_point_records;
  memcpy(d.number_of_points_by_return, s.number_of_points_by_return, sizeof(d.number_of_points_by_return));
  d.x_scale_factor = s.x_scale_factor; d.y_scale_factor = s.y_scale_factor; d.z_scale_factor = s.z_scale_factor;
  d.x_offset = s.x_offset; d.y_offset = s.y_offset; d.z_offset = s.z_offset;
  d.max_x = s.max_x; d.min_x = s.min_x;
  d.max_y = s.max_y; d.min_y = s.min_y;
  d.max_z = s.max_z; d.min_z = s.min_z;
  d.extended_number_of_point_records = s.extended_number_of_point_records;
  memcpy(d.extended_number_of_points_by_return, s.extended_number_of_points_by_return, sizeof(d.extended_number_of_points_by_return));
}

} // namespace

// Nothing is owned until load_layers succeeds, so a wrapper that failed to open or load never
// deletes the reader it was given.
LASreaderLAY::LASreaderLAY()
  : inner(nullptr), owned(FALSE), file(nullptr), stream(nullptr), layers_start(0), extended(FALSE), inner_done(FALSE), ended_early(FALSE),
    saved_area_kind(0), saved_filter(nullptr), saved_transform(nullptr), saved_ignore(nullptr)
{
}

LASreaderLAY::~LASreaderLAY()
{
  // The inner reader is closed and deleted only when owned; otherwise it is left to whoever
  // supplied it.
  clean_layers();
  if (owned && inner)
  {
    if (stream) inner->close(TRUE);
    delete inner;
  }
  inner = nullptr;
  close_lay_file();
}

// The stream is deleted before the FILE it reads from is closed. Both pointers are nulled, so
// calling this again does nothing.
void LASreaderLAY::close_lay_file()
{
  delete stream;
  stream = nullptr;
  if (file) fclose(file);
  file = nullptr;
}

// Only the inner reader is closed; the LAY file stays open until close_lay_file or destruction.
void LASreaderLAY::close(BOOL close_stream)
{
  if (inner) inner->close(close_stream);
}

BOOL LASreaderLAY::set_layer_directory(const char* directory)
{
  layer_directory = directory ? directory : "";
  return TRUE;
}

void LASreaderLAY::clean_layers()
{
  for (LASlayer* layer : layers) delete layer;
  layers.clear();
}

// Returns -1 for an index past the loaded layers, for a negative size, or for a start plus size
// that would overflow. Example: start_position 100 and size 44 give 144.
I64 LASreaderLAY::get_layer_end(U32 index) const
{
  if (index >= layers.size()) return -1;
  const LASlayer* layer = layers[index];
  // a size that carries the layer past the largest position ends in no file
  if (layer->size < 0 || layer->size > I64_MAX - layer->start_position) return -1;
  return layer->start_position + layer->size;
}

BOOL LASreaderLAY::open(const char* file_name, LASreader* lasreader, U32 io_buffer_size)
{
  if (lasreader == nullptr)
  {
    fprintf(stderr, "ERROR: LASreader pointer is zero\n");
    return FALSE;
  }
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: file name pointer is zero\n");
    return FALSE;
  }
  // Reopening discards any layers and LAY file from an earlier open. The inner reader is not owned
  // here; owned stays FALSE.
  clean_layers();
  close_lay_file();
  lay_file_name = lay_file_name_for(file_name, layer_directory.empty() ? nullptr : layer_directory.c_str());
  file = lay_file_name.empty() ? nullptr : fopen(lay_file_name.c_str(), "rb");
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: cannot open file '%s'\n", lay_file_name.empty() ? file_name : lay_file_name.c_str());
    lay_file_name.clear();
    return FALSE;
  }
  // A failed setvbuf only warns, because reading still works with the default buffering.
  if (setvbuf(file, nullptr, _IOFBF, io_buffer_size) != 0)
    fprintf(stderr, "WARNING: setvbuf() failed with buffer size %u\n", io_buffer_size);
  stream = new ByteStreamInFileLE(file);
  // The LAY header is checked against the inner reader's header. It also reports whether extended
  // fields are in use.
  if (!lay_header.read_and_check(stream, &lasreader->header, LAYheader::CHECK_READER, &extended))
  {
    fprintf(stderr, "ERROR: reading and checking LAY header\n");
    close_lay_file();
    return FALSE;
  }
  // The first layer is read from this position on the shared stream.
  layers_start = stream->tell();
  inner = lasreader;
  owned = FALSE;
  return TRUE;
}

BOOL LASreaderLAY::attach()
{
  // the area query leaves first, so the inner header shows the file's box
  saved_area_kind = inner->get_area_kind();
  saved_tile[0] = inner->get_t_ll_x(); saved_tile[1] = inner->get_t_ll_y(); saved_tile[2] = inner->get_t_size();
  saved_circle[0] = inner->get_c_center_x(); saved_circle[1] = inner->get_c_center_y(); saved_circle[2] = inner->get_c_radius();
  saved_rect[0] = inner->get_r_min_x(); saved_rect[1] = inner->get_r_min_y();
  saved_rect[2] = inner->get_r_max_x(); saved_rect[3] = inner->get_r_max_y();
  if (saved_area_kind) inner->inside_none();
  // These fields are restored to the inner header by detach, so changes the layers make never
  // remain on the inner reader.
  copy_changeable_fields(saved_fields, inner->header);

  // the header with its VLRs, EVLRs, user data and attributes; the
  // compression descriptor stays with the reader that decodes the points
  Tarnex* tarnex = inner->header.tarnex;
  // The compression descriptor is unhooked for the move and then put back, so take_over_from
  // cannot carry it to this header.
  inner->header.tarnex = nullptr;
  header.take_over_from(&inner->header);
  inner->header.tarnex = tarnex;
  header.tarnex = nullptr;

  BOOL ok = TRUE;
  if (!point.init(&header, header.point_data_format, header.point_data_record_length, &header))
  {
    fprintf(stderr, "ERROR: unknown point type %d with point size %d\n", (I32)header.point_data_format, (I32)header.point_data_record_length);
    ok = FALSE;
  }
  npoints = header.get_number_of_point_records();
  p_count = 0;
  inner_done = FALSE;
  ended_early = FALSE;

  // filter, transform and ignore rules first, then the area, so that setting
  // the filter or transform cannot drop the area
  saved_filter = inner->get_filter();
  saved_transform = inner->get_transform();
  saved_ignore = inner->get_ignore();
  inner->set_filter(nullptr);
  inner->set_transform(nullptr);
  inner->set_ignore(nullptr);
  if (saved_filter) set_filter(saved_filter);
  if (saved_transform) set_transform(saved_transform);
  set_ignore(saved_ignore);
  if (saved_area_kind == 1) inside_tile(saved_tile[0], saved_tile[1], saved_tile[2]);
  else if (saved_area_kind == 2) inside_circle(saved_circle[0], saved_circle[1], saved_circle[2]);
  else if (saved_area_kind == 3) inside_rectangle(saved_rect[0], saved_rect[1], saved_rect[2], saved_rect[3]);
  return ok;
}

// Mirrors attach in reverse order. The wrapper's own area, filter, transform and ignore are
// dropped first. The header is then returned while the inner descriptor is kept, and the saved
// changeable fields overwrite whatever the layers set.
void LASreaderLAY::detach()
{
  inside_none();
  set_filter(nullptr);
  set_transform(nullptr);
  set_ignore(nullptr);

  Tarnex* tarnex = inner->header.tarnex;
  inner->header.tarnex = nullptr;
  inner->header.take_over_from(&header);
  inner->header.tarnex = tarnex;
  copy_changeable_fields(inner->header, saved_fields);
  point.clean();

  if (saved_filter) inner->set_filter(saved_filter);
  if (saved_transform) inner->set_transform(saved_transform);
  inner->set_ignore(saved_ignore);
  if (saved_area_kind == 1) inner->inside_tile(saved_tile[0], saved_tile[1], saved_tile[2]);
  else if (saved_area_kind == 2) inner->inside_circle(saved_circle[0], saved_circle[1], saved_circle[2]);
  else if (saved_area_kind == 3) inner->inside_rectangle(saved_rect[0], saved_rect[1], saved_rect[2], saved_rect[3]);
  inner = nullptr;
  owned = FALSE;
}

// Loads the first number layers, or all but the last -number layers. With 5 layers: 3 gives 3, -2
// gives 3, -7 gives 0, 9 gives 5. A wrapper that is already owned returns TRUE without loading
// again.
BOOL LASreaderLAY::load_layers(I32 number)
{
  if (inner == nullptr || stream == nullptr)
  {
    fprintf(stderr, "ERROR: no LAY file is open\n");
    return FALSE;
  }
  if (owned) return TRUE;
  if (!attach())
  {
    detach();
    return FALSE;
  }
  const I64 n = lay_header.num_layers;
  I64 count;
  if (number >= 0) count = ((I64)number > n) ? n : (I64)number;
  else count = (-(I64)number < n) ? n + (I64)number : 0;

  BOOL ok = TRUE;
  for (I64 i = 0; ok && i < count; i++)
  {
    ByteStreamIn* layer_stream = stream;
    FILE* layer_file = nullptr;
    // The first layer uses the main stream where the header ended. Each later layer opens its own
    // FILE, seeked to the end of the previous layer, so every layer reads from its own position.
    if (i > 0)
    {
      layer_file = fopen(lay_file_name.c_str(), "rb");
      if (layer_file == nullptr)
      {
        fprintf(stderr, "ERROR: cannot open file '%s'\n", lay_file_name.c_str());
        ok = FALSE;
        break;
      }
      layer_stream = new ByteStreamInFileLE(layer_file);
      if (!layer_stream->seek(get_layer_end((U32)(i - 1))))
      {
        fprintf(stderr, "ERROR: loading LASlayer %u of %u\n", (U32)(i + 1), (U32)count);
        delete layer_stream;
        fclose(layer_file);
        ok = FALSE;
        break;
      }
    }
    LASlayer* layer = LASlayer::load(layer_stream, layer_file, &header);
    if (layer == nullptr)
    {
      fprintf(stderr, "ERROR: loading LASlayer %u of %u\n", (U32)(i + 1), (U32)count);
      ok = FALSE;
      break;
    }
    layers.push_back(layer);
    // The layer is pushed before this check, so a rejected layer is still deleted by clean_layers.
    if (layer->size < 44 || get_layer_end((U32)i) < 0)
    {
      fprintf(stderr, "ERROR: LASlayer %u of %u has a size of %" PRId64 "\n", (U32)(i + 1), (U32)count, layer->size);
      ok = FALSE;
      break;
    }
    if (!layer->init_reading(layer_stream))
    {
      fprintf(stderr, "ERROR: initializing LASlayer %u of %u\n", (U32)(i + 1), (U32)count);
      ok = FALSE;
      break;
    }
    // Each layer may grow the point in turn, for example by adding RGB. Later layers therefore see
    // the point that earlier layers produced.
    if (!layer->update_point(&header, &point))
    {
      fprintf(stderr, "ERROR: updating LASpoint for LASlayer %u of %u\n", (U32)(i + 1), (U32)count);
      ok = FALSE;
      break;
    }
  }
  if (ok)
  {
    // the VLRs of the VLR layers, in layer order
    for (LASlayer* layer : layers)
    {
      // A failing VLR does not stop the remaining ones from being tried; the whole load still
      // fails afterwards.
      if (layer->type == LASLAYER_TYPE_ADD_VLR && !((LASlayerAddVLR*)layer)->add_to_header(&header))
      {
        fprintf(stderr, "ERROR: adding VLR of a LASlayer\n");
        ok = FALSE;
      }
    }
  }
  if (ok)
  {
    // the header's point format must describe the point the layers deliver
    LASpoint probe;
    // The probe is built only from the header. Any difference in size or item flags means the
    // header's format disagrees with the point the layers actually produce.
    if (!probe.init(&header, header.point_data_format, header.point_data_record_length, &header) ||
        probe.total_point_size != point.total_point_size || probe.have_rgb != point.have_rgb ||
        probe.have_nir != point.have_nir || probe.have_gps_time != point.have_gps_time ||
        probe.have_wavepacket != point.have_wavepacket)
    {
      fprintf(stderr, "ERROR: layers give point_data_format %d with point_data_record_length %d that do not describe their points\n",
              (I32)header.point_data_format, (I32)header.point_data_record_length);
      ok = FALSE;
    }
  }
  // detach returns the header and settings to the inner reader. The loaded layers stay in the list
  // until the next open or destruction.
  if (!ok)
  {
    detach();
    return FALSE;
  }
  // From now on the destructor closes and deletes the inner reader.
  owned = TRUE;
  return TRUE;
}

// Inner points pass through every loaded layer. After the inner reader ends, the first append
// layer that still has a point supplies one, and only the layers after it are applied. Example:
// with layers delete, append, filter, an appended point passes only through the filter layer.
BOOL LASreaderLAY::read_point_default()
{
  const U32 loaded = (U32)layers.size();
  for (;;)
  {
    U32 start = 0;
    if (!inner_done && inner->read_point())
    {
      copy_wrapped_point(point, inner->point);
    }
    else
    {
      inner_done = TRUE;
      U32 i = 0;
      for (; i < loaded; i++)
      {
        if (layers[i]->type == LASLAYER_TYPE_APPEND && ((LASlayerAppend*)layers[i])->read_appended_point(&point)) break;
      }
      if (i == loaded) return FALSE;
      // Appended points start undeleted, so only the layers that follow can delete them.
      point.set_deleted_flag(0);
      start = i + 1;
    }
    BOOL deleted = FALSE;
    for (U32 i = start; i < loaded; i++)
    {
      if (!layers[i]->read_point(&point))
      {
        // A layer that runs out of points before the inner reader does marks the read as ended
        // early and stops all further reading.
        fprintf(stderr, "ERROR: layer %u of %u of '%s' ends after %" PRId64 " points\n", i + 1, loaded, lay_file_name.c_str(), p_count);
        inner_done = TRUE;
        ended_early = TRUE;
        count_read_error();
        return FALSE;
      }
      if (point.get_deleted_flag())
      {
        deleted = TRUE;
        break;
      }
    }
    // Deleted points are not counted in p_count and are never returned; the loop simply reads the
    // next point.
    if (deleted) continue;
    p_count++;
    return TRUE;
  }
}

// Detaches only when owned, so the returned reader has its own header and settings back. The
// caller then owns it, and the destructor no longer touches it.
LASreader* LASreaderLAY::release_inner()
{
  LASreader* r = inner;
  if (r == nullptr) return nullptr;
  if (owned) detach();
  inner = nullptr;
  owned = FALSE;
  return r;
}

// Returns null for a null reader. If opening or loading fails, the wrapper is deleted without
// touching the reader, and the reader comes back as it was. again only changes the wording of the
// warnings.
LASreader* lasreader_lay_wrap(LASreader* reader, const char* file_name, const char* directory, I32 number, BOOL again)
{
  if (reader == nullptr) return nullptr;
  LASreaderLAY* layered = new LASreaderLAY();
  layered->set_layer_directory(directory);
  if (!layered->open(file_name, reader, 65536))
  {
    fprintf(stderr, again ? "WARNING: could not re-open LAY file ... skipping\n" : "WARNING: could not open LAY file ... skipping\n");
    delete layered;
    return reader;
  }
  if (!layered->load_layers(number))
  {
    fprintf(stderr, again ? "WARNING: could not re-load layers ... skipping\n" : "WARNING: could not load layers ... skipping\n");
    delete layered;
    return reader;
  }
  return layered;
}

BOOL lasreader_lay_ended_early(const LASreader* reader)
{
  // has_layers is checked first, so the dynamic_cast runs only on readers that claim to be
  // layered.
  const LASreaderLAY* layered = (reader && reader->has_layers()) ? dynamic_cast<const LASreaderLAY*>(reader) : nullptr;
  return layered && layered->get_ended_early();
}

LASreader* lasreader_lay_unwrap(LASreader* reader)
{
  // Readers without layers are returned unchanged. Otherwise the inner reader is released and the
  // wrapper deleted.
  LASreaderLAY* layered = (reader && reader->has_layers()) ? dynamic_cast<LASreaderLAY*>(reader) : nullptr;
  if (layered == nullptr) return reader;
  LASreader* inner = layered->release_inner();
  delete layered;
  return inner;
}
