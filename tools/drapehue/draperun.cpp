#include "tools/drapehue/draperun.hpp"
#include "tools/drapehue/drapeimage.hpp"
#include "toolsupport/multicore.hpp"
#include "toolsupport/toolfunctions.hpp"

#include "core/lasreader.hpp"
#include "core/laswriter.hpp"
#include "core/tarnex.hpp"
#include "filter/lasignore.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "input/lasreader_pipeon.hpp"
#include "input/lasreadopener.hpp"
#include "input/lasreader_pipeon.hpp"
#include "layers/lasreader_lay.hpp"
#include "output/laswriteopener.hpp"
#include "output/laswriter_lay.hpp"
#include "platform/platform.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

I32 drape_upgraded_format(I32 format, BOOL nir_wanted, I32* growth)
{
  struct Upgrade
  {
    I32 nir_format, nir_growth, format, growth;
  };
  static const Upgrade table[10] = {
      {8, 18, 2, 6},  // 0
      {8, 10, 3, 6},  // 1
      {8, 12, 2, 0},  // 2
      {8, 4, 3, 0},   // 3
      {10, 10, 5, 6}, // 4
      {10, 4, 5, 0},  // 5
      {8, 8, 7, 6},   // 6
      {8, 2, 7, 0},   // 7
      {-1, 0, -1, 0}, // 8
      {10, 8, 10, 8}, // 9
  };
  if (format < 0 || format > 9 || table[format].format < 0) return -1;
  const Upgrade& u = table[format];
  *growth = nir_wanted ? u.nir_growth : u.growth;
  return nir_wanted ? u.nir_format : u.format;
}

namespace
{
const char* const SYSTEM_IDENTIFIER = "Quorvane by the Quorvane developers";

// The part of a name after its last '/' (the whole name without one).
const char* name_only(const char* name)
{
  if (name == nullptr) return "";
  const char* slash = strrchr(name, '/');
  return slash ? slash + 1 : name;
}

} // namespace

std::string drape_image_name(const DrapeOptions& o, const char* input_name)
{
  std::string name;
  if (o.imagedir_given)
  {
    name = o.image_directory;
    if (!name.empty() && name.back() != '/') name += '/';
    name += name_only(input_name);
  }
  else
  {
    name = input_name;
  }
  if (name.size() >= 3) name.replace(name.size() - 3, 3, o.tif ? "tif" : "png");
  return name;
}

namespace
{
class DrapeRun
{
public:
  DrapeRun(DrapeOptions& o, LASreadOpener& reader_opener, GeoProjectionConverter& geo, LASwriteOpener& writer_opener)
    : o(o), opener(reader_opener), geo(geo), wopener(writer_opener)
  {
  }

  ~DrapeRun()
  {
    free(geo_keys);
    free(geo_double_params);
  }

  [[noreturn]] void run();
  BOOL image_serves(U32 index);
  BOOL single_image_serves();

private:
  // The colour mode after the checks and the image's band count.
  enum Mode
  {
    MODE_RGB,
    MODE_GRAY,
    MODE_RGBNIR,
    MODE_RGBNIR_INTENSITY,
    MODE_INTENSITY,
    MODE_CHANNEL
  };

  void choose_mode();
  void take_projection();
  void load_single_image();
  std::unique_ptr<LASpoint> make_output_point(LASreader* reader, BOOL upgraded);
  std::unique_ptr<LASwriter> open_writer(LASreader* reader, BOOL upgraded, BOOL zero, const std::string& input_name, std::string* output_name);
  BOOL colour_points(LASreader* reader, LASwriter* writer, LASpoint* output_point, BOOL zero, BOOL extend);
  void process_file(std::unique_ptr<LASreader> reader, const std::string& input_name, F64 start);
  BOOL check_bands(const char* image_name, const char* skipping);
  BOOL choose_classify_bands(const char* name, const char* skipping);
  BOOL per_file_image(const char* input_name, BOOL probe);
  BOOL prepare_header(LASreader* reader, BOOL* upgraded);
  void add_projection_vlrs();
  BOOL colour_point(LASpoint* point, const LASpoint* input_point, BOOL zero);
  BOOL add_layers(LASwriterLAY* writer, LASreader* reader, BOOL upgraded, BOOL zero, const char* input_name);
  void ignored_point(LASpoint* point);

  DrapeOptions& o;
  LASreadOpener& opener;
  GeoProjectionConverter& geo;
  LASwriteOpener& wopener;

  DrapeImage image;
  Mode mode = MODE_RGB;
  BOOL classify_rgb = FALSE;      // classification tests bands 0, 1, 2 rather than one band
  I32 classify_band = 0;

  LASheader header;
  BOOL input_has_rgb = FALSE;
  BOOL input_has_nir = FALSE;
  I64 covered = 0;
  I64 classified = 0;
  U32 skipped = 0;       // inputs skipped for their image

  I32 num_geo_keys = 0;
  GeoKeyEntry* geo_keys = nullptr;
  I32 num_geo_double_params = 0;
  F64* geo_double_params = nullptr;
};

BOOL DrapeRun::check_bands(const char* image_name, const char* skipping)
{
  const I32 n = image.nbands;
  const char* plural = (n == 1) ? "" : "s";
  char suffix[4096];
  if (skipping) snprintf(suffix, sizeof(suffix), " skipping '%s' ...", skipping);
  else suffix[0] = '\0';
  if (mode == MODE_RGBNIR || mode == MODE_RGBNIR_INTENSITY)
  {
    if (n < 4)
    {
      fprintf(stderr, "ERROR: image '%s' has only %d band%s but RGBNIR mode needs 4 bands.%s\n", image_name, n, plural, suffix);
      return FALSE;
    }
  }
  else if (mode == MODE_RGB)
  {
    if (n < 3)
    {
      fprintf(stderr, "ERROR: image '%s' has only %d band%s but RGB mode needs 3 bands.%s\n", image_name, n, plural, suffix);
      return FALSE;
    }
  }
  else if (o.band >= n)
  {
    fprintf(stderr, "ERROR: image '%s' has only %d band%s so band %d does not exist.%s\n", image_name, n, plural, o.band, suffix);
    return FALSE;
  }
  return TRUE;
}

// Loads the image beside one input (with probe only its size and bands);
// FALSE (after a message) skips the file.
BOOL DrapeRun::per_file_image(const char* input_name, BOOL probe)
{
  const std::string name = drape_image_name(o, input_name);
  const F64 start = process_seconds();
  if (!(probe ? image.probe_image(name.c_str()) : image.load_image(name.c_str())))
  {
    fprintf(stderr, "ERROR: cannot read '%s'. skipping '%s' ...\n", name.c_str(), name_only(input_name));
    return FALSE;
  }
  if (!(o.classify ? choose_classify_bands(name.c_str(), name_only(input_name)) : check_bands(name.c_str(), name_only(input_name))))
  {
    image.free_image();
    return FALSE;
  }
  if (o.verbose && !probe) fprintf(stderr, "loading '%s' took %g sec.\n", name.c_str(), process_seconds() - start);
  return TRUE;
}

// Output header: the reader's header with its records, the suite's system
// identifier and generating software, and the point data format that the
// new fields need. FALSE after a fatal message.
BOOL DrapeRun::prepare_header(LASreader* reader, BOOL* upgraded)
{
  header.take_over_from(&reader->header);
  // the first 31 characters, the last byte stays zero
  las_copy_text_field(header.system_identifier, 31, SYSTEM_IDENTIFIER);
  header.system_identifier[31] = 0;
  memset(header.generating_software, 0, 32);
  snprintf(header.generating_software, 32, "%s (%d)", "drapehue", 201003);

  const LASpoint& p = reader->point;
  input_has_rgb = p.have_rgb;
  input_has_nir = p.have_nir;
  *upgraded = FALSE;

  const BOOL nir = o.nir_wanted();
  BOOL skip = o.classify || mode == MODE_INTENSITY || (input_has_rgb && !nir) || (input_has_rgb && input_has_nir);
  if (skip) return TRUE;

  I32 growth = 0;
  const I32 format = drape_upgraded_format(header.point_data_format, nir, &growth);
  if (format < 0)
  {
    fprintf(stderr, "ERROR: unknown point type %d\n", (I32)header.point_data_format);
    return FALSE;
  }
  if (format == header.point_data_format) return TRUE;
  if (format > 5)
  {
    if (header.version_minor < 4)
    {
      fprintf(stderr, "ERROR: colored point type %d needs LAS 1.4. the input is LAS 1.%d.\n", format, (I32)header.version_minor);
      return FALSE;
    }
    // the 64-bit counts carry the numbers; producers that filled only the
    // legacy counts lose nothing
    if (header.extended_number_of_point_records == 0) header.extended_number_of_point_records = header.number_of_point_records;
    for (int r = 0; r < 5; r++)
    {
      if (header.extended_number_of_points_by_return[r] == 0) header.extended_number_of_points_by_return[r] = header.number_of_points_by_return[r];
    }
    header.number_of_point_records = 0;
    for (int r = 0; r < 5; r++) header.number_of_points_by_return[r] = 0;
  }
  const I32 length = (I32)header.point_data_record_length + growth;
  if (length > U16_MAX)
  {
    fprintf(stderr, "ERROR: colored point type %d would need records of %d bytes\n", format, length);
    return FALSE;
  }
  header.point_data_format = (U8)format;
  header.point_data_record_length = (U16)length;
  header.clean_tarnex();
  *upgraded = TRUE;
  return TRUE;
}

// The projection of the command line as GeoTIFF key VLRs of the output header.
void DrapeRun::add_projection_vlrs()
{
  if (geo_keys == nullptr) return;
  const I64 length = 8 + 8 * (I64)num_geo_keys;
  if (length <= 65535)
  {
    U8* data = LASheader::alloc_payload(length);
    if (data)
    {
      U16 directory[4] = {1, 1, 0, (U16)num_geo_keys};
      memcpy(data, directory, 8);
      memcpy(data + 8, geo_keys, 8 * (size_t)num_geo_keys);
      header.add_vlr("LASF_Projection", 34735, (U16)length, data);
    }
  }
  const I64 double_length = 8 * (I64)num_geo_double_params;
  if (geo_double_params && num_geo_double_params > 0 && double_length <= 65535)
  {
    U8* data = LASheader::alloc_payload(double_length);
    if (data)
    {
      memcpy(data, geo_double_params, (size_t)double_length);
      header.add_vlr("LASF_Projection", 34736, (U16)double_length, data);
    }
  }
  else
  {
    header.remove_vlr("LASF_Projection", 34736);
  }
  header.remove_vlr("LASF_Projection", 34737);
}

// Points that the ignore rules match are written uncounted: unchanged when
// classifying, else with 0 in the targeted colour fields that the input lacks.
void DrapeRun::ignored_point(LASpoint* point)
{
  if (o.classify) return;
  switch (mode)
  {
  case MODE_RGB:
  case MODE_GRAY:
  case MODE_RGBNIR_INTENSITY:
    if (!input_has_rgb) point->rgb[0] = point->rgb[1] = point->rgb[2] = 0;
    break;
  case MODE_RGBNIR:
    if (!input_has_rgb) point->rgb[0] = point->rgb[1] = point->rgb[2] = point->rgb[3] = 0;
    else if (!input_has_nir) point->rgb[3] = 0;
    break;
  case MODE_CHANNEL:
    if (o.channel == 3)
    {
      if (!input_has_nir) point->rgb[3] = 0;
    }
    else if (!input_has_rgb)
    {
      point->rgb[0] = point->rgb[1] = point->rgb[2] = 0;
    }
    break;
  case MODE_INTENSITY:
    break;
  }
}

// Looks up the pixel of one point and stores it; a miss zeroes the targeted
// fields when uncovered points get zero colour, else leaves the input's values.
BOOL DrapeRun::colour_point(LASpoint* point, const LASpoint* input_point, BOOL zero)
{
  const F64 x = point->get_x();
  const F64 y = point->get_y();
  if (o.classify)
  {
    U16 v[3];
    BOOL hit;
    I32 n;
    if (classify_rgb)
    {
      hit = image.lookup_rgb(x, y, v, FALSE);
      n = 3;
    }
    else
    {
      hit = image.lookup_band(x, y, classify_band, v, FALSE);
      n = 1;
    }
    if (!hit) return FALSE;
    covered++;
    const U16 target = o.black ? 0 : 255;
    BOOL test = TRUE;
    for (I32 k = 0; k < n; k++) test = test && (v[k] == target);
    if (o.non) test = !test;
    if (test)
    {
      point->set_classification((U8)o.classification);
      point->extended_classification = (U8)o.classification;
      classified++;
    }
    return TRUE;
  }
  BOOL hit = FALSE;
  switch (mode)
  {
  case MODE_RGB:
    hit = image.lookup_rgb(x, y, point->rgb, o.scale_up);
    if (!hit && zero) point->rgb[0] = point->rgb[1] = point->rgb[2] = 0;
    if (!hit && !zero) memcpy(point->rgb, input_point->rgb, 3 * sizeof(U16));
    break;
  case MODE_GRAY:
    hit = image.lookup_gray(x, y, o.band, point->rgb, o.scale_up);
    if (!hit && zero) point->rgb[0] = point->rgb[1] = point->rgb[2] = 0;
    if (!hit && !zero) memcpy(point->rgb, input_point->rgb, 3 * sizeof(U16));
    break;
  case MODE_RGBNIR_INTENSITY:
  {
    U16 value;
    hit = image.lookup_band(x, y, 3, &value, o.scale_up);
    if (hit)
    {
      point->intensity = value;
      image.lookup_rgb(x, y, point->rgb, o.scale_up);
    }
    else if (zero)
    {
      point->intensity = 0;
      point->rgb[0] = point->rgb[1] = point->rgb[2] = 0;
    }
    else
    {
      point->intensity = input_point->intensity;
      memcpy(point->rgb, input_point->rgb, 3 * sizeof(U16));
    }
    break;
  }
  case MODE_RGBNIR:
    hit = image.lookup_rgbnir(x, y, point->rgb, o.scale_up);
    if (!hit && zero) point->rgb[0] = point->rgb[1] = point->rgb[2] = point->rgb[3] = 0;
    if (!hit && !zero) memcpy(point->rgb, input_point->rgb, 4 * sizeof(U16));
    break;
  case MODE_INTENSITY:
  {
    U16 value;
    hit = image.lookup_band(x, y, o.band, &value, o.scale_up);
    if (hit) point->intensity = value;
    else point->intensity = zero ? 0 : input_point->intensity;
    break;
  }
  case MODE_CHANNEL:
  {
    U16 value;
    hit = image.lookup_band(x, y, o.band, &value, o.scale_up);
    if (hit) point->rgb[o.channel] = value;
    else point->rgb[o.channel] = zero ? 0 : input_point->rgb[o.channel];
    break;
  }
  }
  if (hit) covered++;
  return hit;
}

// The layers of '-olay' for the mode: the changed field (or the added
// colour) of every point, with the reader's ignore rules appended to the
// parameters. FALSE after a fatal message.
BOOL DrapeRun::add_layers(LASwriterLAY* writer, LASreader* reader, BOOL upgraded, BOOL zero, const char* input_name)
{
  const U32 mask = upgraded ? 0xC30 : 0x30;
  const char* description = o.command_line.c_str();
  const LASignore* ignore = reader->get_ignore();
  const BOOL eight = (image.bits == 8);
  auto params = [ignore](std::vector<F64> v) {
    F64 rules[9];
    I32 n = 0;
    if (ignore) ignore->store_as_doubles(&n, rules);
    v.insert(v.end(), rules, rules + n);
    return v;
  };
  if (o.classify)
  {
    std::vector<F64> v = params({1.0, (F64)o.classification, 1.0});
    if (!writer->replace_field("classification", mask, description, (U32)v.size(), v.data()))
    {
      fprintf(stderr, "ERROR: adding layer 'replace classification' for '%s'\n", input_name);
      return FALSE;
    }
    return TRUE;
  }
  // the intensity that RGBNIR with intensity changes too goes into a layer
  // as well, so that no changed field is lost
  if (mode == MODE_INTENSITY || mode == MODE_RGBNIR_INTENSITY)
  {
    const BOOL one_byte = eight && zero;
    std::vector<F64> v = params({(one_byte && o.scale_up) ? 1.0 : 0.0, (one_byte && !o.scale_up) ? 1.0 : 0.0});
    if (!writer->replace_field("intensity", mask, description, (U32)v.size(), v.data()))
    {
      fprintf(stderr, "ERROR: adding layer 'replace intensity' for '%s'\n", input_name);
      return FALSE;
    }
  }
  const BOOL rgb = (mode == MODE_RGB || mode == MODE_GRAY || mode == MODE_RGBNIR || mode == MODE_RGBNIR_INTENSITY ||
                    (mode == MODE_CHANNEL && o.channel < 3));
  const BOOL nir = (mode == MODE_RGBNIR || (mode == MODE_CHANNEL && o.channel == 3));
  if (rgb)
  {
    const BOOL one_byte = eight && (zero || !input_has_rgb);
    std::vector<F64> v = params({(one_byte && o.scale_up) ? 1.0 : 0.0, (one_byte && !o.scale_up) ? 1.0 : 0.0, input_has_rgb ? 0.0 : 1.0});
    if (!writer->add_attribute("RGB", mask, description, (U32)v.size(), v.data()))
    {
      fprintf(stderr, "ERROR: adding layer 'add RGB' for '%s'\n", input_name);
      return FALSE;
    }
  }
  if (nir)
  {
    const BOOL one_byte = eight && (zero || !input_has_nir);
    std::vector<F64> v = params({(one_byte && o.scale_up) ? 1.0 : 0.0, (one_byte && !o.scale_up) ? 1.0 : 0.0, input_has_nir ? 0.0 : 1.0});
    if (!writer->add_attribute("NIR", mask, description, (U32)v.size(), v.data()))
    {
      fprintf(stderr, "ERROR: adding layer 'add NIR' for '%s'\n", input_name);
      return FALSE;
    }
  }
  return TRUE;
}

// The colour mode of the options.
void DrapeRun::choose_mode()
{
  if (o.rgb) mode = MODE_RGB;
  else if (o.rgbnir) mode = o.intensity ? MODE_RGBNIR_INTENSITY : MODE_RGBNIR;
  else if (o.intensity) mode = MODE_INTENSITY;
  else if (o.channel != -1) mode = MODE_CHANNEL;
  else if (o.gray) mode = MODE_GRAY;
}

// The projection of the command line for the output headers.
void DrapeRun::take_projection()
{
  if (geo.has_projection(TRUE))
  {
    if (!geo.get_geo_keys_from_projection(&num_geo_keys, &geo_keys, &num_geo_double_params, &geo_double_params, TRUE))
    {
      geo_keys = nullptr;
      geo_double_params = nullptr;
    }
  }
}

// The bands that classification tests, by one rule for the single image
// and the image of each input: the band asked for, band 0 for grey, bands
// 0 to 2 for RGB, and without any of them RGB for an image of 3 or more
// bands, else band 0. FALSE (after a message) when the image lacks them:
// the single image ends the run, the image of an input (skipping names it)
// skips that input.
BOOL DrapeRun::choose_classify_bands(const char* name, const char* skipping)
{
  const I32 n = image.nbands;
  if (o.band >= 0 || o.gray)
  {
    classify_rgb = FALSE;
    classify_band = (o.band >= 0) ? o.band : 0;
    if (classify_band < n) return TRUE;
    if (skipping)
      fprintf(stderr, "ERROR: image '%s' has only %d band%s so band %d does not exist. skipping '%s' ...\n", name, n, n == 1 ? "" : "s",
              classify_band, skipping);
    else fprintf(stderr, "ERROR: image '%s' has only %d bands. cannot classify with band %d\n", name, n, classify_band);
    return FALSE;
  }
  if (o.rgb)
  {
    classify_rgb = TRUE;
    if (n >= 3) return TRUE;
    if (skipping)
      fprintf(stderr, "ERROR: image '%s' has only %d band%s but RGB mode needs 3 bands. skipping '%s' ...\n", name, n, n == 1 ? "" : "s",
              skipping);
    else fprintf(stderr, "ERROR: image '%s' has only %d bands. cannot classify with RGB\n", name, n);
    return FALSE;
  }
  classify_rgb = (n >= 3);
  classify_band = 0;
  return TRUE;
}

// The image of '-image' as load_single_image checks it, without its pixels.
BOOL DrapeRun::single_image_serves()
{
  choose_mode();
  const char* name = o.image_file_name.c_str();
  if (!image.probe_image(name))
  {
    fprintf(stderr, "ERROR: reading '%s'\n", name);
    return FALSE;
  }
  const BOOL serves = o.classify ? choose_classify_bands(name, nullptr) : check_bands(name, nullptr);
  image.free_image();
  return serves;
}

// The image of '-image' for every input; ends the program when it cannot
// serve the mode.
void DrapeRun::load_single_image()
{
  const F64 start = process_seconds();
  const char* name = o.image_file_name.c_str();
  // the parent of a multi-core run tried the image before it started the
  // children, with its messages: they come once per run
  image.open_messages_printed = is_multi_core_child();
  if (!image.load_image(name))
  {
    fprintf(stderr, "ERROR: reading '%s'\n", name);
    exit_program(TRUE);
  }
  if (!(o.classify ? choose_classify_bands(name, nullptr) : check_bands(name, nullptr))) exit_program(TRUE);
  if (o.verbose) fprintf(stderr, "loading '%s' took %g sec.\n", name, process_seconds() - start);
  if (o.very_verbose)
  {
    fprintf(stderr, "image had %d bands with %d bits. %d rows, and %d columns and is %saxis-aligned\n", image.nbands, image.bits, image.nrows,
            image.ncols, image.axis_aligned ? "" : "not ");
  }
}

// The point that is written when the output's points differ from the
// input's (an upgraded format, or layers that compare the two); nullptr
// when the input's point is written as it is.
std::unique_ptr<LASpoint> DrapeRun::make_output_point(LASreader* reader, BOOL upgraded)
{
  std::unique_ptr<LASpoint> output_point;
  if (upgraded)
  {
    output_point.reset(new LASpoint());
    if (!output_point->init(&header, header.point_data_format, header.point_data_record_length, &header))
    {
      output_point.reset();
    }
  }
  if (o.olay && !output_point)
  {
    // layers take their values from this point and compare them with the
    // point as it was read
    output_point.reset(new LASpoint());
    output_point->init(&header, reader->point.num_items, reader->point.items, &header);
  }
  if (output_point) output_point->reference_point = &reader->point;
  return output_point;
}

// The layer writer of '-olay' or the point writer of the write opener, with
// the name that messages give it; ends the program when it cannot be opened.
std::unique_ptr<LASwriter> DrapeRun::open_writer(LASreader* reader, BOOL upgraded, BOOL zero, const std::string& input_name, std::string* output_name)
{
  std::unique_ptr<LASwriter> writer;
  if (o.olay)
  {
    LASwriterLAY* lay = new LASwriterLAY(&header);
    writer.reset(lay);
    if (!add_layers(lay, reader, upgraded, zero, input_name.c_str())) exit_program(TRUE);
    const std::string& directory = o.ilay ? o.ilay_dir : o.olay_dir;
    lay->set_layer_directory(directory.empty() ? nullptr : directory.c_str());
    if (!lay->open(input_name.c_str(), reader, o.ilay, FALSE, 65536))
    {
      fprintf(stderr, "ERROR: cannot open the layer file for '%s'\n", input_name.c_str());
      exit_program(TRUE);
    }
    *output_name = input_name;
    return writer;
  }
  if (!wopener.active() && !wopener.make_file_name(input_name.c_str())) exit_program(TRUE);
  if (wopener.get_file_name() && (input_name == wopener.get_file_name() || platform::same_file(input_name.c_str(), wopener.get_file_name())))
  {
    fprintf(stderr, "ERROR: input and output file name are identical\n");
    exit_program(TRUE);
  }
  add_projection_vlrs();
  // a filter, an area or layers may write fewer points than the header announces
  wopener.set_count_estimated(reader_may_drop_points(reader));
  // a box learned while reading reaches a stream that cannot be patched only
  // once every point is known
  wopener.set_box_estimated(LASreaderInner::box_learned_while_reading(reader), opener.get_temp_files_folder());
  writer.reset(wopener.open(&header));
  if (!writer)
  {
    fprintf(stderr, "ERROR: could not open laswriter\n");
    exit_program(TRUE);
  }
  *output_name = wopener.get_file_name() ? wopener.get_file_name() : (wopener.use_nil ? "nil" : "stdout");
  return writer;
}

// Reads, colours (or classifies) and writes every point of one input;
// `extend` fills the extended fields of the output point from the input's
// legacy ones. FALSE when a write failed.
BOOL DrapeRun::colour_points(LASreader* reader, LASwriter* writer, LASpoint* output_point, BOOL zero, BOOL extend)
{
  LASignore* ignore = reader->get_ignore();
  while (reader->read_point())
  {
    LASpoint* point = &reader->point;
    if (output_point)
    {
      output_point->copy_values_from(reader->point);
      if (extend)
      {
        output_point->extended_classification = reader->point.get_classification();
        output_point->set_extended_return_number(reader->point.get_return_number());
        output_point->set_extended_number_of_returns(reader->point.get_number_of_returns());
        output_point->extended_scan_angle = I16_QUANTIZE(reader->point.scan_angle_rank * (500.0 / 3.0));
      }
      point = output_point;
    }
    if (ignore && ignore->ignore(&reader->point)) ignored_point(point);
    else colour_point(point, &reader->point, zero);
    if (!writer->write_point(point)) return FALSE;
    writer->update_inventory(point);
  }
  return TRUE;
}

// One opened input: its image (when there is one per input), the output
// header, the writer and the points; `start` is when the file was taken up.
void DrapeRun::process_file(std::unique_ptr<LASreader> reader, const std::string& input_name, F64 start)
{
  if (!o.image_given && !per_file_image(input_name.c_str(), FALSE))
  {
    // the file wrote nothing: an '-o' name stays for the next one, whatever
    // made its image fail (a child of the runner hands it on by its exit code)
    reader->close();
    skipped++;
    return;
  }

  BOOL upgraded = FALSE;
  if (!prepare_header(reader.get(), &upgraded)) exit_program(TRUE);
  // uncovered points of this file get zero colour when asked, or when its
  // points were upgraded and have no colour of their own
  const BOOL zero = o.zero_rgb || upgraded;
  std::unique_ptr<LASpoint> output_point = make_output_point(reader.get(), upgraded);
  const BOOL extend = header.point_data_format > 5 && !reader->point.is_extended_point_type();
  std::string output_name;
  std::unique_ptr<LASwriter> writer = open_writer(reader.get(), upgraded, zero, input_name, &output_name);

  if (o.verbose) fprintf(stderr, "reading and %s %" PRId64 " points ...\n", o.classify ? "classifying" : "coloring", reader->npoints);
  covered = 0;
  classified = 0;
  const BOOL write_ok = colour_points(reader.get(), writer.get(), output_point.get(), zero, extend);
  // the header of a named output, or of standard output redirected to a
  // file, gets the counts and box of the points written
  if (write_ok && !o.olay && (wopener.get_file_name() || writer->header_updatable())) writer->update_header(&header, TRUE);
  const I64 bytes = writer->close(TRUE);
  const BOOL writer_closed_ok = writer->closed_ok(bytes);
  // a writer that printed the line of its failure (where and why) needs no other
  const BOOL failure_reported = writer->failure_reported();
  if (o.olay)
  {
    // a layer file this run created and did not finish goes; the message
    // names the layer file, not the input
    LASwriterLAY* lay = static_cast<LASwriterLAY*>(writer.get());
    if (!write_ok || !writer_closed_ok)
    {
      lay->remove_created_file();
      output_name = lay->get_file_name();
    }
  }
  writer.reset();
  reader->close();
  reader.reset();
  if (!write_ok || !writer_closed_ok)
  {
    if (!failure_reported) fprintf(stderr, "ERROR: writing '%s' failed\n", output_name.c_str());
    // no half-written file stays behind; a link, FIFO or device given as
    // the output is no file of ours and stays
    if (!o.olay && wopener.get_file_name()) platform::remove_regular_file(wopener.get_file_name());
    exit_program(TRUE);
  }
  if (!o.image_given) image.free_image();
  if (!o.quiet)
  {
    if (o.classify)
      fprintf(stderr, "done with '%s'. classified %" PRId64 " of %" PRId64 " image-covered points. total time %g sec.\n", output_name.c_str(),
              classified, covered, process_seconds() - start);
    else
      fprintf(stderr, "done with '%s'. colored %" PRId64 " points. total time %g sec.\n", output_name.c_str(), covered, process_seconds() - start);
  }
  wopener.set_file_name(nullptr);
  header.clean();
}

void DrapeRun::run()
{
  choose_mode();
  take_projection();
  if (o.image_given) load_single_image();

  U32 files = 0;
  // -pipe_on passes on the points with their layers
  opener.set_layers_follow(o.ilay);
  // every input is read once
  opener.set_stored_replays(o.ilay ? LAS_STORED_REPLAYS_LAYERED : LAS_STORED_REPLAYS_FIRST_AREA);
  while (opener.has_more_input())
  {
    const F64 start = process_seconds();
    std::unique_ptr<LASreader> reader(opener.open());
    if (!reader)
    {
      fprintf(stderr, "ERROR: could not open lasreader\n");
      exit_program(TRUE);
    }
    files++;
    const std::string input_name = opener.get_file_name() ? opener.get_file_name() : "";
    if (o.ilay)
    {
      LASreader* plain = reader.release();
      reader.reset(opener.wrap_pipe_on(lasreader_lay_wrap(plain, input_name.c_str(), o.ilay_dir.empty() ? nullptr : o.ilay_dir.c_str(), I32_MAX)));
      if (!reader)
      {
        fprintf(stderr, "ERROR: could not open lasreader\n");
        exit_program(TRUE);
      }
    }
    process_file(std::move(reader), input_name, start);
  }

  image.free_image();
  if (files > 0 && skipped == files)
  {
    // a child of the runner leaves the closing message to the runner, which
    // knows whether the other children coloured their inputs
    if (is_multi_core_child())
    {
      fflush(stderr);
      exit(MULTI_CORE_CHILD_SKIPPED_ALL);
    }
    fputs(EVERY_INPUT_SKIPPED_MESSAGE, stderr);
    exit_program(TRUE);
  }
  if (!o.quiet && opener.get_file_name_count() > 1 && !opener.is_merged())
  {
    fprintf(stderr, "done with all files. total time for %u files %g sec.\n", files, process_seconds());
  }
  // the output of an input that ended early or was damaged holds what could be read
  // (exit code 1); so do the finished outputs of a run whose points passed on
  // to standard output could not all be written
  exit_program(LASreaderPipeOn::end_passing_on() || LASreader::get_read_error_count() != 0);
}

// The input's image is tried as the run tries it before it colours the input.
BOOL DrapeRun::image_serves(U32 index)
{
  if (o.image_given) return TRUE;
  choose_mode();
  platform::SilencedStandardError quiet;
  const BOOL serves = per_file_image(opener.get_file_name(index), TRUE);
  image.free_image();
  return serves;
}
} // namespace

BOOL drape_image_serves(DrapeOptions& options, LASreadOpener& lasreadopener, GeoProjectionConverter& geoprojectionconverter,
                        LASwriteOpener& laswriteopener, U32 index)
{
  if (index >= lasreadopener.get_file_name_count()) return TRUE;
  DrapeRun run(options, lasreadopener, geoprojectionconverter, laswriteopener);
  return run.image_serves(index);
}

BOOL drape_single_image_serves(DrapeOptions& options, LASreadOpener& lasreadopener, GeoProjectionConverter& geoprojectionconverter,
                               LASwriteOpener& laswriteopener)
{
  DrapeRun run(options, lasreadopener, geoprojectionconverter, laswriteopener);
  return run.single_image_serves();
}

void run_drape(DrapeOptions& options, LASreadOpener& lasreadopener, GeoProjectionConverter& geoprojectionconverter, LASwriteOpener& laswriteopener)
{
  DrapeRun run(options, lasreadopener, geoprojectionconverter, laswriteopener);
  run.run();
}
