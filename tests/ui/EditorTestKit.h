// A contraption type that only these tests register ("EditorProbe"), its
// editor, scripted dialogs and a fixture with a document and a pane.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QScrollArea>
#include <QScrollBar>

#include "controls/CXNumberEdit.h"
#include "controls/CXQDKnob.h"
#include "controls/CXRangeSlider.h"
#include "controls/PatternedScrollBox.h"
#include "core/Processor.h"
#include "core/PropertyTable.h"
#include "core/Units.h"
#include "engine/BuiltinMakers.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFactory.h"
#include "engine/Document.h"
#include "support/QtApp.h"
#include "support/QuietDialogs.h"
#include "ui/App.h"
#include "ui/ContraptionForm.h"
#include "ui/SoundFileDlg.h"

#include <QCheckBox>

namespace editorkit {

// Test programs run side by side: each takes names of its own.
inline std::string ScratchPath(const std::string& name) {
  return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name;
}

class ProbeProcessor : public SXSignalProcessor {
public:
  explicit ProbeProcessor(SXDynSigContext* context) : SXSignalProcessor(context, 0, 1) {}
  void Process() override {}
  SXPropertyTable* GetPropertyTable() override {
    return classInfo.Bind(table, [this](SXStaticPropertyTable::ClassInfo& info) {
      info.AddProperty(table, frequency, "Frequency", SXFrequencyUnits::Instance, 20.0, 20000.0, true);
      info.AddProperty(table, steps, "Steps", SXAbstractUnits::Instance, 0.0, 16.0, true);
      info.AddProperty(table, enabled, "Enabled", SXAbstractUnits::Instance, 0.0, 1.0, true);
      info.AddProperty(table, band, "Band", SXAbstractUnits::Instance, 0.0, 1.0, true);
      info.AddProperty(table, depth, "Depth", SXAbstractUnits::Instance, 0.0, 1.0, true);
      info.AddProperty(table, pan, "Pan", SXPanningUnits::Instance, 0.0, 1.0, true);
    });
  }
  SXStaticPropertyTable table;
  SXDoubleProperty frequency{440.0};
  SXIntProperty steps{4};
  SXBoolProperty enabled{false};
  SXRangeProperty band{0.1f, 0.9f};
  SXDoubleProperty depth{0.5};
  SXDoubleProperty pan{0.5};
  static inline SXStaticPropertyTable::ClassInfo classInfo;
};

// Knob on Frequency (handler 1), number edit on Steps, check box on Enabled
// (checked means false), range slider on Band, knob on Depth sharing handler
// 1, and a notify binding on Pan (handler 2, never registered).
class ProbeForm : public TContraptionForm {
public:
  explicit ProbeForm(PFContraption* c) : TContraptionForm(c) {
    knob = new CXQDKnob(this);
    knob->setGeometry(10, 30, 40, 40);
    steps = new CXNumberEdit(this);
    steps->setGeometry(60, 30, 60, 21);
    box = new QCheckBox(QStringLiteral("Bypass"), this);
    box->move(130, 30);
    range = new CXRangeSlider(this);
    range->setGeometry(10, 80, 150, 24);
    depth = new CXQDKnob(this);
    depth->setGeometry(170, 30, 40, 40);
    BindKnob(knob, "Frequency", 1);
    BindNumberEdit(steps, "Steps");
    BindCheckBox(box, "Enabled", false);
    BindRangeSlider(range, "Band");
    BindKnob(depth, "Depth", 1);
    BindNotifyEvent([this](int index) { notified.push_back(index); }, "Pan", 2);
    BindKnob(knob, "NoSuchProperty", 3);
    SetChangeHandler([this](TContraptionForm*) { ++handlerCalls; }, 1);
    SetChangeHandler([this](TContraptionForm*) { handlerCalls += 100; }, 1); // the first stays
    SetClientSize(221, 121);
  }
  void UpdateCustomControls() override { ++customUpdates; }

  CXQDKnob* knob;
  CXNumberEdit* steps;
  QCheckBox* box;
  CXRangeSlider* range;
  CXQDKnob* depth;
  int handlerCalls = 0;
  int customUpdates = 0;
  std::vector<int> notified;
};

inline PFContraptionMakerTemplate<ProbeProcessor>& ProbeMaker() {
  static PFContraptionMakerTemplate<ProbeProcessor> maker("EditorProbe", "Tests", 0);
  return maker;
}

// Answers questions from a script; modal dialogs run the test's script.
class ScriptedDialogs final : public TDialogService {
public:
  TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgButtons, TMsgIcon) override {
    boxes.push_back(caption + ": " + text);
    return TModalResult::OK;
  }
  int ShowModal(QDialog& d) override {
    ++modalRuns;
    return onModal ? onModal(d) : 0;
  }
  std::optional<std::string> AskOpenFileName(QWidget*, const std::string&, const std::string&,
                                             const std::string&) override {
    return openName;
  }
  std::optional<std::string> AskSaveFileName(QWidget*, const std::string&, const std::string&, const std::string&,
                                             const std::string&) override {
    return saveName;
  }
  std::function<int(QDialog&)> onModal;
  std::vector<std::string> boxes;
  std::optional<std::string> openName, saveName;
  int modalRuns = 0;
};

using DocDialogs = QuietDialogs;

// A document, a pane with the editor hooks on it and scripted dialogs; the
// fixtures below attach their editors and call these from SetUp and TearDown.
struct EditorPane : ::testing::Test {
  void ShowPane(int width = 400, int height = 300) {
    pane.setFrameShape(QFrame::NoFrame);
    pane.resize(width, height);
    pane.show();
    InstallContraptionFormHooks(&pane);
    SetDialogService(&dialogs);
  }
  void ClosePane() {
    doc.New(); // closes every editor with its contraption
    SetContraptionFormHooks(nullptr);
    SetDialogService(nullptr);
  }
  // The type's contraption with its editor open; null when either is missing.
  template <class Form> Form* Open(const char* type) {
    PFContraption* c = doc.NewContraptionNamed(type, "");
    if (!c) return nullptr;
    c->ShowForm();
    return dynamic_cast<Form*>(c->GetFormState().form);
  }
  // The sound-file dialog picks `path` and presses OK (which it may refuse).
  void ChooseNext(const std::string& path) {
    dialogs.onModal = [path](QDialog& d) {
      auto& chooser = static_cast<TSoundfileChooser&>(d);
      chooser.selectFile(QString::fromStdString(path));
      return chooser.CanAccept(path) ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
  }

  DocDialogs docDialogs;
  PFDocument doc{&docDialogs, nullptr};
  TPatternedScrollBox pane;
  ScriptedDialogs dialogs;
};

// A document, a 400 x 300 pane and the editor hooks on it.
struct EditorFixture : EditorPane {
  void SetUp() override {
    RegisterBuiltinMakers();
    ProbeMaker().AttachForm([](PFContraption& c) -> TContraptionForm* { return new ProbeForm(&c); });
    ShowPane();
  }
  void TearDown() override {
    ClosePane();
    ProbeMaker().AttachForm(nullptr);
    for (const char* name : {"editor_probe.pfg", "editor_roundtrip.pfg"}) std::remove(ScratchPath(name).c_str());
  }
  // Saves to a scratch file, so the document is no longer modified.
  void MarkSaved() {
    docDialogs.saveName = ScratchPath("editor_probe.pfg");
    ASSERT_TRUE(doc.SaveAs());
    ASSERT_FALSE(doc.IsModified());
  }
  PFContraption* Probe() { return doc.NewContraptionNamed("EditorProbe", ""); }
  static ProbeProcessor& P(PFContraption* c) { return *static_cast<ProbeProcessor*>(c->GetProcessor()); }
  static ProbeForm* Form(PFContraption* c) { return static_cast<ProbeForm*>(c->GetFormState().form); }
};

} // namespace editorkit
