// Built without Qt (the fuzzing build): there are no windows, so every dialog is cancelled
// and there is no clipboard or list view to read.
#include "qosub.h"

int32_t GetFilenameForOpenOrSave(void*, int32_t, const char*, const char*, char*) { return 0; }
int32_t GetFileAndFolder(void*, int32_t, const char*, const char*, char*) { return 0; }
int32_t ShellGetFolder(void*, const char*, char*) { return 0; }
int32_t GetAColor(void*, int32_t) { return -1; }
int32_t GetAFont(void*, char*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) { return 0; }
int32_t PrinterSetup(void*, int32_t, int32_t*, char*, int32_t*, char*, int32_t*) { return -1; }
void* QoSub_PrinterOfContext(int32_t) { return nullptr; }
int32_t QoSub_ReleaseContext(int32_t) { return -1; }
int32_t GetHDrop(void*, char* outText) {
    if (outText) *outText = '\0';
    return 0;
}
int32_t GetLVItemText(void*, int32_t, int32_t, char* outText) {
    if (outText) *outText = '\0';
    return 0;
}
int32_t SetLVItemText(void*, int32_t, int32_t, const char*) { return 0; }
int32_t RemoveLVFocus(void*) { return 0; }
