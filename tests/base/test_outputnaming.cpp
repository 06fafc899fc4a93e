// Output names under both rule sets: given names with directory, appendix
// and cut, names derived from inputs, and both collision policies.
#include "base/outputnaming.hpp"
#include "tests/support/testfiles.hpp"

#include <gtest/gtest.h>

#include <string>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace
{
// The options in the order they were given; "DIR" stands for a scratch folder.
struct Step
{
  char option;  // 'd' directory, 'x' appendix, 'c' cut, 'o' file name
  const char* value;
};

void apply(OutputNaming& naming, const std::vector<Step>& steps, const std::string& dir)
{
  for (const Step& s : steps)
  {
    std::string value = s.value;
    if (value.compare(0, 3, "DIR") == 0) value = dir + value.substr(3);
    switch (s.option)
    {
    case 'd': naming.set_directory(value.c_str()); break;
    case 'x': naming.set_appendix(value.c_str()); break;
    case 'c': naming.set_cut((U32)std::stoul(value)); break;
    case 'o': naming.set_file_name(value.c_str()); break;
    }
  }
}

std::string expand(const char* name, const std::string& dir)
{
  std::string s = name;
  if (s.compare(0, 4, "DIR/") == 0) s = dir + s.substr(3);
  return s;
}
} // namespace

TEST(OutputNaming, GivenNamesWithDirectoryAppendixAndCut)
{
  testfiles::ScratchDir scratch("base");
  const std::string dir = scratch.path();
  struct Row
  {
    const OutputNamingRules* rules;
    std::vector<Step> steps;
    const char* name;
  };
  const OutputNamingRules* P = &POINT_OUTPUT_NAMING;
  const OutputNamingRules* R = &RASTER_OUTPUT_NAMING;
  const Row rows[] = {
      {P, {{'o', "data/tile_01.las"}}, "data/tile_01.las"},
      {P, {{'d', "DIR"}, {'o', "data/tile_01.las"}}, "DIR/tile_01.las"},
      {P, {{'o', "data/tile_01.las"}, {'d', "DIR/"}}, "DIR/tile_01.las"},  // the name moves when the folder comes later
      {R, {{'o', "C:\\in\\tile.asc"}, {'d', "DIR"}}, "DIR/tile.asc"},       // rasters know '\' as well
      {P, {{'o', "in\\tile.las"}, {'d', "DIR"}}, "DIR/in\\tile.las"},
      {R, {{'d', "/"}, {'o', "a/b.asc"}}, "/b.asc"},                        // the root keeps its separator
      {P, {{'d', ""}, {'o', "a/b.las"}}, "b.las"},                          // the current folder, not the root
      {R, {{'d', ""}, {'o', "a/b.asc"}}, "b.asc"},                          // the current folder
      // cut and appendix: cut first for points, appendix first and cut once for rasters
      {P, {{'c', "2"}, {'x', "_max"}, {'o', "abcd.las"}}, "ab_max.las"},
      {R, {{'c', "2"}, {'x', "_max"}, {'o', "abcd.asc"}}, "abcd_m.asc"},
      {P, {{'o', "abcd.las"}, {'c', "1"}, {'c', "1"}}, "ab.las"},
      {P, {{'x', "_a"}, {'o', "noext"}}, "noext_a"},
      {P, {{'c', "2"}, {'o', "dir.v/abc"}}, "dir.v/a"},                     // no extension: cut from the end
      {R, {{'o', "qqqq.asc"}, {'c', "3"}}, "q.asc"},                        // one character left is a name
      {P, {{'x', "_a"}, {'o', ".las"}}, ".las_a"},                          // a leading '.' is no extension for points
      {R, {{'x', "_a"}, {'o', ".asc"}}, "_a.asc"},                          // ... it is one for rasters
  };
  for (const Row& r : rows)
  {
    OutputNaming naming(*r.rules);
    CaptureStderr();
    apply(naming, r.steps, dir);
    GetCapturedStderr();
    const std::string expected = expand(r.name, dir);
    SCOPED_TRACE(expected);
    ASSERT_NE(nullptr, naming.get_file_name());
    EXPECT_EQ(expected, naming.get_file_name());
  }
}

TEST(OutputNaming, DirectoriesAreCheckedAndStripped)
{
  struct Row
  {
    const OutputNamingRules* rules;
    const char* given;
    const char* stored;
    BOOL valid;
    bool warns;
  };
  const Row rows[] = {
      {&POINT_OUTPUT_NAMING, "/tmp/", "/tmp", TRUE, false},
      {&RASTER_OUTPUT_NAMING, "/tmp\\", "/tmp", TRUE, false},
      {&POINT_OUTPUT_NAMING, "/", "", FALSE, false},
      {&RASTER_OUTPUT_NAMING, "/", "/", TRUE, false},
      {&POINT_OUTPUT_NAMING, "", "", TRUE, false},
      {&RASTER_OUTPUT_NAMING, "D:", "D:", TRUE, false},
      {&POINT_OUTPUT_NAMING, "/nonexistent/quorvane", "/nonexistent/quorvane", FALSE, false},
      {&RASTER_OUTPUT_NAMING, "D:\\\"", "D:\\\"", FALSE, true},
      {&POINT_OUTPUT_NAMING, "a;b", "a;b", FALSE, true},
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.given);
    OutputNaming naming(*r.rules);
    CaptureStderr();
    EXPECT_EQ(r.valid, naming.set_directory(r.given));
    const std::string messages = GetCapturedStderr();
    EXPECT_STREQ(r.stored, naming.get_directory());
    EXPECT_EQ(r.warns, messages.find("WARNING: specified '-odir' seems to contain a substring") == 0) << messages;
  }
  OutputNaming naming(POINT_OUTPUT_NAMING);
  naming.set_directory("/tmp");
  EXPECT_TRUE(naming.set_directory(nullptr));
  EXPECT_EQ(nullptr, naming.get_directory());
}

TEST(OutputNaming, NamesDerivedFromInputs)
{
  struct Row
  {
    const OutputNamingRules* rules;
    std::vector<Step> steps;
    const char* input;
    const char* extension;
    const char* extra;  // a further appendix (rasters)
    BOOL no_cut;
    const char* name;
  };
  const OutputNamingRules* P = &POINT_OUTPUT_NAMING;
  const OutputNamingRules* R = &RASTER_OUTPUT_NAMING;
  const Row rows[] = {
      {P, {}, "lidar.las", "las", nullptr, FALSE, "lidar_1.las"},
      {P, {{'x', "_rgb"}}, "data/lidar.las", "tnx", nullptr, FALSE, "data/lidar_rgb.tnx"},
      {P, {{'c', "2"}}, "tile_01.las", "las", nullptr, FALSE, "tile_.las"},
      {P, {{'x', "_g"}, {'c', "3"}}, "a/tile.las", "las", nullptr, FALSE, "a/t_g.las"},
      {P, {}, "run.2/lidar", "bin", nullptr, FALSE, "run.2/lidar_1.bin"},
      {P, {{'d', "/out"}}, "/elsewhere/x.y.las", "las", nullptr, FALSE, "/out/x.y.las"},
      {P, {{'d', ""}}, "/elsewhere/x.las", "tnx", nullptr, FALSE, "x.tnx"},  // the current folder, not the root
      {P, {}, nullptr, "txt", nullptr, FALSE, "output.txt"},
      // standard input (an empty name) is named as no input, in the directory when one is set
      {P, {}, "", "las", nullptr, FALSE, "output.las"},
      {P, {{'d', "/out"}}, "", "tnx", nullptr, FALSE, "/out/output.tnx"},
      {R, {{'d', "/out"}}, "", "asc", nullptr, FALSE, "/out/output.asc"},
      {R, {}, "C:\\in\\tile.las", "tif", nullptr, FALSE, "C:\\in\\tile.tif"},
      {R, {{'x', "_small"}}, "strip7.las", "bil", "_max", FALSE, "strip7_small_max.bil"},
      {R, {{'c', "3"}}, "strip_007.tnx", "flt", nullptr, FALSE, "strip_.flt"},
      {R, {{'c', "3"}}, "strip_007.tnx", "flt", nullptr, TRUE, "strip_007.flt"},
      {R, {}, "noextension", "xyz", nullptr, FALSE, "noextension.xyz"},
      {R, {}, "tile.tnx1", "nil", nullptr, FALSE, "tile.tnx"},
      {R, {{'d', "/out/"}}, "/data/in/tile.las", "asc", nullptr, FALSE, "/out/tile.asc"},
      {R, {}, nullptr, "png", nullptr, FALSE, "output.png"},
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.name);
    OutputNaming naming(*r.rules);
    CaptureStderr();
    apply(naming, r.steps, "");
    GetCapturedStderr();
    EXPECT_TRUE(naming.make_file_name(r.input, r.extension, FALSE, OUTPUT_COLLISION_REFUSE, r.extra, r.no_cut));
    ASSERT_NE(nullptr, naming.get_file_name());
    EXPECT_EQ(std::string(r.name), naming.get_file_name());
    if (r.rules == P) { EXPECT_EQ(std::string(r.name), naming.derived_from_stem(r.input, r.extension)); }
  }
}

// A derived name that is the input: refused (also for another spelling of
// the same file) or renamed (the same text only), unless forced; under either
// rule set.
TEST(OutputNaming, CollisionPolicies)
{
  testfiles::ScratchDir scratch("base");
  const std::string input = scratch.file("tile.asc");
  ASSERT_TRUE(testfiles::write_file(input, "x"));
  // derived in the folder "<scratch>/.": the same file by another spelling
  const std::string other_spelling = scratch.path() + "/./tile.asc";
  auto refused = [&](const std::string& name) {
    // with no advice to force it: no run writes over a file it reads
    return "ERROR: generated output name '" + name + "'\n" + "       names the input file '" + input + "'.\n";
  };
  const std::string renamed = "WARNING: generated output name '" + input + "'\n" +
                              "         identical to input name. changed to 'temp.asc'.\n" +
                              "         you can override this safety measure with '-oforce'.\n";
  struct Row
  {
    const OutputNamingRules* rules;
    BOOL in_folder;  // derive into "<scratch>/."
    OutputCollision collision;
    BOOL force;
    BOOL result;
    std::string name;  // "" for none
    std::string messages;
  };
  const OutputNamingRules* P = &POINT_OUTPUT_NAMING;
  const OutputNamingRules* R = &RASTER_OUTPUT_NAMING;
  const Row rows[] = {
      {P, FALSE, OUTPUT_COLLISION_REFUSE, FALSE, FALSE, "", refused(input)},
      {P, TRUE, OUTPUT_COLLISION_REFUSE, FALSE, FALSE, "", refused(other_spelling)},
      {P, TRUE, OUTPUT_COLLISION_REFUSE, TRUE, TRUE, other_spelling, ""},
      {R, FALSE, OUTPUT_COLLISION_REFUSE, FALSE, FALSE, "", refused(input)},
      {R, TRUE, OUTPUT_COLLISION_REFUSE, FALSE, FALSE, "", refused(other_spelling)},
      {R, FALSE, OUTPUT_COLLISION_RENAME_TO_TEMP, FALSE, TRUE, "temp.asc", renamed},
      {R, TRUE, OUTPUT_COLLISION_RENAME_TO_TEMP, FALSE, TRUE, other_spelling, ""},
      {R, FALSE, OUTPUT_COLLISION_RENAME_TO_TEMP, TRUE, TRUE, input, ""},
      {P, FALSE, OUTPUT_COLLISION_RENAME_TO_TEMP, FALSE, TRUE, "temp.asc", renamed},
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(std::string(r.rules == P ? "points " : "rasters ") + (r.in_folder ? "in folder " : "") +
                 (r.collision == OUTPUT_COLLISION_REFUSE ? "refuse" : "rename") + (r.force ? " forced" : ""));
    OutputNaming naming(*r.rules);
    if (r.in_folder) naming.set_directory((scratch.path() + "/.").c_str());
    // the point rules derive "<stem><appendix>.<ext>": an empty appendix gives the input's name back
    else if (r.rules == P) naming.set_appendix("");
    CaptureStderr();
    EXPECT_EQ(r.result, naming.make_file_name(input.c_str(), "asc", r.force, r.collision));
    EXPECT_EQ(r.messages, GetCapturedStderr());
    EXPECT_EQ(r.name, naming.get_file_name() ? naming.get_file_name() : "");
  }
}

// A cut that takes every character in front of the extension leaves no
// name: it is refused with one error line wherever the name is made (a given
// name cut before or after it is given, a name derived from an input), the
// name is cleared, and no later step makes a name such as "_max.asc" or
// ".las" of it. A cut never reaches into the folder.
TEST(OutputNaming, ACutThatLeavesNoNameIsRefused)
{
  const OutputNamingRules* P = &POINT_OUTPUT_NAMING;
  const OutputNamingRules* R = &RASTER_OUTPUT_NAMING;
  struct Row
  {
    const OutputNamingRules* rules;
    std::vector<Step> steps;
    const char* input;  // derive from it (else the steps give a name)
    const char* refused;  // the name the message quotes
    U32 cut;
  };
  const Row rows[] = {
      {R, {{'o', "q.asc"}, {'c', "3"}}, nullptr, "q.asc", 3},
      {R, {{'c', "1"}, {'o', "q.asc"}}, nullptr, "q.asc", 1},
      {R, {{'c', "2"}, {'o', "d/qq.asc"}}, nullptr, "d/qq.asc", 2},
      {R, {{'c', "3"}, {'o', "dd/qq.asc"}}, nullptr, "dd/qq.asc", 3},        // would have reached into the folder
      {R, {{'c', "3"}, {'x', "_x"}, {'o', "q.asc"}}, nullptr, "q_x.asc", 3},  // the appendix comes before the cut
      {R, {{'c', "9"}, {'o', "abc.asc"}}, nullptr, "abc.asc", 9},
      {P, {{'o', "q.las"}, {'c', "3"}}, nullptr, "q.las", 3},
      {P, {{'c', "9"}, {'o', "dir.v/abc"}}, nullptr, "dir.v/abc", 9},         // no extension: the whole file part
      {P, {{'x', ""}, {'c', "4"}}, "a/tile.las", "a/tile.las", 4},          // an empty appendix fills nothing
      {P, {{'c', "5"}}, "ab", "ab", 5},
      {R, {{'c', "5"}}, "ab.las", "ab.las", 5},
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.refused);
    OutputNaming naming(*r.rules);
    CaptureStderr();
    apply(naming, r.steps, "");
    if (r.input)
    {
      EXPECT_FALSE(naming.make_file_name(r.input, "asc", FALSE, OUTPUT_COLLISION_REFUSE));
      if (r.rules == P)
      {
        EXPECT_EQ("", naming.derived_from_stem(r.input, "asc"));
      }
    }
    const std::string messages = GetCapturedStderr();
    EXPECT_EQ(nullptr, naming.get_file_name());
    const std::string line = "ERROR: cutting " + std::to_string(r.cut) + " characters from '" + r.refused + "' leaves no file name\n";
    EXPECT_EQ(0u, messages.find(line)) << messages;
    naming.add_appendix("_max");
    EXPECT_EQ(nullptr, naming.get_file_name());
  }
  // the setters say so
  OutputNaming given(RASTER_OUTPUT_NAMING);
  CaptureStderr();
  given.set_cut(3);
  EXPECT_FALSE(given.set_file_name("q.asc"));
  EXPECT_TRUE(given.set_file_name("qqqq.asc"));
  EXPECT_FALSE(given.set_cut(4));
  GetCapturedStderr();
}
