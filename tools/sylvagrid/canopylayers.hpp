// Opening and reopening sylvagrid's inputs with '-ilay': the reader of each
// input is wrapped in a layered reader, and a pass after the first rebuilds
// that layered reader around the reopened input (it cannot rewind).
#ifndef QUORVANE_CANOPYLAYERS_HPP
#define QUORVANE_CANOPYLAYERS_HPP

#include "core/lasreader.hpp"
#include "input/lasreadopener.hpp"
#include "tools/sylvagrid/canopyoptions.hpp"

// The next input of the opener (NULL when it cannot be opened).
LASreader* canopy_open_input(LASreadOpener& opener, const CanopyOptions& o);
// FALSE when the layers of a layered input ended before its points (the
// reader printed the error): the pass that just ended saw only part of them.
BOOL canopy_input_complete(const LASreader* reader);
// The same input once more; FALSE after the message (the reader may have
// been replaced, and is NULL when the input could not be reopened), also
// when the pass before it was cut short by the input's layers.
BOOL canopy_reopen_input(LASreadOpener& opener, const CanopyOptions& o, LASreader*& reader);

#endif
