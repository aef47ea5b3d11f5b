// The Windows loader's entry of the core. When the process ends, the loader calls it after the
// other threads are gone, stopped wherever they were: a worker that was leaving a team may have
// held the thread runtime's own locks, which the static destructors (those of the OpenMP runtime
// among them) would then wait for forever. So at the end of the process the core leaves its
// memory and its threads to the system, as Windows asks of a library, and tears down only when a
// program unloads it.
#ifdef _WIN32

#include <windows.h>

extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE, DWORD, LPVOID);

extern "C" BOOL WINAPI core_dll_entry(HANDLE dll, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) return TRUE;
  return DllMainCRTStartup(dll, reason, reserved);
}

#endif
