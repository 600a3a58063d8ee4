// Linux delivery of the process attach and detach notifications: when the
// shared object is loaded and unloaded.
#include "dll_main.h"

namespace {

__attribute__((constructor)) void DeliverProcessAttach() {
    DllMain(nullptr, FLT_DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void DeliverProcessDetach() {
    DllMain(nullptr, FLT_DLL_PROCESS_DETACH, nullptr);
}

}  // namespace
