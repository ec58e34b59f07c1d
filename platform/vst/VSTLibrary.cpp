/*
 * Opens a plug-in library by absolute path, then finds and calls its entry point. The
 * floating-point environment is kept around both the library's own start-up inside dlopen and the
 * entry call. Load is the only way to get a VSTLibrary, so every object holds an open handle.
 */
#include "platform/vst/VSTLibrary.h"

#include <dlfcn.h>

std::unique_ptr<VSTLibrary> VSTLibrary::Load(const std::string& path, std::string& error) {
  // A bare name would be looked up along the loader's search path.
  if (path.empty() || path.front() != '/') {
    error = "not an absolute path";
    return nullptr;
  }
  void* handle = nullptr;
  {
    FloatingPointEnvironmentGuard keep;
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!handle) {
    const char* reason = ::dlerror();
    error = reason ? reason : "the library cannot be loaded";
    return nullptr;
  }
  // A success leaves `error` empty, so a reason from an earlier failed load does not linger.
  error.clear();
  return std::unique_ptr<VSTLibrary>(new VSTLibrary(handle, path));
}

VSTEntryPoint VSTLibrary::FindEntryPoint() const {
  for (const char* name : {"VSTPluginMain", "main"})
    if (void* symbol = ::dlsym(handle_, name)) return reinterpret_cast<VSTEntryPoint>(symbol);
  return nullptr;
}

AEffect* VSTLibrary::CallEntryPoint(VSTEntryPoint entry, VSTHostCallback host) {
  FloatingPointEnvironmentGuard keep;
  return entry(host);
}
