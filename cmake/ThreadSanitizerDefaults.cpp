// Linked into every program of the ThreadSanitizer build (cmake/Sanitizers.cmake),
// so a test runs the same under CTest as by hand.

// Qt, GLib (under the keychain's secret service) and TBB (under OpenCV) are
// not built with the sanitizer: they free, copy and grow shared data (Qt's
// strings, lists and variants, GLib's worker thread's strings) behind atomics
// and locks the tool cannot see, and each such access is reported as a race
// with no frame of ours. What their own code does is left out; our code's
// accesses are all checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so\n"
           "called_from_lib:libQt6Gui.so\n"
           "called_from_lib:libQt6Widgets.so\n"
           "called_from_lib:libQt6Network.so\n"
           "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgio-2.0.so\n"
           "called_from_lib:libgobject-2.0.so\n"
           "called_from_lib:libsecret-1.so\n"
           "called_from_lib:libtbb.so\n";
}
