// The main flow both tools share: the options of every parser, the checks
// against the inputs, then the window, the child processes or the tool's own
// run. A tool supplies its parts (its output parser, its own options and
// checks, its names, its hand-over and its run) and main() runs the flow.
#ifndef QUORVANE_TOOLSKELETON_HPP
#define QUORVANE_TOOLSKELETON_HPP

#include "base/mydefs.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "input/lasreader_pipeon.hpp"
#include "input/lasreadopener.hpp"
#include "toolsupport/tooloptions.hpp"

// The facts of the read opener's inputs (same_name is the tool's to set).
ToolInputFacts tool_input_facts(const LASreadOpener& lasreadopener);

class ToolProgram
{
public:
  LASreadOpener lasreadopener;
  GeoProjectionConverter geoprojectionconverter;

  // program: the name of the tool, whose window is the module <program>_window
  explicit ToolProgram(const char* program) : program(program) {}
  virtual ~ToolProgram() = default;

  // Opens the window front end (the tool's window module), with the inputs
  // of the command line (or none); the program ends inside it.
  I32 open_window(int argc, char* argv[], LASreadOpener* opener) const;
  // Runs once before any parser sees the command line.
  virtual void before_parse(int, char*[]) {}
  // The tool takes the read opener's '-ignore_' options.
  virtual BOOL accept_ignore_options() const = 0;
  // The tool's write opener parses its options: FALSE after a message.
  virtual BOOL parse_output(int argc, char* argv[]) = 0;
  // The tool's own option loop: TOOL_CONTINUE or the exit code.
  virtual I32 parse_options(int argc, char* argv[]) = 0;
  // Notes the files that the tool's own options make the run read (images,
  // plot lists), which no output may replace (platform/runinputs.hpp).
  virtual void note_input_files() const {}
  // The checks after the loop: TOOL_CONTINUE, TOOL_GUI, TOOL_HAND_OVER or
  // the exit code.
  virtual I32 check_options(ToolInputFacts& inputs) = 0;
  // TRUE when the tool's own run writes an output to standard output (which
  // -pipe_on then cannot have for its points).
  virtual BOOL writes_standard_output() const { return FALSE; }
  // TRUE (after the message) when the run would write several LAS files one
  // after another onto a standard output that cannot be patched, one of them
  // with a header that announces no point count (its reader would take the
  // next file for its points): by default the points passed on of several
  // inputs that a filter or an area may drop.
  virtual BOOL standard_output_streams_refused() { return pipe_on_refuses_several_streams(lasreadopener, FALSE); }
  // TRUE (after the message) when the run writes to standard output (the
  // points passed on, or its own output) and standard output is a file that
  // the run also writes by name: the two writers would mix their bytes.
  // children: the run goes to child processes (which refuse -pipe_on).
  virtual BOOL standard_output_replaces_output(BOOL children) { (void)children; return FALSE; }
  // FALSE (after the message) when two inputs would be written to one name.
  virtual BOOL output_names_differ() = 0;
  // Hands the run to child processes: the program's exit code.
  virtual I32 hand_over(int argc, char* argv[]) = 0;
  // The tool's own run.
  virtual I32 run() = 0;

private:
  const char* program;
};

// The flow of main(): without arguments the window opens; otherwise dashes
// are made plain, the projection, input and output parsers run, then the
// tool's own options and checks, and the run goes to the window, to child
// processes or to the tool. Returns the program's exit code.
I32 run_tool_program(ToolProgram& tool, int argc, char* argv[]);

#endif
