// Linux: the module is linked, so its entry points are there from the start.
#include "adapter/filter_module.h"

bool OpenFilterModule(FilterModule *module, std::string *) {
    *module = FilterModule{nullptr, fltInfo, fltLoad, fltSave};
    return true;
}

void CloseFilterModule(FilterModule *module) {
    *module = FilterModule{};
}
