// What the project's test plug-in records of the host's calls. Each plug-in
// library has its own; a test reaches it through the exported function
// "PfTestPluginProbe" of the library it loaded.
#pragma once

#include <atomic>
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

  // What a test asks of the plug-in, read at each call.
  // Every variant: the call that throws (PfThrowIn), and what it throws.
  int throwIn = 0;
  int throwOpcode = -1;  // for the dispatcher: the opcode that throws, -1 every one but effClose
  bool throwInt = false; // an int, else a std::runtime_error
  // PF_REPORTS: how it reports the values it takes.
  bool reportFirst = false; // reports a change before it stores it
  int setReport = 0;        // setParameter tells of its value: 0 not, 1 by automate, 2 by update display
  bool getReport = false;   // getParameter tells update display
  int getParameterCalls = 0;
  int editorIndex = -1; // each editor idle call turns this parameter to editorValue
  float editorValue = 0.0f;
  int processIndex = -1; // each block turns this parameter to processValue
  float processValue = 0.0f;
  int threadIndex = -1; // the next editor idle call starts a thread that turns it to threadValue
  float threadValue = 0.0f;
  bool threadOutlivesClose = false; // that thread reports until long after the instance is closed
  std::atomic<int> threadReports{0};
  std::atomic<int> threadsRunning{0};
};

// The calls PfTestProbe::throwIn names.
enum PfThrowIn {
  PfThrowNone,
  PfThrowGetParameter,
  PfThrowSetParameter,
  PfThrowProcess,
  PfThrowDispatcher,
  PfThrowEntry,
};

using PfTestProbeFunction = PfTestProbe* (*)();
