// The reader targets run each input in well under a megabyte of memory, so
// a 32 MB quarantine still holds every block freed while an input runs and
// for many inputs after: use after free is found as before. The default of
// 256 MB keeps handing out fresh pages instead, and faulting them in costs
// these targets three quarters of their speed. Options given in
// ASAN_OPTIONS still take precedence.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=32";
}
