/*
 * Tests the PNG raster reader against images that an independent Python run makes: GDAL's PNG
 * driver writes the non-interlaced ones, and a small writer built on zlib and struct writes the
 * interlaced and 1-bit ones. The script prints one manifest line per readable image with its
 * expected header fields and values, which the C++ side splits into words and compares with what
 * the reader yields. The reader is used in the order open, then read_value or read_row until
 * FALSE, then close. Further tests check the world-file corner arithmetic, the warning on an early
 * close, refusals with their exact messages, and damaged images that fail inside libpng while the
 * program goes on.
 */
#include <gtest/gtest.h>

#include "raster/srreader_png.hpp"
#include "raster_test_util.hpp"

#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
// Makes the images of the table in the folder argv[1] and prints one line per
// image: name nbands nbits llx lly urx ury axis_aligned, then every band value
// of every pixel in reading order. Non-interlaced images and their world
// files come from GDAL's PNG driver (its world file renamed to .pgw or .PGW),
// interlaced ones and the refused 1-bit image from a small writer of the PNG
// layout on zlib and struct.
const char* make_images = R"(
import sys, os, struct, zlib
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
folder = sys.argv[1]

def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

def scanlines(a, bits):
    out = b''
    for row in a:
        if bits == 1:
            out += b'\0' + np.packbits(row.flatten().astype(np.uint8)).tobytes()
        else:
            out += b'\0' + row.astype('>u2' if bits == 16 else 'u1').tobytes()
    return out

def write_png(name, a, color_type, bits, interlace):
    h, w = a.shape[0], a.shape[1]
    if interlace:
        data = b''
        for xs, ys, dx, dy in [(0,0,8,8),(4,0,8,8),(0,4,4,8),(2,0,4,4),(0,2,2,4),(1,0,2,2),(0,1,1,2)]:
            sub = a[ys::dy, xs::dx]
            if sub.shape[0] and sub.shape[1]:
                data += scanlines(sub, bits)
    else:
        data = scanlines(a, bits)
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, bits, color_type, 0, 0, interlace))
    png += chunk(b'IDAT', zlib.compress(data)) + chunk(b'IEND', b'')
    open(os.path.join(folder, name), 'wb').write(png)

def world(name, gt, ext):
    c = gt[0] + gt[1] / 2 + gt[2] / 2
    f = gt[3] + gt[4] / 2 + gt[5] / 2
    open(os.path.join(folder, name[:-3] + ext), 'w').write('\n'.join('%.17g' % v for v in (gt[1], gt[4], gt[2], gt[5], c, f)) + '\n')

def report(name, a, bits, gt):
    h, w = a.shape[0], a.shape[1]
    ll = gdal.ApplyGeoTransform(gt, 0, h)
    ur = gdal.ApplyGeoTransform(gt, w, 0)
    aligned = 1 if gt[2] == 0 and gt[4] == 0 else 0
    bands = a.shape[2] if a.ndim == 3 else 1
    print(name, bands, bits, '%.17g %.17g %.17g %.17g' % (ll[0], ll[1], ur[0], ur[1]), aligned,
          ' '.join(str(int(v)) for v in a.flatten()))

rng = np.random.default_rng(7)
def image(h, w, bands, bits):
    top = 255 if bits == 8 else 65535
    return rng.integers(0, top + 1, size=(h, w, bands) if bands > 1 else (h, w))

gdal_cases = [  # name, bands, bits, geotransform, world-file extension
    ('grey8.png', 1, 8, (630000.0, 2.0, 0.0, 4830000.0, 0.0, -2.0), 'pgw'),
    ('grey16.png', 1, 16, (-120.25, 0.25, 0.0, 45.5, 0.0, -0.5), 'pgw'),
    ('greyalpha8.png', 2, 8, (1000.0, 1.5, 0.0, 2000.0, 0.0, -1.5), 'pgw'),
    ('rgb16.png', 3, 16, (10.0, 1.0, 0.0, 20.0, 0.0, -1.0), 'PGW'),
    ('rgba8.png', 4, 8, (500000.0, 0.5, 0.0, 5000000.0, 0.0, -0.5), 'pgw'),
    ('rgba16rot.png', 4, 16, (300.0, 0.8, 0.3, 900.0, 0.2, -0.9), 'PGW'),
]
for name, bands, bits, gt, ext in gdal_cases:
    a = image(4, 5, bands, bits)
    mem = gdal.GetDriverByName('MEM').Create('', 5, 4, bands, gdal.GDT_Byte if bits == 8 else gdal.GDT_UInt16)
    for b in range(bands):
        mem.GetRasterBand(b + 1).WriteArray(a if bands == 1 else a[:, :, b])
    mem.SetGeoTransform(gt)
    gdal.GetDriverByName('PNG').CreateCopy(os.path.join(folder, name), mem, options=['WORLDFILE=YES'])
    os.rename(os.path.join(folder, name[:-3] + 'wld'), os.path.join(folder, name[:-3] + ext))
    report(name, a, bits, gt)

own_cases = [  # name, color type, bands, bits, height, width, interlace
    ('grey8i.png', 0, 1, 8, 5, 7, 1),
    ('rgb16i.png', 2, 3, 16, 6, 9, 1),
    ('greyalpha16i.png', 4, 2, 16, 1, 1, 1),
]
for name, ct, bands, bits, h, w, il in own_cases:
    a = image(h, w, bands, bits)
    write_png(name, a, ct, bits, il)
    gt = (77.0, 3.0, 0.0, 88.0, 0.0, -3.0)
    world(name, gt, 'pgw')
    report(name, a, bits, gt)

write_png('onebit.png', rng.integers(0, 2, size=(3, 8)), 0, 1, 0)
world('onebit.png', (0.0, 1.0, 0.0, 3.0, 0.0, -1.0), 'pgw')
)";

// Splits a manifest line on whitespace; image names hold no spaces, so w[0] is the name, w[1] to
// w[7] are the header fields and every later word is one band value.
std::vector<std::string> words(const std::string& line)
{
  std::vector<std::string> result;
  std::istringstream in(line);
  std::string w;
  while (in >> w) result.push_back(w);
  return result;
}

// Writes in binary mode so that world files and copied PNG bytes land unchanged; the ASSERT in
// this void helper returns only from the helper, so a failed fopen is reported and the calling
// test goes on.
void write_text(const std::string& name, const std::string& text)
{
  FILE* f = fopen(name.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}
} // namespace

// Images of every colour type at 8 and 16 bits, interlaced or not, with
// upper- and lower-case world files and rotation terms: every band value
// and the corners agree with what the independent writers put in.
TEST(SRreaderPng, ReadsImagesMadeByOthers)
{
  testfiles::TempDir dir("raster");
  // The script gets the folder as argv[1]; a script that exits non-zero yields "FAILED <status>
  // ...", which then fails the row count below with the whole output shown.
  const std::string manifest = rtest::python(make_images, {dir.path});
  const auto rows = rtest::lines(manifest);
  // Nine lines: six GDAL cases and three own cases, while the 1-bit image is written but never
  // reported.
  ASSERT_EQ(9u, rows.size()) << manifest;
  for (const std::string& line : rows)
  {
    const auto w = words(line);
    SCOPED_TRACE(w[0]);
    const I32 bands = std::stoi(w[1]);
    const I32 bits = std::stoi(w[2]);
    SRreader_png reader;
    ASSERT_TRUE(reader.open((dir / w[0]).c_str()));
    EXPECT_EQ(bands, reader.nbands);
    EXPECT_EQ(bits, reader.nbits);
    // Python prints the corners with %.17g, so a tolerance of 1e-9 is enough; lower-left is the
    // geotransform applied at (0, height) and upper-right at (width, 0), with rotation terms
    // included.
    EXPECT_NEAR(std::stod(w[3]), reader.llx, 1e-9);
    EXPECT_NEAR(std::stod(w[4]), reader.lly, 1e-9);
    EXPECT_NEAR(std::stod(w[5]), reader.urx, 1e-9);
    EXPECT_NEAR(std::stod(w[6]), reader.ury, 1e-9);
    // Only rgba16rot has non-zero rotation terms, so it is the only case that expects 0 here.
    EXPECT_EQ(std::stoi(w[7]), (int)reader.is_axis_aligned);
    // The eight header words come before the values, so what remains must be nrows x ncols x
    // bands.
    const size_t values = w.size() - 8;
    ASSERT_EQ((size_t)reader.nrows * reader.ncols * bands, values);
    size_t k = 8;
    // The values come row by row, pixel by pixel and band by band within a pixel, which is the
    // order of numpy's flatten on an array shaped (h, w, bands).
    while (reader.read_value())
    {
      for (I32 b = 0; b < bands; b++, k++) ASSERT_EQ(std::stoi(w[k]), reader.value[b]) << "value " << (k - 8);
    }
    // k ending exactly at the word count shows that read_value stopped right after the last pixel,
    // neither early nor late.
    EXPECT_EQ(w.size(), k);
    EXPECT_EQ((I64)reader.nrows * reader.ncols, reader.r_count);
    EXPECT_FALSE(reader.read_value());
    // Closing after a full read must print nothing; the early-close warning is checked in the next
    // test.
    testing::internal::CaptureStderr();
    reader.close();
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(-1, reader.r_count);
  }

  // the refused bit depth, after its world file was read
  SRreader_png onebit;
  testing::internal::CaptureStderr();
  // The world file exists and is read first, so the bit depth is the only thing refused and the
  // only message printed.
  EXPECT_FALSE(onebit.open((dir / "onebit.png").c_str()));
  EXPECT_EQ("ERROR: nbits 1 not supported by SRreader_png\n", testing::internal::GetCapturedStderr());
}

// The small image of the documentation: corners, raster coordinates of the
// upper-left centre, the end of the cells, the report of a reader closed
// early, and the refusals with their messages.
TEST(SRreaderPng, CornersEndAndRefusals)
{
  testfiles::TempDir dir("raster");
  const char* make = R"(
import sys, os
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
mem = gdal.GetDriverByName('MEM').Create('', 3, 2, 1, gdal.GDT_Byte)
mem.GetRasterBand(1).WriteArray(np.array([[1, 2, 3], [4, 5, 6]]))
gdal.GetDriverByName('PNG').CreateCopy(os.path.join(sys.argv[1], 'small.png'), mem)
print('ok')
)";
  ASSERT_EQ("ok\n", rtest::python(make, {dir.path}));
  // The world file gives steps of 1 and -1, no rotation, and (100.5, 201.5) as the centre of the
  // upper-left pixel; half a step out gives the corner (100, 202), three columns give urx 103 and
  // two rows give lly 200.
  write_text(dir / "small.pgw", "1\n0\n0\n-1\n100.5\n201.5\n");

  SRreader_png reader;
  ASSERT_TRUE(reader.open((dir / "small.png").c_str()));
  EXPECT_EQ(100.0, reader.llx);
  EXPECT_EQ(200.0, reader.lly);
  EXPECT_EQ(103.0, reader.urx);
  EXPECT_EQ(202.0, reader.ury);
  const F64 centre[3] = {100.5, 201.5, 7.0};
  F32 colrow[3];
  // The centre of the upper-left pixel maps to column 0 and row 0, and the third coordinate passes
  // through unchanged.
  reader.world_to_raster(centre, colrow);
  EXPECT_EQ(0.0f, colrow[0]);
  EXPECT_EQ(0.0f, colrow[1]);
  EXPECT_EQ(7.0f, colrow[2]);
  // The grid written by GDAL holds 1 to 6 row by row, so the n-th read yields n.
  for (int i = 1; i <= 6; i++)
  {
    ASSERT_TRUE(reader.read_value());
    EXPECT_EQ(i, reader.value[0]);
  }
  EXPECT_FALSE(reader.read_value());
  reader.close();

  // One read out of six cells before close triggers the warning, which names both counts.
  SRreader_png early;
  ASSERT_TRUE(early.open((dir / "small.png").c_str()));
  ASSERT_TRUE(early.read_value());
  testing::internal::CaptureStderr();
  early.close();
  EXPECT_EQ("WARNING (SRreader_png): r_count is 1 but nrows (2) * ncols (3) is 6\n", testing::internal::GetCapturedStderr());

  // refusals: (world file text or none, image name, message)
  struct Refusal { const char* world; const char* name; std::string message; };
  const std::string base = dir / "small";
  // A copy of a valid PNG under a name without an extension, so the refusal comes from the name
  // and not the contents.
  write_text(dir / "nodot", rtest::read_file(dir / "small.png"));
  // Has the right extension but no PNG contents, which is refused with a different message.
  write_text(dir / "fake.png", "not an image at all\n");
  // The first three refusals come from the world file (none in either case, only five lines, a
  // non-number); open still returns FALSE after these warnings.
  const Refusal refusals[] = {
      {nullptr, "small.png", "WARNING: cannot open world file '" + base + ".pgw' or '" + base + ".PGW'\n"},
      {"1\n0\n0\n-1\n100.5\n", "small.png", "WARNING: corrupt world file\n"},
      {"1\n0\n0\n-1\nabc\n201.5\n", "small.png", "WARNING: corrupt world file\n"},
      {nullptr, "nodot", "ERROR: file name '" + (dir / "nodot") + "' is not a valid PNG file\n"},
      {nullptr, "fake.png", "ERROR: file '" + (dir / "fake.png") + "' not recognized as a PNG file\n"},
  };
  for (const Refusal& r : refusals)
  {
    SCOPED_TRACE(r.message);
    // Removes the previous case's world file so that the missing-file case really finds none.
    unlink((dir / "small.pgw").c_str());
    if (r.world) write_text(dir / "small.pgw", r.world);
    SRreader_png refused;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(refused.open((dir / r.name).c_str()));
    EXPECT_EQ(r.message, testing::internal::GetCapturedStderr());
    // A reader whose open failed must not yield values.
    EXPECT_FALSE(refused.read_value());
  }
  SRreader_png unnamed;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(unnamed.open(nullptr));
  EXPECT_EQ("ERROR: zero file name pointer not supported by SRreader_png\n", testing::internal::GetCapturedStderr());
}

// A damaged image (a broken download, a changed byte) fails in the reader:
// the open or the read of a row returns FALSE after libpng's message and
// the reader's, every later read returns FALSE, and the program goes on.
TEST(SRreaderPng, DamagedImagesFailWithoutEndingTheProgram)
{
  testfiles::TempDir dir("raster");
  // Builds 50 x 60 grey 8-bit images whose samples are (7 x row + column) % 251, one plain and one
  // Adam7 interlaced, and from each makes copies cut to 20 bytes, with one checksum byte flipped,
  // and cut to half; only the damaged copies get world files.
  const char* make = R"(
import sys, os, struct, zlib
folder = sys.argv[1]
w, h = 50, 60
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
def lines(rows):  # filter type 0 before each row of grey samples
    return b''.join(b'\0' + bytes((7 * r + c) % 251 for c in cols) for r, cols in rows)
for name, interlace in (('plain.png', 0), ('interlaced.png', 1)):
    if interlace:  # the seven passes of Adam7
        data = b''
        for xs, ys, dx, dy in [(0,0,8,8),(4,0,8,8),(0,4,4,8),(2,0,4,4),(0,2,2,4),(1,0,2,2),(0,1,1,2)]:
            data += lines((r, range(xs, w, dx)) for r in range(ys, h, dy))
    else:
        data = lines((r, range(w)) for r in range(h))
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 0, 0, 0, interlace))
    png += chunk(b'IDAT', zlib.compress(data)) + chunk(b'IEND', b'')
    open(os.path.join(folder, name), 'wb').write(png)
    data = open(os.path.join(folder, name), 'rb').read()
    stem = name[:-4]
    open(os.path.join(folder, stem + '_cut20.png'), 'wb').write(data[:20])
    crc = bytearray(data)
    crc[29] ^= 0xff  # a byte of the header chunk's checksum
    open(os.path.join(folder, stem + '_crc.png'), 'wb').write(bytes(crc))
    open(os.path.join(folder, stem + '_half.png'), 'wb').write(data[:len(data) // 2])
    for s in ('_cut20', '_crc', '_half'):
        open(os.path.join(folder, stem + s + '.pgw'), 'w').write('1\n0\n0\n-1\n0.5\n59.5\n')
print('ok')
)";
  ASSERT_EQ("ok\n", rtest::python(make, {dir.path}));
  // the twins: the images before the damage read whole
  for (const char* intact : {"plain.png", "interlaced.png"})
  {
    // The intact images get their world file here, since the script wrote world files only for the
    // damaged copies.
    std::ofstream(dir / (std::string(intact).substr(0, strlen(intact) - 4) + ".pgw")) << "1\n0\n0\n-1\n0.5\n59.5\n";
    SRreader_png reader;
    ASSERT_TRUE(reader.open((dir / intact).c_str())) << intact;
    I64 cells = 0;
    // Cell index n lies at row n / 50 and column n % 50; for example cell 53 is at row 1, column 3
    // and holds (7 + 3) % 251 = 10.
    for (; reader.read_value(); cells++) EXPECT_EQ((7 * (cells / 50) + cells % 50) % 251, reader.value[0]) << intact << " cell " << cells;
    EXPECT_EQ(60 * 50, cells) << intact;
  }
  struct Damage
  {
    const char* name;
    bool opens;         // the header reads: the failure comes with the rows
    const char* message; // the reader's line, after libpng's own
  } damages[] = {
      {"plain_cut20.png", false, "ERROR: png_jmpbuf failed\n"},
      {"plain_crc.png", false, "ERROR: png_jmpbuf failed\n"},
      {"plain_half.png", true, "ERROR: setjmp(png_jmpbuf(png_ptr)) failed\n"},
      {"interlaced_cut20.png", false, "ERROR: png_jmpbuf failed\n"},
      {"interlaced_half.png", true, "ERROR: setjmp(png_jmpbuf(png_ptr)) failed\n"},
  };
  // Damage in the first bytes fails the open, while a half file passes the header and fails once
  // the rows run out.
  for (const Damage& d : damages)
  {
    // Each damaged image is read both cell by cell and row by row, since each path must fail by
    // itself.
    for (const bool rows : {false, true})
    {
      SCOPED_TRACE(std::string(d.name) + (rows ? " by rows" : " by cells"));
      SRreader_png reader;
      testing::internal::CaptureStderr();
      const BOOL opened = reader.open((dir / d.name).c_str());
      I64 cells = 0;
      // One row of this image is 50 single-band 8-bit samples.
      U8 row[50];
      if (opened)
      {
        while (rows ? reader.read_row(row, 1, 1, FALSE) : reader.read_value()) cells += rows ? 50 : 1;
      }
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(d.opens, (bool)opened);
      // The failure must come before all 3000 cells are read.
      EXPECT_LT(cells, 60 * 50);
      ASSERT_GE(err.size(), strlen(d.message)) << err;
      // libpng prints its own message first, so only the tail of the captured text is compared
      // with the reader's line.
      EXPECT_EQ(d.message, err.substr(err.size() - strlen(d.message))) << err;
      // Once a read has failed, both read methods keep returning FALSE.
      EXPECT_FALSE(reader.read_value());
      EXPECT_FALSE(reader.read_row(row, 1, 1, FALSE));
    }
  }
}
