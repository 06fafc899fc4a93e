#include "platform/moduleshare.hpp"

#include <cstring>
#include <dlfcn.h>

namespace
{
// every shared state of this copy of the layer; constructed during the
// static initialisation of the program or of a module (one thread at a time)
platform::ModuleSharedState* states = nullptr;
} // namespace

namespace platform
{
ModuleSharedState::ModuleSharedState(const char* key, void* own) : key(key), current(own), next(states)
{
  states = this;
}

// the program's state under 'key', nullptr when it has none
void* program_state(const char* key)
{
  for (ModuleSharedState* s = states; s; s = s->next)
    if (strcmp(s->key, key) == 0) return s->get();
  return nullptr;
}

// in a module: every state of its copy becomes the program's
void take_program_state(void* (*program)(const char* key))
{
  for (ModuleSharedState* s = states; s; s = s->next)
  {
    void* shared = program(s->key);
    if (shared) s->current.store(shared, std::memory_order_release);
  }
}
} // namespace platform

extern "C" void quorvane_share_platform_state(void* (*program)(const char* key))
{
  platform::take_program_state(program);
}

namespace platform
{
void share_with_module(void* module_handle)
{
  typedef void (*Share)(void* (*)(const char*));
  Share share = reinterpret_cast<Share>(dlsym(module_handle, "quorvane_share_platform_state"));
  // a module that uses this very copy of the layer shares it already
  if (share && share != &quorvane_share_platform_state) share(&program_state);
}
} // namespace platform
