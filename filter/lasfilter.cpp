#include "lasfilter.hpp"

BOOL LASfilter::filter(const LASpoint*)
{
  return FALSE;
}

void LASfilter::reset()
{
}
