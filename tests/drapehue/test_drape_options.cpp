// drapehue's own options: argument vector -> exit code and exact messages
// (the usage text where the tool prints it after a message), the settings
// they leave and the arguments they blank for child processes.
#include "tools/drapehue/drapeoptions.hpp"

#include "tests/support/testparse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Collects the exit code, the standard error text, the settings and the argument vector of one
// run, so that each test compares them together.
struct Outcome
{
  I32 code; // DRAPE_CONTINUE when the run would start
  std::string messages;
  // parse_drape_options fills these settings, and check_drape_options then reads them against the
  // input facts.
  DrapeOptions options;
  std::vector<std::string> argv; // after the loop
};

// The default input facts name one file that is present, so no check for a missing input fires.
// With one file, '-cores 3' is warned about and ignored.
DrapeInputFacts one_input()
{
  DrapeInputFacts facts;
  facts.file_count = 1;
  facts.has_input = TRUE;
  return facts;
}

Outcome parse(const std::vector<std::string>& args, DrapeInputFacts facts = one_input())
{
  testparse::Args a(args, "drapehue");
  Outcome out;
  // Standard error is captured around both stages, so messages from parsing and from checking end
  // up in one string, in the order they were written.
  testing::internal::CaptureStderr();
  out.code = parse_drape_options(a.argc(), a.argv.data(), out.options);
  // The check runs only when parsing returns DRAPE_CONTINUE. A parse error, '-gui' (DRAPE_GUI) or
  // '-cpu64' (DRAPE_HAND_OVER) skips it. That is why '-cores 4' with '-cpu64' in the settings test
  // gives no one-file warning.
  if (out.code == DRAPE_CONTINUE) out.code = check_drape_options(out.options, facts);
  out.messages = testing::internal::GetCapturedStderr();
  // The vector is copied after parsing, so entries the parser blanked in place show up as empty
  // strings at their original positions.
  for (char* w : a.argv) out.argv.push_back(w);
  return out;
}

// This is the reference usage text. Some errors print it after their message and others do not,
// and the rows compare that exactly.
std::string usage()
{
  testing::internal::CaptureStderr();
  print_drape_usage();
  return testing::internal::GetCapturedStderr();
}
} // namespace

TEST(DrapeOptions, UsageAndVersionTexts)
{
  EXPECT_EQ(usage(), "usage:\n"
                     "drapehue -i in.las -image ortho.tif -o out.tnx\n"
                     "drapehue -i in.tnx -image ortho.png -dont_scale_rgb_up -odix _rgb -otnx\n"
                     "drapehue -i in_rgb.tnx -image ortho.tif -zero_rgb -odix _new -otnx\n"
                     "drapehue -i lidar\\*.tnx -imagedir ortho -odir colored_lidar -otnx -cores 4\n"
                     "drapehue -i lidar\\*.tnx -odir colored_lidar -otnx -cores 4\n"
                     "drapehue -h\n");
  const std::string version = "drapehue of Quorvane by the Quorvane developers, version 201003\n";
  // Both spellings print the version line followed by the usage and exit with 0. The trailing
  // '-unknown' shows that parsing stops at help before it reaches an unknown word.
  for (const char* h : {"-h", "-help"})
  {
    const Outcome help = parse({h, "-unknown"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.messages, version + usage());
  }
  // '-version' prints only the version line and also stops before '-unknown'.
  const Outcome v = parse({"-version", "-unknown"});
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.messages, version);
}

TEST(DrapeOptions, MessagesOfEachKeyword)
{
  struct Row
  {
    std::vector<std::string> args;
    I32 code;
    std::string messages;
  };
  const std::string u = usage();
  // Only '-cores', '-add_extra' and '-add_attribute' append the usage to their errors. In the
  // '-ilay' row, '-3' is accepted after '-ilay', while 'x' is reported as an argument of its own.
  const Row rows[] = {
      {{}, DRAPE_CONTINUE, ""},
      {{"-cores"}, 1, "ERROR: '-cores' needs 1 argument: number\n" + u},
      {{"-image"}, 1, "ERROR: '-image' needs 1 argument: file name\n"},
      {{"-imagedir"}, 1, "ERROR: '-imagedir' needs 1 argument: image directory\n"},
      {{"-classify_as"}, 1, "ERROR: '-classify_as' needs 1 argument: classification code\n"},
      {{"-classify", "x"}, 1, "ERROR: '-classify' needs argument between 0 and 31 but 'x' is no valid code\n"},
      {{"-classify", "32"}, 1, "ERROR: '-classify' needs argument between 0 and 31 but '32' is out of range\n"},
      {{"-band"}, 1, "ERROR: '-band' needs 1 argument: band number\n"},
      {{"-band", "b"}, 1, "ERROR: '-band' needs argument between 0 and nbands but 'b' is no valid band\n"},
      {{"-add_extra", "1", "h"}, 1, "ERROR: '-add_extra' needs at least 3 arguments: data_type name description\n" + u},
      {{"-add_attribute"}, 1, "ERROR: '-add_attribute' needs at least 3 arguments: data_type name description\n" + u},
      {{"-ilaydir"}, 1, "ERROR: '-ilaydir' needs 1 argument: directory name\n"},
      {{"-olaydir"}, 1, "ERROR: '-olaydir' needs 1 argument: directory name\n"},
      {{"-Rgb"}, 1, "ERROR: cannot understand argument '-Rgb'\n"},
      {{"-ilay", "-3", "-ilay", "x"}, 1, "ERROR: cannot understand argument 'x'\n"},
      {{"-quiet", "-ilayers", "-olayers"}, DRAPE_CONTINUE, ""},
      {{"-cores", "3"}, DRAPE_CONTINUE, "WARNING: only 1 input file(s). ignoring '-cores 3' ...\n"},
      {{"-gui"}, DRAPE_GUI, ""},
      {{"-cpu64"}, DRAPE_HAND_OVER, ""},
      {{"-classify_non_white"}, 1, "ERROR: missing classification code. add specify '-classify_as 9' or similar\n"},
      {{"-green", "-rgbnir"}, 1, "ERROR: specify only one target field, either '-rgbnir' or '-green'\n"},
      {{"-grey", "-rgbnir"}, 1, "ERROR: combination of '-rgbnir' and '-gray' not supported\n"},
      {{"-image", "a.tif", "-imagedir", "d"}, 1, "ERROR: specify only one, either image file name or image directory\n"},
      {{"-v"}, DRAPE_CONTINUE,
       "WARNING: neither image file name nor image directory name specified.\n"
       "         assuming each LAS/TNX file has TIF/PNG file with same name.\n"},
  };
  for (const Row& row : rows)
  {
    std::string line;
    // Joins the arguments with spaces so that a failing row names its own command line.
    for (const std::string& a : row.args) line += a + " ";
    const Outcome out = parse(row.args);
    EXPECT_EQ(out.code, row.code) << line;
    EXPECT_EQ(out.messages, row.messages) << line;
  }
  // When input and output names are the same, the check fails with exit code 1 and appends the
  // usage.
  DrapeInputFacts same = one_input();
  same.same_name = TRUE;
  const Outcome s = parse({}, same);
  EXPECT_EQ(s.code, 1);
  EXPECT_EQ(s.messages, "ERROR: input and output file name are identical\n" + u);
  DrapeInputFacts inside = one_input();
  inside.inside = TRUE;
  const Outcome olay = parse({"-olay"}, inside);
  EXPECT_EQ(olay.code, 1);
  // find is used instead of an exact comparison because other text comes before the checked part,
  // which begins with "(-;".
  EXPECT_NE(olay.messages.find("(-;\nERROR: inside queries and '-olay' cannot currently be combined.\n"), std::string::npos);
}

TEST(DrapeOptions, SettingsAndTheArgumentsLeftForChildren)
{
  // '-cpu64' is last, so parsing hands over and the check is skipped. '-classify_non_black' sets
  // classify, black and non together.
  const Outcome o = parse({"-cores", "4", "-image", "a.tif", "-classify_as", "7", "-classify_non_black", "-band", "2",
                           "-imgpng", "-dont_scale_rgb_up", "-zero_rgb", "-ilaydir", "lay", "-olaydir", "out",
                           "-add_extra", "4", "h", "heights", "0.01", "5", "0", "-cpu64"});
  EXPECT_EQ(o.code, DRAPE_HAND_OVER);
  const DrapeOptions& d = o.options;
  EXPECT_EQ(d.cores, 4);
  EXPECT_TRUE(d.cpu64 && d.classify && d.black && d.non && d.ilay && d.olay && d.zero_rgb);
  // '-dont_scale_rgb_up' clears scale_up, and '-imgpng' clears tif.
  EXPECT_FALSE(d.scale_up || d.tif);
  EXPECT_EQ(d.classification, 7);
  EXPECT_EQ(d.band, 2);
  EXPECT_EQ(d.image_file_name, "a.tif");
  EXPECT_EQ(d.ilay_dir, "lay");
  EXPECT_EQ(d.olay_dir, "out");
  ASSERT_EQ(d.attributes.size(), 1u);
  EXPECT_EQ(d.attributes[0].data_type, 4);
  EXPECT_EQ(d.attributes[0].name, "h");
  // From '-add_extra 4 h heights 0.01 5 0', data type 4 and name h come first. Then 0.01 becomes
  // the scale, 5 the offset and 0 the pre_scale, while pre_offset stays 0. The trailing 0 is
  // consumed here, since the run is not an error.
  EXPECT_EQ(d.attributes[0].scale, 0.01);
  EXPECT_EQ(d.attributes[0].offset, 5.0);
  EXPECT_EQ(d.attributes[0].pre_scale, 0.0);
  EXPECT_EQ(d.attributes[0].pre_offset, 0.0);
  // -cores with its number and -cpu64 are blanked, every other option stays
  std::vector<std::string> left(o.argv.begin() + 1, o.argv.end());
  // Blanking keeps all 24 positions. Only '-cores', its '4' and '-cpu64' become empty.
  EXPECT_EQ(left, (std::vector<std::string>{"", "", "-image", "a.tif", "-classify_as", "7", "-classify_non_black", "-band", "2",
                                             "-imgpng", "-dont_scale_rgb_up", "-zero_rgb", "-ilaydir", "lay", "-olaydir", "out",
                                             "-add_extra", "4", "h", "heights", "0.01", "5", "0", ""}));
  // a scale of 0 ends the numbers of -add_extra; at most 32 requests
  EXPECT_EQ(parse({"-add_extra", "1", "a", "b", "0"}).messages, "ERROR: cannot understand argument '0'\n");
  std::vector<std::string> many;
  // 33 requests of four words each, one more than the limit of 32.
  for (int k = 0; k < 33; k++) many.insert(many.end(), {"-add_extra", "1", "a", "b"});
  EXPECT_EQ(parse(many).messages, "ERROR: at most 32 attributes can be requested with '-add_extra'\n");
  // With both '-red' and '-nir' given, the stored channel is 3.
  const Outcome channels = parse({"-red", "-nir", "-band", "4294967295"});
  EXPECT_EQ(channels.options.channel, 3);
  // A band above the I32 range is stored as 2147483647 and does not wrap.
  EXPECT_EQ(channels.options.band, 2147483647);
}
