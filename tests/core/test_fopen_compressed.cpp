// Packed inputs through external decompressors: the same archive opened
// repeatedly reads the same bytes, standard input stays untouched, and a
// missing program or a damaged archive is reported instead of read as empty.
#include "core/fopen_compressed.hpp"
#include "tests/support/testrun.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using testfiles::read_stream;
using testfiles::sh;

bool have(const char* program)
{
  return sh(std::string("command -v ") + program + " >/dev/null 2>&1") == 0;
}

class FopenCompressed : public ::testing::Test
{
protected:
  void SetUp() override
  {
    dir = testfiles::make_temp_dir("fopen");
    ASSERT_FALSE(dir.empty());
    // content large enough to need several pipe buffers
    content.clear();
    for (int i = 0; i < 20000; i++) content += std::to_string(i * 7919 % 100003) + " 1.5 2.25\n";
    plain = dir + "/pts.txt";
    FILE* f = fopen(plain.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
  }
  void TearDown() override { sh("rm -rf '" + dir + "'"); }
  std::string dir, plain, content;
};
} // namespace

TEST_F(FopenCompressed, PackedRoutesReadIdenticalBytesRepeatedly)
{
  struct Route { const char* program; std::string name; std::string pack; };
  std::vector<Route> routes = {
    {"gzip", plain + ".gz", "gzip -k -f '" + plain + "'"},
    {"unzip", plain + ".zip", "cd '" + dir + "' && zip -q pts.txt.zip pts.txt"},
    {"7z", dir + "/pts.7z", "cd '" + dir + "' && 7z a pts.7z pts.txt >/dev/null"},
  };
  for (const Route& r : routes)
  {
    if (!have(r.program)) continue;
    ASSERT_EQ(sh(r.pack), 0) << r.name;
    for (int k = 0; k < 3; k++)
    {
      bool piped = false;
      FILE* f = fopen_compressed(r.name.c_str(), "rb", &piped);
      ASSERT_NE(f, nullptr) << r.name;
      EXPECT_TRUE(piped);
      EXPECT_TRUE(is_piped(f));
      EXPECT_EQ(read_stream(f), content) << r.name << " pass " << k;
      EXPECT_TRUE(close_piped(f)) << r.name;
    }
  }
}

TEST_F(FopenCompressed, PlainNamesAndModes)
{
  ASSERT_EQ(sh("gzip -k -f '" + plain + "'"), 0);
  // plain name: opened as it is
  bool piped = true;
  FILE* f = fopen_compressed(plain.c_str(), "r", &piped);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(piped);
  EXPECT_FALSE(is_piped(f));
  EXPECT_EQ(read_stream(f), content);
  EXPECT_TRUE(close_piped(f));
  // the endings are case-sensitive: an upper-case .GZ is read raw
  std::string upper = dir + "/PTS.TXT.GZ";
  ASSERT_EQ(sh("cp '" + plain + ".gz' '" + upper + "'"), 0);
  f = fopen_compressed(upper.c_str(), "rb", &piped);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(piped);
  std::string raw = read_stream(f);
  EXPECT_TRUE(raw.size() >= 2 && (unsigned char)raw[0] == 0x1f && (unsigned char)raw[1] == 0x8b);
  fclose(f);
  // a packed name with a write mode: NULL, but piped is set
  testing::internal::CaptureStderr();
  piped = false;
  EXPECT_EQ(fopen_compressed((dir + "/x.zip").c_str(), "w", &piped), nullptr);
  EXPECT_TRUE(piped);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // a missing packed file: NULL without a message
  testing::internal::CaptureStderr();
  EXPECT_EQ(fopen_compressed((dir + "/missing.txt.gz").c_str(), "r", &piped), nullptr);
  EXPECT_EQ(fopen_compressed((dir + "/missing.zip").c_str(), "r", &piped), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // the BOOL form of the flag
  BOOL bpiped = FALSE;
  f = fopen_compressed((plain + ".gz").c_str(), "r", &bpiped);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(bpiped, TRUE);
  EXPECT_TRUE(close_piped(f));
}

TEST_F(FopenCompressed, StandardInputIsNeverTouched)
{
  ASSERT_EQ(sh("gzip -k -f '" + plain + "'"), 0);
  ASSERT_EQ(sh("cd '" + dir + "' && zip -q pts.txt.zip pts.txt"), 0);
  // put a pipe with known bytes on descriptor 0 for the duration of the test
  int saved = dup(0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "keep", 4), 4);
  close(fds[1]);
  dup2(fds[0], 0);
  close(fds[0]);
  for (std::string name : {plain + ".gz", plain + ".zip"})
  {
    FILE* f = fopen_compressed(name.c_str(), "r", (bool*)nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(fileno(f), 0);
    EXPECT_EQ(read_stream(f), content);
    EXPECT_TRUE(close_piped(f));
  }
  char buf[8] = {0};
  EXPECT_EQ(read(0, buf, sizeof(buf)), 4);
  EXPECT_EQ(std::string(buf, 4), "keep");
  dup2(saved, 0);
  close(saved);
}

TEST_F(FopenCompressed, FailuresAreReported)
{
  ASSERT_EQ(sh("gzip -k -f '" + plain + "'"), 0);
  // a truncated .gz: the bytes before the cut arrive, the close reports gzip's failure
  std::string cut = dir + "/bad.txt.gz";
  ASSERT_EQ(sh("head -c 200 '" + plain + ".gz' > '" + cut + "'"), 0);
  FILE* f = fopen_compressed(cut.c_str(), "r", (bool*)nullptr);
  ASSERT_NE(f, nullptr);
  testing::internal::CaptureStderr();
  read_stream(f);
  EXPECT_FALSE(close_piped(f));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR: 'gzip' failed with exit status"), std::string::npos) << err;
  EXPECT_NE(err.find("bad.txt.gz"), std::string::npos) << err;

  // a corrupt zip: unzip fails
  std::string badzip = dir + "/bad.zip";
  ASSERT_EQ(sh("printf 'not a zip archive' > '" + badzip + "'"), 0);
  f = fopen_compressed(badzip.c_str(), "r", (bool*)nullptr);
  ASSERT_NE(f, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(close_piped(f));
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR: 'unzip' failed"), std::string::npos) << err;

  // a decompressor missing from the PATH: NULL and an error naming it
  ASSERT_EQ(sh("cd '" + dir + "' && zip -q pts.txt.zip pts.txt"), 0);
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", "/nonexistent", 1);
  testing::internal::CaptureStderr();
  bool piped = false;
  f = fopen_compressed((plain + ".zip").c_str(), "r", &piped);
  FILE* g = fopen_compressed((plain + ".gz").c_str(), "r", &piped);
  err = testing::internal::GetCapturedStderr();
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(g, nullptr);
  EXPECT_TRUE(piped);
  EXPECT_NE(err.find("ERROR: cannot start 'unzip'"), std::string::npos) << err;
  EXPECT_NE(err.find("ERROR: cannot start 'gzip'"), std::string::npos) << err;
}

TEST_F(FopenCompressed, ArchiveNameStartingWithDashIsNotAnOption)
{
  ASSERT_EQ(sh("cd '" + dir + "' && zip -q ./-pts.zip pts.txt"), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  FILE* f = fopen_compressed("-pts.zip", "r", (bool*)nullptr);
  std::string got = f ? read_stream(f) : std::string();
  BOOL ok = f ? close_piped(f) : FALSE;
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(got, content);
  EXPECT_TRUE(ok);
}
