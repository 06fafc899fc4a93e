#include "base/pageplaced.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>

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
  return static_cast<char*>(block) + offset;
}

void release(void* object) noexcept
{
  if (object == nullptr) return;
  // the object begins within the first page of its block
  free(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(object) & ~(uintptr_t)(PAGE - 1)));
}
} // namespace pageplaced
