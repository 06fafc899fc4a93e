// A module for the module loader's test: one function with C linkage.
extern "C" int qv_test_module_answer() { return 42; }
