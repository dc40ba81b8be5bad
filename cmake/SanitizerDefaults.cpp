// Linked into every program of a sanitizer build (cmake/Sanitizers.cmake),
// so a test runs the same under CTest as by hand.

// Leaks that the libraries below keep until exit, reported with no frame of
// ours: Qt WebEngine's browser threads, fontconfig's caches, udev's device
// lists, and the flick-gesture recognizer and page-rendering thread that Qt's
// PDF view registers and never lets go.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libfontconfig.so\n"
           "leak:libudev.so\n"
           "leak:QScroller::grabGesture\n"
           "leak:libQt6Pdf.so\n";
}

// Halting on a report is compiled in (-fno-sanitize-recover); the stack tells where.
extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1";
}

// Libraries stay loaded until exit. Once unloaded (media plugins and the
// libraries they bring), what they kept in their globals looks leaked, in
// reports that cannot name the module.
extern "C" int dlclose(void*)
{
    return 0;
}
