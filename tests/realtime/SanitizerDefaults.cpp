// The sanitizer options of the test programs, for a sanitizer build: the runtimes ask for these before main
// (an environment variable of the same name still wins). They live in the programs because the test lists'
// environment property carries only one variable through the framework of test discovery.
// The first report fails the test; the suppression files hold only the framework's and the system's own faults.

#ifndef BRIVOX_LSAN_SUPPRESSIONS
 #error "the test program's build names the suppression files"
#endif

#if defined (__GNUC__)
 #define BRIVOX_SANITIZER_HOOK extern "C" __attribute__ ((visibility ("default"), used))
#else
 #define BRIVOX_SANITIZER_HOOK extern "C"
#endif

BRIVOX_SANITIZER_HOOK const char* __asan_default_options()
{
    return "halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1";
}

BRIVOX_SANITIZER_HOOK const char* __lsan_default_options()
{
    return "suppressions=" BRIVOX_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

BRIVOX_SANITIZER_HOOK const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1:suppressions=" BRIVOX_UBSAN_SUPPRESSIONS;
}

BRIVOX_SANITIZER_HOOK const char* __tsan_default_options()
{
    return "halt_on_error=1:second_deadlock_stack=1:suppressions=" BRIVOX_TSAN_SUPPRESSIONS;
}
