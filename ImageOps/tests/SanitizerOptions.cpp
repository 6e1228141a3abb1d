// Options of the sanitizer build of the byte-level parser tests: Qt keeps a
// few allocations until exit that are not leaks of ours.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
