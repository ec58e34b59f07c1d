// A document with the library's editors attached, a pane to open them in and
// scripted dialogs, for the editor tests of the library's types.
#pragma once

#include <cstdio>

#include "contraptions/Catalogue.h"
#include "contraptions/CatalogueFrm.h"
#include "controls/CXQDKnob.h"
#include "controls/CXQDSlider.h"
#include "ui/EditorTestKit.h"

namespace librarykit {

struct LibraryEditors : editorkit::EditorPane {
  void SetUp() override {
    RegisterAllContraptionMakers();
    AttachContraptionEditors();
    ShowPane();
  }
  void TearDown() override {
    ClosePane();
    for (int i = 0; i < ContraptionFactory().GetMakerCount(); ++i)
      ContraptionFactory().GetMaker(i)->AttachForm(nullptr);
    std::remove(editorkit::ScratchPath("library_editors.pfg").c_str());
  }
  using EditorPane::Open;
  // The contraption with its editor open.
  PFContraption* Open(const char* type) {
    PFContraption* c = doc.NewContraptionNamed(type, "");
    if (c) c->ShowForm();
    return c;
  }
  static TContraptionForm* Form(PFContraption* c) { return c->GetFormState().form; }
  void MarkSaved() {
    docDialogs.saveName = editorkit::ScratchPath("library_editors.pfg");
    ASSERT_TRUE(doc.SaveAs());
    ASSERT_FALSE(doc.IsModified());
  }
  static SXDoubleProperty& DoubleProperty(PFContraption* c, const char* name) {
    SXPropertyTable* t = c->GetProcessor()->GetPropertyTable();
    return static_cast<SXDoubleProperty&>(t->GetProperty(unsigned(t->IndexOf(name))));
  }
  // Tells the open editor, as MIDI control or automation would, and refreshes.
  static void ChangedElsewhere(PFContraption* c, SXProperty& p) {
    c->PropertyChanged(p, false);
    TContraptionForm::RefreshAllForms();
  }
};

// A knob and a vertical slider turn with upward drags, a horizontal slider
// with drags to the right.
struct DialView {
  QWidget* widget = nullptr;
  double value = 0, min = 0, max = 0;
  bool upward = false; // turned by dragging up: knobs and vertical sliders
};

inline DialView View(QWidget* w) {
  if (auto* k = dynamic_cast<CXQDKnob*>(w)) return {w, k->Value(), k->Min(), k->Max(), true};
  if (auto* s = dynamic_cast<CXQDSlider*>(w))
    return {w, s->Value(), s->Min(), s->Max(), s->Orientation() == CXQDSliderOrientation::soVertical};
  return {};
}

inline void Drag(const DialView& d, int pixels) {
  const int x = d.widget->width() / 2, y = d.widget->height() / 2;
  testsupport::Press(d.widget, x, y);
  if (d.upward)
    testsupport::Move(d.widget, x, y - pixels);
  else
    testsupport::Move(d.widget, x + pixels, y);
  testsupport::Release(d.widget, d.upward ? x : x + pixels, d.upward ? y - pixels : y);
}

} // namespace librarykit
