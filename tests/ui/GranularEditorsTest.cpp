// The editors of the granulators and the sample players: their controls at
// their places and bound, the quantise box, the loop's bars and phase, and
// the file panel with the sound-file dialog.
#include <filesystem>
#include <fstream>
#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>

#include "contraptions/BubbleBlower.h"
#include "contraptions/BubbleBlowerFrm.h"
#include "contraptions/Catalogue.h"
#include "contraptions/CatalogueFrm.h"
#include "contraptions/DLGranulator.h"
#include "contraptions/DLGranulatorFrm.h"
#include "contraptions/LoopPlayer.h"
#include "contraptions/LoopPlayerFrm.h"
#include "contraptions/Nebuliser.h"
#include "contraptions/NebuliserFrm.h"
#include "controls/CXFlatButton.h"
#include "controls/CXNumberEdit.h"
#include "controls/CXQDSlider.h"
#include "controls/CXRangeSlider.h"
#include "engine/SampleFile.h"
#include "engine/SoundfilePaths.h"
#include "ui/EditorTestKit.h"
#include "ui/FileLocations.h"
#include "ui/SoundFileDlg.h"

namespace {

using editorkit::EditorPane;
using editorkit::ScratchPath;

// The four types whose makers get their editor detached again in TearDown, after the pane is
// closed.
const char* const kTypes[] = {"DLGranulator", "BubbleBlower", "LoopPlayer", "Nebuliser"};

// Each test gets the makers and editors registered, a 600 by 400 pane, and an empty scratch
// folder. TearDown undoes these in turn: it closes the pane, passes nullptr to AttachForm for each
// type in kTypes, resets the sound-file search folders and removes the folder with everything the
// tests wrote into it.
struct GranularEditors : EditorPane {
  void SetUp() override {
    RegisterAllContraptionMakers();
    AttachContraptionEditors();
    ShowPane(600, 400);
    // The folder name ends in a slash, so file names are appended to it directly.
    dir = ScratchPath("granular_editors/");
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    ClosePane();
    for (const char* type : kTypes)
      if (PFContraptionMaker* m = ContraptionFactory().FindMaker(type)) m->AttachForm(nullptr);
    // The file-panel test adds a search folder inside the scratch folder, and that folder is
    // deleted on the next line, so the list is emptied first.
    SetSoundfileSearchDirectories({});
    std::filesystem::remove_all(dir);
  }
  // Saves the document into the scratch folder so it starts out unmodified, letting a test then
  // tell whether an edit marked it. A failed ASSERT here ends only this helper, not the calling
  // test.
  void MarkSaved() {
    docDialogs.saveName = dir + "granular.pfg";
    ASSERT_TRUE(doc.SaveAs());
    ASSERT_FALSE(doc.IsModified());
  }
  // A mono 16-bit wave file of `frames` frames of a steady value.
  std::string Wave(const std::string& name, int frames, std::int64_t claimedBytes = -1) {
    const std::string path = dir + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    // Each mono 16-bit frame is two bytes, so 4410 frames claim 8820 data bytes; a claimedBytes of
    // zero or more overrides that count.
    const auto data = std::uint32_t(claimedBytes >= 0 ? claimedBytes : frames * 2);
    f.write("RIFF", 4);
    // The RIFF size counts everything after this field: "WAVE", the fmt chunk's 8-byte header and
    // 16-byte body, and the 8-byte data header, 36 in all, plus the data.
    u32(36 + data);
    f.write("WAVEfmt ", 8);
    u32(16);
    // Format 1 (integer PCM), then 1 channel.
    u16(1);
    u16(1);
    u32(44100);
    // Byte rate is 44100 frames a second times 2 bytes a frame; block align is 2 and sample width
    // 16 bits.
    u32(88200);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(data);
    for (int n = 0; n < frames; ++n) u16(8000);
    // Closing first flushes the buffered header so the resize below extends the finished file.
    f.close();
    // Grows the file to the header plus the claimed bytes, making the header's data size true. The
    // added bytes read as zero and need not occupy disk where the filesystem keeps files sparse.
    if (claimedBytes >= 0) std::filesystem::resize_file(path, 44 + std::uintmax_t(claimedBytes));
    return path;
  }

  std::string dir;
};

// Each editor opens at its design size passed through RoundUpToGrid, and the check on bindings
// runs both ways: a listed property must have no binding and every other one must have one.
TEST_F(GranularEditors, EachOpensItsEditorWithItsPropertiesBound) {
  const struct {
    const char* type;
    int width, height;
    std::vector<std::string> unbound; // set by handlers of their own
  } rows[] = {
      {"DLGranulator", 472, 173, {}},
      {"Nebuliser", 557, 170, {}},
      {"BubbleBlower", 362, 202, {"File"}},
      {"LoopPlayer", 342, 70, {"File", "BarCount", "Phase"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    PFContraption* c = doc.NewContraptionNamed(row.type, "");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->HasForm());
    c->ShowForm();
    TContraptionForm* f = c->GetFormState().form;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size(), QSize(RoundUpToGrid(row.width), RoundUpToGrid(row.height)));
    SXPropertyTable* t = c->GetProcessor()->GetPropertyTable();
    for (int i = 0; i < t->GetPropertyCount(); ++i) {
      const std::string name = t->GetPropertyInfo(i)->name;
      const bool handled = std::find(row.unbound.begin(), row.unbound.end(), name) != row.unbound.end();
      // The message names the property whose binding is missing or unexpected.
      EXPECT_EQ(f->BindingOf(&t->GetProperty(unsigned(i))) != nullptr, !handled) << name;
    }
  }
  auto* neb = Open<TNebuliserForm>("Nebuliser");
  ASSERT_NE(neb, nullptr);
  EXPECT_EQ(neb->PitchSlider->geometry(), QRect(232, 34, 45, 111));
  EXPECT_EQ(neb->FilterQSlider->geometry(), QRect(519, 34, 35, 111));
  EXPECT_DOUBLE_EQ(neb->FilterFrequencySlider->Max(), 18000.0);
  EXPECT_EQ(neb->PitchSlider->Scale(), CXRangeSliderScale::rscOctave);
  auto* bubbles = Open<TBubbleBlowerForm>("BubbleBlower");
  ASSERT_NE(bubbles, nullptr);
  EXPECT_EQ(bubbles->DensitySlider->geometry(), QRect(164, 65, 35, 111));
  EXPECT_EQ(bubbles->files->FilePanel->geometry(), QRect(24, 22, 335, 20));
}

// Twelve quantise values; choosing one writes it. The delay-line editors
// count that as an edit; the bubble blower's does not. A value from
// elsewhere shows when it is one of the twelve.
TEST_F(GranularEditors, TheQuantiseBoxWritesAndFollowsTheClockCount) {
  // The shared granulator form type is used to reach both editors' quantise boxes.
  for (const char* type : {"DLGranulator", "BubbleBlower"}) {
    SCOPED_TRACE(type);
    PFContraption* c = doc.NewContraptionNamed(type, "");
    c->ShowForm();
    auto* f = static_cast<TGranulatorForm*>(c->GetFormState().form);
    auto& clocks =
        static_cast<SXIntProperty&>(c->GetProcessor()->GetPropertyTable()->FindProperty("QuantizeClocks"));
    ASSERT_EQ(f->QuantComboBox->count(), 12);
    EXPECT_EQ(f->QuantComboBox->currentText(), "1/4"); // 24 ticks
    // Storing preset 0 first makes the current preset 0, so the check below can show whether the
    // change leaves it.
    c->StorePreset(0);
    MarkSaved();
    // The handler is called directly after setting the index, so the test does not depend on a
    // signal connection; index 9 reads "1/16t" and writes 4 clocks.
    f->QuantComboBox->setCurrentIndex(9);
    f->QuantComboBoxChange();
    EXPECT_EQ(f->QuantComboBox->currentText(), "1/16t");
    EXPECT_EQ(clocks.GetValue(), 4);
    const bool edit = std::string(type) == "DLGranulator";
    EXPECT_EQ(doc.IsModified(), edit);
    // An edit that marks the document also sets the current preset to -1; the bubble blower's
    // unmarked change keeps preset 0.
    EXPECT_EQ(c->GetCurrentPreset(), edit ? -1 : 0);

    // 96 and 2 are among the twelve values; 0, 7 and -24 are not, so the box shows "[none]" for
    // them.
    for (auto [value, shown] :
         {std::pair{96, "1"}, {0, "[none]"}, {7, "[none]"}, {-24, "[none]"}, {2, "1/32t"}}) {
      clocks.SetValue(value);
      // Reporting the change and refreshing every form makes the box re-read the property rather
      // than keep its own selection.
      c->PropertyChanged(clocks, false);
      TContraptionForm::RefreshAllForms();
      EXPECT_EQ(f->QuantComboBox->currentText(), shown) << value;
    }
    // Deleting the contraption lets the next type start without it.
    doc.DeleteContraption(c);
  }
}

TEST_F(GranularEditors, FreezeIsTickedWhileTheLineIsFrozen) {
  auto* f = Open<TDLGranulatorForm>("DLGranulator");
  ASSERT_NE(f, nullptr);
  auto& freeze = static_cast<SXBoolProperty&>(f->Table()->FindProperty("Freeze"));
  EXPECT_FALSE(f->FreezeCheckBox->isChecked());
  f->FreezeCheckBox->click();
  EXPECT_TRUE(freeze.GetValue());
}

// The loop's bars and phase are whole numbers, and marking the document
// keeps them from being lost on closing; recalled values show.
TEST_F(GranularEditors, LoopBarsAndPhase) {
  // The stretch box starts ticked, bars go up to 32 and phase goes down to -512.
  auto* f = Open<TLoopPlayerForm>("LoopPlayer");
  ASSERT_NE(f, nullptr);
  PFLoopPlayer& p = *f->Processor;
  EXPECT_DOUBLE_EQ(f->BarsNumberEdit->Max(), 32.0);
  EXPECT_DOUBLE_EQ(f->PhaseNumberEdit->Min(), -512.0);
  EXPECT_TRUE(f->StretchCheckBox->isChecked());
  // Preset 1 is stored before the edits so that recalling it later restores 1 bar and phase 0.
  f->Contraption->StorePreset(1);
  MarkSaved();
  // The change handlers are called with fractions: 3.7 becomes 3 and -2.5 becomes -2, so the value
  // is cut toward zero, not rounded.
  f->BarsNumberEdit->OnChange(f->BarsNumberEdit, 3.7);
  f->PhaseNumberEdit->OnChange(f->PhaseNumberEdit, -2.5);
  EXPECT_EQ(p.BarCount.GetValue(), 3);
  EXPECT_EQ(p.Phase.GetValue(), -2);
  EXPECT_TRUE(doc.IsModified());

  f->Contraption->RecallPreset(1);
  // The refresh shows the recalled values in both number edits.
  TContraptionForm::RefreshAllForms();
  EXPECT_EQ(p.BarCount.GetValue(), 1);
  EXPECT_DOUBLE_EQ(f->BarsNumberEdit->Value(), 1.0);
  EXPECT_DOUBLE_EQ(f->PhaseNumberEdit->Value(), 0.0);
}

// The file panel: no file, a file chosen inside a search folder (stored by
// its name and read at once), a name that is missing, a file too large to
// hold, and a long name shortened to fit.
TEST_F(GranularEditors, TheFilePanelShowsAndChoosesTheFile) {
  for (const char* type : {"BubbleBlower", "LoopPlayer"}) {
    SCOPED_TRACE(type);
    PFContraption* c = doc.NewContraptionNamed(type, "");
    c->ShowForm();
    TContraptionForm* form = c->GetFormState().form;
    // Both editors hold a sample-file panel in their files member, but under different form types,
    // so the cast follows the type name.
    PFSampleFilePanel& panel = std::string(type) == "LoopPlayer"
                                   ? *static_cast<TLoopPlayerForm*>(form)->files
                                   : *static_cast<TBubbleBlowerForm*>(form)->files;
    auto& file = static_cast<SXCStringProperty&>(form->Table()->FindProperty("File"));
    PFSampleSlot& slot = std::string(type) == "LoopPlayer"
                             ? static_cast<PFLoopPlayer*>(c->GetProcessor())->Sample()
                             : static_cast<PFBubbleBlower*>(c->GetProcessor())->Sample();
    // With no file the panel shows the ZBLANK picture and an empty name.
    EXPECT_EQ(panel.Picture(), "ZBLANK");
    EXPECT_TRUE(panel.FileNameLabel->text().isEmpty());

    // Inside the search folder "samples/", the chosen samples/loops/beat.wav is stored as
    // "loops/beat.wav".
    SetSoundfileSearchDirectories({dir + "samples/"});
    // 4410 frames are a tenth of a second at 44100 Hz.
    const std::string wave = Wave("samples/loops/beat.wav", 4410);
    MarkSaved();
    ChooseNext(wave);
    panel.FileOpenButtonClick();
    EXPECT_EQ(file.GetText(), "loops/beat.wav");
    EXPECT_EQ(panel.FileNameLabel->text(), "loops/beat.wav");
    EXPECT_EQ(panel.Picture(), "SMALLWAVEFILE");
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(slot.LastOutcome().status, PFSampleStatus::Loaded);
    // A successful load puts up no message box.
    EXPECT_TRUE(dialogs.boxes.empty());

    // A stored name that does not resolve to a file switches the picture to the exclamation mark
    // once the custom controls update.
    file.SetValue("gone/away.wav");
    form->UpdateCustomControls();
    EXPECT_EQ(panel.Picture(), "SMALLEXCLAMATION");

    // 1.5 GB of sound, in a sparse file: the dialog takes it; the loop
    // player, which holds whole files, cannot and says so.
    if (std::string(type) == "LoopPlayer") {
      // No frames are written, but the header and file size claim 0x60000000 data bytes.
      ChooseNext(Wave("huge.wav", 0, 0x60000000));
      panel.FileOpenButtonClick();
      // Exactly one box is expected, so the failed load reports once; the picture and tooltip also
      // show the failure.
      ASSERT_EQ(dialogs.boxes.size(), 1u);
      EXPECT_NE(dialogs.boxes[0].find("is too large to hold in memory"), std::string::npos)
          << dialogs.boxes[0];
      EXPECT_EQ(panel.Picture(), "SMALLEXCLAMATION");
      EXPECT_NE(panel.FilePanel->toolTip().toStdString().find("too large"), std::string::npos);
    }

    // A 124-character name is shortened with "..." until it is at most 270 pixels wide in the
    // label's font.
    const std::string longName(120, 'x');
    file.SetValue(longName + ".wav");
    form->UpdateCustomControls();
    EXPECT_TRUE(panel.FileNameLabel->text().contains(QStringLiteral("...")));
    EXPECT_LE(QFontMetrics(panel.FileNameLabel->font()).horizontalAdvance(panel.FileNameLabel->text()), 270);
    doc.DeleteContraption(c);
  }
}

} // namespace
