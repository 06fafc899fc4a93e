// libFuzzer target for the decoding of compressed LAS points (see
// read_steered.hpp). Nothing may crash, hang or leak; damaged data end in
// messages only.
#include "tests/fuzz/read_steered.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  read_steered(data, size);
  return 0;
}
