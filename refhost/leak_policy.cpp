// LeakSanitizer policy of the refhost program. What the plug-in loads at start-up it keeps for
// the life of the process, by design; at exit the plug-in's own static destructors drop the last
// references to it, so LeakSanitizer would report it. Only allocations made during the start-up
// are exempt: anything the plug-in or the host leaks while frames run is still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:tovik::runStartup\n"; }

extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
