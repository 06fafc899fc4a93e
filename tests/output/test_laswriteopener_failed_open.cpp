// A writer that fails to open leaves no file behind that the open created,
// whatever the format; a file that was there before the open stays.
#include "output/laswriteopener.hpp"
#include "core/laswriter.hpp"
#include "writer_test_util.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

TEST(LASwriteOpenerOpen, FailedOpenRemovesOnlyWhatItCreated)
{
  char folder[] = "/tmp/qv_failed_openXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  struct Case
  {
    const char* name;
    std::vector<std::string> options;
    void (*spoil)(LASheader&); // a header the writer refuses, or NULL when the options make the open fail
  } cases[] = {
      // point type 6 cannot be compressed without the native extension
      {"compatible.tnx", {"-compatible"}, nullptr},
      {"header.las", {}, [](LASheader& h) { h.header_size = 100; }},
      {"separator.txt", {"-osep", "no_such_separator"}, nullptr},
      {"scale.bin", {}, [](LASheader& h) { h.x_scale_factor = h.y_scale_factor = h.z_scale_factor = 10; }},
      {"box.qi", {}, [](LASheader& h) { h.max_x = 500; }},
  };
  for (const Case& c : cases)
  {
    for (bool existed : {false, true})
    {
      const std::string name = std::string(folder) + "/" + c.name;
      std::remove(name.c_str());
      if (existed) std::ofstream(name) << "kept";
      std::vector<std::string> words = {"tool", "-o", name};
      words.insert(words.end(), c.options.begin(), c.options.end());
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(&w[0]);
      LASwriteOpener opener;
      ASSERT_TRUE(opener.parse((int)argv.size(), argv.data()));
      LASheader header;
      writertest::make_header(header, 6, 0.01, 0, 0, 0, 10);
      if (c.spoil) c.spoil(header);
      testing::internal::CaptureStderr();
      std::unique_ptr<LASwriter> writer(opener.open(&header));
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(nullptr, writer.get()) << c.name;
      EXPECT_NE(std::string::npos, err.find("ERROR: ")) << c.name;
      EXPECT_EQ(existed, access(name.c_str(), F_OK) == 0) << c.name << (existed ? " was removed" : " was left behind");
    }
  }
  std::system((std::string("rm -rf ") + folder).c_str());
}
