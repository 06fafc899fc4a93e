// The tool's own options: argument vector -> exit code and exact messages,
// and the completed selection.
#include "tools/sylvagrid/canopyoptions.hpp"

#include "tests/support/testparse.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// Result of one parse: the exit code, all stderr text, and the options as filled in.
struct Outcome
{
  I32 code; // CANOPY_CONTINUE when the run would start
  std::string messages;
  CanopyOptions options;
};

// Parses args after the program name sylvagrid, then runs check_canopy_options only when parsing
// returned CANOPY_CONTINUE, so a failing parse never reaches the input checks. Both steps write
// into the same captured stderr. facts describe the inputs: the default has file_count 1 and every
// flag FALSE, and MultiCoreAndLayerChecksUseTheInputs shows which flag brings the merged,
// buffered, piped or requantized messages.
Outcome parse(const std::vector<std::string>& args, CanopyInputFacts facts = {1, FALSE, FALSE, FALSE})
{
  testparse::Args a(args, "sylvagrid");
  Outcome out;
  testing::internal::CaptureStderr();
  out.code = parse_canopy_options(a.argc(), a.argv.data(), out.options);
  if (out.code == CANOPY_CONTINUE) out.code = check_canopy_options(out.options, facts);
  out.messages = testing::internal::GetCapturedStderr();
  return out;
}
} // namespace

TEST(CanopyOptions, ErrorsAndWarningsTable)
{
  struct Row { std::vector<std::string> args; I32 code; const char* messages; };
  // Each row gives the arguments, the expected exit code and the exact stderr text. Percentages
  // must lie strictly between 0 and 100. '-c 2.0 -all' passes the two-argument count but takes
  // only the number, so -all is still read as a metric and the lone break only warns; with -v
  // instead, no metric remains and the run fails after the warning. '-int_d 5 -d 3' warns for
  // heights before intensities whatever the argument order. -mem below 200 becomes 500, above 2000
  // is clamped to 2000, and exactly 2000 still warns. '-c 5 1' warns because the sorted lowest
  // break 1 is below the default cutoff 1.37.
  const Row rows[] = {
    {{"-max"}, CANOPY_CONTINUE, ""},
    {{"-p", "0"}, 1, "ERROR: '-p' needs a percentage between 0 and 100, not 0\n"},
    {{"-p", "100"}, 1, "ERROR: '-p' needs a percentage between 0 and 100, not 100\n"},
    {{"-p", "5", "word"}, 1, "ERROR: cannot understand argument 'word'\n"},
    {{"-p"}, 1, "ERROR: '-p' needs at least 1 argument: percentage\n"},
    {{"-int_p", "50", "-b"}, 1, "ERROR: '-b' needs at least 1 argument: percentage\n"},
    {{"-c", "2.0"}, 1, "ERROR: '-c' needs at least 2 arguments: height0, height1, ...\n"},
    // two arguments left but only one is a number: one break, no interval
    {{"-c", "2.0", "-all"}, CANOPY_CONTINUE, "WARNING: need at least two height values to compute height count rasters.\n"},
    {{"-c", "2.0", "-v"}, 1,
     "WARNING: need at least two height values to compute height count rasters.\nERROR: no metrics for output selected.\n"},
    {{"-int_d", "5", "-d", "3", "-hom"}, CANOPY_CONTINUE,
     "WARNING: need at least two height values to compute height density rasters.\n"
     "WARNING: need at least two intensity values to compute intensity density rasters.\n"},
    {{"-int_c", "7"}, 1, "ERROR: '-int_c' needs at least 2 arguments: intensity0, intensity1, ...\n"},
    {{"-vc"}, 1, "ERROR: '-vc' needs at least 1 argument: height_bin_size_0, ...\n"},
    {{"-vci", "0"}, 1, "ERROR: '-vci' needs positive bin sizes but 0 is not\n"},
    {{"-vc", "-1", "-max"}, 1, "ERROR: '-vc' needs positive bin sizes but -1 is not\n"},
    {{"-v"}, 1, "ERROR: no metrics for output selected.\n"},
    {{"-max", "-ll", "5"}, 1, "ERROR: '-ll' needs 2 arguments: llx lly\n"},
    {{"-max", "-grid_ll", "5"}, 1, "ERROR: '-grid_ll' needs 2 arguments: x y\n"},
    {{"-max", "-step"}, 1, "ERROR: '-step' needs 1 argument: spacing\n"},
    {{"-max", "-step", "abc"}, 1, "ERROR: '-step' needs 1 argument: spacing but 'abc' in not a valid spacing\n"},
    {{"-max", "-step", "-2"}, 1, "ERROR: '-step' needs 1 argument: spacing but -2 in not a valid value\n"},
    {{"-max", "-step", "inf"}, 1, "ERROR: '-step' needs 1 argument: spacing but inf in not a valid value\n"},
    {{"-max", "-s_upper"}, 1, "ERROR: '-s_upper' needs at least 1 argument: percentage\n"},
    {{"-max", "-s_upper", "x"}, 1, "ERROR: '-s_upper' needs at least 1 argument: percentage but 'x' is not a valid percentage\n"},
    {{"-max", "-b_upper", "100"}, 1, "ERROR: '-b_upper' needs a percentage between 0.0 and 100.0, not 100\n"},
    {{"-max", "-mem"}, 1, "ERROR: '-mem' needs 1 argument: maximal memory in MB\n"},
    {{"-max", "-mem", "lots"}, 1, "ERROR: '-mem' needs 1 argument: maximal memory in MB but 'lots' is not valid\n"},
    {{"-max", "-mem", "100"}, CANOPY_CONTINUE, "WARNING: requesting less than 200 MB of memory not possible. using 500.\n"},
    {{"-max", "-mem", "2500"}, CANOPY_CONTINUE,
     "WARNING: requesting more than 2000 MB of memory not possible. using 2000.\n"
     "WARNING: using 2000 MB of memory is sometimes too much. try 1900 instead.\n"},
    {{"-max", "-mem", "2000"}, CANOPY_CONTINUE, "WARNING: using 2000 MB of memory is sometimes too much. try 1900 instead.\n"},
    {{"-max", "-nrows"}, 1, "ERROR: '-nrows' needs 1 argument: rows\n"},
    {{"-max", "-ncols"}, 1, "ERROR: '-ncols' needs 1 argument: cols\n"},
    {{"-max", "-height_cutoff"}, 1, "ERROR: '-height_cutoff' needs 1 argument: threshold\n"},
    {{"-max", "-height_in_attribute"}, 1, "ERROR: '-height_in_attribute' needs 1 argument: value\n"},
    {{"-max", "-cores"}, 1, "ERROR: '-cores' needs 1 argument: number\n"},
    {{"-max", "-loc"}, 1, "ERROR: '-loc' needs 1 argument: name of file with list of circular plots\n"},
    {{"-max", "-ilaydir"}, 1, "ERROR: '-ilaydir' needs 1 argument: directory name\n"},
    {{"-max", "-cores", "4"}, CANOPY_CONTINUE, "WARNING: only 1 input file(s). ignoring '-cores 4' ...\n"},
    {{"-max", "-gui"}, CANOPY_GUI, ""},
    {{"-max", "-cpu64"}, CANOPY_HAND_OVER, ""},
    {{"-c", "5", "1", "-max"}, CANOPY_CONTINUE, "WARNING: lowest height count below height cutoff (1 < 1.37).\n"},
    {{"-d", "-1", "3", "-height_cutoff", "0"}, CANOPY_CONTINUE, "WARNING: lowest height density below height cutoff (-1 < 0).\n"},
    {{"-use_tile_bb", "-use_bb", "-files_are_plots", "-max"}, CANOPY_CONTINUE,
     "WARNING: '-use_bb' does not work with '-files_are_plots'. ignoring ... \n"
     "WARNING: '-use_tile_bb' does not work with '-files_are_plots'. ignoring ... \n"},
    {{"-Max"}, 1, "ERROR: cannot understand argument '-Max'\n"},
  };
  // -gui and -cpu64 lead to their own codes, CANOPY_GUI and CANOPY_HAND_OVER, without a message.
  // Keywords are case sensitive, so -Max is unknown.
  for (const Row& row : rows)
  {
    const Outcome out = parse(row.args);
    std::string line;
    // Joining the arguments names the row in each failure message.
    for (const std::string& a : row.args) line += a + " ";
    EXPECT_EQ(out.code, row.code) << line;
    EXPECT_EQ(out.messages, row.messages) << line;
  }
}

// -version writes only the version line and returns 0 without complaining about the unknown
// argument after it. -h writes the version line, usage and examples, ending with the -h example,
// and also returns 0.
TEST(CanopyOptions, HelpAndVersionEndAtOnceWithExitCodeZero)
{
  Outcome version = parse({"-version", "-unknown"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.messages, "sylvagrid of Quorvane by the Quorvane developers, version 201003\n");
  Outcome help = parse({"-h"});
  EXPECT_EQ(help.code, 0);
  // find must return 0, because the help text starts with exactly these lines.
  EXPECT_EQ(help.messages.find("sylvagrid of Quorvane by the Quorvane developers, version 201003\nusage:\n"
                               "sylvagrid -i *.las -max -avg -qav -p 50 95 -verbose\n"),
            0u);
  EXPECT_NE(help.messages.find("\nsylvagrid -h\n"), std::string::npos);
}

TEST(CanopyOptions, MultiCoreAndLayerChecksUseTheInputs)
{
  // Three inputs merged on the fly ignore -cores with a warning, while three separate inputs hand
  // the run over to child processes.
  EXPECT_EQ(parse({"-max", "-cores", "4"}, {3, TRUE, FALSE, FALSE}).messages,
            "WARNING: input files merged on-the-fly. ignoring '-cores 4' ...\n");
  EXPECT_EQ(parse({"-max", "-cores", "4"}, {3, FALSE, FALSE, FALSE}).code, CANOPY_HAND_OVER);
  // a plot table over several inputs stays in one process; one input with -cpu64 still goes to a child
  const Outcome plots = parse({"-max", "-files_are_plots", "-cores", "4", "-cpu64"}, {3, FALSE, FALSE, FALSE});
  EXPECT_EQ(plots.code, CANOPY_CONTINUE);
  EXPECT_EQ(plots.messages, "WARNING: plots are one table over all input files. ignoring '-cores 4' ...\n"
                            "WARNING: plots are one table over all input files. ignoring '-cpu64' ...\n");
  // A single input with -files_are_plots and -cpu64 is still handed over.
  EXPECT_EQ(parse({"-max", "-files_are_plots", "-cpu64"}, {1, FALSE, FALSE, FALSE}).code, CANOPY_HAND_OVER);
  // a percentage given twice is one metric also where the run goes to
  // children (the parent plans their outputs from the selection); breaks
  // given twice stay, each interval being a raster of its own
  for (const CanopyInputFacts& facts : {CanopyInputFacts{3, FALSE, FALSE, FALSE}, CanopyInputFacts{1, FALSE, FALSE, FALSE}})
  {
    // The percentile lists drop the repeated 50, 20 and 75. The intensity breaks keep their
    // repeats, so 10, 100, 100, 300 form three intervals, one of them from 100 to 100, and 5, 5, 9
    // form two.
    const Outcome twice = parse({"-p", "50", "50", "-b", "20", "20", "-int_p", "75", "75", "-int_c", "10", "100", "100", "300",
                                 "-int_d", "5", "5", "9", "-cores", "2"},
                                facts);
    // With more than one input, -cores 2 hands the run over; with one input the run continues
    // here.
    EXPECT_EQ(twice.code, facts.file_count > 1 ? CANOPY_HAND_OVER : CANOPY_CONTINUE);
    const MetricSelection& s = twice.options.selection;
    EXPECT_EQ(s.height_percentiles, (std::vector<I32>{50}));
    EXPECT_EQ(s.height_bincentiles, (std::vector<I32>{20}));
    EXPECT_EQ(s.intensity_percentiles, (std::vector<I32>{75}));
    EXPECT_EQ(s.intensity_count_breaks, (std::vector<I32>{10, 100, 100, 300}));
    EXPECT_EQ(s.intensity_density_breaks, (std::vector<I32>{5, 5, 9}));
    // Interval counts are checked only where the run continues; on hand-over the test stops after
    // the lists.
    if (twice.code != CANOPY_CONTINUE) continue;
    EXPECT_EQ(s.num_intensity_counts, 3);
    EXPECT_EQ(s.num_intensity_densities, 2);
  }
  // With the third fact flag, on-the-fly buffering, -ilay is refused, and its output ends with the
  // prototype warning for LAY files followed by the error.
  const Outcome buffered = parse({"-max", "-ilay"}, {2, FALSE, TRUE, FALSE});
  EXPECT_EQ(buffered.code, 1);
  EXPECT_NE(buffered.messages.find("of concept. we continue to gather community input ... (-;\n"
                                   "ERROR: on-the-fly buffering and '-ilay' cannot currently be combined.\n"),
            std::string::npos);
  // The fourth fact flag marks piped input, and -ilay with a count is refused there.
  EXPECT_NE(parse({"-max", "-ilay", "2"}, {1, FALSE, FALSE, TRUE}).messages.find("ERROR: cannot use '-ilay' for piped input\n"),
            std::string::npos);
  // A fifth fact flag, given only here, excludes -ilay when the input is rescaled or reoffset.
  const Outcome requantized = parse({"-max", "-ilay"}, {1, FALSE, FALSE, FALSE, TRUE});
  EXPECT_EQ(requantized.code, 1);
  EXPECT_NE(requantized.messages.find("ERROR: '-ilay' cannot be combined with '-rescale', '-reoffset' or '-auto_reoffset'\n"), std::string::npos);
  // '-1' is consumed as the count of -ilay. An argument that -ilay does not take is reported as
  // not understood, as 'x' is in MessagesOfTheOtherKeywords.
  EXPECT_EQ(parse({"-max", "-ilay", "-1"}, {1, FALSE, FALSE, FALSE}).code, CANOPY_CONTINUE);
}

TEST(CanopyOptions, ListsAreSortedLimitedAndCompleted)
{
  // -cores and its number are blanked for the children, the lists sorted, the breaks turned into intervals
  testparse::Args a({"-p", "95", "5", "50", "-cores", "1", "-c", "5", "2", "10", "-vc", "3", "1", "-int_c", "100", "0", "-cpu64"}, "sylvagrid");
  // argv holds the program name at index 0, so -cores and 1 sit at indices 5 and 6 and -cpu64 at
  // 17. These three must be empty strings after parsing.
  const std::vector<char*>& argv = a.argv;
  CanopyOptions o;
  testing::internal::CaptureStderr();
  ASSERT_EQ(parse_canopy_options(a.argc(), a.argv.data(), o), CANOPY_CONTINUE);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(argv[5][0], '\0');
  EXPECT_EQ(argv[6][0], '\0');
  EXPECT_EQ(argv[17][0], '\0');
  // cpu64 is cleared before the check because with it a single input would be handed over instead
  // of continuing.
  o.cpu64 = FALSE;
  ASSERT_EQ(check_canopy_options(o, {1, FALSE, FALSE, FALSE}), CANOPY_CONTINUE);
  const MetricSelection& s = o.selection;
  // Percentiles sort to 5, 50, 95, and height breaks sort to 2, 5, 10 with two intervals. VCI bin
  // sizes keep the given order 3, 1, and intensity breaks sort to 0, 100 with one interval.
  EXPECT_EQ(s.height_percentiles, (std::vector<I32>{5, 50, 95}));
  EXPECT_EQ(s.height_count_breaks, (std::vector<F32>{2.0f, 5.0f, 10.0f}));
  EXPECT_EQ(s.num_height_counts, 2);
  EXPECT_EQ(s.vci_bin_sizes, (std::vector<F32>{3.0f, 1.0f}));
  EXPECT_EQ(s.intensity_count_breaks, (std::vector<I32>{0, 100}));
  EXPECT_EQ(s.num_intensity_counts, 1);
  // Without -cover_cutoff the cover cutoff takes 1.37, the same as the default height cutoff in
  // the warnings above.
  EXPECT_EQ(o.cover_cutoff, 1.37f);
  EXPECT_TRUE(s.need_sorted_heights && s.need_intensities && !s.need_sum);

  // appendices and columns of the outputs
  std::vector<std::string> appendices, columns;
  // Appendix and column differ only in the leading underscore or comma. Percentiles are
  // zero-padded to two digits, count intervals numbered from 00, and VCI bins from 0.
  for (const MetricOutput& m : get_metric_outputs(s))
  {
    appendices.push_back(m.appendix);
    columns.push_back(m.column);
  }
  EXPECT_EQ(appendices, (std::vector<std::string>{"_p05", "_p50", "_p95", "_c00", "_c01", "_vc0", "_vc1", "_int_c00"}));
  EXPECT_EQ(columns, (std::vector<std::string>{",p05", ",p50", ",p95", ",c00", ",c01", ",vc0", ",vc1", ",int_c00"}));

  // 102 density breaks keep the first 101 and warn once
  std::vector<std::string> many = {"-d"};
  for (int k = 0; k < 102; k++) many.push_back(std::to_string(k));
  const Outcome d = parse(many);
  EXPECT_EQ(d.messages, "WARNING: more than 100 height densities. omitting 101 ... \n"
                        "WARNING: lowest height density below height cutoff (0 < 1.37).\n");
  EXPECT_EQ(d.options.selection.num_height_densities, 100);
}

TEST(CanopyOptions, EveryOutputHasItsWriterSettings)
{
  const Outcome all = parse({"-abv", "-all", "-min", "-max", "-avg", "-qav", "-std", "-ske", "-kur", "-hom", "-p", "50",
                             "-b", "50", "-c", "2", "5", "-d", "2", "5", "-vc", "1", "-int_min", "-int_max", "-int_avg",
                             "-int_qav", "-int_std", "-int_ske", "-int_kur", "-int_p", "50", "-int_c", "0", "9",
                             "-int_d", "0", "9", "-cov", "-dns", "-gap"});
  ASSERT_EQ(all.code, CANOPY_CONTINUE);
  const std::vector<MetricOutput> outputs = get_metric_outputs(all.options.selection);
  ASSERT_EQ(outputs.size(), 27u);
  std::string text;
  for (const MetricOutput& m : outputs)
  {
    char line[160];
    snprintf(line, sizeof(line), "%s %s %d%s %g %g\n", m.appendix.c_str(), m.writer_name.c_str(), m.nbits,
             m.is_unsigned ? "u" : "", m.get_scale(0.25, FALSE), m.get_offset(7.0));
    text += line;
  }
  // min, max, percentiles and hom follow the offset 7; min, max and percentiles also take the z
  // scale 0.25. avg, qav and hom use 0.01, and std, ske, kur, int_std, int_ske and int_kur use
  // 0.01 without offset. Counts use 1, and bincentiles, densities, cover and density use 0.1. VCI
  // uses 0.001, and intensity min, max, avg, qav and percentiles are unsigned 16-bit with scale 1.
  // With -gap, the cover and density appendices end in _gap.
  EXPECT_EQ(text,
            "_abv all_returns_above_height_cutoff_writer 32 1 0\n"
            "_all all_returns_writer 32 1 0\n"
            "_min height_minimum_writer 32 0.25 7\n"
            "_max height_maximum_writer 32 0.25 7\n"
            "_avg height_average_writer 32 0.01 7\n"
            "_qav height_quadratic_average_writer 32 0.01 7\n"
            "_std height_stddev_writer 32 0.01 0\n"
            "_ske height_skewness_writer 32 0.01 0\n"
            "_kur height_kurtosis_writer 32 0.01 0\n"
            "_hom height_home_writer 32 0.01 7\n"
            "_p50 height_percentile_writers[0] 32 0.25 7\n"
            "_b50 height_bincentile_writers[0] 32 0.1 0\n"
            "_c00 height_count_writers[0] 32 1 0\n"
            "_d00 height_density_writers[0] 32 0.1 0\n"
            "_vc0 vci_bin_writers[0] 32 0.001 0\n"
            "_int_min intensity_minimum_writer 16u 1 0\n"
            "_int_max intensity_maximum_writer 16u 1 0\n"
            "_int_avg intensity_average_writer 16u 1 0\n"
            "_int_qav intensity_quadratic_average_writer 16u 1 0\n"
            "_int_std intensity_stddev_writer 32 0.01 0\n"
            "_int_ske intensity_skewness_writer 32 0.01 0\n"
            "_int_kur intensity_kurtosis_writer 32 0.01 0\n"
            "_int_p50 intensity_percentile_writers[0] 16u 1 0\n"
            "_int_c00 intensity_count_writers[0] 32 1 0\n"
            "_int_d00 intensity_density_writers[0] 32 0.1 0\n"
            "_cov_gap canopy_cover_writer 32 0.1 0\n"
            "_dns_gap canopy_density_writer 32 0.1 0\n");
}

TEST(CanopyOptions, MessagesOfTheOtherKeywords)
{
  struct Row { std::vector<std::string> args; I32 code; const char* messages; };
  // Error messages of the remaining keywords, two help requests, and a last row using every
  // accepted keyword whose only output is the LAY warning; a null message stands for the full help
  // text.
  const Row rows[] = {
    {{"-max", "-loc_radius"}, 1, "ERROR: '-loc_radius' needs 1 argument: radius\n"},
    {{"-max", "-lor"}, 1, "ERROR: '-lor' needs 1 argument: name of file with list of rectangular plots\n"},
    {{"-max", "-lop"}, 1, "ERROR: '-lop' needs 1 argument: name of file with list of polygonal plots\n"},
    {{"-max", "-cover_cutoff"}, 1, "ERROR: '-cover_cutoff' needs 1 argument: threshold\n"},
    {{"-max", "-int_d"}, 1, "ERROR: '-int_d' needs at least 2 arguments: intensity0, intensity1, ...\n"},
    {{"-max", "-d", "1"}, 1, "ERROR: '-d' needs at least 2 arguments: height0, height1, ...\n"},
    {{"-max", "-vci"}, 1, "ERROR: '-vci' needs at least 1 argument: height_bin_size_0, ...\n"},
    {{"-max", "-b_upper"}, 1, "ERROR: '-b_upper' needs at least 1 argument: percentage\n"},
    {{"-max", "-b_upper", "0"}, 1, "ERROR: '-b_upper' needs a percentage between 0.0 and 100.0, not 0\n"},
    {{"-max", "-s_upper", "nan"}, 1, "ERROR: '-s_upper' needs a percentage between 0.0 and 100.0, not nan\n"},
    {{"-max", "-int_p"}, 1, "ERROR: '-int_p' needs at least 1 argument: percentage\n"},
    {{"-max", "-b", "7", "101"}, 1, "ERROR: '-b' needs a percentage between 0 and 100, not 101\n"},
    {{"-max", "-step", "0"}, 1, "ERROR: '-step' needs 1 argument: spacing but 0 in not a valid value\n"},
    {{"-max", "-ilay", "x"}, 1, "ERROR: cannot understand argument 'x'\n"},
    {{"-h"}, 0, nullptr},
    {{"-help", "-unknown"}, 0, nullptr},
    {{"-max", "-v", "-vv", "-verbose", "-very_verbose", "-use_orig_bb", "-remove_empty_raster", "-stdout", "-centroids",
      "-names", "-ncols", "5", "-nrows", "6", "-ll", "1", "2", "-grid_ll", "3", "4", "-height_in_attribute", "2",
      "-loc_radius", "2.5", "-ilaydir", "d", "-ilay", "3", "-step", "1e-3", "-cores", "1"},
     CANOPY_CONTINUE,
     "WARNING: do not expect LAY files to work across different versions\n"
     "         of Quorvane because the development of DARezidud is still\n"
     "         not completed. this is just an awesome prototype as proof\n"
     "         of concept. we continue to gather community input ... (-;\n"},
  };
  // The help text is captured once, as the two print functions write it, to compare with the help
  // rows and with the exact text at the end.
  testing::internal::CaptureStderr();
  print_canopy_version();
  print_canopy_usage();
  const std::string help = testing::internal::GetCapturedStderr();
  for (const Row& row : rows)
  {
    const Outcome out = parse(row.args);
    std::string line;
    for (const std::string& a : row.args) line += a + " ";
    EXPECT_EQ(out.code, row.code) << line;
    EXPECT_EQ(out.messages, row.messages ? row.messages : help) << line;
  }
  // The last row is parsed again to check that each keyword stored its value.
  const Outcome all = parse(rows[sizeof(rows) / sizeof(rows[0]) - 1].args);
  const CanopyOptions& o = all.options;
  EXPECT_TRUE(o.verbose && o.very_verbose && o.use_orig_bb && o.remove_empty_raster && o.table_stdout && o.centroids && o.plot_names);
  EXPECT_TRUE(o.ncols_given && o.nrows_given && o.ll_given && o.step_given && o.ilay);
  EXPECT_EQ(o.ncols, 5);
  EXPECT_EQ(o.nrows, 6);
  EXPECT_EQ(o.ll_x, 1.0);
  EXPECT_EQ(o.ll_y, 2.0);
  EXPECT_EQ(o.grid_ll_x, 3.0);
  EXPECT_EQ(o.grid_ll_y, 4.0);
  EXPECT_EQ(o.height_attribute, 2);
  EXPECT_EQ(o.loc_radius, 2.5);
  EXPECT_EQ(o.ilay_dir, "d");
  EXPECT_EQ(o.ilay_count, 3);
  // -step also accepts exponent notation such as 1e-3.
  EXPECT_EQ(o.step, 1e-3);
  EXPECT_EQ(help,
            "sylvagrid of Quorvane by the Quorvane developers, version 201003\n"
            "usage:\n"
            "sylvagrid -i *.las -max -avg -qav -p 50 95 -verbose\n"
            "sylvagrid -i *.tnx -height_in_attribute 0 -p 25 50 75 -kur -obil\n"
            "sylvagrid -i *.tnx -p 1 5 10 25 50 75 90 95 99\n"
            "sylvagrid -i *.tnx -c 2.0 5.0 10.0 20.0 -cov -dns -otif\n"
            "sylvagrid -i *.tnx -min -max -cov -step 10 -grid_ll 5 5 -oasc\n"
            "sylvagrid -i *.tnx -merged -max -avg -int_p 5 50 95 -o merged.dtm\n"
            "sylvagrid -i *.tnx -int_p 25 50 75 -dns -gap -fractions -otif\n"
            "sylvagrid -i plots\\*.tnx -files_are_plots -int_avg -int_std -cov -gap\n"
            "sylvagrid -i *.tnx -p 25 50 75 95 -loc list_of_circles.txt -very_verbose\n"
            "sylvagrid -i *.tnx -d 2.0 4.0 6.0 8.0 -fractions -lor list_of_rectangles.txt\n"
            "sylvagrid -i *.tnx -p 95 -int_p 95 -cov -fractions -lop list_of_polygons.shp\n"
            "sylvagrid -i 2014_07.tnx -ll 470000 5550000 -step 10 -ncols 500 -nrows 200 -cov -p 50 95\n"
            "sylvagrid -h\n");
}

TEST(CanopyOptions, PlotListsOfOneKindOnly)
{
  // The file name includes the process id, so concurrent test processes write separate files.
  const std::string circles = "canopy_options_circles_" + std::to_string(getpid()) + ".txt";
  FILE* file = fopen(circles.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fputs("100 200 5\n300 400 6\n", file);
  fclose(file);
  // Mixing plot kinds fails: -lor after -loc, and -lop after -loc.
  const Outcome lor = parse({"-loc", circles, "-lor", circles});
  EXPECT_EQ(lor.code, 1);
  EXPECT_EQ(lor.messages, "ERROR: cannot mix rectangular ('-lor') with circular or polygonal ('-loc' or '-lop') plots.\n");
  const Outcome lop = parse({"-loc", circles, "-max", "-lop", "x.shp"});
  EXPECT_EQ(lop.messages, "ERROR: cannot mix polygonal ('-lop') with circular or rectangular ('-loc' or '-lor') plots.\n");
  // Giving -loc twice with the same file is accepted. A plot list turns raster_mode off, and
  // -loc_radius sets loc_radius.
  const Outcome twice = parse({"-loc", circles, "-max", "-loc", circles, "-loc_radius", "2"});
  EXPECT_EQ(twice.code, CANOPY_CONTINUE) << twice.messages;
  EXPECT_FALSE(twice.options.raster_mode);
  EXPECT_EQ(twice.options.loc_radius, 2.0);
  std::remove(circles.c_str());
}
