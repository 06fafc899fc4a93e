// The command-line settings of drapehue, the tool's own option loop and the
// checks after it.
#ifndef QUORVANE_DRAPEOPTIONS_HPP
#define QUORVANE_DRAPEOPTIONS_HPP

#include "base/mydefs.hpp"
#include "toolsupport/tooloptions.hpp"

#include <string>
#include <vector>

// One request of -add_extra / -add_attribute. The requests are recorded only;
// they change neither the header nor the points.
struct DrapeAttributeRequest
{
  I32 data_type = 0;
  std::string name;
  std::string description;
  F64 scale = 1.0;
  F64 offset = 0.0;
  F64 pre_scale = 1.0;
  F64 pre_offset = 0.0;
  F64 no_data = 2e307;
};

// At most this many attribute requests are kept; further ones are refused.
#define DRAPE_MAX_ATTRIBUTE_REQUESTS 32

// Settings of one run (verbosity, window, cores and cpu64 are the common ones).
class DrapeOptions : public ToolOptions
{
public:
  BOOL quiet = FALSE;

  std::string image_file_name;
  BOOL image_given = FALSE;
  std::string image_directory;
  BOOL imagedir_given = FALSE;

  BOOL scale_up = TRUE;
  BOOL zero_rgb = FALSE;

  BOOL rgb = FALSE;
  BOOL rgbnir = FALSE;
  BOOL gray = FALSE;
  BOOL intensity = FALSE;
  I32 channel = -1;           // colour target: 0 red, 1 green, 2 blue, 3 NIR; -1 none
  I32 band = -1;              // image band; -1 none

  BOOL classify = FALSE;
  BOOL black = TRUE;          // black rather than white
  BOOL non = FALSE;           // the opposite test
  I32 classification = -1;

  BOOL tif = TRUE;            // per-file images end in tif (else png)

  BOOL ilay = FALSE;
  std::string ilay_dir;
  BOOL olay = FALSE;
  std::string olay_dir;
  // the command line (every argument followed by one blank, the last one
  // dropped) when an argument begins with "-olay": the layers' description
  std::string command_line;

  std::vector<DrapeAttributeRequest> attributes;

  // NIR is wanted with -rgbnir or -nir, unless -intensity is also given.
  BOOL nir_wanted() const { return (rgbnir || channel == 3) && !intensity; }
};

// The inputs as the checks see them (the facts every tool has).
typedef ToolInputFacts DrapeInputFacts;

// Results of the option functions besides an exit code (the results every
// tool has).
enum { DRAPE_CONTINUE = TOOL_CONTINUE, DRAPE_HAND_OVER = TOOL_HAND_OVER, DRAPE_GUI = TOOL_GUI };

// The tool's own loop over argv[1..argc-1] after the parser chain: blanked
// arguments are skipped, "-cores" with its number and "-cpu64" are blanked.
// Returns DRAPE_CONTINUE, or the exit code after printing its messages.
I32 parse_drape_options(int argc, char* argv[], DrapeOptions& options);

// Every keyword of the tool's option table (the common ones first), in the
// order of its rows: the options that drapehue_README.txt documents.
std::vector<std::string> drape_option_keywords();

// The checks after the loop, in their fixed order, up to and including the
// identical-name check. Returns DRAPE_CONTINUE, DRAPE_GUI, DRAPE_HAND_OVER
// (several unmerged inputs with -cores, or -cpu64) or the exit code.
I32 check_drape_options(DrapeOptions& options, const DrapeInputFacts& inputs);

void print_drape_version();
void print_drape_usage();

#endif
