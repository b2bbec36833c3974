// What the sanitizers report in system libraries the programs use but do not
// own. Built into the programs only when they are built with a sanitizer.

// fontconfig keeps its configuration for the process's life.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// Qt is not built with ThreadSanitizer, so the locks inside it are invisible
// and its own worker threads look as if they raced.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "race:libQt6Core.so.6\n"
           "race:libQt6Gui.so.6\n"
           "race:libQt6Widgets.so.6\n";
}
