// The layer-file writer: an open that fails (an existing LAY file that
// belongs to another point file, a layer that cannot start) leaves an
// existing LAY file byte for byte as it was and no new file behind; a run
// ended by a signal removes a LAY file it wrote anew and keeps one it
// updates in place.
#include "layers_test_util.hpp"

#include "layers/laslayer_raw.hpp"
#include "output/laswriter_lay.hpp"

#include <gtest/gtest.h>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace laytest;

namespace
{

class LayWriter : public LayPointsTest
{
protected:
  LayWriter() : LayPointsTest("a", 3) {}
  // a LAY file of one classification layer for the points of `h`
  void write_existing(LASheader* h)
  {
    std::vector<LASpoint*> outs = make_points(*h, refs.size(), 3);
    for (LASpoint* p : outs) p->set_classification(6);
    ASSERT_TRUE(write_lay(lay, h, {new LASlayerReplaceClassificationRaw(h, 0x30, "first")}, outs, refs));
    free_points(outs);
  }
};

bool exists(const std::string& name)
{
  struct stat st;
  return stat(name.c_str(), &st) == 0;
}

} // namespace

TEST_F(LayWriter, FailedOpenLeavesAnExistingFileAsItWas)
{
  struct Row
  {
    const char* what;
    U16 file_source_ID;   // of the point file the writer is opened for
    U8 version_minor;
    const char* second_command;   // a filter layer after the tool's layer
    const char* message;
  };
  const Row rows[] = {
      {"another file source", 9, 2, nullptr, "ERROR: mismatch in header file_source_ID (LAY 7 LAS 9)"},
      // a.las (LAS 1.2) and a.tnx (LAS 1.4) side by side share a.lay
      {"another version", 7, 4, nullptr, "ERROR: mismatch in header version_minor (LAY 2 LAS 4)"},
      {"a layer that cannot start", 7, 2, "-clip_box 0 0 0 1 1 1", "ERROR: initializing layer 1 of 2"},
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.what);
    write_existing(&header);
    const std::string before = read_file(lay);
    LASheader other;
    setup_header(other, 1, 10);
    other.file_source_ID = r.file_source_ID;
    other.version_minor = r.version_minor;
    VectorReader reader(1, refs);
    reader.header.file_source_ID = r.file_source_ID;
    reader.header.version_minor = r.version_minor;
    {
      LASwriterLAY writer(&other);
      const F64 params[3] = {1, 7, 1};
      ASSERT_TRUE(writer.replace_field("classification", 0x30, "second", 3, params));
      if (r.second_command) { ASSERT_TRUE(writer.filter_points(r.second_command, 0, nullptr)); }
      ::testing::internal::CaptureStderr();
      EXPECT_FALSE(writer.open(las.c_str(), &reader, TRUE));
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_NE(err.find(r.message), std::string::npos) << err;
      if (!r.second_command) { EXPECT_NE(err.find("ERROR: checking LAY header(s)"), std::string::npos) << err; }
    }
    EXPECT_TRUE(read_file(lay) == before) << "the LAY file changed";
  }
}

TEST_F(LayWriter, FailedOpenOfANewFileLeavesNoFile)
{
  VectorReader reader(1, refs);
  {
    LASwriterLAY writer(&header);
    const F64 params[3] = {1, 7, 1};
    ASSERT_TRUE(writer.replace_field("classification", 0x30, "tool", 3, params));
    ASSERT_TRUE(writer.filter_points("-clip_box 0 0 0 1 1 1", 0, nullptr));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(writer.open(las.c_str(), &reader, FALSE));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: initializing layer 1 of 2"), std::string::npos) << err;
  }
  EXPECT_FALSE(exists(lay));
}

// The layers a writer appends to an existing file follow it; the file's
// first bytes change only in the layer count.
TEST_F(LayWriter, AppendsToAnExistingFile)
{
  write_existing(&header);
  const std::string before = read_file(lay);
  VectorReader reader(1, refs);
  LASwriterLAY writer(&header);
  const F64 params[3] = {1, 7, 1};
  ASSERT_TRUE(writer.replace_field("classification", 0x30, "second", 3, params));
  ASSERT_TRUE(writer.open(las.c_str(), &reader, TRUE));
  for (LASpoint* p : refs)
  {
    p->reference_point = p;
    ASSERT_TRUE(writer.write_point(p));
    p->reference_point = nullptr;
  }
  EXPECT_GT(writer.close(), 0);
  const std::string after = read_file(lay);
  ASSERT_GT(after.size(), before.size());
  U32 n = 0;
  memcpy(&n, after.data() + 16, 4);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(after.substr(0, 16), before.substr(0, 16));
  EXPECT_EQ(after.substr(20, before.size() - 20), before.substr(20));
}

// A run ended by a signal while it writes layers: a LAY file that was there
// and that the writer truncated to write anew is removed, one that it updates
// in place stays with its earlier layers.
TEST_F(LayWriter, SignalRemovesATruncatedFileAndKeepsOneUpdatedInPlace)
{
  for (BOOL update : {TRUE, FALSE})
  {
    SCOPED_TRACE(update ? "updated in place" : "written anew");
    write_existing(&header);
    const std::string before = read_file(lay);
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0)
    {
      VectorReader reader(1, refs);
      LASwriterLAY writer(&header);
      const F64 params[3] = {1, 7, 1};
      if (!writer.replace_field("classification", 0x30, "second", 3, params) || !writer.open(las.c_str(), &reader, update)) _exit(2);
      for (LASpoint* p : refs)
      {
        p->reference_point = p;
        if (!writer.write_point(p)) _exit(3);
      }
      raise(SIGTERM);
      _exit(4);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    if (update)
    {
      const std::string after = read_file(lay);
      // only the layer count (bytes 16 to 19) is patched, at close
      EXPECT_TRUE(after.size() >= before.size() && after.compare(0, 16, before, 0, 16) == 0 &&
                  after.compare(20, before.size() - 20, before, 20) == 0)
          << "the earlier layers changed";
    }
    else
    {
      EXPECT_FALSE(exists(lay));
    }
  }
}
