// tnxread FILE [MASK]
// Reads every point of a LAS or compressed LAS file through the LAS reader,
// decoding only the parts of LAS 1.4 points that MASK names (a number, 0x..
// for hex; default everything), and prints the number of points with a
// checksum of X, Y and Z. The benchmark of selective decoding uses it.
#include "core/lasreader_las.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
  if (argc < 2 || argc > 3)
  {
    fprintf(stderr, "usage: tnxread FILE [MASK]\n");
    return 1;
  }
  const U32 mask = (argc == 3) ? (U32)strtoul(argv[2], nullptr, 0) : 0xFFFFFFFF;
  LASreaderLAS reader;
  if (!reader.open(argv[1], 262144, FALSE, mask))
  {
    fprintf(stderr, "ERROR: cannot open '%s'\n", argv[1]);
    return 1;
  }
  I64 count = 0, sum = 0;
  while (reader.read_point())
  {
    sum += (I64)reader.point.X + reader.point.Y + reader.point.Z;
    count++;
  }
  const I64 expected = reader.npoints;
  reader.close();
  printf("%" PRId64 " points (checksum %" PRId64 ")\n", count, sum);
  return count == expected ? 0 : 1;
}
