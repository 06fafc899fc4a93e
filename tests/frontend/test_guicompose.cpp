#include <gtest/gtest.h>

#include "frontend/guicompose.hpp"
#include "frontend/guifiles.hpp"
#include "frontend/guiprojection.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "input/lasreadopener.hpp"
#include "tests/input/test_support.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
std::string words(const GuiCommand& c)
{
  std::string s;
  for (const std::string& w : c) s += (s.empty() ? "" : "|") + w;
  return s;
}

std::string read_file(const std::string& name)
{
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Entries with boxes of 100 x 100 side by side from x = 1000.
void add_files(GuiFiles& files, const std::vector<std::string>& names)
{
  for (size_t i = 0; i < names.size(); i++)
  {
    LASfile f;
    f.file_name = names[i];
    f.min_x = 1000.0 + 100.0 * i;
    f.max_x = f.min_x + 100.0;
    f.min_y = 2000.0;
    f.max_y = 2100.0;
    files.files.push_back(std::move(f));
  }
  files.selected = 0;
}

struct Fixture
{
  testsupport::ScratchDir dir;
  GuiFiles files;
  GuiState state;
  Fixture(const std::vector<std::string>& names)
  {
    add_files(files, names);
    state.files = &files;
    state.start_directory = dir.path();
    state.pid = 4711;
  }
};
} // namespace

TEST(GuiCompose, InputOptionsFollowSelectionMergeAndJobs)
{
  struct Case
  {
    const char* what;
    size_t files;
    I32 mode;
    BOOL merge, rollout, enabled;
    I32 jobs;
    BOOL merged_tool, cores_tool;
    const char* expected;
  };
  const Case cases[] = {
    {"all files, cores", 2, 1, FALSE, TRUE, TRUE, 4, FALSE, TRUE, "-lof|file_list.4711.txt|-cores|4"},
    {"all files, merge on", 2, 1, TRUE, TRUE, TRUE, 4, FALSE, TRUE, "-lof|file_list.4711.txt|-merged"},
    {"tool always merges", 2, 1, FALSE, TRUE, TRUE, 4, TRUE, TRUE, "-lof|file_list.4711.txt|-merged"},
    {"jobs roll-out disabled", 2, 1, FALSE, TRUE, FALSE, 4, FALSE, TRUE, "-lof|file_list.4711.txt"},
    {"no jobs roll-out", 2, 1, FALSE, FALSE, TRUE, 4, FALSE, TRUE, "-lof|file_list.4711.txt"},
    {"tool without cores", 2, 1, FALSE, TRUE, TRUE, 4, FALSE, FALSE, "-lof|file_list.4711.txt"},
    {"one job", 2, 1, FALSE, TRUE, TRUE, 1, FALSE, TRUE, "-lof|file_list.4711.txt"},
    {"one file loaded", 1, 1, FALSE, TRUE, TRUE, 4, FALSE, TRUE, "-i|/data/a b.las"},
    {"selected file only", 2, 0, FALSE, TRUE, TRUE, 4, FALSE, TRUE, "-i|/data/a b.las"},
    {"nothing loaded", 0, 1, FALSE, TRUE, TRUE, 4, FALSE, TRUE, ""},
  };
  const std::vector<std::string> all = {"/data/a b.las", "/data/b.las"};
  for (const Case& c : cases)
  {
    Fixture f(std::vector<std::string>(all.begin(), all.begin() + c.files));
    f.state.selection_mode = c.mode;
    f.state.merge = c.merge;
    f.state.jobs_rollout = c.rollout;
    f.state.jobs_rollout_enabled = c.enabled;
    f.state.jobs = c.jobs;
    GuiCommand cmd;
    gui_append_input(f.state, cmd, c.merged_tool, c.cores_tool);
    EXPECT_EQ(c.expected, words(cmd)) << c.what;
    const BOOL listed = c.files > 1 && c.mode == 1;
    EXPECT_EQ(listed, platform::file_exists(f.state.job_list_path().c_str())) << c.what;
    if (listed)
    {
      EXPECT_EQ("/data/a b.las\n/data/b.las\n", read_file(f.state.job_list_path())) << c.what;
    }
  }
}

TEST(GuiCompose, JobListTakesTheFilesTouchingTheClipBox)
{
  Fixture f({"a.las", "b.las", "c.las"});
  f.state.clip.active = TRUE;
  // touches b (1100..1200) at its right edge and c at its left one
  f.state.clip.ll_x = 1200.0;
  f.state.clip.ll_y = 1900.0;
  f.state.clip.ur_x = 1250.0;
  f.state.clip.ur_y = 2000.0;
  GuiCommand cmd;
  testing::internal::CaptureStderr();
  gui_append_input(f.state, cmd, FALSE, FALSE);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ(f.dir.file("b.las") + "\n" + f.dir.file("c.las") + "\n", read_file(f.state.job_list_path()));
  EXPECT_FALSE(f.files.files[0].listed);
  EXPECT_TRUE(f.files.files[1].listed);
  EXPECT_TRUE(f.files.files[2].listed);

  // a box that no file overlaps: an empty list and the warning
  f.state.clip.ll_x = 5000.0;
  f.state.clip.ur_x = 6000.0;
  cmd.clear();
  testing::internal::CaptureStderr();
  gui_append_input(f.state, cmd, FALSE, FALSE);
  EXPECT_EQ("WARNING: no file overlaps the clip area\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ("", read_file(f.state.job_list_path()));
  EXPECT_EQ("-lof|file_list.4711.txt", words(cmd));

  // the selected file alone outside the box
  f.state.selection_mode = 0;
  cmd.clear();
  testing::internal::CaptureStderr();
  gui_append_input(f.state, cmd, FALSE, FALSE);
  EXPECT_EQ("WARNING: selected file does not overlap the clip area\n", testing::internal::GetCapturedStderr());

  gui_remove_job_list(f.state);
  EXPECT_FALSE(platform::file_exists(f.state.job_list_path().c_str()));
}

TEST(GuiCompose, UnwritableJobListKeepsTheListOption)
{
  Fixture f({"a.las", "b.las"});
  f.state.start_directory = f.dir.file("missing");
  GuiCommand cmd;
  testing::internal::CaptureStderr();
  gui_append_input(f.state, cmd, FALSE, FALSE);
  EXPECT_EQ("ERROR: cannot open 'file_list.4711.txt'\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ("-lof|file_list.4711.txt", words(cmd));
}

TEST(GuiCompose, JobListIsNeverWrittenThroughALink)
{
  Fixture f({"a.las", "b.las"});
  const std::string victim = f.dir.file("victim.txt");
  {
    std::ofstream v(victim);
    v << "keep\n";
  }
  ASSERT_EQ(0, symlink(victim.c_str(), f.state.job_list_path().c_str()));
  GuiCommand cmd;
  gui_append_input(f.state, cmd, FALSE, FALSE);
  EXPECT_EQ("keep\n", read_file(victim));
  EXPECT_EQ(f.dir.file("a.las") + "\n" + f.dir.file("b.las") + "\n", read_file(f.state.job_list_path()));
}

// The job list holds full names, which the list reader gives back as they
// are: a name that reads as "ID,name" when given relative, names with blanks,
// quotes, commas, wildcard characters or UTF-8, and full names (the file
// browser's) as loaded. Reading the list gives exactly the loaded files.
TEST(GuiCompose, JobListReadsBackExactlyTheLoadedFiles)
{
  testsupport::ScratchDir dir;
  const std::vector<std::string> relative = {"12,tile.las", "0,1,2,3,4,5,box.las", " lead.las", "sp ace 'q\"uote.las",
                                             "wild[1].las", "f\xc3\xa4rbung.tnx"};
  // the files a wrong reading would find instead
  for (const char* decoy : {"tile.las", "box.las", "wild1.las"}) std::ofstream(dir.file(decoy)) << "x";
  std::vector<std::string> loaded = relative;
  loaded.push_back(dir.file("browsed.las"));
  std::vector<std::string> full;
  for (const std::string& name : loaded)
  {
    std::ofstream(name[0] == '/' ? name : dir.file(name)) << "x";
    full.push_back(name[0] == '/' ? name : dir.path() + "/" + name);
  }
  GuiFiles files;
  GuiState state;
  add_files(files, loaded);
  state.files = &files;
  state.start_directory = dir.path();
  state.pid = 4711;
  GuiCommand cmd;
  testing::internal::CaptureStderr();
  gui_append_input(state, cmd, FALSE, FALSE);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ("-lof|file_list.4711.txt", words(cmd));
  EXPECT_EQ("", state.refusal);
  LASreadOpener opener;
  ASSERT_TRUE(opener.add_list_of_files(state.job_list_path().c_str(), FALSE));
  std::vector<std::string> read;
  for (U32 i = 0; i < opener.get_file_name_count(); i++) read.push_back(opener.get_file_name(i));
  EXPECT_EQ(full, read);

  // a loaded file that has gone matches no other file: the rest is read, with
  // the list's warning, never the file its name matches as a pattern
  ASSERT_EQ(0, remove(dir.file("wild[1].las").c_str()));
  LASreadOpener after;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(after.add_list_of_files(state.job_list_path().c_str(), FALSE));
  const std::string warning = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, warning.find("of list of files '" + state.job_list_path() + "' matches no file")) << warning;
  read.clear();
  for (U32 i = 0; i < after.get_file_name_count(); i++) read.push_back(after.get_file_name(i));
  full.erase(std::find(full.begin(), full.end(), dir.path() + "/wild[1].las"));
  EXPECT_EQ(full, read);
  gui_remove_job_list(state);
}

// One file alone goes to the run as "-i" and its name; a name with wildcard
// characters goes in full with them escaped, so that the run finds it and,
// once it has gone, nothing in its place. A file named as that escaped text
// would be read instead: the run is refused, with the list of several files
// as well.
TEST(GuiCompose, ALoadedNameMatchesOnlyItselfWhenItsFileHasGone)
{
  Fixture f({"wild[1].las"});
  for (const char* name : {"wild[1].las", "wild1.las"}) std::ofstream(f.dir.file(name)) << "x";
  GuiCommand cmd;
  gui_append_input(f.state, cmd, FALSE, FALSE);
  ASSERT_EQ(2u, cmd.size());
  EXPECT_EQ("-i", cmd[0]);
  EXPECT_EQ("", f.state.refusal);
  const auto read = [](const std::string& word) {
    LASreadOpener opener;
    opener.add_file_name(word.c_str());
    std::string names;
    for (U32 i = 0; i < opener.get_file_name_count(); i++) names += opener.get_file_name(i) + std::string(" ");
    return names;
  };
  EXPECT_EQ(f.dir.file("wild[1].las") + " ", read(cmd[1]));
  ASSERT_EQ(0, remove(f.dir.file("wild[1].las").c_str()));
  EXPECT_EQ("", read(cmd[1]));
  // names without wildcard characters stay as loaded
  Fixture plain({"plain.las"});
  cmd.clear();
  gui_append_input(plain.state, cmd, FALSE, FALSE);
  EXPECT_EQ("-i|plain.las", words(cmd));

  for (const std::vector<std::string>& loaded : {std::vector<std::string>{"wild[1].las"}, {"a.las", "wild[1].las"}})
  {
    Fixture g(loaded);
    for (const std::string& name : loaded) std::ofstream(g.dir.file(name)) << "x";
    std::ofstream(g.dir.file("wild\\[1\\].las")) << "x";
    cmd.clear();
    testing::internal::CaptureStderr();
    gui_append_input(g.state, cmd, FALSE, FALSE);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0u, err.find("ERROR: cannot put file name '" + g.dir.file("wild[1].las") + "' into the ")) << err;
    EXPECT_EQ(0u, g.state.refusal.find("cannot run: the name of file 'wild[1].las'")) << g.state.refusal;
    EXPECT_FALSE(platform::file_exists(g.state.job_list_path().c_str()));
  }
}

// A name that the list cannot carry (a line break, a blank or tab at its end)
// refuses the run before it starts: no list, the reason for the window, an
// error on standard error. The twin: the same files without it are listed.
TEST(GuiCompose, NamesTheJobListCannotCarryRefuseTheRun)
{
  for (const std::string bad : {"line\nbreak.las", "carriage\rreturn.las", "blank.las ", "tab.las\t"})
  {
    Fixture f({"a.las", bad, "c.las"});
    GuiCommand cmd;
    testing::internal::CaptureStderr();
    gui_append_input(f.state, cmd, FALSE, TRUE);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0u, err.find("ERROR: cannot put file name '" + f.dir.file(bad) + "' into the job list")) << err;
    EXPECT_EQ(0u, f.state.refusal.find("cannot run: the name of file '")) << f.state.refusal;
    EXPECT_EQ(std::string::npos, f.state.refusal.find_first_of("\r\n\t")) << f.state.refusal;
    EXPECT_FALSE(platform::file_exists(f.state.job_list_path().c_str())) << bad;
    for (const LASfile& file : f.files.files) EXPECT_FALSE(file.listed) << bad;

    // a clip box that leaves the file out lists the others
    f.state.clip.active = TRUE;
    f.state.clip.ll_x = 1000.0;
    f.state.clip.ur_x = 1050.0;
    f.state.clip.ll_y = 2000.0;
    f.state.clip.ur_y = 2050.0;
    cmd.clear();
    gui_append_input(f.state, cmd, FALSE, TRUE);
    EXPECT_EQ("", f.state.refusal);
    EXPECT_EQ(f.dir.file("a.las") + "\n", read_file(f.state.job_list_path())) << bad;
  }
}

TEST(GuiCompose, TextInputsGetParseStringAndSkipLines)
{
  testsupport::ScratchDir dir;
  const std::string txt = dir.file("p.txt");
  {
    std::ofstream t(txt);
    t << "1 2 3\n";
  }
  LASreadOpener opener;
  ASSERT_TRUE(opener.add_file_name(txt.c_str()));
  GuiFiles files;
  add_files(files, {txt});
  GuiState state;
  state.files = &files;
  state.opener = &opener;
  state.parse_string = "xyzi";
  state.skip_lines = 2;
  GuiCommand cmd;
  gui_append_input(state, cmd, FALSE, FALSE);
  EXPECT_EQ("-i|" + txt + "|-iparse|xyzi|-iskip|2", words(cmd));
  state.parse_string.clear();
  state.skip_lines = 0;
  cmd.clear();
  gui_append_input(state, cmd, FALSE, FALSE);
  EXPECT_EQ("-i|" + txt, words(cmd));
}

TEST(GuiCompose, OutputNames)
{
  struct Case
  {
    size_t files;
    I32 mode;
    BOOL merge;
    const char* dir;
    const char* appendix;
    const char* name;
    const char* ext;
    BOOL merged_tool, no_format;
    const char* expected;
  };
  const Case cases[] = {
    {1, 1, FALSE, "", "", "out.tif", "tif", FALSE, FALSE, "-o|out.tif"},
    {1, 1, FALSE, "", "", "out", "tif", FALSE, FALSE, "-o|out.tif"},
    {1, 1, FALSE, "", "", "out.tiff", "tif", FALSE, FALSE, "-o|out.tiff.tif"},
    {1, 1, FALSE, "", "", "a.b", "tif", FALSE, FALSE, "-o|a.b.tif"},
    {1, 1, FALSE, "", "", "x.qi", "tif", FALSE, FALSE, "-o|x.qi.tif"},
    {1, 1, FALSE, "", "", "my out.las", nullptr, FALSE, FALSE, "-o|my out.las"},
    // without a name the output is named after the input, in the chosen format
    {1, 1, FALSE, "", "", "", "tif", FALSE, FALSE, "-otif"},
    {1, 0, FALSE, "/o", "", "", "tnx", FALSE, FALSE, "-odir|/o|-otnx"},
    {2, 1, TRUE, "", "", "", "asc", FALSE, FALSE, "-oasc"},
    {1, 1, FALSE, "", "", "", "tif", FALSE, TRUE, ""},
    {1, 1, FALSE, "", "", "", nullptr, FALSE, FALSE, ""},
    {2, 1, FALSE, "/o d", "_c", "x.las", "tif", FALSE, FALSE, "-odir|/o d|-odix|_c|-otif"},
    {2, 1, FALSE, "", "", "", "tif", FALSE, TRUE, ""},
    {2, 1, TRUE, "", "", "merged.tif", "asc", FALSE, FALSE, "-o|merged.asc"},
    {2, 1, FALSE, "", "", "plots.csv", "csv", TRUE, FALSE, "-o|plots.csv"},
    {2, 0, FALSE, "", "", "one.tnx", "las", FALSE, FALSE, "-o|one.las"},
  };
  for (const Case& c : cases)
  {
    Fixture f(std::vector<std::string>(c.files, "a.las"));
    f.state.selection_mode = c.mode;
    f.state.merge = c.merge;
    f.state.output_directory = c.dir;
    f.state.output_appendix = c.appendix;
    f.state.output_file_name = c.name;
    GuiCommand cmd;
    gui_append_output(f.state, cmd, c.ext, c.merged_tool, c.no_format);
    EXPECT_EQ(c.expected, words(cmd)) << c.name << " " << (c.ext ? c.ext : "NULL");
  }
}

TEST(GuiCompose, FilterTransformAndClipKeepEveryDigit)
{
  GuiState state;
  GuiEntryPanel& filter = state.filter;
  filter.choose(0, 5); // drop_z_below
  EXPECT_TRUE(filter.add_enabled);
  EXPECT_TRUE(filter.value_enabled);
  filter.value = 2.5;
  EXPECT_TRUE(filter.add());
  filter.choose(0, 1);
  filter.value = 512345.6;
  filter.add();
  filter.choose(2, 15); // keep_gps_time_above
  filter.value = 123456789.5;
  filter.add();
  filter.choose(1, 5); // first_only takes no value
  EXPECT_TRUE(filter.add_enabled);
  EXPECT_FALSE(filter.value_enabled);
  filter.add();
  EXPECT_EQ((std::vector<std::string>{"drop_z_below 2.5", "drop_x_below 512345.6", "keep_gps_time_above 123456789.5", "first_only"}),
            filter.entries);
  state.transform.choose(1, 11); // scale_rgb_up
  EXPECT_FALSE(state.transform.value_enabled);
  state.transform.add();
  state.transform.choose(0, 3);
  state.transform.value = -0.1;
  state.transform.add();
  state.clip.active = TRUE;
  state.clip.ll_x = 512345.67;
  state.clip.ll_y = 5403210.25;
  state.clip.ur_x = 512400.0;
  state.clip.ur_y = 5403300.0;
  GuiCommand cmd;
  gui_append_filter_transform_clip(state, cmd, TRUE, TRUE, TRUE);
  EXPECT_EQ("-drop_z_below|2.5|-drop_x_below|512345.6|-keep_gps_time_above|123456789.5|-first_only|-scale_rgb_up|"
            "-translate_z|-0.1|-inside|512345.67|5403210.25|512400|5403300",
            words(cmd));
  state.clip.square_tile = TRUE;
  state.clip.tile_size = 1000.0;
  cmd.clear();
  gui_append_filter_transform_clip(state, cmd, FALSE, FALSE, TRUE);
  EXPECT_EQ("-inside_tile|512345.67|5403210.25|1000", words(cmd));
  cmd.clear();
  gui_append_filter_transform_clip(state, cmd, FALSE, FALSE, FALSE);
  EXPECT_EQ("", words(cmd));
}

TEST(GuiCompose, EntryPanelsResetChoicesRemoveOnSecondClickAndCapEntries)
{
  GuiEntryPanel panel = GuiEntryPanel::filter_panel();
  panel.choose(0, 2);
  panel.choose(1, 1); // resets the first list
  EXPECT_EQ((std::vector<I32>{0, 1, 0}), panel.choice);
  panel.choose(1, 0);
  EXPECT_FALSE(panel.add_enabled);
  EXPECT_FALSE(panel.value_enabled);
  EXPECT_FALSE(panel.add()); // nothing chosen
  for (int i = 0; i < 3; i++)
  {
    panel.choose(0, 1);
    panel.value = i;
    panel.add();
  }
  EXPECT_EQ((std::vector<I32>{0, 0, 0}), panel.choice);
  panel.click(1);
  EXPECT_EQ(3u, panel.entries.size());
  panel.click(1);
  EXPECT_EQ((std::vector<std::string>{"drop_x_below 0", "drop_x_below 2"}), panel.entries);
  EXPECT_EQ(-1, panel.marked);
  while (panel.entries.size() < (size_t)GuiEntryPanel::MAX_ENTRIES)
  {
    panel.choose(1, 6);
    panel.add();
  }
  panel.choose(1, 6);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(panel.add());
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("WARNING: "));
  EXPECT_EQ((size_t)GuiEntryPanel::MAX_ENTRIES, panel.entries.size());
}

TEST(GuiCompose, CommandTextSplitsBackIntoTheSameWords)
{
  const GuiCommand cmd = {"sylvagrid", "-i", "/data/my tile.las", "-o", "x$(touch PWNED).tif", "-iparse", "", "-max"};
  const std::string text = gui_command_text(cmd);
  EXPECT_EQ("sylvagrid -i \"/data/my tile.las\" -o \"x$(touch PWNED).tif\" -iparse \"\" -max", text);
  EXPECT_EQ(cmd, gui_split_command(text));
  EXPECT_EQ((GuiCommand{"a", "b c", "de f"}), gui_split_command("  a \"b c\"\td\"e f\"  "));
}

// Every name survives the text: quotes, backslashes, blanks, line ends and
// characters beyond ASCII; the text quotes exactly the words that need it.
TEST(GuiCompose, TheQuotingRuleExpressesEveryName)
{
  const struct
  {
    const char* word;
    const char* text;
  } rows[] = {
    {"q\"uote.las", "\"q\\\"uote.las\""},
    {"back\\slash.las", "\"back\\\\slash.las\""},
    {"\"", "\"\\\"\""},
    {"\\", "\"\\\\\""},
    {"ends in \\", "\"ends in \\\\\""},
    {"", "\"\""},
    {"two\nlines.las", "\"two\nlines.las\""},
    {"tab\there", "\"tab\there\""},
    {"Gr\xc3\xbc\xc3\x9f" "e;rm.las", "Gr\xc3\xbc\xc3\x9f" "e;rm.las"},
    {"$(x)'y'", "$(x)'y'"},
  };
  GuiCommand all = {"drapehue"};
  for (const auto& row : rows)
  {
    EXPECT_EQ(row.text, gui_command_text({row.word})) << row.word;
    EXPECT_EQ(GuiCommand{row.word}, gui_split_command(row.text)) << row.text;
    all.push_back("-i");
    all.push_back(row.word);
  }
  EXPECT_EQ(all, gui_split_command(gui_command_text(all)));
  // edited texts: a backslash outside quotes is an ordinary character, inside
  // them it takes the next one as it is; quoted parts join their word
  EXPECT_EQ((GuiCommand{"a\\b", "c\"d", "e\\f", "gh i"}), gui_split_command("a\\b \"c\\\"d\" \"e\\\\f\" g\"h i\""));
}

// The copied command's text: words of the characters a shell takes as they
// are stay bare, every other word goes in single quotes with a quote inside
// written '\''; the command's name is quoted where a shell would take it for
// an assignment or a reserved word.
TEST(GuiCompose, ShellTextQuotesOnlyTheWordsThatNeedIt)
{
  const struct
  {
    GuiCommand command;
    const char* text;
  } rows[] = {
    {{"sylvagrid", "-i", "plot(1).las", "-oasc"}, "sylvagrid -i 'plot(1).las' -oasc"},
    {{"sylvagrid", "-i", "p$x`id`.las"}, "sylvagrid -i 'p$x`id`.las'"},
    {{"sylvagrid", "-i", "it's.las", "-o", "'"}, "sylvagrid -i 'it'\\''s.las' -o ''\\'''"},
    {{"drapehue", "-odix", "", "-o", "a b\n\"c\"\\.las"}, "drapehue -odix '' -o 'a b\n\"c\"\\.las'"},
    {{"drapehue", "-i", "H\xc3\xb6he.las", "-o", "-dash.las"}, "drapehue -i 'H\xc3\xb6he.las' -o -dash.las"},
    {{"sylvagrid", "-lof", "/tmp/file_list.7.1.txt", "-keep_class", "2", "-drop_z_below", "-0.5", "-odir", "a=b,c@d%e+f:g_H"},
     "sylvagrid -lof /tmp/file_list.7.1.txt -keep_class 2 -drop_z_below -0.5 -odir a=b,c@d%e+f:g_H"},
    {{"a=b", "a=b"}, "'a=b' a=b"},
    {{"if", "if"}, "'if' if"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.text, gui_shell_command_text(row.command)) << row.text;
}

TEST(GuiCompose, NumbersUseThePinnedDigitsWhenTheyReadBack)
{
  EXPECT_EQ("2.5", gui_number(2.5, 6));
  EXPECT_EQ("512345.6", gui_number(512345.6, 6));
  EXPECT_EQ("1000", gui_number(1000.0, 10));
  EXPECT_EQ("0.1", gui_number_f32(0.1f, 6));
  EXPECT_EQ("609601.25", gui_number_f32(609601.22f, 6));
}
