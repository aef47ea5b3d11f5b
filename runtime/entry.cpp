// The Windows loader's entry. The runtime library has run the static constructors by the time it
// is called, and the library has no start-up work of its own.
#ifdef _WIN32

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

#endif
