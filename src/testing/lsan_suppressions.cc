// Leaks that LeakSanitizer finds in libraries, not in our code; linked into
// every test binary of a sanitizer build.
//
// libhamlib 4.5: with two network rigs open in one process (a test holds the
// program's rigctld line and the guardian's own beside it), two allocations
// of the first (752 bytes) survive its rig_close and rig_cleanup.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhamlib.so\n"; }
