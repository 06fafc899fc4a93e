#include <gtest/gtest.h>

#include "toolsupport/multicore.hpp"
#include "base/lasoptionscan.hpp"
#include "core/laspoint.hpp"
#include "core/lasquantizer.hpp"
#include "filter/lasfilter.hpp"
#include "filter/lasignore.hpp"
#include "filter/lastransform.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "input/lasreadopener.hpp"
#include "output/laswriteopener.hpp"
#include "platform/runinputs.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// An argument vector that option parsers may blank in place.
struct Args
{
  std::vector<std::string> words;
  std::vector<std::vector<char>> storage;
  std::vector<char*> argv;
  explicit Args(std::vector<std::string> w) : words(std::move(w))
  {
    for (const std::string& s : words)
    {
      storage.emplace_back(s.begin(), s.end());
      storage.back().push_back('\0');
    }
    for (auto& s : storage) argv.push_back(s.data());
  }
  int argc() const { return (int)argv.size(); }
};

std::string join(const std::vector<std::string>& v)
{
  std::string s;
  for (const std::string& w : v) s += (s.empty() ? "" : "|") + w;
  return s;
}

std::string temp_folder()
{
  char dir[] = "/tmp/qv_multicoreXXXXXX";
  EXPECT_NE(nullptr, mkdtemp(dir));
  return dir;
}

std::string read_file(const std::string& name)
{
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
} // namespace

TEST(MultiCore, JobsCarryEveryOptionAsSeparateArguments)
{
  const std::string d = temp_folder();
  for (const char* n : {"a.las", "b c.las", "d.las"}) std::ofstream(d + "/" + n) << "x";
  struct Case
  {
    std::vector<std::string> args;
    std::vector<std::string> tool_options;  // none: {}
    bool writer;
    size_t job;
    std::string expected; // the job's arguments joined by '|'
    size_t first = 0;     // the job of the first input that one process processes
  } cases[] = {
      // a file name with a blank is one argument; unconsumed tool options follow in order
      {{"tool", "-i", d + "/a.las", d + "/b c.las", "-step", "10", "-title", "two words"}, {}, false, 1,
       "-i|" + d + "/b c.las|-step|10|-title|two words"},
      // the tool options text (quoted name) and the filter
      {{"tool", "-i", d + "/a.las", d + "/b c.las", d + "/d.las", "-keep_class", "2"}, {"-o", "x y.asc", "-oasc"}, false, 2,
       "-i|" + d + "/d.las|-o|x y.asc|-oasc|-keep_class|2"},
      // text inputs keep their parse string and skipped lines
      {{"tool", "-i", d + "/a.las", d + "/d.las", "-iparse", "xyzi", "-iskip", "2"}, {}, false, 0,
       "-i|" + d + "/a.las|-iparse|xyzi|-iskip|2"},
      // no output name: every job gets the naming options, the format first
      {{"tool", "-i", d + "/a.las", d + "/d.las", "-odir", d, "-odix", "_rgb", "-ocut", "2", "-otxt", "-oparse", "xyzrgb"}, {}, true, 1,
       "-i|" + d + "/d.las|-otxt|-oparse|xyzrgb|-odir|" + d + "|-odix|_rgb|-ocut|2"},
      // one job: the final output name alone, after the format (which would rename it when read after it)
      {{"tool", "-i", d + "/a.las", "-o", d + "/out.las", "-odix", "_rgb", "-otnx"}, {}, true, 0, "-i|" + d + "/a.las|-otnx|-o|" + d + "/out_rgb.tnx"},
      {{"tool", "-i", d + "/a.las", "-otnx", "-o", d + "/out.las"}, {}, true, 0, "-i|" + d + "/a.las|-otnx|-o|" + d + "/out.las"},
      // several jobs with an output name: the first input gets it, as in one process, the others derive theirs
      {{"tool", "-i", d + "/a.las", d + "/d.las", "-o", d + "/out.tnx", "-odix", "_x"}, {}, true, 0, "-i|" + d + "/a.las|-otnx|-o|" + d + "/out_x.tnx"},
      {{"tool", "-i", d + "/a.las", d + "/d.las", "-o", d + "/out.tnx", "-odix", "_x"}, {}, true, 1, "-i|" + d + "/d.las|-otnx|-odix|_x"},
      // ... and when one process skips the first input, the next one gets it
      {{"tool", "-i", d + "/a.las", d + "/d.las", "-o", d + "/out.tnx"}, {}, true, 1, "-i|" + d + "/d.las|-otnx|-o|" + d + "/out.tnx", 1},
      {{"tool", "-i", d + "/a.las", d + "/d.las", "-o", d + "/out.tnx"}, {}, true, 0, "-i|" + d + "/a.las|-otnx", 1},
      // the settings that change the bytes written or where they go
      {{"tool", "-i", d + "/a.las", d + "/d.las", "-chunk_size", "1000", "-compatible", "-oforce", "-io_obuffer", "4096", "-nil"}, {}, true, 1,
       "-i|" + d + "/d.las|-oforce|-compatible|-chunk_size|1000|-io_obuffer|4096|-nil"},
      {{"tool", "-i", d + "/a.las", d + "/d.las", "-otxt", "-opts", "-oscale_rgb", "0.5", "-stdout"}, {}, true, 1,
       "-i|" + d + "/d.las|-otxt|-oscale_rgb|0.5|-opts|-stdout"},
      // the tool options of the first job replace those of every job there
      {{"tool", "-i", d + "/a.las", d + "/d.las"}, {"-odir", "o"}, false, 1, "-i|" + d + "/d.las|-odir|o"},
      // projection units without a projection
      {{"tool", "-i", d + "/a.las", d + "/d.las", "-feet", "-elevation_feet"}, {}, false, 1, "-i|" + d + "/d.las|-feet|-elevation_feet"},
  };
  for (Case& c : cases)
  {
    Args a(c.args);
    GeoProjectionConverter converter;
    LASreadOpener opener;
    LASwriteOpener writer;
    ASSERT_TRUE(converter.parse(a.argc(), a.argv.data()));
    ASSERT_TRUE(opener.parse(a.argc(), a.argv.data(), TRUE));
    if (c.writer)
    {
      ASSERT_TRUE(writer.parse(a.argc(), a.argv.data()));
    }
    const std::vector<std::string> first = {"-o", "first.asc"};
    std::vector<MultiCoreJob> jobs = compose_multi_core_jobs(a.argc(), a.argv.data(), &converter, &opener, c.writer ? &writer : nullptr,
                                                             c.tool_options, "", c.tool_options.empty() ? nullptr : &first, c.first);
    if (!c.tool_options.empty())
    {
      EXPECT_EQ(0u, join(jobs[c.first].arguments).find("-i|" + c.args[2] + "|-o|first.asc")) << join(jobs[0].arguments);
    }
    ASSERT_LT(c.job, jobs.size());
    EXPECT_EQ(c.expected, join(jobs[c.job].arguments)) << join(c.args);
  }
}

// Every option reaches a child as the word it is in the parent, whatever it
// holds: quotes, blanks, backslashes, '$', empty words; the area queries all
// go, so that the child's open picks the one the parent's would.
TEST(MultiCore, ChildrenGetEachWordAsItIs)
{
  const std::string d = temp_folder();
  for (const char* n : {"a.las", "b.las"}) std::ofstream(d + "/" + n) << "x";
  const std::string odd = d + "/m a\\b$x'.txt";  // (a double quote in a file name is refused)
  std::ofstream(odd) << "1 2\n";
  Args a({"tool", "-i", d + "/a.las", d + "/b.las", "-temp_files", "tmp/it\"s $HOME\\", "-inside_circle", "50", "50", "30", "-inside", "20",
          "20", "80", "80", "-map_user_data", odd, "-title", "\"quoted\" \\ $x", "-empty", "", "-x"});
  GeoProjectionConverter converter;
  LASreadOpener opener;
  ASSERT_TRUE(converter.parse(a.argc(), a.argv.data()));
  ASSERT_TRUE(opener.parse(a.argc(), a.argv.data(), TRUE));
  // the empty value the tool's own loop took is marked; a blanked argument is no word
  a.argv[a.argc() - 2] = kept_empty_argument();
  a.argv[a.argc() - 1][0] = '\0';
  const std::vector<std::string> first = {"-o", "\"t1\".asc", "-tiling_ns", "", "7"};
  const std::vector<std::string> others = {"-odix", " $\"\\"};
  std::vector<MultiCoreJob> jobs = compose_multi_core_jobs(a.argc(), a.argv.data(), &converter, &opener, nullptr, others, "", &first, 1);
  ASSERT_EQ(2u, jobs.size());
  const std::vector<std::string> common = {"-inside_circle", "50", "50", "30", "-inside_rectangle", "20", "20", "80", "80", "-temp_files",
                                           "tmp/it\"s $HOME\\"};
  const std::vector<std::string> tail = {"-map_user_data", odd, "-title", "\"quoted\" \\ $x", "-empty", ""};
  for (size_t job = 0; job < 2; job++)
  {
    std::vector<std::string> expected = {"-i", d + (job ? "/b.las" : "/a.las")};
    expected.insert(expected.end(), common.begin(), common.end());
    const std::vector<std::string>& tool = job == 1 ? first : others;
    expected.insert(expected.end(), tool.begin(), tool.end());
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(expected, jobs[job].arguments) << job;
  }
}

// A child's input name with wildcard characters is escaped: the child reads
// that file, and nothing once it has gone (never "wild1.las", which the name
// matches as a pattern). Where the escaped text names a file of its own, the
// name goes as it is.
TEST(MultiCore, ChildrenFindTheirInputOrNothing)
{
  const std::string d = temp_folder();
  for (const char* n : {"wild[1].las", "wild1.las", "plain.las"}) std::ofstream(d + "/" + n) << "x";
  Args a({"tool", "-i", d + "/wild[1].las", d + "/plain.las"});
  LASreadOpener opener;
  ASSERT_TRUE(opener.parse(a.argc(), a.argv.data(), FALSE));
  ASSERT_EQ(2u, opener.get_file_name_count());
  auto jobs = compose_multi_core_jobs(a.argc(), a.argv.data(), nullptr, &opener, nullptr, {}, "");
  ASSERT_EQ(2u, jobs.size());
  EXPECT_EQ("-i|" + d + "/wild\\[1\\].las", join(jobs[0].arguments));
  EXPECT_EQ("-i|" + d + "/plain.las", join(jobs[1].arguments));
  EXPECT_EQ(d + "/wild[1].las", jobs[0].input);
  const auto read = [](const std::string& word) {
    LASreadOpener child;
    child.add_file_name(word.c_str());
    return child.get_file_name_count() ? std::string(child.get_file_name(0)) : std::string();
  };
  EXPECT_EQ(d + "/wild[1].las", read(jobs[0].arguments[1]));
  ASSERT_EQ(0, remove((d + "/wild[1].las").c_str()));
  EXPECT_EQ("", read(jobs[0].arguments[1]));
  // a file named as the escaped text: the name as it is
  std::ofstream(d + "/wild[1].las") << "x";
  std::ofstream(d + "/wild\\[1\\].las") << "x";
  jobs = compose_multi_core_jobs(a.argc(), a.argv.data(), nullptr, &opener, nullptr, {}, "");
  EXPECT_EQ("-i|" + d + "/wild[1].las", join(jobs[0].arguments));
}

TEST(MultiCore, FlightLineNumbersFollowTheParentsList)
{
  const std::string d = temp_folder();
  for (const char* n : {"a.las", "b.las", "c.las", "d.las"}) std::ofstream(d + "/" + n) << "x";
  Args a({"tool", "-i", d + "/a.las", d + "/b.las", d + "/c.las", d + "/d.las", "-faf"});
  LASreadOpener opener;
  ASSERT_TRUE(opener.parse(a.argc(), a.argv.data(), FALSE));
  auto jobs = compose_multi_core_jobs(a.argc(), a.argv.data(), nullptr, &opener, nullptr, {}, "");
  ASSERT_EQ(4u, jobs.size());
  EXPECT_NE(std::string::npos, join(jobs[3].arguments).find("|-faf|-faf_index|3")) << join(jobs[3].arguments);
}

namespace
{
bool same_bits(const void* a, const void* b, size_t n) { return memcmp(a, b, n) == 0; }

// Points with fields spread over their whole ranges, ends included.
struct Probes
{
  LASquantizer quantizer;
  std::vector<std::unique_ptr<LASpoint>> points;
  Probes()
  {
    quantizer.x_scale_factor = quantizer.y_scale_factor = quantizer.z_scale_factor = 0.001;
    U64 state = 12345;
    auto next = [&state]() { state = state * 6364136223846793005ULL + 1442695040888963407ULL; return (U32)(state >> 32); };
    const I32 ends[] = {I32_MIN, -1, 0, 1, I32_MAX, 100000, -100000};
    for (int k = 0; k < 3000; k++)
    {
      points.emplace_back(new LASpoint());
      LASpoint& p = *points.back();
      p.init(&quantizer, 3, 34);
      const U32 pick = next();
      p.X = (pick & 3) ? (I32)next() : ends[next() % 7];
      p.Y = (pick & 12) ? (I32)next() : ends[next() % 7];
      p.Z = (pick & 48) ? (I32)(next() % 200000) - 100000 : ends[next() % 7];
      p.intensity = (U16)next();
      p.return_byte = (U8)next();
      p.classification_byte = (U8)next();
      p.scan_angle_rank = (I8)next();
      p.user_data = (U8)next();
      p.point_source_ID = (U16)next();
      p.gps_time = (pick & 64) ? (F64)next() * 1e-3 : (F64)(I32)next();
      for (U16& c : p.rgb) c = (U16)next();
    }
  }
};

// The fields that a transform may change.
std::string point_bytes(const LASpoint& p)
{
  std::string b;
  auto add = [&b](const void* v, size_t n) { b.append((const char*)v, n); };
  add(&p.X, 20);
  add(&p.gps_time, sizeof(p.gps_time));
  add(p.rgb, sizeof(p.rgb));
  return b;
}

// The number that the reader of input i gives its file with -faf.
U16 flightline_id(const LASreadOpener& o, U32 i)
{
  return (U16)((I64)o.files_are_flightlines_index + (I64)i + 1 + (I64)o.files_are_flightlines);
}
} // namespace

// A child that parses its words gets every value that this process uses,
// whatever digits the user typed: numbers that "%lf", "%g" or "%d" would
// not give back, an offset of zero of -iadd_attribute, the start of the
// flight line numbers. Each row is parsed as the parent's command line, each
// job's words as the child's, and the child's values, filter answers and
// transformed points are compared with the parent's.
TEST(MultiCore, ChildrenReadBackTheValuesOfOneProcess)
{
  const std::string d = temp_folder();
  for (const char* n : {"a.txt", "b.txt"}) std::ofstream(d + "/" + n) << "1 2 3\n";
  const std::string list = d + "/list.txt";
  std::ofstream(list) << d << "/a.txt\n" << d << "/b.txt\n";
  const Probes probes;
  const char* rows[] = {
      // the read opener
      "-iparse xyzi0 -iadd_attribute 9 h d",
      "-iparse xyz -iadd_attribute 10 h d 0.001 0 1 0 -9999 -iadd_extra 9 n d 0.1 -0.0000001 3 0.5 1e-300",
      "-iadd_extra 5 n d 0.01 0.0 -max",
      "-buffered 100.00001",
      "-buffered 1e-7 -temp_files x",
      "-faf -faf_index 3",
      "-faf 7 -faf_index 2147483647",
      "-faf 12",
      "-inside 0.1 0.2 1e300 1.0000000000000002e300 -inside_circle 0.30000000000000004 1e-320 7.1",
      "-inside_tile 0.1 100.00001 3.4e38",
      "-rescale 0.001 0.001 0.0001 -reoffset 0.1 0.2 1e-320",
      "-itranslate_intensity 0.1 -iscale_intensity 1.0000001 -itranslate_scan_angle -0.3 -iscale_scan_angle 3e-38",
      // filters
      "-drop_abs_scan_angle_above 2147483648",
      "-drop_abs_scan_angle_above -2147483648 -drop_abs_scan_angle_below 2147483647",
      "-keep_scan_angle 2147483648 -5 -drop_scan_angle_below -129",
      "-keep_x 0.1 1e300 -drop_y_above 0.30000000000000004 -keep_z_above -1e-320",
      "-keep_circle 100.00001 0.1 7.1 -keep_tile 0.1 1e38 100.00001",
      "-keep_XY -2147483648 -2147483648 2147483647 2147483647 -drop_Z_above 99999999999",
      "-keep_NDVI 0.1 0.33333334 -keep_RGB_red 2147483648 1",
      "-keep_gps_time -0.1 4294967295.000001 -drop_gps_time_between 1e-320 2e-320",
      "-keep_attribute_below -1 0.1 -drop_attribute_above 4294967295 1e-7",
      "-keep_wavepacket -1 -keep_random_fraction 0.33333334 4294967295",
      "-thin_with_grid 0.1 -thin_points_with_time 1e-9",
      "-keep_intensity_above 65535 -drop_user_data_between 0 255 -keep_point_source_between 0 65535",
      "-keep_every_nth 4294967295 -keep_user_data 300 -drop_return_mask 65535 -keep_classification_mask 4294967294",
      "-drop_extended_classification_mask 1 2 3 4 5 6 7 4294967295 -keep_number_of_returns 4294967295",
      // transforms
      "-translate_xyz 0.1 1e-320 -0 -scale_z 1.0000001",
      "-transform_helmert 0.1,0.2,0.3,1e-9,2,3,0.5 -transform_affine 1.0000000001,0.1,0.2,0.3",
      "-rotate_xy 33.3333333 0.1 0.2 -clamp_z 0.1 1e300",
      "-translate_raw_xyz -2147483648 2147483647 1 -clamp_raw_z -99999999999 99999999999",
      "-scale_intensity 1.0000001 -translate_then_scale_scan_angle 0.1 3.3333333 -set_scan_angle -0.1",
      "-set_register 1 0.1 -scale_register 1 1.0000001 -copy_register_into_z 1",
      "-classify_z_between_as 0.1 1e300 7 -bin_gps_time_into_intensity 0.30000000000000004",
      "-keep_z 1 2 -filtered_transform -scale_z 0.33333333333333331",
      "-set_RGB 65535 0 1 -scale_RGB 0.1 0.33333334 1e-45 -translate_then_scale_intensity 0.1 1.0000001",
      "-translate_raw_x -2147483648 -clamp_intensity 0 65535 -set_user_data 255 -change_classification_from_to 2 255",
      "-ignore_class 0 255 -ignore_first -ignore_withheld",
      // projections
      "-tm 500000.0000001 0.1 m 0 9.1234567891 0.99960000000000004 -target_precision 0.001",
      "-lcc 1640416.666667 0 survey_feet 47 -120.833333 47.5 48.733333 -elevation_surveyfeet",
  };
  for (const char* row : rows)
  {
    SCOPED_TRACE(row);
    std::vector<std::string> words = {"tool", "-i", d + "/a.txt", d + "/b.txt"};
    for (const std::string& w : optscan::plain_words(row)) words.push_back(w);
    Args a(words);
    GeoProjectionConverter converter;
    LASreadOpener opener;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(converter.parse(a.argc(), a.argv.data()));
    ASSERT_TRUE(opener.parse(a.argc(), a.argv.data(), TRUE));
    testing::internal::GetCapturedStderr();
    const std::vector<MultiCoreJob> jobs = compose_multi_core_jobs(a.argc(), a.argv.data(), &converter, &opener, nullptr, {}, list);
    ASSERT_EQ(2u, jobs.size());
    for (U32 job = 0; job < 2; job++)
    {
      std::vector<std::string> child_words = {"tool"};
      child_words.insert(child_words.end(), jobs[job].arguments.begin(), jobs[job].arguments.end());
      SCOPED_TRACE(join(child_words));
      Args c(child_words);
      GeoProjectionConverter child_converter;
      LASreadOpener child;
      testing::internal::CaptureStderr();
      ASSERT_TRUE(child_converter.parse(c.argc(), c.argv.data()));
      const BOOL parsed = child.parse(c.argc(), c.argv.data(), TRUE);
      const std::string err = testing::internal::GetCapturedStderr();
      ASSERT_TRUE(parsed) << err;
      for (int k = 1; k < c.argc(); k++)
      {
        EXPECT_TRUE(c.argv[k][0] == '\0' || std::string(c.argv[k]) == "-max") << "the child leaves '" << c.argv[k] << "'";
      }
      // the read opener's values
      ASSERT_EQ(opener.attribute_count, child.attribute_count);
      for (I32 i = 0; i < opener.attribute_count; i++)
      {
        EXPECT_EQ(opener.attribute_types[i], child.attribute_types[i]);
        for (auto values : {&LASreadOpener::attribute_scales, &LASreadOpener::attribute_offsets, &LASreadOpener::attribute_pre_scales,
                            &LASreadOpener::attribute_pre_offsets, &LASreadOpener::attribute_no_data_values})
        {
          EXPECT_TRUE(same_bits(&(opener.*values)[i], &(child.*values)[i], sizeof(F64))) << "attribute " << i << ": " << (child.*values)[i];
        }
      }
      EXPECT_TRUE(same_bits(&opener.buffer_size, &child.buffer_size, sizeof(F32))) << child.buffer_size;
      EXPECT_EQ(opener.files_are_flightlines != 0, child.files_are_flightlines != 0);
      if (opener.files_are_flightlines)
      {
        EXPECT_EQ(flightline_id(opener, job), flightline_id(child, 0));
      }
      auto same_array = [](const auto& x, const auto& y, size_t n) {
        return (x == nullptr && y == nullptr) || (x && y && same_bits(x.get(), y.get(), n * sizeof(x[0])));
      };
      EXPECT_TRUE(same_array(opener.inside_tile, child.inside_tile, 3));
      EXPECT_TRUE(same_array(opener.inside_circle, child.inside_circle, 3));
      EXPECT_TRUE(same_array(opener.inside_rectangle, child.inside_rectangle, 4));
      EXPECT_TRUE(same_array(opener.scale_factor, child.scale_factor, 3));
      EXPECT_TRUE(same_array(opener.offset, child.offset, 3));
      for (auto v : {&LASreadOpener::translate_intensity, &LASreadOpener::scale_intensity, &LASreadOpener::translate_scan_angle,
                     &LASreadOpener::scale_scan_angle})
      {
        EXPECT_TRUE(same_bits(&(opener.*v), &(child.*v), sizeof(F32))) << child.*v;
      }
      // the projection and the ignore rules
      EXPECT_EQ(converter.unparse(), child_converter.unparse());
      ASSERT_EQ(opener.get_ignore() == nullptr, child.get_ignore() == nullptr);
      if (opener.get_ignore())
      {
        EXPECT_EQ(opener.get_ignore()->get_command(), child.get_ignore()->get_command());
      }
      // the filter keeps and the transform changes the same points
      ASSERT_EQ(opener.get_filter() == nullptr, child.get_filter() == nullptr);
      ASSERT_EQ(opener.get_transform() == nullptr, child.get_transform() == nullptr);
      // as before each input: filters that keep state start anew
      if (opener.get_filter()) opener.get_filter()->reset();
      if (opener.get_transform()) opener.get_transform()->reset();
      int differences = 0;
      for (const auto& probe : probes.points)
      {
        if (opener.get_filter() && opener.get_filter()->filter(probe.get()) != child.get_filter()->filter(probe.get())) differences++;
        if (opener.get_transform())
        {
          LASpoint mine, theirs;
          mine.init(&probes.quantizer, 3, 34);
          theirs.init(&probes.quantizer, 3, 34);
          mine.copy_values_from(*probe);
          theirs.copy_values_from(*probe);
          opener.get_transform()->transform(&mine);
          child.get_transform()->transform(&theirs);
          if (point_bytes(mine) != point_bytes(theirs)) differences++;
        }
      }
      EXPECT_EQ(0, differences);
    }
  }
}

TEST(MultiCore, BufferedAndMergedRunsReadTheJobList)
{
  const std::string d = temp_folder();
  for (const char* n : {"a.las", "b.las", "c.las"}) std::ofstream(d + "/" + n) << "x";
  {
    Args a({"tool", "-i", d + "/a.las", d + "/b.las", d + "/c.las", "-buffered", "20"});
    LASreadOpener opener;
    ASSERT_TRUE(opener.parse(a.argc(), a.argv.data(), FALSE));
    auto jobs = compose_multi_core_jobs(a.argc(), a.argv.data(), nullptr, &opener, nullptr, {}, "/tmp/list.txt");
    ASSERT_EQ(3u, jobs.size());
    EXPECT_EQ("-i|" + d + "/c.las|-buffered|20|-neighbors_lof|/tmp/list.txt", join(jobs[2].arguments));
  }
  {
    Args a({"tool", "-i", d + "/a.las", d + "/b.las", "-merged"});
    LASreadOpener opener;
    ASSERT_TRUE(opener.parse(a.argc(), a.argv.data(), FALSE));
    auto jobs = compose_multi_core_jobs(a.argc(), a.argv.data(), nullptr, &opener, nullptr, {}, "/tmp/list.txt");
    ASSERT_EQ(1u, jobs.size());
    EXPECT_EQ("-lof|/tmp/list.txt|-merged", join(jobs[0].arguments));
  }
}

TEST(MultiCore, AtMostCoresChildrenRunAndEachStartsWhenASlotFrees)
{
  const std::string d = temp_folder();
  const std::string log = d + "/log.txt";
  // each child logs its start and end; durations 0.6, 0.1, 0.1 s with 2 cores
  auto job = [&](const char* name, const char* seconds) {
    MultiCoreJob j;
    j.input = name;
    j.arguments = {"-c", std::string("echo start ") + name + " >> " + log + "; sleep " + seconds + "; echo end " + name + " >> " + log +
                             "; test \"$QUORVANE_THREADS\" = 3"};
    return j;
  };
  std::vector<MultiCoreJob> jobs = {job("one", "0.6"), job("two", "0.1"), job("three", "0.1")};
  EXPECT_EQ(0, run_processes("/bin/sh", jobs, 2, 3));
  std::istringstream lines(read_file(log));
  std::string what, name;
  int running = 0, most = 0;
  std::vector<std::string> order;
  while (lines >> what >> name)
  {
    running += (what == "start") ? 1 : -1;
    most = std::max(most, running);
    order.push_back(what + " " + name);
  }
  EXPECT_EQ(2, most);
  ASSERT_EQ(6u, order.size());
  // the third job starts when the short second one has ended, before the first ends
  EXPECT_EQ("end one", order.back());
  auto at = [&](const std::string& s) { return std::find(order.begin(), order.end(), s) - order.begin(); };
  EXPECT_LT(at("end two"), at("start three"));
  EXPECT_LT(at("start three"), at("end one"));
}

TEST(MultiCore, FailuresEndWithErrorAndExitCodeOne)
{
  const std::string d = temp_folder();
  MultiCoreJob ok{{"-c", "exit 0"}, "ok.las"};
  MultiCoreJob bad{{"-c", "exit 3"}, "bad.las"};
  MultiCoreJob killed{{"-c", "kill -9 $$"}, "killed.las"};
  struct Case
  {
    std::string executable;
    std::vector<MultiCoreJob> jobs;
    int cores;
    const char* message; // in standard error
  } cases[] = {
      {"/bin/sh", {ok, ok}, 0, "ERROR: number of cores 0 is out of range"},
      {"/bin/sh", {ok, ok}, 129, "ERROR: number of cores 129 is out of range"},
      {"/bin/sh", {ok, bad, ok}, 2, "ERROR: processing 'bad.las' failed with exit code 3"},
      {"/bin/sh", {killed, ok}, 2, "ERROR: processing 'killed.las' was ended by signal 9"},
      {d + "/no_such_program", {ok, ok}, 2, "ERROR: cannot start"},
  };
  for (Case& c : cases)
  {
    testing::internal::CaptureStderr();
    const int result = run_processes(c.executable, c.jobs, c.cores, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, result) << c.message;
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
  }
}

// A child that skipped every input it was given is no failure, unless every
// child did: then the run fails, with one closing line; a failed child fails
// the run as before.
TEST(MultiCore, ChildrenThatSkipTheirInputsFailTheRunOnlyAllTogether)
{
  MultiCoreJob ok{{"-c", "exit 0"}, "ok.las"};
  MultiCoreJob skip{{"-c", "exit " + std::to_string(MULTI_CORE_CHILD_SKIPPED_ALL)}, "skip.las"};
  MultiCoreJob bad{{"-c", "exit 1"}, "bad.las"};
  struct Case
  {
    std::vector<MultiCoreJob> jobs;
    int result;
    size_t closing_lines;
    bool failure_line;
  } cases[] = {
      {{skip, skip, skip}, 1, 1, false},
      {{skip}, 1, 1, false},
      {{skip, ok, skip}, 0, 0, false},
      {{ok, ok}, 0, 0, false},
      {{skip, bad}, 1, 0, true},
  };
  for (const Case& c : cases)
  {
    testing::internal::CaptureStderr();
    const int result = run_processes("/bin/sh", c.jobs, 2, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.result, result) << err;
    size_t lines = 0;
    for (size_t at = err.find(EVERY_INPUT_SKIPPED_MESSAGE); at != std::string::npos; at = err.find(EVERY_INPUT_SKIPPED_MESSAGE, at + 1)) lines++;
    EXPECT_EQ(c.closing_lines, lines) << err;
    EXPECT_EQ(c.failure_line, err.find("ERROR: processing 'bad.las' failed with exit code 1") != std::string::npos) << err;
    EXPECT_EQ(std::string::npos, err.find("'skip.las'")) << err;
  }
}

// The output name passes from a job that skipped its input to the next one,
// which starts with its named arguments; the jobs after the holder wait
// until it has ended (the holder logs last when they do not wait), and a
// holder that does not skip settles the name.
TEST(MultiCore, TheOutputNamePassesOnFromAJobThatSkippedItsInput)
{
  const std::string d = temp_folder();
  const std::string log = d + "/log.txt";
  const int skip = MULTI_CORE_CHILD_SKIPPED_ALL;
  // a job logs its name and the form it was started with, after a pause for
  // the holders: later jobs that ran at once would log first
  auto job = [&](const std::string& name, int code, bool holder = false) {
    auto words = [&](const char* form) {
      return std::vector<std::string>{"-c", std::string(holder ? "sleep 0.3; " : "") + "echo " + name + form + " >> " + log + "; exit " +
                                                std::to_string(code)};
    };
    return MultiCoreJob{words(""), name + ".las", words("+o")};
  };
  struct Case
  {
    std::vector<MultiCoreJob> jobs;
    size_t named;
    int result;
    // the log: each job, "+o" when it took the name; groups of jobs that run
    // at once are separated by "|" and may log in any order among themselves
    const char* order;
  } cases[] = {
      {{job("a", skip, true), job("b", 0), job("c", 0)}, 0, 0, "a | b+o | c"},
      // a holder that does not skip settles the name: the rest start at once
      {{job("a", 0, true), job("b", 0), job("c", 0)}, 0, 0, "a | b c"},
      {{job("a", skip, true), job("b", skip, true), job("c", skip)}, 0, 1, "a | b+o | c+o"},
      {{job("a", skip, true), job("b", 1, true), job("c", 0)}, 0, 1, "a | b+o | c"},
      // the jobs before the holder start at once
      {{job("a", skip), job("b", skip, true), job("c", 0), job("d", 0)}, 1, 0, "a b | c+o | d"},
      // no holder: the named arguments are never used
      {{job("a", skip), job("b", 0)}, MULTI_CORE_NO_NAMED_JOB, 0, "a b"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.order);
    std::remove(log.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.result, run_processes("/bin/sh", c.jobs, 4, 1, nullptr, c.named));
    testing::internal::GetCapturedStderr();
    std::istringstream lines(read_file(log));
    std::vector<std::string> logged;
    for (std::string w; lines >> w;) logged.push_back(w);
    if (c.named == MULTI_CORE_NO_NAMED_JOB)
    {
      for (const std::string& w : logged) EXPECT_EQ(std::string::npos, w.find('+')) << w;
      continue;
    }
    // each group in turn, its jobs in any order
    std::istringstream expected(c.order);
    std::vector<std::vector<std::string>> groups(1);
    for (std::string w; expected >> w;)
    {
      if (w == "|")
        groups.emplace_back();
      else
        groups.back().push_back(w);
    }
    size_t at = 0;
    for (std::vector<std::string>& group : groups)
    {
      ASSERT_LE(at + group.size(), logged.size()) << c.order;
      std::vector<std::string> got(logged.begin() + (std::ptrdiff_t)at, logged.begin() + (std::ptrdiff_t)(at + group.size()));
      std::sort(got.begin(), got.end());
      std::sort(group.begin(), group.end());
      EXPECT_EQ(group, got) << c.order;
      at += group.size();
    }
    EXPECT_EQ(at, logged.size()) << c.order;
  }
}

// Every name that the runner puts into a list of files reads back from it as
// the same name through the read opener; the names it cannot carry are
// refused (a line break would split a name in two and lose a neighbour).
TEST(MultiCore, ListsOfFilesCarryTheNamesTheyAccept)
{
  const std::string d = temp_folder();
  struct Case
  {
    std::string name;
    bool fits_neighbors, fits_inputs;
  } cases[] = {
      {"plain.las", true, true},
      {"two words.las", true, true},
      {"semi;colon $(x) 'q\"uote.las", true, true},
      {"caf\xc3\xa9.las", true, true},
      {"new\nline.las", false, false},
      {"carriage\rreturn.las", false, false},
      {"blank at end.las ", false, false},
      {"tab at end.las\t", false, false},
      {"12,id in front.las", true, false},
      {"1,2,3.5,4,5,6,box in front.las", false, false},
      {"wild[1].las", true, false},
      {"wild*.las", true, false},
  };
  for (const Case& c : cases)
  {
    const std::string name = d + "/" + c.name;
    std::ofstream(name) << "x";
    for (BOOL inputs : {FALSE, TRUE})
    {
      const bool fits = inputs ? c.fits_inputs : c.fits_neighbors;
      EXPECT_EQ(fits, (bool)name_fits_list_of_files(c.name.c_str(), inputs)) << c.name << " inputs " << inputs;
      if (!fits) continue;
      // the name as the runner lists it: the full name of the file
      const std::string list = d + "/list.txt";
      std::ofstream(list) << "other.las\n" << name << "\n";
      LASreadOpener opener;
      testing::internal::CaptureStderr();
      if (inputs) ASSERT_TRUE(opener.add_list_of_files(list.c_str(), FALSE));
      else ASSERT_TRUE(opener.add_neighbor_list_of_files(list.c_str(), FALSE));
      testing::internal::GetCapturedStderr();
      if (inputs)
      {
        ASSERT_EQ(1u, opener.get_file_name_count()) << name;
        EXPECT_EQ(name, opener.get_file_name(0u));
      }
      else
      {
        ASSERT_EQ(2u, opener.get_neighbor_file_name_count()) << name;
        EXPECT_EQ(name, opener.get_neighbor_file_name(1));
      }
    }
  }
}

// A planned file that is another file the run reads is refused, as the open
// of that output would refuse it; an output named as its own input is left to
// the naming, a layer file updated in place is no replacement.
TEST(MultiCore, PlannedFilesThatReplaceAFileTheRunReadsAreRefused)
{
  const std::string d = temp_folder();
  for (const char* n : {"a.las", "b.las", "b_max.asc"}) std::ofstream(d + "/" + n) << "x";
  const std::vector<std::string> inputs = {d + "/a.las", d + "/b_max.asc"};
  struct Case
  {
    std::vector<PlannedOutput> files;
    std::string error; // "" when the run may go on
  } cases[] = {
      {{{0, d + "/a_max.asc"}, {1, d + "/b_max.asc"}, {0, d + "/b_max.asc"}},
       "ERROR: output '" + d + "/b_max.asc' would replace the input '" + d + "/b_max.asc'\n"},
      {{{0, d + "/./b_max.asc"}}, "ERROR: output '" + d + "/./b_max.asc' would replace the input '" + d + "/b_max.asc'\n"},
      // the first refusal in the order of the opens
      {{{0, d + "/x.asc"}, {1, d + "/a.las"}, {1, d + "/x.asc"}}, "ERROR: output '" + d + "/a.las' would replace the input '" + d + "/a.las'\n"},
      {{{0, d + "/b_max.asc", TRUE}, {1, d + "/b_max_max.asc"}}, ""},
      {{{0, d + "/a_1.las"}, {1, d + "/b_max.asc"}}, ""},
  };
  for (const std::string& input : inputs) platform::note_input_file(input.c_str());
  for (const Case& c : cases)
  {
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.error.empty(), (bool)check_output_files(inputs, c.files)) << c.error;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.error, err.substr(0, err.find('\n') + 1));
  }
  platform::forget_input_files();
}

// The planned files of a run are one file when their folders are one folder
// by any spelling; two of one input name that input alone; devices and
// files without a name are never compared.
TEST(MultiCore, PlannedFilesThatAreOneFileAreRefused)
{
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  const std::string here = cwd;
  const std::vector<std::string> inputs = {"a.las", "b.las", "c.las"};
  struct Case
  {
    std::vector<PlannedOutput> files;
    std::string error; // "" when the run may go on
  } cases[] = {
      {{{0, "n/a_max.asc"}, {1, "./n/a_max.asc"}}, "ERROR: input files 'a.las' and 'b.las' would both be written to './n/a_max.asc'.\n"},
      {{{0, "a_max.asc"}, {1, here + "/a_max.asc"}}, "ERROR: input files 'a.las' and 'b.las' would both be written to '" + here + "/a_max.asc'.\n"},
      {{{0, "x_p50.asc"}, {0, "x_max.asc"}, {0, "x_p50.asc"}}, "ERROR: two outputs of input file 'a.las' would both be written to 'x_p50.asc'.\n"},
      {{{0, "a/t.las"}, {1, "b.las"}, {2, "a/t.las"}}, "ERROR: input files 'a.las' and 'c.las' would both be written to 'a/t.las'.\n"},
      {{{0, "a_max.BIL"}, {1, "a_max.bil"}}, ""},
      {{{0, "/dev/null"}, {1, "/dev/null"}, {0, ""}, {1, ""}}, ""},
  };
  for (const Case& c : cases)
  {
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.error.empty(), (bool)check_output_files(inputs, c.files)) << c.error;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.error, err.substr(0, err.find('\n') + 1));
  }
}

namespace
{
// The state letter of a process in /proc ('T' when stopped), 0 when it is gone.
char process_state(pid_t pid)
{
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return (paren != std::string::npos && paren + 2 < stat.size()) ? stat[paren + 2] : 0;
}

// Waits, looking every 10 ms, until condition() holds or two minutes went by.
template <class Condition>
bool wait_for(Condition condition)
{
  for (int i = 0; i < 12000; i++)
  {
    if (condition()) return true;
    usleep(10000);
  }
  return condition();
}
} // namespace

// A request to end the program stops the running children, also one that is
// stopped (SIGSTOP), no further job starts, and the signal reaches the
// caller; the program itself keeps running (it is held back until the caller
// has cleaned up).
TEST(MultiCore, TerminationStopsTheChildren)
{
  const std::string d = temp_folder();
  const struct
  {
    int signal_number;
    bool stop_one; // the first child is stopped before the request
  } rows[] = {{SIGTERM, false}, {SIGINT, false}, {SIGTERM, true}};
  for (const auto& row : rows)
  {
    SCOPED_TRACE(std::to_string(row.signal_number) + (row.stop_one ? " with a stopped child" : ""));
    const std::string result = d + "/result" + std::to_string(row.signal_number);
    std::remove(result.c_str());
    auto job = [&](const std::string& name) {
      const std::string pid_file = d + "/" + name + ".pid";
      return MultiCoreJob{{"-c", "echo $$ > " + pid_file + ".tmp; mv " + pid_file + ".tmp " + pid_file + "; exec sleep 60"}, name};
    };
    std::vector<MultiCoreJob> jobs = {job("one"), job("two"), job("three")};
    const pid_t runner = fork();
    ASSERT_GE(runner, 0);
    if (runner == 0)
    {
      signal(SIGINT, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      int termination = 0;
      const int code = run_processes("/bin/sh", jobs, 2, 1, &termination);
      std::ofstream(result) << code << " " << termination;
      _exit(0);
    }
    // wait until both children of the first two jobs run
    ASSERT_TRUE(wait_for([&] { return std::ifstream(d + "/one.pid") && std::ifstream(d + "/two.pid"); }));
    pid_t children[2];
    for (int i = 0; i < 2; i++) children[i] = (pid_t)atoi(read_file(d + "/" + (i ? "two" : "one") + ".pid").c_str());
    if (row.stop_one)
    {
      kill(children[0], SIGSTOP);
      EXPECT_TRUE(wait_for([&] { return process_state(children[0]) == 'T'; }));
    }
    kill(runner, row.signal_number);
    int status = 0;
    const bool ended = wait_for([&] { return waitpid(runner, &status, WNOHANG) == runner; });
    for (const char* name : {"one", "two"}) std::remove((d + "/" + name + ".pid").c_str());
    EXPECT_TRUE(ended) << "the runner still waits for its children";
    if (!ended)
    {
      kill(runner, SIGKILL);
      waitpid(runner, &status, 0);
      for (pid_t child : children) kill(child, SIGKILL);
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ("1 " + std::to_string(row.signal_number), read_file(result));
    for (int i = 0; i < 2; i++)
    {
      // the runner has awaited its children: they no longer exist
      EXPECT_NE(0, kill(children[i], 0)) << i;
    }
    EXPECT_FALSE(std::ifstream(d + "/three.pid")) << "a job started after the request";
  }
}
