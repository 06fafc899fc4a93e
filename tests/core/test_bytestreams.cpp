#include <gtest/gtest.h>
#include "base/bytestreamin.hpp"
#include "base/bytestreamout.hpp"
#include "tests/support/testfiles.hpp"
#include <cstring>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

static bool throws_end(std::function<void()> f)
{
  try { f(); } catch (int e) { return e == -1; }
  return false;
}

TEST(ByteStreamInArray, EndSeekBoundsAndByteOrder)
{
  const U8 data[4] = {1, 2, 3, 4};
  ByteStreamInArrayLE in(data, 4);
  U8 out[4];
  in.get_32bits_be(out);
  EXPECT_EQ(0, memcmp(out, "\x04\x03\x02\x01", 4));
  EXPECT_TRUE(throws_end([&] { in.get_byte(); }));
  EXPECT_NO_THROW(in.get_bytes(out, 0));
  EXPECT_TRUE(in.seek(4));
  EXPECT_FALSE(in.seek(-1));
  EXPECT_EQ(4, in.tell());
  EXPECT_TRUE(in.seek_end(0));
  EXPECT_EQ(4, in.tell());
  EXPECT_FALSE(in.seek_end(5));
  EXPECT_TRUE(in.seek(1));
  EXPECT_TRUE(throws_end([&] { in.get_bytes(out, 4); }));
  EXPECT_EQ(1, in.tell());  // a failed array read moves nothing
  ByteStreamInArrayLE empty;
  EXPECT_FALSE(empty.init(nullptr, 5));
  EXPECT_TRUE(empty.init(nullptr, 0));
}

TEST(ByteStreamOutArray, GrowthOverwriteAndTake)
{
  ByteStreamOutArrayLE out(8);
  const U8 six[6] = {0, 1, 2, 3, 4, 5};
  ASSERT_TRUE(out.put_bytes(six, 6));
  const U8 ten[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  ASSERT_TRUE(out.put_bytes(ten, 10));
  EXPECT_EQ(8 + 10 + 4096, out.get_alloc());
  EXPECT_EQ(16, out.get_size());
  ASSERT_TRUE(out.seek(2));
  ASSERT_TRUE(out.put_byte(77));
  EXPECT_EQ(16, out.get_size());
  EXPECT_EQ(77, out.get_data()[2]);
  EXPECT_FALSE(out.seek(17));
  U8* block = out.take_data();
  ASSERT_NE(nullptr, block);
  free(block);
  EXPECT_EQ(0, out.get_size());
}

TEST(ByteStreamOutNil, Counts)
{
  ByteStreamOutNil nil;
  U8 buf[54] = {0};
  nil.put_bytes(buf, 54);
  nil.put_32bits_le(buf);
  EXPECT_EQ(58, nil.tell());
}

TEST(ByteStreamFile, BigEndianFileStreamAndPipeCounting)
{
  FILE* f = tmpfile();
  ASSERT_NE(nullptr, f);
  fwrite("\x01\x02\x03\x04", 1, 4, f);
  rewind(f);
  ByteStreamInFileBE be(f);
  EXPECT_TRUE(be.is_seekable());
  U8 out[4];
  be.get_32bits_be(out);
  EXPECT_EQ(0, memcmp(out, "\x01\x02\x03\x04", 4));
  ASSERT_TRUE(be.seek(0));
  be.get_32bits_le(out);
  EXPECT_EQ(0, memcmp(out, "\x04\x03\x02\x01", 4));
  EXPECT_TRUE(throws_end([&] { be.get_byte(); }));
  fclose(f);

  // a pipe is not seekable, and tell() counts the bytes moved
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  FILE* w = fdopen(fds[1], "wb");
  FILE* r = fdopen(fds[0], "rb");
  ByteStreamOutFileLE out_stream(w);
  EXPECT_FALSE(out_stream.is_seekable());
  EXPECT_TRUE(out_stream.put_bytes((const U8*)"abcdef", 6));
  EXPECT_EQ(6, out_stream.tell());
  EXPECT_FALSE(out_stream.seek(0));
  fclose(w);
  ByteStreamInFileLE in_stream(r);
  EXPECT_FALSE(in_stream.is_seekable());
  EXPECT_EQ('a', (int)in_stream.get_byte());
  EXPECT_FALSE(in_stream.skip_bytes(2));
  EXPECT_EQ(1, in_stream.tell());
  fclose(r);
}

// A stream that cannot seek looks ahead at the bytes that come next: they are
// read again, by every getter, and count in tell() only once taken; a look
// at more bytes than the stream holds gives those it holds; a look widens
// one that is partly read; a seek to the current position keeps them.
TEST(ByteStreamFile, LookAheadOnAPipeKeepsTheBytesForTheirRead)
{
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const char text[] = "LASFabcdefghijklmnop";
  ASSERT_EQ((ssize_t)20, write(fds[1], text, 20));
  close(fds[1]);
  FILE* r = fdopen(fds[0], "rb");
  ByteStreamInFileLE in(r);
  ASSERT_FALSE(in.is_seekable());
  ASSERT_EQ(4, in.look_ahead(4));
  EXPECT_EQ(0, memcmp(in.window_bytes(), "LASF", 4));
  EXPECT_EQ(0, in.tell());
  EXPECT_EQ('L', (int)in.get_byte());
  EXPECT_EQ('A', (int)in.next_byte());
  EXPECT_EQ(2, in.tell());
  ASSERT_EQ(6, in.look_ahead(6));
  EXPECT_EQ(0, memcmp(in.window_bytes(), "SFabcd", 6));
  EXPECT_TRUE(in.seek(2));
  U8 out[20];
  in.get_bytes(out, 8);   // partly from the bytes looked at, partly from the pipe
  EXPECT_EQ(0, memcmp(out, "SFabcdef", 8));
  EXPECT_EQ(10, in.tell());
  EXPECT_EQ(10, in.look_ahead(ByteStreamIn::LOOK_AHEAD_MAX));   // the pipe ends
  EXPECT_EQ(-1, in.look_ahead(ByteStreamIn::LOOK_AHEAD_MAX + 1));
  in.get_16bits_le(out);
  EXPECT_EQ(0, memcmp(out, "gh", 2));
  EXPECT_TRUE(throws_end([&] { in.get_bytes(out, 9); }));
  fclose(r);

  // a file read through blocks seeks instead
  FILE* f = tmpfile();
  ASSERT_NE(nullptr, f);
  fwrite(text, 1, 20, f);
  rewind(f);
  ByteStreamInFileBlocks blocks(f);
  EXPECT_EQ(-1, blocks.look_ahead(4));
  EXPECT_EQ('L', (int)blocks.get_byte());
  fclose(f);
}

// The block-reading file stream gives every byte, position and end of the
// data that the plain file stream gives, across block boundaries, in long
// reads, after seeks inside and outside its block and after failed moves.
TEST(ByteStreamFile, BlockReadingGivesWhatThePlainFileStreamGives)
{
  const U32 size = 200000;   // three blocks and a part
  testfiles::ScratchDir dir("core");
  const std::string name = dir.file("bytes.bin");
  std::vector<unsigned char> content(size);
  for (U32 i = 0; i < size; i++) content[i] = (unsigned char)((i * 7 + i / 251) & 0xFF);
  ASSERT_TRUE(testfiles::write_file(name, content));
  FILE* f = fopen(name.c_str(), "rb");
  FILE* g = fopen(name.c_str(), "rb");
  ASSERT_NE(nullptr, f);
  ASSERT_NE(nullptr, g);
  ByteStreamInFileLE plain(f);
  ByteStreamInFileBlocks blocks(g);
  ASSERT_TRUE(blocks.is_seekable());
  struct Step
  {
    char op;    // b: bytes, g: get_byte, s: seek, e: seek_end, k: skip_bytes, n: next_byte
    I64 arg;
  } steps[] = {
    {'g', 0}, {'b', 10}, {'n', 0}, {'b', 65530}, {'n', 0}, {'g', 0}, {'b', 70000}, {'s', 3}, {'b', 4},
    {'s', 65536}, {'n', 0}, {'s', 65535}, {'b', 2}, {'k', 1000}, {'b', 8}, {'s', -1}, {'b', 3},
    {'e', 5}, {'b', 5}, {'g', 0}, {'e', size + 1}, {'b', 1}, {'s', size - 2}, {'b', 4}, {'s', 0},
    {'b', 200000}, {'g', 0}, {'s', 199990}, {'n', 0}, {'b', 9}, {'n', 0},
  };
  std::vector<U8> a(size + 8), b(size + 8);
  int i = 0;
  for (const Step& st : steps)
  {
    SCOPED_TRACE(i++);
    auto run = [&](ByteStreamIn& in, std::vector<U8>& out) -> std::string {
      try
      {
        switch (st.op)
        {
        case 'g': return std::to_string(in.get_byte());
        case 'n': return std::to_string(in.next_byte());
        case 'b': in.get_bytes(out.data(), (U32)st.arg); return "bytes";
        case 's': return in.seek(st.arg) ? "moved" : "stayed";
        case 'e': return in.seek_end(st.arg) ? "moved" : "stayed";
        case 'k': return in.skip_bytes((U32)st.arg) ? "moved" : "stayed";
        }
      }
      catch (int e)
      {
        return "throws " + std::to_string(e);
      }
      return "?";
    };
    const std::string ra = run(plain, a);
    const std::string rb = run(blocks, b);
    EXPECT_EQ(ra, rb);
    if (st.op == 'b' && ra == "bytes")
    {
      EXPECT_EQ(0, memcmp(a.data(), b.data(), (size_t)st.arg));
    }
    EXPECT_EQ(plain.tell(), blocks.tell());
  }
  fclose(f);
  fclose(g);
}

TEST(ByteStreams, TypedPuttersAndGettersInBothByteOrders)
{
  const U8 v16[2] = {0x01, 0x02};
  const U8 v32[4] = {0x01, 0x02, 0x03, 0x04};
  const U8 v64[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ByteStreamOutArrayLE out(1);
  ASSERT_TRUE(out.put_16bits_le(v16));
  ASSERT_TRUE(out.put_32bits_le(v32));
  ASSERT_TRUE(out.put_64bits_le(v64));
  ASSERT_TRUE(out.put_16bits_be(v16));
  ASSERT_TRUE(out.put_32bits_be(v32));
  ASSERT_TRUE(out.put_64bits_be(v64));
  const U8 expected[28] = {1, 2, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8,
                           2, 1, 4, 3, 2, 1, 8, 7, 6, 5, 4, 3, 2, 1};
  ASSERT_EQ(28, out.get_size());
  EXPECT_EQ(0, memcmp(expected, out.get_data(), 28));

  // the same bytes through a file, read back in both orders
  FILE* f = tmpfile();
  ASSERT_NE(nullptr, f);
  {
    ByteStreamOutFileLE file_out(f);
    ASSERT_TRUE(file_out.put_bytes(expected, 28));
    EXPECT_EQ(28, file_out.tell());
  }
  rewind(f);
  ByteStreamInFileLE in(f);
  U8 a[8];
  in.get_16bits_le(a);  EXPECT_EQ(0, memcmp(v16, a, 2));
  in.get_32bits_le(a);  EXPECT_EQ(0, memcmp(v32, a, 4));
  in.get_64bits_le(a);  EXPECT_EQ(0, memcmp(v64, a, 8));
  in.get_16bits_be(a);  EXPECT_EQ(0, memcmp(v16, a, 2));
  in.get_32bits_be(a);  EXPECT_EQ(0, memcmp(v32, a, 4));
  in.get_64bits_be(a);  EXPECT_EQ(0, memcmp(v64, a, 8));
  EXPECT_EQ(28, in.tell());
  EXPECT_TRUE(throws_end([&] { in.get_16bits_le(a); }));
  EXPECT_TRUE(in.seek_end(8));
  EXPECT_EQ(20, in.tell());
  EXPECT_TRUE(in.skip_bytes(4));
  EXPECT_EQ(24, in.tell());
  EXPECT_TRUE(in.seek(24));  // already there
  EXPECT_EQ(4u, in.get_byte());
  fclose(f);
}

TEST(ByteStreamOutArray, SingleBytesGrowByOneBlock)
{
  ByteStreamOutArrayLE out(2);
  ASSERT_TRUE(out.put_byte(1));
  ASSERT_TRUE(out.put_byte(2));
  EXPECT_EQ(2, out.get_alloc());
  ASSERT_TRUE(out.put_byte(3));
  EXPECT_EQ(2 + 4096, out.get_alloc());
  EXPECT_EQ(3, out.get_size());
  ASSERT_TRUE(out.seek_end());
  EXPECT_EQ(3, out.tell());
  U8* block = out.take_data();
  EXPECT_EQ(3, block[2]);
  free(block);
  // the stream can be written again after handing its block over
  ASSERT_TRUE(out.put_byte(9));
  EXPECT_EQ(1, out.get_size());
}
