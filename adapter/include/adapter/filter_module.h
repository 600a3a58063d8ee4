// The filter module's three entry points, reached the way a host toolkit
// reaches them: on Windows bmpfilter.dll beside the program, loaded at run
// time and searched by export number; on Linux the linked shared object.
#ifndef ADAPTER_FILTER_MODULE_H
#define ADAPTER_FILTER_MODULE_H

#include <string>

#include "bmpfilter.h"

typedef int32_t(FLT_CALL *FltInfoEntry)(FltInfoQuery *query);
typedef int32_t(FLT_CALL *FltLoadEntry)(const FltLoadRequest *request);
typedef int32_t(FLT_CALL *FltSaveEntry)(FltSaveRequest *request);

struct FilterModule {
    void *library;  // the loaded library on Windows, else null
    FltInfoEntry info;
    FltLoadEntry load;
    FltSaveEntry save;
};

// False, with the reason, when the module or one of its entry points is missing.
bool OpenFilterModule(FilterModule *module, std::string *problem);
void CloseFilterModule(FilterModule *module);

#endif  // ADAPTER_FILTER_MODULE_H
