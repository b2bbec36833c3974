// Leaks that LeakSanitizer finds at exit in system libraries the programs use
// but do not own: fontconfig keeps its configuration for the process's life.
// Built into the programs only when they are built with AddressSanitizer.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
