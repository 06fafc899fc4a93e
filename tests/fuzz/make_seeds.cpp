// make_seeds OUTDIR IN.las...
// Writes the seeds of the chunk-decoder fuzzer: each input LAS file
// compressed with small chunks (so that a seed holds several chunks and a
// chunk table), with every codec version the writer offers for its point
// format, and once with variable chunks closed at irregular points.
#include "core/lasreader_las.hpp"
#include "core/laswriter_las.hpp"

#include <cstdio>
#include <string>

static bool compress(const char* in, const std::string& out, I32 version, I32 chunk_size)
{
  LASreaderLAS reader;
  if (!reader.open(in)) return false;
  const U32 compressor = reader.header.point_data_format > 5 ? 3 : 2;
  LASwriterLAS writer;
  if (!writer.open(out.c_str(), &reader.header, compressor, version, chunk_size)) return false;
  I64 n = 0;
  while (reader.read_point())
  {
    if (chunk_size == 0 && (n % 41 == 0 || n % 97 == 5) && !writer.chunk()) return false;
    if (!writer.write_point(&reader.point)) return false;
    n++;
  }
  return writer.close() > 0 && n == reader.npoints;
}

int main(int argc, char* argv[])
{
  if (argc < 3)
  {
    fprintf(stderr, "usage: make_seeds OUTDIR IN.las...\n");
    return 1;
  }
  for (int i = 2; i < argc; i++)
  {
    std::string base = argv[i];
    base = base.substr(base.find_last_of('/') + 1);
    base = std::string(argv[1]) + "/" + base.substr(0, base.size() - 4);
    LASreaderLAS probe;
    if (!probe.open(argv[i])) return 1;
    const bool layered = probe.header.point_data_format > 5;
    probe.close();
    const I32 versions[] = {1, 2};
    for (I32 v : versions)
    {
      if (layered && v == 1) continue;   // the LAS 1.4 items have a single written version
      if (!compress(argv[i], base + "_v" + std::to_string(v) + ".tnx", v, 37)) return 1;
    }
    if (layered && !compress(argv[i], base + "_var.tnx", 2, 0)) return 1;
  }
  return 0;
}
