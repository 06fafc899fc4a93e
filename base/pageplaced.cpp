#include "base/pageplaced.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>

#ifdef QUORVANE_PAGEPLACED_POISONED
#include <sanitizer/asan_interface.h>
#endif

namespace pageplaced
{
void* allocate(size_t size, size_t offset)
{
  if (offset >= PAGE) throw std::bad_alloc();
  const size_t needed = offset + (size ? size : 1);
  if (needed < offset) throw std::bad_alloc();
  const size_t total = (needed + PAGE - 1) / PAGE * PAGE;
  void* block = aligned_alloc(PAGE, total);
  if (block == nullptr) throw std::bad_alloc();
  char* object = static_cast<char*>(block) + offset;
#ifdef QUORVANE_PAGEPLACED_POISONED
  // only the object's own bytes are addressable (freeing the block marks all
  // of it freed, and a later allocation of the memory marks it anew)
  ASAN_POISON_MEMORY_REGION(block, offset);
  ASAN_POISON_MEMORY_REGION(object + size, total - offset - size);
#endif
  return object;
}

void release(void* object) noexcept
{
  if (object == nullptr) return;
  // the object begins within the first page of its block
  free(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(object) & ~(uintptr_t)(PAGE - 1)));
}
} // namespace pageplaced
