// What the sanitizers report in system libraries the programs use but do not
// own. Built into the programs only when they are built with a sanitizer.

// fontconfig keeps its configuration for the process's life. Qt's own
// thread pool, which scales pictures smoothly on worker threads, may still
// hold a worker's record when a short program ends; Qt ships without the
// symbols that would name it more narrowly. A widget or object the program
// itself makes and loses is still told, from the program's own frame.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libQt6Core.so\n";
}

// Qt is not built with ThreadSanitizer, so the locks inside it are invisible
// and its own worker threads look as if they raced.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "race:libQt6Core.so.6\n"
           "race:libQt6Gui.so.6\n"
           "race:libQt6Widgets.so.6\n";
}
