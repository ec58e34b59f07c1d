// Plug-in folders for tests: the project's test plug-in variants and Debian's
// plug-ins (dpf-plugins-vst) copied into temporary folders, and the probe by
// which a test plug-in library reports the host's calls.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ContraptionFactory.h"
#include "engine/VSTContraption.h"
#include "engine/VSTPlugins.h"
#include "plugins/TestPluginProbe.h"

namespace vstkit {

namespace fs = std::filesystem;

// The variants of the project's test plug-in (tests/plugins/TestPlugin.cpp).
inline const std::vector<std::string>& TestVariants() {
  static const std::vector<std::string> names = {"PfGood",      "PfAccumulate", "PfBadMagic",  "PfIdZero",
                                                 "PfIdOther",   "PfNoEntry",    "PfNullEntry", "PfWide",
                                                 "PfEmptyRect", "PfAutomate",   "PfReports"};
  return names;
}
// Debian's plug-ins the tests play: two without an editor, three with one.
inline const std::vector<std::string>& DebianPlugins() {
  static const std::vector<std::string> names = {"MaFreeverb-vst", "MaBitcrush-vst", "3BandEQ-vst",
                                                 "PingPongPan-vst", "CycleShifter-vst"};
  return names;
}

inline fs::path TestPluginFile(const std::string& variant) {
  return fs::path(PF_TEST_PLUGIN_DIR) / (variant + ".so");
}
inline fs::path DebianPluginFile(const std::string& name) {
  return fs::path("/usr/lib/vst") / (name + ".so");
}
inline bool HaveDebianPlugins() {
  for (const std::string& name : DebianPlugins())
    if (!fs::is_regular_file(DebianPluginFile(name))) return false;
  return true;
}

// A temporary folder, removed with the object. Loaded libraries stay mapped.
class PluginFolder {
public:
  explicit PluginFolder(const std::string& tag)
      : root(fs::temp_directory_path() / ("pf-vst-" + std::to_string(::getpid()) + "-" + tag)) {
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~PluginFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  PluginFolder(const PluginFolder&) = delete;
  PluginFolder& operator=(const PluginFolder&) = delete;

  // Copies `source` to `as` below the root (subfolders made); the new path.
  fs::path Add(const fs::path& source, const fs::path& as) {
    const fs::path to = root / as;
    fs::create_directories(to.parent_path());
    fs::copy_file(source, to, fs::copy_options::overwrite_existing);
    return to;
  }

  fs::path root;
};

// The probe of a test plug-in library that the host has loaded.
inline PfTestProbe& Probe(const fs::path& library) {
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) throw std::runtime_error("not loaded: " + library.string());
  auto probe = reinterpret_cast<PfTestProbeFunction>(::dlsym(handle, "PfTestPluginProbe"));
  ::dlclose(handle); // only the reference NOLOAD took
  return *probe();
}

// What a test asked of a test plug-in (tests/plugins/TestPluginProbe.h),
// taken back, so the next test meets it as built.
inline void ClearRequests(PfTestProbe& probe) {
  probe.throwIn = PfThrowNone;
  probe.throwOpcode = -1;
  probe.throwInt = false;
  probe.reportFirst = false;
  probe.setReport = 0;
  probe.getReport = false;
  probe.editorIndex = probe.processIndex = probe.threadIndex = -1;
  probe.threadOutlivesClose = false;
}

// This program's folder of every test variant and (where installed) the
// Debian plug-ins, scanned once: makers live as long as the process.
struct SharedPlugins {
  PluginFolder folder{"shared"};
  PFVSTPluginMenu menu;
  SharedPlugins() {
    for (const std::string& v : TestVariants()) folder.Add(TestPluginFile(v), v + ".so");
    for (const std::string& d : DebianPlugins())
      if (fs::is_regular_file(DebianPluginFile(d))) folder.Add(DebianPluginFile(d), d + ".so");
    ScanVSTPluginFolder(folder.root, menu);
  }
  static SharedPlugins& Get() {
    static SharedPlugins plugins;
    return plugins;
  }
  fs::path File(const std::string& type) const { return folder.root / (type + ".so"); }
};

inline VSTContraptionMaker& Maker(const std::string& type) {
  SharedPlugins::Get();
  auto* maker = dynamic_cast<VSTContraptionMaker*>(ContraptionFactory().FindMaker(type));
  if (!maker) throw std::runtime_error("no plug-in type " + type);
  return *maker;
}

} // namespace vstkit
