// A box-first pass for tools that read their input once and write each point
// as they read it.
#ifndef QUORVANE_BOXFIRSTPASS_HPP
#define QUORVANE_BOXFIRSTPASS_HPP

#include "base/mydefs.hpp"

class LASreader;
class LASreadOpener;

// An input whose header box is only an estimate and whose quantization is
// settled only at the end of a pass (text read without populating its header,
// with a scale factor or offset of the reader's own choice) may quantize the
// points of its first pass with a quantization that cannot hold them. Such an
// input is read through once here, its points discarded, and reopened: the
// pass that follows quantizes every point with the quantization that holds
// them all, under a header with their box and counts. Every other input is
// left as it is, and so is an input the opener has no name of (standard
// input, which cannot be read twice: its reader warns about the quantization
// that would have held the points). FALSE after a message when the reopen
// fails.
BOOL read_box_first_pass(LASreadOpener& opener, LASreader* reader);

#endif
