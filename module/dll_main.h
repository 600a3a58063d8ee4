// The module's entry for the platform's attach and detach notifications.
#ifndef MODULE_DLL_MAIN_H
#define MODULE_DLL_MAIN_H

#include <cstdint>

#include "bmpfilter.h"

constexpr uint32_t FLT_DLL_PROCESS_DETACH = 0;
constexpr uint32_t FLT_DLL_PROCESS_ATTACH = 1;
constexpr uint32_t FLT_DLL_THREAD_ATTACH = 2;
constexpr uint32_t FLT_DLL_THREAD_DETACH = 3;

#if defined(_WIN32)
#include <windows.h>
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD notification, LPVOID reserved);
#else
extern "C" FLT_MODULE_API int32_t DllMain(void *module, uint32_t notification, void *reserved);
#endif

#endif  // MODULE_DLL_MAIN_H
