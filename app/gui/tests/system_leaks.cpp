// Fontconfig keeps the fonts it looked up (Japanese fall-backs among them) until the process
// ends, and Qt never releases its cache: the leak checker is told to leave that library's
// allocations alone, and only that library's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
