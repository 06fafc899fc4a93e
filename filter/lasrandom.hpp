// The linear congruential random generator that the sampling criterion and
// the random offset operation use: state = state * 214013 + 2531011 (mod
// 2^32), output (state >> 16) & 0x7FFF. Our own, so that every platform gives
// the same sequence for a seed and no process-wide generator is disturbed.
#ifndef QUORVANE_LASRANDOM_HPP
#define QUORVANE_LASRANDOM_HPP

#include "base/mydefs.hpp"

class LASrandom
{
public:
  explicit LASrandom(U32 seed = 0) : state(seed) {}
  void seed(U32 s) { state = s; }
  // One draw, 0 to 32767.
  U32 draw()
  {
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFF;
  }
  // The draw that follows seeding with s (what the criterion and the
  // operation do before every point).
  static U32 next(U32 s)
  {
    LASrandom r(s);
    return r.draw();
  }

private:
  U32 state;
};

#endif
