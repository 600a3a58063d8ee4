// DllMain gives every thread its own RLE decoder state. Only the
// notification is looked at.
#include "dll_main.h"

#include "thread_state.h"

namespace {

int32_t HandleNotification(uint32_t notification) {
    switch (notification) {
        case FLT_DLL_PROCESS_DETACH: DetachThreadState(true); return 1;
        case FLT_DLL_PROCESS_ATTACH: return AttachThreadState(true);
        case FLT_DLL_THREAD_ATTACH: return AttachThreadState(false);
        case FLT_DLL_THREAD_DETACH: DetachThreadState(false); return 1;
        default: return 1;
    }
}

}  // namespace

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD notification, LPVOID) {
    return HandleNotification(notification);
}
#else
extern "C" FLT_MODULE_API int32_t DllMain(void *, uint32_t notification, void *) {
    return HandleNotification(notification);
}
#endif
