// libjack reached at run time, so a program that talks to the server as a
// client of its own (a probe in a test, the xrun counter of a benchmark) needs
// no link to it.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <dlfcn.h>
#include <type_traits>

namespace pftest {

// Each pointer mirrors the libjack function of the same role and stays null until Load resolves
// it, so nothing here may be called before Load has returned true.
struct JackApi {
  void* library = nullptr;
  jack_client_t* (*clientOpen)(const char*, jack_options_t, jack_status_t*, ...) = nullptr;
  int (*clientClose)(jack_client_t*) = nullptr;
  jack_port_t* (*portRegister)(jack_client_t*, const char*, const char*, unsigned long,
                               unsigned long) = nullptr;
  int (*setProcessCallback)(jack_client_t*, JackProcessCallback, void*) = nullptr;
  int (*setXrunCallback)(jack_client_t*, JackXRunCallback, void*) = nullptr;
  int (*setClientRegistrationCallback)(jack_client_t*, JackClientRegistrationCallback, void*) = nullptr;
  int (*activate)(jack_client_t*) = nullptr;
  int (*deactivate)(jack_client_t*) = nullptr;
  const char** (*getPorts)(jack_client_t*, const char*, const char*, unsigned long) = nullptr;
  int (*connect)(jack_client_t*, const char*, const char*) = nullptr;
  const char* (*portName)(const jack_port_t*) = nullptr;
  void* (*portGetBuffer)(jack_port_t*, jack_nframes_t) = nullptr;
  // Releases what libjack hands out for the caller to free, such as the array getPorts returns.
  void (*free)(void*) = nullptr;
  void (*midiClearBuffer)(void*) = nullptr;
  int (*midiEventWrite)(void*, jack_nframes_t, const jack_midi_data_t*, size_t) = nullptr;

  JackApi() = default;
  JackApi(const JackApi&) = delete;
  JackApi& operator=(const JackApi&) = delete;
  // Closing the library leaves every pointer Load set dangling, so this object must outlive each
  // client and callback that uses them.
  ~JackApi() {
    if (library) dlclose(library);
  }

  bool Load() {
    // RTLD_NOW makes a libjack that cannot be fully bound fail here rather than at a later call;
    // false then means no JACK library on this machine.
    library = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    // decltype gives the exact pointer type of the field passed in, so one helper casts the dlsym
    // result for every signature.
    auto get = [this](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(library, name));
      return f != nullptr;
    };
    // The && chain stops at the first name not found: Load returns false, the pointers after it
    // stay null, and the library stays open until the destructor.
    return get(clientOpen, "jack_client_open") && get(clientClose, "jack_client_close") &&
           get(portRegister, "jack_port_register") && get(setProcessCallback, "jack_set_process_callback") &&
           get(setXrunCallback, "jack_set_xrun_callback") &&
           get(setClientRegistrationCallback, "jack_set_client_registration_callback") &&
           get(activate, "jack_activate") && get(deactivate, "jack_deactivate") &&
           get(getPorts, "jack_get_ports") && get(connect, "jack_connect") &&
           get(portName, "jack_port_name") && get(portGetBuffer, "jack_port_get_buffer") &&
           get(free, "jack_free") && get(midiClearBuffer, "jack_midi_clear_buffer") &&
           get(midiEventWrite, "jack_midi_event_write");
  }
};

} // namespace pftest
