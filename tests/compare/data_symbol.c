/* A library whose VORNAX21 is a variable, not a function: batch --library
 * must refuse it before any call. */
#ifdef _WIN32
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
char VORNAX21[500] = {'0'};
