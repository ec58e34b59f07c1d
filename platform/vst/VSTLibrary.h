// Loading plug-in libraries: absolute paths only, every symbol bound at load
// time (a missing one fails the load, not a later call), the library's
// symbols kept to itself, and the floating-point environment kept across
// the library's own start-up and its entry point.
#pragma once

#include <cfenv>
#include <memory>
#include <string>

#include "platform/vst/VSTInterface.h"

// Saves the floating-point environment (rounding, exception masks, flush to
// zero) and puts it back when it goes: plug-ins change it in their start-up.
class FloatingPointEnvironmentGuard {
public:
  FloatingPointEnvironmentGuard() { std::fegetenv(&saved_); }
  ~FloatingPointEnvironmentGuard() { std::fesetenv(&saved_); }
  FloatingPointEnvironmentGuard(const FloatingPointEnvironmentGuard&) = delete;
  FloatingPointEnvironmentGuard& operator=(const FloatingPointEnvironmentGuard&) = delete;

private:
  std::fenv_t saved_;
};

class VSTLibrary {
public:
  // Null with a reason in `error` when the file cannot be loaded. A library
  // stays mapped until the process ends, also after this object is gone:
  // plug-ins leave threads, exit handlers and X11 resources behind that run
  // their code. GUI thread.
  static std::unique_ptr<VSTLibrary> Load(const std::string& path, std::string& error);

  // "VSTPluginMain", else the older "main"; null when the library has neither.
  VSTEntryPoint FindEntryPoint() const;
  // Calls an entry point with the floating-point environment kept.
  static AEffect* CallEntryPoint(VSTEntryPoint entry, VSTHostCallback host);

  const std::string& Path() const { return path_; }

private:
  VSTLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}

  void* handle_;
  std::string path_;
};
