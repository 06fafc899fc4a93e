// Shared by the layer tests: a reader serving points from memory, a writer
// of LAY files straight from layer objects, and the byte helpers of the
// golden tests.
#ifndef QUORVANE_LAYERS_TEST_UTIL_HPP
#define QUORVANE_LAYERS_TEST_UTIL_HPP

#include "core/lasreader.hpp"
#include "layers/laslayer.hpp"
#include "layers/layheader.hpp"
#include "tests/support/testfiles.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace laytest
{

inline std::string temp_dir() { return testfiles::make_temp_dir("layers", "/tmp"); }

using testfiles::read_file;
using testfiles::write_file;

// Little-endian byte builder for expected file contents.
struct Bytes
{
  std::string s;
  template <typename T> Bytes& put(T v) { s.append((const char*)&v, sizeof(T)); return *this; }
  Bytes& text(const char* t, size_t n) { std::string x(t, strnlen(t, n)); x.resize(n, '\0'); s += x; return *this; }
};

// Fills a header for a point format: version 1.2 (1.4 for formats above 5),
// scale 0.01, offsets 0, and the given number of points.
inline void setup_header(LASheader& h, U8 format, U32 count)
{
  h.point_data_format = format;
  h.version_minor = (format > 5) ? 4 : 2;
  static const U16 lengths[11] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
  h.point_data_record_length = lengths[format];
  h.header_size = (format > 5) ? 375 : 227;
  h.offset_to_point_data = h.header_size;
  h.x_scale_factor = h.y_scale_factor = h.z_scale_factor = 0.01;
  h.x_offset = h.y_offset = h.z_offset = 0.0;
  h.file_source_ID = 7;
  memcpy(h.system_identifier, "layer test", 10);
  if (format > 5) h.extended_number_of_point_records = count;
  else h.number_of_point_records = count;
}

// A reader that serves a vector of points (values only; its own layout).
class VectorReader : public LASreader
{
public:
  std::vector<LASpoint*> points;
  size_t next = 0;
  VectorReader(U8 format, const std::vector<LASpoint*>& source)
  {
    setup_header(header, format, (U32)source.size());
    point.init(&header, header.point_data_format, header.point_data_record_length, &header);
    points = source;
    npoints = (I64)source.size();
  }
  I32 get_format() const override { return 1; }
  BOOL seek(const I64) override { return FALSE; }
  ByteStreamIn* get_stream() const override { return nullptr; }
  void close(BOOL) override {}
  BOOL read_point_default() override
  {
    if (next >= points.size()) return FALSE;
    point.copy_values_from(*points[next++]);
    p_count++;
    return TRUE;
  }
};

// Points with seeded pseudo-random values in the layout of a format.
inline std::vector<LASpoint*> make_points(LASheader& header, size_t n, U32 seed)
{
  std::vector<LASpoint*> v;
  U32 s = seed;
  auto rnd = [&s]() { s = s * 1103515245u + 12345u; return (s >> 8) & 0xFFFFFF; };
  for (size_t i = 0; i < n; i++)
  {
    LASpoint* p = new LASpoint();
    p->init(&header, header.point_data_format, header.point_data_record_length, &header);
    p->X = (I32)(rnd() % 100000);
    p->Y = (I32)(rnd() % 100000);
    p->Z = (I32)(rnd() % 5000) - 1000;
    p->intensity = (U16)rnd();
    const U8 returns = (U8)(1 + rnd() % 4);
    p->set_number_of_returns(returns);
    p->set_return_number((U8)(1 + rnd() % returns));
    p->set_classification((U8)(rnd() % 8));
    p->user_data = (U8)(rnd() % 4);
    p->point_source_ID = 3;
    p->gps_time = 1000.0 + (F64)i;
    if (p->get_extended_point_type() || header.point_data_format > 5)
    {
      p->extended_classification = p->get_classification();
      p->set_extended_return_number(p->get_return_number());
      p->set_extended_number_of_returns(p->get_number_of_returns());
      p->extended_scan_angle = (I16)((I32)(rnd() % 2000) - 1000);
    }
    p->rgb[0] = (U16)rnd(); p->rgb[1] = (U16)rnd(); p->rgb[2] = (U16)rnd(); p->rgb[3] = (U16)rnd();
    v.push_back(p);
  }
  return v;
}

inline void free_points(std::vector<LASpoint*>& v)
{
  for (LASpoint* p : v) delete p;
  v.clear();
}

// Writes a new LAY file from layer objects: the first layer straight into
// the file, the others buffered; points[i] carries refs[i] as its reference.
// The layers are deleted. Returns FALSE when a step fails.
inline BOOL write_lay(const std::string& path, LASheader* header, std::vector<LASlayer*> layers,
                      const std::vector<LASpoint*>& points, const std::vector<LASpoint*>& refs, BOOL buffer_first = FALSE)
{
  FILE* f = fopen(path.c_str(), "wb+");
  if (!f) return FALSE;
  ByteStreamOutFileLE out(f);
  LAYheader lay;
  lay.num_layers = (U32)layers.size();
  BOOL ok = lay.write(&out, header);
  for (size_t i = 0; ok && i < layers.size(); i++) ok = layers[i]->init_writing((i == 0 && !buffer_first) ? &out : nullptr);
  for (size_t p = 0; ok && p < points.size(); p++)
  {
    points[p]->reference_point = refs.empty() ? nullptr : refs[p];
    for (LASlayer* layer : layers)
    {
      if (!layer->write_point(points[p])) { ok = FALSE; break; }
      if (layer->deletes_point()) break;
    }
    points[p]->reference_point = nullptr;
  }
  for (LASlayer* layer : layers)
  {
    if (ok) ok = layer->done_writing(&out);
    delete layer;
  }
  fclose(f);
  return ok;
}

// A scratch folder holding a point file name and its LAY name, a header of
// point format 1 and ten points made from a seed; removed after the test.
class LayPointsTest : public ::testing::Test
{
protected:
  LayPointsTest(const char* stem, U32 seed) : las(dir + "/" + stem + ".las"), lay(dir + "/" + stem + ".lay"), seed(seed) {}
  std::string dir = temp_dir();
  std::string las;
  std::string lay;
  LASheader header;
  std::vector<LASpoint*> refs;

  void SetUp() override
  {
    setup_header(header, 1, 10);
    refs = make_points(header, 10, seed);
  }
  void TearDown() override
  {
    free_points(refs);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

private:
  U32 seed;
};

} // namespace laytest

#endif
