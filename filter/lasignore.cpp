#include "lasignore.hpp"

BOOL LASignore::ignore(const LASpoint*) const
{
  return FALSE;
}
