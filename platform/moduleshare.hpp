// State of this layer that a process holds once although its modules (shared
// libraries of the suite) each carry their own copy of the layer: the table
// of unfinished outputs, the files the run reads, the outputs it has written.
// Each such state is declared as a ModuleShared<T> under a key; the program
// uses its own, and module_function hands every one of them, in one call, to
// each module it loads, whose copies use the program's from then on.
#ifndef QUORVANE_MODULESHARE_HPP
#define QUORVANE_MODULESHARE_HPP

#include <atomic>

namespace platform
{
class ModuleSharedState
{
public:
  // 'key' names the state alike in the program and its modules; 'own' is
  // the state this copy of the layer uses until it is handed another
  ModuleSharedState(const char* key, void* own);
  ModuleSharedState(const ModuleSharedState&) = delete;
  ModuleSharedState& operator=(const ModuleSharedState&) = delete;
  void* get() const { return current.load(std::memory_order_acquire); }

private:
  friend void* program_state(const char* key);
  friend void take_program_state(void* (*program)(const char* key));
  const char* key;
  std::atomic<void*> current;
  ModuleSharedState* next;
};

template <typename T>
class ModuleShared
{
public:
  explicit ModuleShared(const char* key) : state(key, &own) {}
  T* get() const { return static_cast<T*>(state.get()); }

private:
  T own;
  ModuleSharedState state;
};

// Hands the program's shared states to the module just loaded (its dlopen
// handle). A module without its own copy of this layer needs nothing.
void share_with_module(void* module_handle);
} // namespace platform

#endif
