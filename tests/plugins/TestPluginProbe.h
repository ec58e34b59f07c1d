// What the project's test plug-in records of the host's calls. Each plug-in
// library has its own; a test reaches it through the exported function
// "PfTestPluginProbe" of the library it loaded.
#pragma once

#include <cstdint>

struct PfTestProbe {
  int instances = 0;   // open now
  int nameQueries = 0; // effGetParamName
  int setParameterCalls = 0;
  int lastSetIndex = -1;
  float lastSetValue = -1.0f;
  int mainsOn = 0;
  int mainsOff = 0;
  float sampleRate = 0.0f;
  std::intptr_t blockSize = 0;
  std::intptr_t editorParent = 0; // the window effEditOpen got
  int editorOpens = 0;
  int editorCloses = 0;
  int idles = 0;
  std::intptr_t versionAnswer = -1; // audioMasterVersion, asked by the entry point
  std::intptr_t idDuringEntry = -1; // audioMasterCurrentId, asked by the entry point
  std::intptr_t idAfterEntry = -1;  // the same, asked by effOpen
  std::intptr_t pinAnswer = -1;     // audioMasterPinConnected
  int closedWithEditorOpen = 0;     // effClose while the editor was open
};

using PfTestProbeFunction = PfTestProbe* (*)();
