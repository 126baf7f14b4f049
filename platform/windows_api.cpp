// Placeholder until this piece lands; replaced by its owner.
#include "platform/windows_api.h"
HMODULE platformModuleOf(void* address) { return address; }
