// "Parameter Modulation": the tree filled from the document's controllers,
// the MIDI sources, limits and smoothing reaching the controller and the
// saved text, and the mapping curve editor driven by the mouse.

// Before any Qt header: Qt defines "slots" as a keyword.
#include "engine/PropertyControllerTable.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include "EditorTestKit.h"
#include "LabelFitKit.h"
#include "engine/PropertyController.h"
#include "ui/ConfigAutomationFrm.h"
#include "ui/HelpFile.h"

namespace {

using namespace editorkit;

// PointAt takes an input and an output. The output runs rightwards from x0 across the 128-pixel
// square, and the input runs upwards from its bottom edge at one pixel per 128 steps, so (8192,
// 0.5) lands at (7 + 64, 135 - 64) = (71, 71). The icon index adds 1 for the first flag and 2 for
// the second.
TEST(ModulationDialog, TablesOfTheDesign) {
  EXPECT_EQ(CurveGridColour(clWindow, clWindowText), RGB(204, 204, 204));
  EXPECT_EQ(StateIconIndex(false, false), 0);
  EXPECT_EQ(StateIconIndex(true, false), 1);
  EXPECT_EQ(StateIconIndex(false, true), 2);
  EXPECT_EQ(StateIconIndex(true, true), 3);
  const TCurveSquare sq = TCurveSquare::Centred(142, 142);
  EXPECT_EQ(sq.x0, 7);
  EXPECT_EQ(sq.PointAt(0, 0.0), (TPoint{7, 135}));
  EXPECT_EQ(sq.PointAt(16384, 1.0), (TPoint{135, 7}));
  EXPECT_EQ(sq.PointAt(8192, 0.5), (TPoint{71, 71}));
}

// Every dialog test runs the one shared form, so the hook set here for MIDI controllers being
// enabled reads this fixture's midiOn, which a test may switch off before Run.
struct ModulationTest : EditorFixture {
  void SetUp() override {
    EditorFixture::SetUp();
    form().MidiControllersEnabled = [this] { return midiOn; };
  }
  void TearDown() override {
    // The shared form outlives the fixture, so the hook and the cursor override are put back; the
    // old lambda would otherwise read a destroyed fixture.
    form().MidiControllersEnabled = [] { return false; };
    SetCursorPosOverride(std::nullopt);
    EditorFixture::TearDown();
  }
  static TConfigAutomationForm& form() { return ConfigAutomationForm(); }
  // Runs the dialog with `during` while it is open; the modal result.
  int Run(PFContraption* c, int index, const std::function<void(TConfigAutomationForm&)>& during) {
    // The modal loop is replaced: `during` runs while the dialog counts as open, and the form's
    // result at that moment becomes what ShowForParameter returns.
    dialogs.onModal = [&](QDialog& d) {
      auto& f = static_cast<TConfigAutomationForm&>(d);
      during(f);
      return f.result();
    };
    // Without this count, a ShowForParameter that returned early would pass every check inside
    // `during` by never running them.
    const int runs = dialogs.modalRuns;
    const int result = form().ShowForParameter(c, index);
    EXPECT_EQ(dialogs.modalRuns, runs + 1) << "the dialog did not run";
    return result;
  }
  // Top-level rows are contraptions in document order and their children are parameters; for the
  // probe Preset Number comes first, so parameter index i sits at child i + 1.
  static QTreeWidgetItem* Node(TConfigAutomationForm& f, int contraption, int child = -1) {
    QTreeWidgetItem* top = f.TreeView1->topLevelItem(contraption);
    return child < 0 ? top : top->child(child);
  }
  // The icon number is read from item data in column 0 under Qt::UserRole + 1, not from the drawn
  // icon.
  static int Icon(QTreeWidgetItem* item) { return item->data(0, Qt::UserRole + 1).toInt(); }
  static std::tuple<int, int, int> SourceOf(PFMidiControlClient* client) {
    std::uint8_t type = 0;
    int channel = 0, number = 0;
    client->GetSource(type, channel, number);
    return {type, channel, number};
  }
  // Chooses a parameter node as a click would.
  static void Choose(TConfigAutomationForm& f, QTreeWidgetItem* node) { f.TreeView1->setCurrentItem(node); }
  bool midiOn = true;
};

TEST_F(ModulationTest, OpenedFromTheMenuListsTheDocumentWithNothingChosen) {
  PFContraption* c = Probe();
  doc.NewContraptionNamed("SoundIn", ""); // every property fixed: only "Preset Number"
  doc.NewContraptionNamed("AuxIn1", "");  // no properties: not listed
  Run(nullptr, -1, [&](TConfigAutomationForm& f) {
    ASSERT_EQ(f.TreeView1->topLevelItemCount(), 2);
    QTreeWidgetItem* probe = Node(f, 0);
    EXPECT_EQ(probe->text(0).toStdString(), c->GetName());
    QStringList names;
    for (int k = 0; k < probe->childCount(); ++k) names << probe->child(k)->text(0);
    // After Preset Number the order follows the parameter indices, so Frequency is index 0 and Pan
    // is index 5.
    EXPECT_EQ(names.join(","), "Preset Number,Frequency,Steps,Enabled,Band,Depth,Pan");
    EXPECT_EQ(Node(f, 1)->childCount(), 1);
    // With no MIDI source anywhere, the contraption shows icon 0 and its parameters show icon 4;
    // the source tests see these rise to 1 and 5.
    EXPECT_EQ(Icon(probe), 0);
    EXPECT_EQ(Icon(Node(f, 0, 1)), 4);

    EXPECT_TRUE(f.TreeView1->selectedItems().isEmpty());
    // With no parameter chosen, the source group is disabled, the width group hidden, the mapping
    // edits off, and the first tab is current.
    EXPECT_FALSE(f.Groups[0].Group->isEnabled());
    EXPECT_TRUE(f.Groups[1].Group->isHidden());
    EXPECT_FALSE(f.UpperLimitEdit->isEnabled());
    EXPECT_FALSE(f.SmoothingEdit->isEnabled());
    EXPECT_TRUE(f.ParameterNameLabel->text().isEmpty());
    EXPECT_TRUE(f.TotalRangeLabel->text().isEmpty());
    EXPECT_EQ(f.PageControl1->currentIndex(), 0);

    // A contraption row only opens and closes: choosing it keeps the choice.
    Choose(f, Node(f, 0, 5));
    Choose(f, Node(f, 1));
    ASSERT_EQ(f.TreeView1->selectedItems().size(), 1);
    EXPECT_EQ(f.TreeView1->selectedItems().front(), Node(f, 0, 5));
  });
  // Showing gave every listed parameter a controller.
  for (int i = 0; i < 6; ++i) EXPECT_NE(c->GetControllerTable()->FindController(i), nullptr) << i;
}

TEST_F(ModulationTest, EachKindOfParameterShowsItsRangeAndItsControls) {
  PFContraption* c = Probe();
  struct Case {
    int index;
    const char* range;
    bool widthGroup, mapping;
  };
  // The range text depends on the parameter's kind. The boolean, index 2, has no mapping limits,
  // and only index 3 has a second source group, for width.
  const Case cases[] = {
      {0, "20.00 Hz to 20000.00 Hz", false, true},
      {1, "0 to 16", false, true},
      {2, "true or false", false, false},
      {3, "0.00 to 1.00", true, true},
      {5, "-100% (left) to 100% (right)", false, true},
  };
  for (const Case& k : cases) {
    // Opening for a parameter selects its row, opens its contraption's branch and labels it with
    // the contraption name, a dot and the property name.
    Run(c, k.index, [&](TConfigAutomationForm& f) {
      ASSERT_EQ(f.TreeView1->selectedItems().size(), 1);
      EXPECT_TRUE(Node(f, 0)->isExpanded());
      EXPECT_EQ(f.ParameterNameLabel->text().toStdString(),
                c->GetName() + "." + P(c).table.GetPropertyInfo(k.index)->name);
      EXPECT_EQ(f.TotalRangeLabel->text().toStdString(), k.range);
      // When the width group shows, the first group's title names the centre value so that the two
      // can be told apart.
      EXPECT_EQ(!f.Groups[1].Group->isHidden(), k.widthGroup) << k.index;
      EXPECT_EQ(f.UpperLimitEdit->isEnabled(), k.mapping) << k.index;
      EXPECT_TRUE(f.AutomateCheckBox->isHidden());
      if (k.widthGroup) {
        EXPECT_EQ(f.Groups[0].Group->title(), "MIDI Control Source ( Center Value ) ");
        EXPECT_EQ(f.Groups[1].Group->title(), "MIDI Control Source ( Width ) ");
      }
    });
  }
  // Integer limits take whole numbers; a frequency's are shown in its units.
  Run(c, 1, [&](TConfigAutomationForm& f) { EXPECT_TRUE(f.UpperLimitEdit->IntegersOnly()); });
  Run(c, 0, [&](TConfigAutomationForm& f) {
    EXPECT_FALSE(f.UpperLimitEdit->IntegersOnly());
    EXPECT_EQ(f.UpperLimitEdit->Value(), 20000.0);
    EXPECT_EQ(f.UpperLimitUnitsLabel->text(), "Hz");
  });
}

TEST_F(ModulationTest, SetupModulationOfAnEditorOpensItForThatParameter) {
  PFContraption* c = Probe();
  c->ShowForm();
  ProbeForm* editor = Form(c);
  // A right press on the depth control opens the editor's parameter popup. Hiding it keeps its
  // menu loop from blocking, and its Modulation item is then triggered directly.
  testsupport::Press(editor->depth, 5, 5, Qt::RightButton);
  editor->ParameterPopupMenu()->hide();
  QString chosen;
  // Returning 1 closes the dialog at once; only the label it was opened with is kept.
  dialogs.onModal = [&](QDialog& d) {
    chosen = static_cast<TConfigAutomationForm&>(d).ParameterNameLabel->text();
    return 1;
  };
  editor->ModulationItem()->trigger();
  EXPECT_EQ(chosen.toStdString(), c->GetName() + ".Depth");
}

TEST_F(ModulationTest, SourceEditsReachTheControllerAndItsIcons) {
  PFContraption* c = Probe();
  // Marking the document saved first lets the later check prove that the source edits made it
  // modified.
  MarkSaved();
  struct Step {
    int combo;  // -1: type the number instead
    int number; // typed, or expected after the switch
    bool numberEnabled;
  };
  // 14-bit 5 to 7-bit keeps 5; 7-bit 40 to 14-bit gives 8; 97 gives 0; the
  // kinds without numbers set 0 and disable the number.
  const Step steps[] = {{2, 0, true},  {-1, 5, true},  {1, 5, true}, {-1, 40, true}, {2, 8, true},
                        {1, 8, true},  {-1, 97, true}, {2, 0, true}, {1, 0, true},   {-1, 30, true},
                        {3, 0, false}, {4, 0, false},  {5, 0, false}};
  PFPropertyController* depth = nullptr;
  Run(c, 4, [&](TConfigAutomationForm& f) {
    depth = f.Controller;
    TMidiSourceGroup& g = f.Groups[0];
    // Each step either types a number or switches the kind, and is checked on the controller at
    // once: the edits reach it while the dialog is still open.
    for (const Step& s : steps) {
      if (s.combo < 0) {
        // Group 0 is the primary source, and the typed value goes straight to the change handler.
        f.ControlNumberEditChange(0, s.number);
      } else {
        g.ControllerCombo->setCurrentIndex(s.combo);
        f.ControllerComboBoxChange(0);
        EXPECT_EQ(g.NumberEdit->Value(), s.number) << s.combo;
      }
      EXPECT_EQ(std::get<2>(SourceOf(depth->GetPrimaryMidiClient())), s.number);
      EXPECT_EQ(g.NumberEdit->isEnabled(), s.numberEnabled);
    }
    // Channel index 6 is stored as channel 6; with the last kind chosen, the source reads (0xE0,
    // 6, 0) after the dialog closes.
    g.ChannelCombo->setCurrentIndex(6);
    f.ChannelComboBoxChange(0);
    // Depth, parameter index 4, is tree child 5.
    EXPECT_EQ(Icon(Node(f, 0, 5)), 5) << "a parameter with a source";
    EXPECT_EQ(Icon(Node(f, 0)), 1) << "its contraption";
  });
  EXPECT_EQ(SourceOf(depth->GetPrimaryMidiClient()), std::make_tuple(0xE0, 6, 0));
  EXPECT_TRUE(doc.IsModified());
  depth->GetPrimaryMidiClient()->SetSource(0, 0, 0);
}

TEST_F(ModulationTest, QuickMappingLearnsIntoTheGroupWhoseButtonIsDown) {
  PFContraption* c = Probe();
  // The quick-map window is held by the one global server, so the test checks that learning
  // registers it and that closing clears it.
  auto& server = PFMidiControlServer::Global();
  Run(c, 3, [&](TConfigAutomationForm& f) {
    TMidiSourceGroup& centre = f.Groups[0];
    TMidiSourceGroup& width = f.Groups[1];
    ASSERT_TRUE(centre.LearnButton->isEnabled());
    centre.LearnButton->click();
    EXPECT_EQ(server.QuickMapWindow(), f.Receiver());
    // Controller 7 on channel 3 as the server reports it: 14-bit number 7.
    f.ReceiveMessage(PFWM_USER, ((0xF0 | 2) << 8) | 7, 0);
    EXPECT_FALSE(centre.LearnButton->isChecked());
    EXPECT_EQ(centre.ControllerCombo->currentIndex(), 2);
    EXPECT_EQ(centre.ChannelCombo->currentIndex(), 2);

    // The two buttons are one group: pressing one puts the other up.
    centre.LearnButton->click();
    width.LearnButton->click();
    EXPECT_FALSE(centre.LearnButton->isChecked());
    // Kind 0xC0 has no number, so the number edit turns off and the secondary source becomes
    // (0xC0, 9, 0).
    f.ReceiveMessage(PFWM_USER, (0xC0 | 9) << 8, 0);
    EXPECT_EQ(width.ControllerCombo->currentIndex(), 3);
    EXPECT_FALSE(width.NumberEdit->isEnabled());

    // With both up a learned key is ignored.
    f.ReceiveMessage(PFWM_USER, ((0xB0 | 0) << 8) | 70, 0);
    EXPECT_EQ(width.ControllerCombo->currentIndex(), 3);
    EXPECT_EQ(Icon(Node(f, 0, 4)), 5);
  });
  EXPECT_EQ(server.QuickMapWindow(), 0u) << "closing forgets the window";
  PFPropertyController* band = c->GetControllerTable()->FindController(3);
  // The primary source came from the centre group and the secondary source from the width group.
  EXPECT_EQ(SourceOf(band->GetPrimaryMidiClient()), std::make_tuple(0xF0, 2, 7));
  EXPECT_EQ(SourceOf(band->GetSecondaryMidiClient()), std::make_tuple(0xC0, 9, 0));
  band->GetPrimaryMidiClient()->SetSource(0, 0, 0);
  band->GetSecondaryMidiClient()->SetSource(0, 0, 0);

  // With MIDI controllers off, the learn buttons of both groups are disabled.
  midiOn = false;
  Run(c, 3, [&](TConfigAutomationForm& f) {
    EXPECT_FALSE(f.Groups[0].LearnButton->isEnabled());
    EXPECT_FALSE(f.Groups[1].LearnButton->isEnabled());
  });
}

TEST_F(ModulationTest, LimitsAndSmoothingReachTheControllerAndTheSavedText) {
  PFContraption* c = Probe();
  MarkSaved();
  // Closed from the window's own button: the edits still count as changes.
  const int result = Run(c, 0, [&](TConfigAutomationForm& f) {
    // The limits and smoothing are on the mapping tab, index 1.
    f.PageControl1->setCurrentIndex(1);
    f.UpperLimitEdit->SetValue(8000);
    f.UpperLimitEditChange(8000);
    f.LowerLimitEditChange(100);
    f.SmoothingEditChange(0.5);
    f.reject();
  });
  // reject gives 2 and OK gives 1; either way, the edits already made stay in the controller and
  // mark the document.
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(doc.IsModified());
  auto* cutoff = dynamic_cast<PFContinuousPropertyController*>(c->GetControllerTable()->FindController(0));
  ASSERT_NE(cutoff, nullptr);
  EXPECT_EQ(cutoff->upperLimit, 8000.0);
  EXPECT_EQ(cutoff->lowerLimit, 100.0);
  EXPECT_FLOAT_EQ(cutoff->GetSmoothing(), 0.5f);
  // The saved text holds the lower limit, upper limit and smoothing, then the curve points, still
  // the default two-point diagonal.
  EXPECT_NE(doc.WriteText().find(" 100 8000 0.5 { {0,0}, {16384,1} } "), std::string::npos)
      << doc.WriteText();

  EXPECT_EQ(Run(c, 4, [&](TConfigAutomationForm& f) { f.OKButtonClick(); }), 1);
}

TEST_F(ModulationTest, EveryPageShowsItsTextsWhole) {
  PFContraption* c = Probe();
  std::vector<std::string> problems;
  // Events are processed first so that the layouts settle before the label fits are measured.
  auto check = [&](TConfigAutomationForm& f, const char* where) {
    QApplication::processEvents();
    for (const std::string& p : labelfit::Problems(f)) problems.push_back(std::string(where) + ": " + p);
  };
  // Index 3 shows both source groups, and index 5 has the longest range text of those tested.
  for (int index : {3, 5}) {
    Run(c, index, [&](TConfigAutomationForm& f) {
      f.show();
      check(f, "Sources");
      f.PageControl1->setCurrentIndex(1);
      f.MappingCurvePaintBox->Repaint();
      // Hovering the curve's middle shows the input and output labels, so their texts are checked
      // too.
      testsupport::Move(f.MappingCurvePaintBox, 71, 71, Qt::NoButton);
      check(f, "Mapping");
      f.hide();
    });
  }
  EXPECT_TRUE(problems.empty()) << labelfit::Join(problems);
}

TEST_F(ModulationTest, HelpOpensTheDialogsTopic) {
  // RecordingHelp keeps each context it is asked for instead of showing help.
  struct RecordingHelp : THelpService {
    bool Show(const std::string&, int context) override {
      contexts.push_back(context);
      return true;
    }
    std::vector<int> contexts;
  } help;
  SetHelpService(&help);
  const std::string folder = ScratchPath("help");
  std::filesystem::create_directories(folder);
  // The contexts file maps number 2001 to the dialog's topic, and the button must ask for that
  // number.
  std::ofstream(folder + "/contexts") << "2001 modulation.md\n";
  SetHelpFileName(folder);
  Run(nullptr, -1, [&](TConfigAutomationForm& f) { f.HelpButton->click(); });
  EXPECT_EQ(help.contexts, std::vector<int>{2001});
  // The help service and file name are global, so both are put back before the folder is removed.
  SetHelpService(nullptr);
  SetHelpFileName("");
  std::filesystem::remove_all(folder);
}

// ---------------------------------------------------------------- the curve editor

struct CurveEditor : ModulationTest {
  // The curve of the chosen parameter after the dialog ran `during`.
  MIDIMappingPointList Edit(int index,
                            const std::function<void(TConfigAutomationForm&, TPaintBox*)>& during) {
    // The mapping tab is shown and painted first, so the canvas image exists before `during` reads
    // pixels or presses.
    Run(Probe(), index, [&](TConfigAutomationForm& f) {
      f.PageControl1->setCurrentIndex(1);
      f.MappingCurvePaintBox->Repaint();
      during(f, f.MappingCurvePaintBox);
    });
    // This takes the probe to be contraption 0. A parameter without a continuous controller, or
    // index -1, gives an empty list.
    auto* controller = dynamic_cast<PFContinuousPropertyController*>(
        doc.GetContraption(0)->GetControllerTable()->FindController(index));
    return controller ? controller->curve.Points() : MIDIMappingPointList{};
  }
  // Pixels come from the box's canvas image, so they show what was last painted there.
  static TColor Pixel(TPaintBox* box, int x, int y) { return FromQRgb(box->CanvasImage().pixel(x, y)); }
};

// The default diagonal passes through (71, 71). The vertical centre line also runs at x = 71,
// which is why (71, 20) is grey and not the window colour.
TEST_F(CurveEditor, TheDefaultCurveIsTheSquaresDiagonalWithTwoHandles) {
  Edit(4, [&](TConfigAutomationForm&, TPaintBox* box) {
    EXPECT_EQ(Pixel(box, 2, 2), RGB(204, 204, 204)) << "the margin";
    EXPECT_EQ(Pixel(box, 40, 20), clWindow) << "inside the square";
    EXPECT_EQ(Pixel(box, 71, 20), RGB(204, 204, 204)) << "the centre line";
    EXPECT_EQ(Pixel(box, 71, 71), clWindowText) << "the diagonal";
    EXPECT_EQ(Pixel(box, 7, 135), clBtnFace) << "the first handle";
    EXPECT_EQ(Pixel(box, 135, 7), clBtnFace) << "the last handle";
  });
}

TEST_F(CurveEditor, PressingTheDiagonalsMiddleAddsAPointThatDragsAndDragsOut) {
  const auto points = Edit(4, [&](TConfigAutomationForm& f, TPaintBox* box) {
    // At y = 71 the input is (135 - 71) * 128 = 8192, and at x = 71 the output is (71 - 7) / 128 =
    // 0.5. The new point sits between the two ends at index 1, and the label shows 64.
    testsupport::Press(box, 71, 71);
    const MIDIMappingPointList& now = f.ContinuousController->curve.Points();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[1], (MIDIMappingPoint{8192, 0.5}));
    EXPECT_TRUE(f.Dragging);
    EXPECT_FALSE(f.MapInputLabel->isHidden());
    EXPECT_EQ(f.MapInputLabel->text(), "64");

    // To the right: more output for the middle inputs.
    testsupport::Move(box, 103, 71);
    // Sideways is output: 32 pixels to the right adds 32 / 128 = 0.25, so the point becomes (8192,
    // 0.75) with its input kept.
    EXPECT_EQ(f.ContinuousController->curve.Points()[1], (MIDIMappingPoint{8192, 0.75}));
    EXPECT_GT(f.ContinuousController->curve.Map(8192), 0.7);

    // Out of the box and let go: gone.
    testsupport::Move(box, 103, -5);
    // y = -5 lies above the square, so the point is marked for removal and the input label hides
    // before the release.
    EXPECT_TRUE(f.RemoveOnRelease);
    EXPECT_TRUE(f.MapInputLabel->isHidden());
    testsupport::Release(box, 103, -5);
    EXPECT_FALSE(f.Dragging);
  });
  // Removing the added point leaves the default ends, yet the document still counts as modified.
  EXPECT_EQ(points, (MIDIMappingPointList{{0, 0.0}, {16384, 1.0}}));
  EXPECT_TRUE(doc.IsModified());
}

TEST_F(CurveEditor, EndPointsOnlyMoveSidewaysAndInnerPointsStayBetweenTheirNeighbours) {
  const auto points = Edit(4, [&](TConfigAutomationForm&, TPaintBox* box) {
    // The first point moves along the bottom edge and stays when dragged out.
    testsupport::Press(box, 7, 135);
    // The end point at input 0 keeps its input. Moving to x = 39 sets its output to (39 - 7) / 128
    // = 0.25, and the move below the square leaves it there instead of removing it.
    testsupport::Move(box, 39, 20);
    testsupport::Move(box, 39, 160);
    testsupport::Release(box, 39, 160);
    // Two inner points; the upper one cannot pass below the lower one's input
    // but may end on the same input: a vertical step.
    testsupport::Press(box, 63, 103); // input 32 on the curve from (0, 0.25)
    testsupport::Release(box, 63, 103);
    // At input 64, the curve between (4096, 0.4375) and (16384, 1) gives 0.625, which is x = 87,
    // so this press adds a second inner point.
    testsupport::Press(box, 87, 71);
    // y = 120 would be input 15, below the lower neighbour's 32, so the input stops at 32, while x
    // = 100 gives an output of 93 / 128.
    testsupport::Move(box, 100, 120);
    testsupport::Release(box, 100, 120);
  });
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points[0], (MIDIMappingPoint{0, 0.25}));
  EXPECT_EQ(points[1].x, 32 * 128);
  EXPECT_EQ(points[2].x, points[1].x) << "stopped at the neighbour's input";
  EXPECT_EQ(points[2].y, 93 / 128.0);
  EXPECT_EQ(points.back().x, 16384);
}

TEST_F(CurveEditor, PressesOffTheCurveOrBelowTheSquareAddNothing) {
  const auto points = Edit(4, [&](TConfigAutomationForm& f, TPaintBox* box) {
    testsupport::Click(box, 100, 71); // four pixels or more beside the curve
    testsupport::Press(box, 7, 140);  // in the margin below the square
    EXPECT_FALSE(f.Dragging);
    testsupport::Release(box, 7, 140);
    // A right-button click on the curve adds nothing either.
    testsupport::Click(box, 71, 71, Qt::RightButton);
  });
  EXPECT_EQ(points, (MIDIMappingPointList{{0, 0.0}, {16384, 1.0}}));
}

TEST_F(CurveEditor, HoveringShowsInputAndOutputInTheParametersUnits) {
  // Steps gets limits 0 to 10 here, so output 0.5 shows as 5.00. The input is shown one per pixel:
  // 135 - 40 = 95.
  Edit(1, [&](TConfigAutomationForm& f, TPaintBox* box) {
    f.LowerLimitEdit->SetValue(0);
    f.UpperLimitEdit->SetValue(10);
    testsupport::Move(box, 71, 40, Qt::NoButton);
    EXPECT_EQ(f.MapOutputLabel->text(), "5.00");
    EXPECT_EQ(f.MapInputLabel->text(), "95");
    EXPECT_FALSE(f.MapOutputLabel->isHidden());
    // The timer keeps checking the pointer. Once it reads a point outside the box, one tick hides
    // the labels and stops the timer.
    EXPECT_TRUE(f.Timer1->isActive());
    // The pointer gone from the box: the timer takes the labels away.
    SetCursorPosOverride(box->mapToGlobal(QPoint(200, 200)));
    f.Timer1Timer();
    EXPECT_TRUE(f.MapOutputLabel->isHidden());
    EXPECT_FALSE(f.Timer1->isActive());
  });
}

TEST_F(CurveEditor, WithoutALimitedParameterOnlyTheBackgroundShowsAndPressesDoNothing) {
  // Index 2 is a boolean, and -1 opens with nothing chosen before Preset Number is chosen; both
  // have a controller, but not a continuous one.
  for (int index : {2, -1}) {
    Edit(index, [&](TConfigAutomationForm& f, TPaintBox* box) {
      if (index < 0) {
        Choose(f, Node(f, 0, 0)); // "Preset Number"
        box->Repaint();
      }
      EXPECT_NE(f.Controller, nullptr);
      EXPECT_EQ(f.ContinuousController, nullptr);
      // The grid still draws, but (40, 102), where the default diagonal would pass at input 33,
      // stays the window colour.
      EXPECT_EQ(Pixel(box, 71, 40), RGB(204, 204, 204));
      EXPECT_EQ(Pixel(box, 40, 40), clWindow);
      EXPECT_EQ(Pixel(box, 40, 102), clWindow) << "no diagonal";
      testsupport::Click(box, 71, 71);
      EXPECT_FALSE(f.Dragging);
    });
  }
}

} // namespace
