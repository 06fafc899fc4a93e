// The options every tool has (help, verbosity, version, window, cores,
// cpu64) as one set of rows of the option-table engine, the parser state a
// tool's own table builds on, and the loop that runs a tool's table over the
// arguments the other parsers left.
#ifndef QUORVANE_TOOLOPTIONS_HPP
#define QUORVANE_TOOLOPTIONS_HPP

#include "base/lasoptionscan.hpp"
#include "base/lasoptiontable.hpp"
#include "base/mydefs.hpp"
#include "toolsupport/multicore.hpp"

#include <cstdio>
#include <vector>

// The settings every tool has.
struct ToolOptions
{
  BOOL verbose = FALSE;
  BOOL very_verbose = FALSE;
  BOOL gui = FALSE;
  I32 cores = 1;
  BOOL cpu64 = FALSE;
};

// Result of a tool's option functions besides an exit code: go on with the
// run, hand it to child processes (the multi-core runner, with the options'
// cores and cpu64), or open the window front end.
enum { TOOL_CONTINUE = -1, TOOL_HAND_OVER = -2, TOOL_GUI = -3 };

// What a tool's checks after its option loop need to know of the inputs.
struct ToolInputFacts
{
  U32 file_count = 0;
  BOOL merged = FALSE;
  BOOL buffered = FALSE;
  BOOL piped = FALSE;         // standard input
  BOOL requantized = FALSE;   // -rescale, -reoffset or -auto_reoffset
  BOOL inside = FALSE;        // an inside query
  BOOL has_input = FALSE;
  BOOL same_name = FALSE;     // the current input name equals the output name
  BOOL stored = FALSE;        // -stored: a pass after the first replays the points from memory
  // the first named input that is not a regular file (a FIFO, a pipe), which
  // can be read only once as standard input; NULL when there is none
  const char* read_once_input = nullptr;
  // why the inputs must be read one after the other in one process (NULL
  // when child processes may take one input each)
  const char* one_process = nullptr;
};

// The warning of every run with layer files.
void tool_print_layer_warning();
// The inputs '-ilay' cannot read (buffered, piped, requantized): FALSE after
// the message.
BOOL tool_layer_inputs_valid(const ToolInputFacts& inputs);
// '-cores N' hands the run to child processes when there are several
// unmerged inputs; otherwise a warning says why it is ignored.
BOOL tool_cores_hand_over(const ToolOptions& options, const ToolInputFacts& inputs);
// A run whose several unmerged inputs must go through one process (the
// facts name why) ignores '-cores' and '-cpu64' with a warning each, which
// would hand every input to a child of its own.
void tool_keep_one_process(ToolOptions& options, const ToolInputFacts& inputs);

// The texts of a tool that its common rows print.
struct ToolTexts
{
  void (*print_version)();
  void (*print_usage)();
  BOOL usage_after_cores_error; // the usage follows the message of a '-cores' without its number
};

// What the handlers of a tool's table see. A tool's options are not blanked
// as they are read (they travel on to child processes), except '-cores' with
// its number and '-cpu64', which the runner gives each child itself.
struct ToolOptionParser : OptionParserState
{
  struct Payload {};
  const Payload* payload = nullptr;
  ToolOptions* common = nullptr;
  const ToolTexts* texts = nullptr;
  I32 exit_code = 1; // the program's exit code when a row ends the parse

  ToolOptionParser(ToolOptions* common, const ToolTexts* texts) : common(common), texts(texts) { keep_arguments = TRUE; }

  // TRUE when fewer than count arguments follow the keyword.
  BOOL missing(int count) const { return i + count >= argc; }
  // Prints the message (format with the keyword) and ends the parse.
  OptionResult fail(const char* format, const char* keyword)
  {
    fprintf(stderr, format, keyword);
    return OPTION_FAILED;
  }
  // The next argument and the following ones were consumed by the handler.
  void took(int count) { extra += count; }
};

OptionResult tool_option_help(ToolOptionParser& p, OptionArgs& a);
OptionResult tool_option_version(ToolOptionParser& p, OptionArgs& a);
OptionResult tool_option_verbose(ToolOptionParser& p, OptionArgs& a);
OptionResult tool_option_very_verbose(ToolOptionParser& p, OptionArgs& a);
OptionResult tool_option_gui(ToolOptionParser& p, OptionArgs& a);
OptionResult tool_option_cores(ToolOptionParser& p, OptionArgs& a);
OptionResult tool_option_cpu64(ToolOptionParser& p, OptionArgs& a);

// The rows of the options every tool has, for the table of a tool whose
// parser P derives from ToolOptionParser.
template <class P>
std::vector<OptionRow<P>> tool_common_rows()
{
  return {
    option_row<P>("-h -help", "", nullptr, [](P& p, OptionArgs& a) { return tool_option_help(p, a); }),
    option_row<P>("-version", "", nullptr, [](P& p, OptionArgs& a) { return tool_option_version(p, a); }),
    option_row<P>("-v -verbose", "", nullptr, [](P& p, OptionArgs& a) { return tool_option_verbose(p, a); }),
    option_row<P>("-vv -very_verbose", "", nullptr, [](P& p, OptionArgs& a) { return tool_option_very_verbose(p, a); }),
    option_row<P>("-gui", "", nullptr, [](P& p, OptionArgs& a) { return tool_option_gui(p, a); }),
    option_row<P>("-cores", "", nullptr, [](P& p, OptionArgs& a) { return tool_option_cores(p, a); }),
    option_row<P>("-cpu64", "", nullptr, [](P& p, OptionArgs& a) { return tool_option_cpu64(p, a); }),
  };
}

// The common rows followed by the tool's own rows.
template <class P>
std::vector<OptionRow<P>> tool_option_rows(std::vector<OptionRow<P>> own)
{
  std::vector<OptionRow<P>> rows = tool_common_rows<P>();
  rows.insert(rows.end(), own.begin(), own.end());
  return rows;
}

// The tool's own loop over argv[1..argc-1] after the other parsers: blanked
// arguments are skipped, an argument no row takes is refused. Returns
// TOOL_CONTINUE, or the exit code after the messages ('-h' and '-version':
// 0; errors: 1).
template <class P>
I32 run_tool_options(const OptionTable<P>& table, P& parser, int argc, char* argv[])
{
  for (int i = 1; i < argc; i++)
  {
    if (optscan::is_blank(argv[i])) continue;
    const OptionRow<P>* row = table.find(argv[i]);
    if (row == nullptr)
    {
      fprintf(stderr, "ERROR: cannot understand argument '%s'\n", argv[i]);
      return 1;
    }
    const int keyword = i;
    if (table.run(*row, parser, i, argc, argv) != OPTION_DONE) return parser.exit_code;
    // an empty value of an option that stays in argv is marked, so that it
    // travels on to child processes (a blanked argument does not)
    if (!optscan::is_blank(argv[keyword]))
    {
      for (int k = keyword + 1; k <= i; k++)
        if (optscan::is_blank(argv[k])) argv[k] = kept_empty_argument();
    }
  }
  return TOOL_CONTINUE;
}

#endif
