// The editors of the library's first types: each opens on its contraption
// showing its values, user edits write the properties and mark the document,
// and changes made elsewhere reach the controls at the next refresh.
#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QLabel>
#include <QMenu>
#include <QRadioButton>

#include "LibraryEditorsKit.h"
#include "contraptions/Additive10Frm.h"
#include "contraptions/ArpeggiatorFrm.h"
#include "contraptions/BasslineFrm.h"
#include "contraptions/CmixReverb.h"
#include "contraptions/CmixReverbFrm.h"
#include "contraptions/Combs5Frm.h"
#include "contraptions/CrossfaderFrm.h"
#include "contraptions/DigiGrungeFrm.h"
#include "contraptions/DrumsFrm.h"
#include "contraptions/Flanger.h"
#include "contraptions/FlangerFrm.h"
#include "contraptions/GainsFrm.h"
#include "contraptions/GateMatrix.h"
#include "contraptions/GateMatrixFrm.h"
#include "contraptions/MonoMixerFrm.h"
#include "contraptions/PanPotMixerFrm.h"
#include "contraptions/ParaEQ.h"
#include "contraptions/ParaEQFrm.h"
#include "contraptions/Phaser.h"
#include "contraptions/PhaserFrm.h"
#include "contraptions/RingAMFrm.h"
#include "contraptions/RissetGlide.h"
#include "contraptions/RissetGlideFrm.h"
#include "contraptions/SDelayFrm.h"
#include "contraptions/SSpat.h"
#include "contraptions/SSpatFrm.h"
#include "contraptions/ShaperFrm.h"
#include "contraptions/StereoMixerFrm.h"
#include "contraptions/TestGen.h"
#include "contraptions/TestGenFrm.h"
#include "controls/CXFlatButton.h"
#include "controls/CXQDSlider.h"
#include "controls/CXStepGrid.h"
#include "controls/CXTrigSplineEdit.h"

namespace {

using librarykit::DialView;
using librarykit::Drag;
using librarykit::LibraryEditors;
using librarykit::View;

// Every listed type opens its own form class. Every property in its table has a binding, except
// those the form writes itself.
TEST_F(LibraryEditors, EachTypeOpensItsOwnEditorWithEveryPropertyBound) {
  using Check = std::function<bool(TContraptionForm*)>;
  // Names of every gate of an n by n matrix, rows and columns counted from 1. For n = 4 that is 16
  // names, none with a binding, since the grid sets them.
  auto gates = [](int n) {
    std::set<std::string> names;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) names.insert(PFGateMatrix::GateName(i, j));
    return names;
  };
  // Each row holds a contraption type, a check of the form's class, and the properties the form
  // writes without a binding of their own.
  const struct {
    const char* type;
    Check isItsForm;
    std::set<std::string> setByTheEditor = {}; // properties without a control of their own
  } rows[] = {
      {"TestGen", [](TContraptionForm* f) { return dynamic_cast<TTestGenForm*>(f) != nullptr; }},
      {"NastyReverb", [](TContraptionForm* f) { return dynamic_cast<TNastyReverbForm*>(f) != nullptr; }},
      {"Flanger", [](TContraptionForm* f) { return dynamic_cast<TFlangerForm*>(f) != nullptr; }},
      {"Phaser", [](TContraptionForm* f) { return dynamic_cast<TPhaserForm*>(f) != nullptr; }},
      {"5Combs", [](TContraptionForm* f) { return dynamic_cast<TCombs5Form*>(f) != nullptr; }},
      {"RingAM", [](TContraptionForm* f) { return dynamic_cast<TRingAMForm*>(f) != nullptr; }},
      {"SDelay", [](TContraptionForm* f) { return dynamic_cast<TSDelayForm*>(f) != nullptr; }},
      {"Shaper", [](TContraptionForm* f) { return dynamic_cast<TShaperForm*>(f) != nullptr; }},
      {"DigiGrunge", [](TContraptionForm* f) { return dynamic_cast<TDigiGrunge*>(f) != nullptr; }},
      {"SSpat",
       [](TContraptionForm* f) { return dynamic_cast<TSSpatForm*>(f) != nullptr; },
       {"PathSegments", "PathOriginX", "PathOriginY", "PathRotation", "PathScale"}},
      {"MParaEQ", [](TContraptionForm* f) { return dynamic_cast<TParaEQForm*>(f) != nullptr; }},
      {"SParaEQ", [](TContraptionForm* f) { return dynamic_cast<TParaEQForm*>(f) != nullptr; }},
      {"RissetFilters", [](TContraptionForm* f) { return dynamic_cast<TRissetFiltersForm*>(f) != nullptr; }},
      {"RissetTones", [](TContraptionForm* f) { return dynamic_cast<TRissetTonesForm*>(f) != nullptr; }},
      {"Crossfader", [](TContraptionForm* f) { return dynamic_cast<TCrossfaderForm*>(f) != nullptr; }},
      {"M2Mixer", [](TContraptionForm* f) { return dynamic_cast<TMonoMixerForm*>(f) != nullptr; }},
      {"M12Mixer", [](TContraptionForm* f) { return dynamic_cast<TMonoMixerForm*>(f) != nullptr; }},
      {"S2Mixer", [](TContraptionForm* f) { return dynamic_cast<TStereoMixerForm*>(f) != nullptr; }},
      {"S12Mixer", [](TContraptionForm* f) { return dynamic_cast<TStereoMixerForm*>(f) != nullptr; }},
      {"P2Mixer", [](TContraptionForm* f) { return dynamic_cast<TPanPotMixerForm*>(f) != nullptr; }},
      {"P12Mixer", [](TContraptionForm* f) { return dynamic_cast<TPanPotMixerForm*>(f) != nullptr; }},
      {"4x4Matrix", [](TContraptionForm* f) { return dynamic_cast<TGateMatrixForm*>(f) != nullptr; },
       gates(4)},
      {"8x8Matrix", [](TContraptionForm* f) { return dynamic_cast<TGateMatrixForm*>(f) != nullptr; },
       gates(8)},
      {"MGain", [](TContraptionForm* f) { return dynamic_cast<TGainForm*>(f) != nullptr; }},
      {"OGain", [](TContraptionForm* f) { return dynamic_cast<TGainForm*>(f) != nullptr; }},
      {"Bassline", [](TContraptionForm* f) { return dynamic_cast<TBasslineForm*>(f) != nullptr; }},
      {"Arpeggiator", [](TContraptionForm* f) { return dynamic_cast<TArpeggiatorForm*>(f) != nullptr; }},
      {"10Harmonics", [](TContraptionForm* f) { return dynamic_cast<TAdditive10Form*>(f) != nullptr; }},
      {"Drums", [](TContraptionForm* f) { return dynamic_cast<TDrumsForm*>(f) != nullptr; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    // Open creates the contraption and then shows its form, so the form already exists when it is
    // inspected.
    PFContraption* c = Open(row.type);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->HasForm());
    TContraptionForm* f = Form(c);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(row.isItsForm(f));
    // A misspelt name would leave its property without a binding.
    SXPropertyTable* t = c->GetProcessor()->GetPropertyTable();
    // A property must have a binding exactly when it is absent from setByTheEditor. The streamed
    // name tells which property failed.
    for (int i = 0; i < t->GetPropertyCount(); ++i)
      EXPECT_EQ(f->BindingOf(&t->GetProperty(unsigned(i))) != nullptr,
                !row.setByTheEditor.count(t->GetPropertyInfo(i)->name))
          << t->GetPropertyInfo(i)->name;
    // Every other property is bound, so the total leaves no room for extra or duplicate bindings.
    // For 4x4Matrix the total is the table size minus 16.
    EXPECT_EQ(int(f->Bindings().size()), t->GetPropertyCount() - int(row.setByTheEditor.size()));
  }
}

// Busses and the inverter report no form. Even with a form attached to their maker, ShowForm makes
// none, and Form stays null.
TEST_F(LibraryEditors, BussesAndTheInverterHaveNoEditor) {
  for (const char* type : {"M2Buss", "M12Buss", "S2Buss", "S12Buss", "Invert"}) {
    PFContraption* c = doc.NewContraptionNamed(type, "");
    ASSERT_NE(c, nullptr) << type;
    EXPECT_FALSE(c->HasForm()) << type;
    // Even an editor attached by mistake is never made.
    c->GetMaker()->AttachForm([](PFContraption& x) -> TContraptionForm* { return new TGainForm(&x); });
    EXPECT_FALSE(c->HasForm()) << type;
    c->ShowForm();
    EXPECT_EQ(Form(c), nullptr) << type;
  }
}

// Each row names a double property and the dial bound to it. The dial opens on the property's
// range and value. A 10-pixel drag raises the value, marks the document and drops the current
// preset. A change made elsewhere moves the dial without marking the document.
TEST_F(LibraryEditors, DialsShowTheirPropertyTakeDragsAndFollowOutsideChanges) {
  const struct {
    const char* type;
    const char* property;
    QWidget* (*control)(TContraptionForm*);
    // min and max are the dial's expected range, before is set before the form opens, and
    // elsewhere is set afterwards. In every row elsewhere differs from before, so a missed refresh
    // would show.
    double min, max, before, elsewhere;
  } rows[] = {
      {"TestGen", "Amplitude",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TTestGenForm*>(f)->VolumeKnob; }, 0.0, 1.0,
       0.25, 0.8},
      {"NastyReverb", "ReverbTime",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TNastyReverbForm*>(f)->ReverbTimeSlider; },
       0.1, 10.0, 2.0, 5.0},
      {"NastyReverb", "WetDryMix",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TNastyReverbForm*>(f)->WetnessSlider; }, 0.0,
       1.0, 0.25, 0.75},
      {"Flanger", "Rate",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TFlangerForm*>(f)->RateSlider; }, 0.001,
       100.0, 1.0, 20.0},
      {"Flanger", "Feedback",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TFlangerForm*>(f)->FeedbackSlider; }, 0.0,
       0.95, 0.5, 0.9},
      {"Flanger", "WetDryMix",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TFlangerForm*>(f)->WetnessSlider; }, 0.0, 1.0,
       0.3, 0.7},
      {"Phaser", "Rate",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TPhaserForm*>(f)->RateSlider; }, 0.001, 100.0,
       0.55, 20.0},
      {"Phaser", "Feedback",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TPhaserForm*>(f)->FeedbackSlider; }, 0.0,
       0.95, 0.5, 0.9},
      {"Phaser", "Depth",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TPhaserForm*>(f)->DepthSlider; }, 0.0, 1.0,
       0.3, 0.8},
      {"5Combs", "InputGain",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TCombs5Form*>(f)->InputGainSlider; }, 0.0,
       1.0, 0.0, 0.6},
      {"5Combs", "ReverbTime_2",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TCombs5Form*>(f)->ReverbSlider[2]; }, 0.02,
       10.0, 3.0, 7.5},
      {"5Combs", "Gain_4",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TCombs5Form*>(f)->GainSlider[4]; }, 0.0, 1.5,
       0.0625, 1.2},
      {"DigiGrunge", "InputGain",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TDigiGrunge*>(f)->InputGainSlider; }, 0.0,
       2.0, 1.0, 0.0},
      {"DigiGrunge", "BitDepth",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TDigiGrunge*>(f)->BitDepthSlider; }, 1.0,
       24.0, 12.0, 4.5},
      {"DigiGrunge", "Decimation",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TDigiGrunge*>(f)->DecimationSlider; }, 1.0,
       100.0, 2.0, 50.0},
      {"MParaEQ", "BP2CenterFrequency",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TParaEQForm*>(f)->bp2CFKnob; }, 20.0, 18000.0,
       500.0, 2000.0},
      {"SParaEQ", "HSGain",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TParaEQForm*>(f)->hsGainKnob; }, -30.0, 30.0,
       0.0, -6.0},
      {"SParaEQ", "LSCutoffFrequency",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TParaEQForm*>(f)->lsCFKnob; }, 20.0, 10000.0,
       100.0, 40.0},
      {"Crossfader", "Fade",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TCrossfaderForm*>(f)->Fader; }, 0.0, 1.0, 0.5,
       0.2},
      {"Crossfader", "TrimB",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TCrossfaderForm*>(f)->Knob2; }, 0.0, 1.5, 1.0,
       0.4},
      {"Crossfader", "MasterGain",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TCrossfaderForm*>(f)->MasterKnob; }, 0.0, 1.5,
       1.0, 1.4},
      {"SGain", "Gain", [](TContraptionForm* f) -> QWidget* { return static_cast<TGainForm*>(f)->GainKnob; },
       0.0, 4.0, 1.0, 3.0},
      {"M8Mixer", "MasterGain",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TMonoMixerForm*>(f)->MasterKnob; }, 0.0, 1.0,
       0.5, 0.9},
      {"M8Mixer", "Gain_3",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TMonoMixerForm*>(f)->Knobs[3]; }, 0.0, 1.0,
       0.5, 0.9},
      {"S12Mixer", "Gain_11",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TStereoMixerForm*>(f)->Knobs[11]; }, 0.0, 1.0,
       0.25, 0.75},
      {"P6Mixer", "Pan_5",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TPanPotMixerForm*>(f)->PanKnobs[5]; }, 0.0,
       1.0, 0.5, 0.1},
      {"P6Mixer", "Gain_4",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TPanPotMixerForm*>(f)->GainKnobs[4]; }, 0.0,
       1.0, 0.5, 0.1},
      {"Bassline", "CutoffFreq",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TBasslineForm*>(f)->CutoffKnob; }, 0.0, 1.0,
       0.25, 0.8},
      {"Bassline", "LFORate",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TBasslineForm*>(f)->LFORateKnob; }, 0.1, 1.0,
       0.3, 0.9},
      {"Drums", "Volume_4",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TDrumsForm*>(f)->VolumeKnobs[4]; }, 0.0, 1.0,
       0.5, 0.1},
      {"10Harmonics", "Amp_3",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TAdditive10Form*>(f)->AmpSliders[3]; }, 0.0,
       1.0, 0.2, 0.6},
      {"Arpeggiator", "Glide",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TArpeggiatorForm*>(f)->GlideKnob; }, 0.0001,
       1.0, 0.2, 0.6},
      {"Arpeggiator", "RandomSkip",
       [](TContraptionForm* f) -> QWidget* { return static_cast<TArpeggiatorForm*>(f)->RandomSkipKnob; }, 0.0,
       1.0, 0.2, 0.6},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.type) + " " + row.property);
    PFContraption* c = doc.NewContraptionNamed(row.type, "");
    ASSERT_NE(c, nullptr);
    SXDoubleProperty& p = DoubleProperty(c, row.property);
    // Set before ShowForm, so the dial must take the value when the form is built, not from a
    // change notice.
    p.SetValue(row.before);
    c->ShowForm();
    TContraptionForm* f = Form(c);
    ASSERT_NE(f, nullptr);
    DialView d = View(row.control(f));
    ASSERT_NE(d.widget, nullptr);
    EXPECT_DOUBLE_EQ(d.min, row.min);
    EXPECT_DOUBLE_EQ(d.max, row.max);
    // The tolerance scales with the range: with ReverbTime's max of 10 it is 1e-8.
    EXPECT_NEAR(d.value, row.before, 1e-9 * row.max);

    // A stored preset and its caption are in place before the drag. The checks below then see the
    // edit bring the preset to -1 and the caption to "--".
    c->StorePreset(2);
    f->UpdatePresetCaption();
    // MarkSaved saves to a scratch file and asserts the document is unmodified, so IsModified
    // afterwards can only come from the drag.
    MarkSaved();
    // Drag presses at the centre and moves 10 pixels up for knobs and vertical sliders, or right
    // for horizontal ones. Either way the value must rise.
    Drag(d, 10);
    // View copies the value, so the dial is read again after the drag.
    d = View(d.widget);
    EXPECT_GT(p.GetValue(), row.before);
    EXPECT_NEAR(p.GetValue(), d.value, 1e-9 * row.max);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(c->GetCurrentPreset(), -1);
    EXPECT_EQ(f->PresetButton()->Caption(), "--");

    MarkSaved();
    // Setting the property directly bypasses the dial. Only ChangedElsewhere's notice and refresh
    // can move it.
    p.SetValue(row.elsewhere);
    ChangedElsewhere(c, p);
    EXPECT_NEAR(View(d.widget).value, row.elsewhere, 1e-9 * row.max);
    EXPECT_FALSE(doc.IsModified()) << "showing a change is no edit";
  }
}

// Flanger and Phaser both have a frequency range slider from 20 to 4000 that opens on 440 to 1600.
// Dragging the low thumb lowers only the low end, and a range set elsewhere moves both thumbs.
TEST_F(LibraryEditors, SweepRangeSlidersMoveOneEndAndShowBothFromElsewhere) {
  const struct {
    const char* type;
    CXRangeSlider* (*slider)(TContraptionForm*);
  } rows[] = {
      {"Flanger", [](TContraptionForm* f) { return static_cast<TFlangerForm*>(f)->FrequencyRangeSlider; }},
      {"Phaser", [](TContraptionForm* f) { return static_cast<TPhaserForm*>(f)->FrequencyRangeSlider; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    PFContraption* c = Open(row.type);
    ASSERT_NE(c, nullptr);
    auto& range =
        static_cast<SXRangeProperty&>(c->GetProcessor()->GetPropertyTable()->FindProperty("FrequencyRange"));
    CXRangeSlider* s = row.slider(Form(c));
    EXPECT_DOUBLE_EQ(s->Min(), 20.0);
    EXPECT_DOUBLE_EQ(s->Max(), 4000.0);
    EXPECT_NEAR(s->Value0(), 440.0, 1e-3);
    EXPECT_NEAR(s->Value1(), 1600.0, 1e-3);

    MarkSaved();
    // The thumb geometry comes from the slider's size, orientation and both positions. The press 3
    // pixels past First0 must grab thumb 0, which the assert confirms before anything moves.
    const RangeSliderThumbs t =
        RangeSliderThumbsOf(s->width(), s->height(), s->Orientation(), s->Position0(), s->Position1());
    testsupport::Press(s, t.First0 + 3, 10);
    ASSERT_EQ(s->GrabbedThumb(), 0);
    // Moving 15 pixels toward smaller x must lower the low end below 440, while the high end keeps
    // 1600.
    testsupport::Move(s, t.First0 + 3 - 15, 10);
    testsupport::Release(s, t.First0 + 3 - 15, 10);
    EXPECT_LT(range.GetLow(), 440.0f);
    EXPECT_NEAR(range.GetLow(), s->Value0(), 1e-3);
    EXPECT_NEAR(range.GetHigh(), 1600.0f, 1e-3) << "the other end stays";
    EXPECT_TRUE(doc.IsModified());

    MarkSaved();
    // SetValue takes both ends at once, as floats.
    range.SetValue(100.0f, 3000.0f);
    ChangedElsewhere(c, range);
    EXPECT_NEAR(s->Value0(), 100.0, 1e-3);
    EXPECT_NEAR(s->Value1(), 3000.0, 1e-3);
    EXPECT_FALSE(doc.IsModified());
  }
}

// The equalisers' bandwidths are stored below their knobs' range: the knobs
// show the nearest end, and showing it neither writes it back nor counts as
// an edit.
TEST_F(LibraryEditors, EqualiserShowsAnOutOfRangeBandwidthWithoutStoringIt) {
  for (const char* type : {"MParaEQ", "SParaEQ"}) {
    SCOPED_TRACE(type);
    PFContraption* c = doc.NewContraptionNamed(type, "");
    ASSERT_NE(c, nullptr);
    // text streams the whole processor. Comparing it before and after catches any stored value the
    // form wrote back while showing it.
    auto text = [c] {
      std::ostringstream os;
      os << *c->GetProcessor();
      return os.str();
    };
    const std::string before = text();
    MarkSaved();
    c->ShowForm();
    auto* f = static_cast<TParaEQForm*>(Form(c));
    ASSERT_NE(f, nullptr);
    // The knobs show 85 while both stored bandwidths stay at 20.
    EXPECT_DOUBLE_EQ(f->bp1BWKnob->Value(), 85.0);
    EXPECT_DOUBLE_EQ(f->bp2BWKnob->Value(), 85.0);
    EXPECT_DOUBLE_EQ(f->Processor->BP1Bandwidth.GetValue(), 20.0);
    EXPECT_DOUBLE_EQ(f->Processor->BP2Bandwidth.GetValue(), 20.0);

    MarkSaved();
    // Another property's change refreshes the whole form. This would rewrite the bandwidth if
    // showing the clamped value wrote it back.
    f->Processor->BP1Gain.SetValue(6.0);
    c->PropertiesChanged(false);
    TContraptionForm::RefreshAllForms();
    EXPECT_FALSE(doc.IsModified());
    EXPECT_DOUBLE_EQ(f->Processor->BP1Bandwidth.GetValue(), 20.0);
    // BP1Gain is put back first, so the text comparison checks that every other stored value, the
    // bandwidths included, is untouched.
    f->Processor->BP1Gain.SetValue(0.0);
    EXPECT_EQ(text(), before) << "the stored values are as they were";
  }
}

// Beside the maximum count, how many components the range needs at the
// spacing: after an edit of either, when they change elsewhere, and when the
// glide widens a range narrower than one spacing.
TEST_F(LibraryEditors, EndlessGlideEditorsShowTheCountTheRangeNeeds) {
  // Both glide types use TRissetGlideForm. It opens with the label at ( 10 required ), the rate
  // slider on manual ticks and the maximum count at 10.
  for (const char* type : {"RissetFilters", "RissetTones"}) {
    SCOPED_TRACE(type);
    PFContraption* c = Open(type);
    ASSERT_NE(c, nullptr);
    auto* f = static_cast<TRissetGlideForm*>(Form(c));
    PFRissetGlide& p = *f->Processor;
    EXPECT_EQ(f->RequiredCountLabel->text(), "( 10 required )");
    EXPECT_EQ(f->RateSlider->TickStyle(), TTickStyle::tsManual);
    EXPECT_DOUBLE_EQ(f->MaxCountEdit->Value(), 10.0);

    MarkSaved();
    // A 12-pixel drag on the spacing slider must raise Spacing past 1.5 and move the label away
    // from 10.
    Drag(View(f->SpacingSlider), 12);
    EXPECT_GT(p.Spacing.GetValue(), 1.5);
    // The expected count comes from the processor's own RequiredCount on the stored range and
    // spacing, so the label must follow the glide's rule.
    const int needed = PFRissetGlide::RequiredCount(p.Range.GetValue(), p.Spacing.GetValue());
    EXPECT_EQ(f->RequiredCountLabel->text(), QStringLiteral("( %1 required )").arg(needed));
    EXPECT_NE(f->RequiredCountLabel->text(), "( 10 required )");
    EXPECT_TRUE(doc.IsModified());

    // Stored values no control gives: the count is the one the glide plays.
    MarkSaved();
    // A spacing of 0 and a range starting at 0 are values no control can give. The label must
    // still show the count the glide computes for them.
    p.Spacing.SetValue(0.0);
    p.Range.SetValue(0.0f, 4000.0f);
    c->PropertiesChanged(false);
    TContraptionForm::RefreshAllForms();
    EXPECT_EQ(f->RequiredCountLabel->text(), "( 9173 required )");

    // A range of 1000 to 1200 is narrower than one spacing of 1.5. After Process the slider's top
    // shows 1500 and the label a count of 1.
    p.Spacing.SetValue(1.5);
    p.Range.SetValue(1000.0f, 1200.0f);
    // Process runs before the refresh, so the form shows the range as the processor left it. The
    // document stays unmodified.
    c->GetProcessor()->Process();
    TContraptionForm::RefreshAllForms();
    EXPECT_NEAR(f->RangeRangeSlider->Value1(), 1500.0, 1e-3) << "the widened range shows";
    EXPECT_EQ(f->RequiredCountLabel->text(), "( 1 required )");
    EXPECT_FALSE(doc.IsModified());
  }
}

// Dragging a control point of the path writes the path to the processor and
// redraws the trajectory; changes from elsewhere reach both views.
TEST_F(LibraryEditors, SpatialiserPathEditReachesTheProperty) {
  PFContraption* c = Open("SSpat");
  ASSERT_NE(c, nullptr);
  auto* f = static_cast<TSSpatForm*>(Form(c));
  PFSSpat& p = *f->Processor;
  CXTrigSplineEdit* e = f->CXTrigSplineEdit1;
  // The spline editor opens on the stored path text. At 150 by 150 pixels, the display path's
  // outline has 203 points.
  EXPECT_EQ(e->GetCommaText(), p.PathSegments.GetText());
  EXPECT_EQ(TrajectoryOutline(f->DisplayPath(), 150, 150).size(), 203u);

  MarkSaved();
  // Point 2 is pressed at its own pixel, so the drag grabs a control point rather than empty
  // space.
  const TPoint from = e->PointToPixel(e->Points()[2]);
  testsupport::Press(e, from.x, from.y);
  testsupport::Move(e, from.x + 12, from.y - 9);
  testsupport::Release(e, from.x + 12, from.y - 9);
  EXPECT_NE(p.PathSegments.GetText(), PFSSpat::DefaultPath);
  EXPECT_EQ(p.PathSegments.GetText(), e->GetCommaText());
  EXPECT_TRUE(p.PathSegments.IsChanged());
  EXPECT_TRUE(doc.IsModified());
  float x, y, ex, ey;
  // The display path and a fresh 2048-size path built from the editor's text must give the same
  // point at 1.3. This shows the trajectory was rebuilt from the edit.
  f->DisplayPath().Evaluate(1.3f, x, y);
  SXTrigSplinePath edited(2048);
  edited.SetPoints(e->GetCommaText());
  edited.Evaluate(1.3f, ex, ey);
  EXPECT_EQ(x, ex);
  EXPECT_EQ(y, ey);

  // A press and release that changes nothing is no edit.
  MarkSaved();
  testsupport::Press(e, 2, 2);
  testsupport::Release(e, 2, 2);
  EXPECT_FALSE(doc.IsModified());

  MarkSaved();
  // Four segments and a moved origin, set without the editor, must reach both the spline editor
  // and the display path's centre.
  p.PathSegments.SetValue("0,0.9, -0.9,-0.9, 0.9,-0.9, 0,0");
  p.PathOriginX.SetValue(0.25);
  c->PropertiesChanged(false);
  TContraptionForm::RefreshAllForms();
  EXPECT_EQ(e->SegmentCount(), 4);
  EXPECT_FLOAT_EQ(f->DisplayPath().CentreX(), 0.25f);
  EXPECT_FALSE(doc.IsModified());

  // A path without points from a document: the views keep what they show.
  p.PathSegments.SetValue("");
  c->PropertiesChanged(false);
  TContraptionForm::RefreshAllForms();
  // Still four: the empty text leaves the editor as it was, rather than clearing it.
  EXPECT_EQ(e->SegmentCount(), 4);
}

// Drags on the trajectory move it within the field, turn it with Ctrl and
// scale it with Shift, never beyond 0.1 to 5.
TEST_F(LibraryEditors, SpatialiserTrajectoryDragsStayWithinTheirLimits) {
  PFContraption* c = Open("SSpat");
  ASSERT_NE(c, nullptr);
  auto* f = static_cast<TSSpatForm*>(Form(c));
  PFSSpat& p = *f->Processor;
  QWidget* view = f->PaintBox1;
  // drag presses at (75, 75), moves in ten equal steps and releases at the end point, with the
  // given modifiers held throughout.
  auto drag = [&](int dx, int dy, Qt::KeyboardModifiers mods) {
    testsupport::Press(view, 75, 75, Qt::LeftButton, mods);
    for (int k = 1; k <= 10; ++k)
      testsupport::Move(view, 75 + dx * k / 10, 75 + dy * k / 10, Qt::LeftButton, mods);
    testsupport::Release(view, 75 + dx, 75 + dy, Qt::LeftButton, mods);
  };
  MarkSaved();
  drag(30, 0, Qt::NoModifier);
  // A 30-pixel move right on the 150-pixel view shifts the origin by about 60 / 150 = 0.4, double
  // the pixel fraction 30 / 150. Y stays at 0.
  EXPECT_NEAR(p.PathOriginX.GetValue(), 60.0 / 150.0, 0.02);
  EXPECT_DOUBLE_EQ(p.PathOriginY.GetValue(), 0.0);
  EXPECT_TRUE(doc.IsModified());
  // A drag far past the corner stops both origin coordinates at 1.0. Its upward part raises Y.
  drag(900, -900, Qt::NoModifier);
  EXPECT_DOUBLE_EQ(p.PathOriginX.GetValue(), 1.0);
  EXPECT_DOUBLE_EQ(p.PathOriginY.GetValue(), 1.0);

  // Shift drags scale: far up stops at the maximum of 5, far down at the minimum of 0.1. The
  // display path takes the same scale.
  drag(0, -900, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(p.PathScale.GetValue(), 5.0);
  drag(0, 900, Qt::ShiftModifier);
  EXPECT_NEAR(p.PathScale.GetValue(), 0.1, 1e-6);
  EXPECT_DOUBLE_EQ(f->DisplayPath().Scale(), p.PathScale.GetValue());

  // Ctrl drags rotate: 15 pixels up gives about 6.283 · 30 / 150 ≈ 1.26, again double the pixel
  // fraction of the view.
  drag(0, -15, Qt::ControlModifier);
  EXPECT_NEAR(p.PathRotation.GetValue(), 6.283 * 30.0 / 150.0, 0.05);
  // A 2000-pixel drag would turn many times, yet the stored angle stays under one full turn in
  // size. After release the form's drag mode is back to none.
  drag(0, -2000, Qt::ControlModifier);
  EXPECT_LT(std::fabs(p.PathRotation.GetValue()), 6.2831852);
  EXPECT_EQ(f->Mode(), TSSpatForm::dmNone);
}

// Row r of the grid is input r + 1, column c output c + 1. A click or the
// space bar on a cell turns its gate over and shows it at once; a right press
// offers the gate's modulation and MIDI mapping; a press on a line or off
// the grid does nothing.
TEST_F(LibraryEditors, GateMatrixCellsTurnTheirGatesOver) {
  for (const char* type : {"4x4Matrix", "8x8Matrix"}) {
    SCOPED_TRACE(type);
    PFContraption* c = Open(type);
    ASSERT_NE(c, nullptr);
    auto* f = static_cast<TGateMatrixForm*>(Form(c));
    PFGateMatrix& p = *f->Processor;
    CXStepGrid* grid = f->GatesDrawGrid;
    // The inset turns cell rectangles into widget coordinates for presses. The canvas checks below
    // use rectangle coordinates without it.
    const int n = p.Size(), inset = grid->ClientInset();
    ASSERT_EQ(grid->ColCount(), n);
    ASSERT_EQ(grid->RowCount(), n);
    // centre is 8 pixels inside a cell's top-left corner, in widget coordinates. shown reads the
    // same spot on the canvas, where black means the gate is on.
    auto centre = [&](int col, int row) {
      const TRect r = grid->CellRect(col, row);
      return QPoint(inset + r.Left + 8, inset + r.Top + 8);
    };
    auto shown = [&](int col, int row) {
      const TRect r = grid->CellRect(col, row);
      return grid->Canvas().Pixel(r.Left + 8, r.Top + 8) == clBlack;
    };
    const int col = n == 8 ? 4 : 2, row = 2; // gate (3, 5) or (3, 3)
    EXPECT_DOUBLE_EQ(f->FadeTimeEdit->Value(), 50.0);

    MarkSaved();
    // One press turns gate (row + 1, col + 1) on and paints it at once. Every other gate stays
    // off, so the count below is 1.
    testsupport::Press(grid, centre(col, row).x(), centre(col, row).y());
    EXPECT_TRUE(p.Gate(row + 1, col + 1).GetValue());
    EXPECT_TRUE(shown(col, row));
    EXPECT_TRUE(doc.IsModified());
    int on = 0;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) on += p.Gate(i, j).GetValue();
    EXPECT_EQ(on, 1);

    // Space on the focused cell, two to the left.
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(grid, &left);
    QApplication::sendEvent(grid, &left);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(grid, &space);
    // Two Left keys move the focus from column col to col - 2, and space turns gate (row + 1, col
    // - 1) on.
    EXPECT_TRUE(p.Gate(row + 1, col - 1).GetValue());
    EXPECT_TRUE(shown(col - 2, row));

    MarkSaved();
    const TRect cell = grid->CellRect(col, row);
    testsupport::Press(grid, inset + cell.Right, inset + cell.Top + 5); // the line after the cell
    testsupport::Press(grid, grid->width() - 1, grid->height() - 1);    // the sunken edge
    // Neither press touched a gate: the clicked one stays on, its right neighbour off, and the
    // document unmodified.
    EXPECT_TRUE(p.Gate(row + 1, col + 1).GetValue());
    EXPECT_FALSE(p.Gate(row + 1, col + 2).GetValue());
    EXPECT_FALSE(doc.IsModified());

    // A right press on a gate shows the parameter menu with Set value disabled.
    testsupport::Press(grid, centre(col, row).x(), centre(col, row).y(), Qt::RightButton);
    EXPECT_TRUE(f->ParameterPopupMenu()->isVisible());
    EXPECT_FALSE(f->SetValueItem()->isEnabled());
    EXPECT_TRUE(p.Gate(row + 1, col + 1).GetValue()) << "a right press changes nothing";
    f->ParameterPopupMenu()->hide();

    // From elsewhere (a preset, a controller): the grid follows.
    p.Gate(row + 1, col + 1).SetValue(false);
    // Gate (n, n) is the bottom-right cell, at column and row n - 1 of the grid.
    p.Gate(n, n).SetValue(true);
    c->PropertiesChanged(false);
    TContraptionForm::RefreshAllForms();
    // Repaint redraws the canvas, so the pixel checks see the refreshed gates.
    grid->Repaint();
    EXPECT_FALSE(shown(col, row));
    EXPECT_TRUE(shown(n - 1, n - 1));
    EXPECT_FALSE(doc.IsModified());
  }
}

TEST_F(LibraryEditors, TestGenFrequencyAndWaveformControls) {
  PFContraption* c = doc.NewContraptionNamed("TestGen", "");
  ASSERT_NE(c, nullptr);
  auto& p = *static_cast<PFTestSignalGenerator*>(c->GetProcessor());
  // Both values are set before ShowForm, so the edit and the radio buttons must take them when the
  // form is built.
  p.Frequency.SetValue(1000.0);
  p.Waveform.SetValue(PFTestSignalGenerator::NoiseWaveform);
  c->ShowForm();
  auto* f = static_cast<TTestGenForm*>(Form(c));
  ASSERT_NE(f, nullptr);
  EXPECT_DOUBLE_EQ(f->FrequencyEdit->Min(), 10.0);
  EXPECT_DOUBLE_EQ(f->FrequencyEdit->Max(), 20000.0);
  EXPECT_DOUBLE_EQ(f->FrequencyEdit->Value(), 1000.0);
  EXPECT_TRUE(f->NoiseRadioButton->isChecked());
  EXPECT_FALSE(f->SineRadioButton->isChecked());

  // The drag button steps the frequency a hertz per pixel.
  MarkSaved();
  CXEditUpDownButton* b = f->FrequencyEdit->DragButton();
  testsupport::Press(b, 3, 8);
  testsupport::Move(b, 3, 3);
  testsupport::Release(b, 3, 3);
  // The press at y 8 and the release at y 3 are 5 pixels apart, so 1000 becomes 1005.
  EXPECT_DOUBLE_EQ(p.Frequency.GetValue(), 1005.0);
  EXPECT_TRUE(doc.IsModified());

  MarkSaved();
  f->SineRadioButton->click();
  EXPECT_EQ(p.Waveform.GetValue(), PFTestSignalGenerator::SineWaveform);
  EXPECT_TRUE(doc.IsModified());
  // A waveform click is an edit too, so the preset caption drops to "--".
  EXPECT_EQ(f->PresetButton()->Caption(), "--");
  f->NoiseRadioButton->click();
  EXPECT_EQ(p.Waveform.GetValue(), PFTestSignalGenerator::NoiseWaveform);

  // From elsewhere; a stored value outside 0 and 1 plays noise, so shows it.
  MarkSaved();
  const struct {
    int waveform;
    bool sine;
  } waves[] = {{1, true}, {0, false}, {1, true}, {7, false}};
  for (const auto& w : waves) {
    p.Waveform.SetValue(w.waveform);
    ChangedElsewhere(c, p.Waveform);
    EXPECT_EQ(f->SineRadioButton->isChecked(), w.sine) << w.waveform;
    EXPECT_EQ(f->NoiseRadioButton->isChecked(), !w.sine) << w.waveform;
  }
  p.Frequency.SetValue(250.0);
  ChangedElsewhere(c, p.Frequency);
  EXPECT_DOUBLE_EQ(f->FrequencyEdit->Value(), 250.0);
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(LibraryEditors, RightPressOnAWaveformButtonOffersTheMenuWithoutSetValue) {
  PFContraption* c = Open("TestGen");
  ASSERT_NE(c, nullptr);
  auto* f = static_cast<TTestGenForm*>(Form(c));
  // A knob's right press enables Set value first. The buttons' presses below must therefore
  // disable it, not merely find it off already.
  testsupport::Press(f->VolumeKnob, 5, 5, Qt::RightButton);
  ASSERT_TRUE(f->SetValueItem()->isEnabled()) << "a knob's press enables it";
  for (QRadioButton* b : {f->SineRadioButton, f->NoiseRadioButton}) {
    // The waveform is read before each button's press, so either press must leave it as it was.
    const int waveform = f->Processor->Waveform.GetValue();
    testsupport::Press(b, 5, 5, Qt::RightButton);
    EXPECT_TRUE(f->ParameterPopupMenu()->isVisible());
    EXPECT_FALSE(f->SetValueItem()->isEnabled());
    EXPECT_EQ(f->Processor->Waveform.GetValue(), waveform) << "a right press selects nothing";
    f->ParameterPopupMenu()->hide();
  }
}

// The knob bound to a property of the contraption, or null.
CXQDKnob* KnobOf(TContraptionForm* f, const std::string& property) {
  SXPropertyTable* t = f->Table();
  // An index below 0 means the contraption has no such property, such as Pan_k on a mixer without
  // pan knobs. Null is returned before FindProperty is reached.
  if (t->IndexOf(property) < 0) return nullptr;
  // Only a value binding of a knob yields a control; any other kind of binding gives null.
  auto* b = dynamic_cast<PFValueBinding<CXQDKnob>*>(f->BindingOf(&t->FindProperty(property)));
  return b ? b->ControlPtr : nullptr;
}

// The mixer editors make one column per channel at a 45-pixel pitch for the
// size at hand, and end one pitch after the last gain knob.
TEST_F(LibraryEditors, MixerEditorsLayOutOneColumnPerChannel) {
  struct Row {
    const char* type;
    int channels;
    int gainX, gainY, panY; // first column; panY -1 without pan knobs
    int labelX, labelY;
    const char* firstCaptions; // of the first three columns, blank-separated
    const char* lastCaption;
    int width, height;
  };
  // For M12Mixer the twelfth gain knob sits at 60 + 45 · 11 = 555, and the form is 600 wide, one
  // pitch past it. Stereo columns are labelled by channel pairs, so S12Mixer's twelfth reads 23 &
  // 24.
  const Row rows[] = {
      {"M2Mixer", 2, 60, 35, -1, 60, 21, "1|2", "2", 150, 80},
      {"M12Mixer", 12, 60, 35, -1, 60, 21, "1|2|3", "12", 600, 80},
      {"S3Mixer", 3, 55, 35, -1, 45, 21, "1 & 2|3 & 4|5 & 6", "5 & 6", 190, 80},
      {"S12Mixer", 12, 55, 35, -1, 45, 21, "1 & 2|3 & 4|5 & 6", "23 & 24", 600, 80},
      {"P4Mixer", 4, 75, 75, 35, 75, 21, "1|2|3", "4", 260, 120},
      {"P12Mixer", 12, 75, 75, 35, 75, 21, "1|2|3", "12", 620, 120},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    PFContraption* c = Open(row.type);
    ASSERT_NE(c, nullptr);
    TContraptionForm* f = Form(c);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->width(), row.width);
    EXPECT_EQ(f->height(), row.height);
    EXPECT_NE(KnobOf(f, "MasterGain"), nullptr);

    // The number labels of the columns, left to right.
    std::vector<QLabel*> labels;
    // Only direct child labels on the caption row, at or right of the first column, are counted.
    // This keeps other labels out of the column list.
    for (QLabel* l : f->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
      if (l->y() == row.labelY && l->x() >= row.labelX) labels.push_back(l);
    // Sorting by x gives the left-to-right order that the pitch checks index into.
    std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
    ASSERT_EQ(int(labels.size()), row.channels);
    const QStringList first = QString::fromLatin1(row.firstCaptions).split('|');
    for (int k = 0; k < row.channels; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(labels[k]->x(), row.labelX + 45 * k);
      if (k < 3) {
        EXPECT_EQ(labels[k]->text(), first[k]);
      }
      // Knob k is found through the binding of Gain_k, not by position. The geometry checks then
      // show where the bound knob was placed.
      CXQDKnob* gain = KnobOf(f, "Gain_" + std::to_string(k));
      ASSERT_NE(gain, nullptr);
      EXPECT_EQ(gain->geometry(), QRect(row.gainX + 45 * k, row.gainY, 35, 35));
      // Each gain and pan knob carries its channel index k in Tag.
      EXPECT_EQ(gain->Tag, k);
      EXPECT_TRUE(gain->isVisible());
      CXQDKnob* pan = KnobOf(f, "Pan_" + std::to_string(k));
      if (row.panY < 0) {
        EXPECT_EQ(pan, nullptr);
      } else {
        ASSERT_NE(pan, nullptr);
        EXPECT_EQ(pan->geometry(), QRect(row.gainX + 45 * k, row.panY, 35, 35));
        EXPECT_EQ(pan->Tag, k);
      }
    }
    EXPECT_EQ(labels.back()->text(), QString::fromLatin1(row.lastCaption));
    c->GetFormState().form->CloseForm();
  }
}

// Turning one created knob moves its own channel of its own contraption.
TEST_F(LibraryEditors, AMixerKnobMadeAtRunTimeEditsItsChannelOnly) {
  // A second M8Mixer is opened first and must stay untouched, so each created knob acts on its own
  // contraption only.
  PFContraption* other = Open("M8Mixer");
  PFContraption* c = Open("M8Mixer");
  ASSERT_TRUE(other && c);
  auto* f = static_cast<TMonoMixerForm*>(Form(c));
  ASSERT_EQ(f->Knobs.size(), 8u);
  MarkSaved();
  Drag(View(f->Knobs[3]), 20);
  // After the 20-pixel drag on knob 3 of c, only c's Gain_3 may be above 0. Every other gain of
  // both mixers is not.
  for (PFContraption* x : {c, other})
    for (int k = 0; k < 8; ++k)
      EXPECT_EQ(DoubleProperty(x, ("Gain_" + std::to_string(k)).c_str()).GetValue() > 0.0, x == c && k == 3)
          << x->GetName() << " Gain_" << k;
  EXPECT_TRUE(doc.IsModified());
}

} // namespace
