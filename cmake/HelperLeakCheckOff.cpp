// Built into the framework's build-time manifest helpers in sanitizer builds only. They load the plug-in once
// to write its manifest files and exit; what the system's libraries still hold at that exit is no finding
// about Brivox, and a leak report there would fail the build.
extern "C" const char* __lsan_default_options();

extern "C" const char* __lsan_default_options()
{
    return "detect_leaks=0";
}
