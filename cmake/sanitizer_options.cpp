// Built into every program of a sanitizer build (VARNIX_SANITIZE) and only
// there: the sanitizers' default options, so that they hold however the
// program is started (the tests start the door with an environment of their
// own).
//
// allocator_release_to_os_interval_ms=-1: with it on, the allocator reads the
// monotonic clock while it holds a lock; under libfaketime, which the tests
// use to make time pass quickly, that reading allocates and the program
// deadlocks. exitcode=99: a fault never looks like one of the door's own exit
// statuses. verify_asan_link_order=0: libfaketime is preloaded ahead of a
// shared sanitizer runtime (gcc's), which is harmless here.
extern "C" const char* __asan_default_options() {
    return "allocator_release_to_os_interval_ms=-1:verify_asan_link_order=0:detect_stack_use_after_return=1:exitcode=99";
}

extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
