// The automation pane: the ruler's intervals, zooming and scrolling, its
// channel panels and their breakpoints, panel heights dragged by the mouse,
// and the header strip's hold on the mouse.

// Before any Qt header: Qt defines "slots" as a keyword.
#include "engine/PropertyControllerTable.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "EditorTestKit.h"
#include "engine/PropertyController.h"
#include "platform/ui/ScrollCodes.h"
#include "ui/AutomationFrm.h"
#include "ui/AutomationPanels.h"

namespace {

using namespace editorkit;

// Six pixels a character, so which labels fit does not hang on a font.
int FixedWidth(const std::string& text) { return 6 * int(text.size()); }

// Keeps, in order, only the labels that RulerMarks marks as shown, measured with FixedWidth and a
// 7-pixel margin, so that a case can compare them as plain strings.
std::vector<std::string> ShownLabels(int width, TTimeView view) {
  std::vector<std::string> shown;
  for (const TRulerMark& m : RulerMarks(width, 7, view, FixedWidth))
    if (m.labelShown) shown.push_back(m.label);
  return shown;
}

// On the designed pane the ruler is 699 pixels wide, 685 between its margins.
TEST(AutomationRuler, IntervalsAndLabelsOnTheDesignedWidth) {
  // Each case pairs a view in ticks with its expected major interval and its first shown labels;
  // by the table, a bar is 96 ticks and a beat 24, so 0:3 is tick 48.
  struct Case {
    TTimeView view;
    double major;
    std::vector<std::string> first;
  };
  const Case cases[] = {
      {{0, 768}, 48, {"0:3", "1:1", "1:3"}},   // every two beats
      {{0, 1536}, 96, {"1:1", "2:1", "3:1"}},  // every bar
      {{0, 3072}, 192, {"2:1", "4:1", "6:1"}}, // every second bar
      {{0, 6144}, 384, {"4:1", "8:1", "12:1"}},
      {{378, 390}, 6, {"4:1.00"}}, // the end labels would cross the margins
      {{288, 300}, 6, {"3:1.04"}},
  };
  for (const Case& c : cases) {
    // 685 is 699 less two 7-pixel margins. At {0,768} that is about 0.89 pixels a tick, so 48-tick
    // intervals land 42.8 pixels apart.
    EXPECT_EQ(RulerMajorInterval(685, c.view.Span()), c.major) << c.view.t0 << " " << c.view.t1;
    std::vector<std::string> shown = ShownLabels(699, c.view);
    // Only the leading labels are compared, as many as the case lists.
    shown.resize(std::min(shown.size(), c.first.size()));
    EXPECT_EQ(shown, c.first) << c.view.t0 << " " << c.view.t1;
  }
  // 0:1 sits on the left margin, so its label would cross it; 0:3 is 42.8
  // pixels further on.
  const auto marks = RulerMarks(699, 7, {0, 768}, FixedWidth);
  // Tick 0 sits on the margin at x 7. Tick 48 lies at 7 + 42.8, checked as 49, and the minor mark
  // 24 ticks (21.4 pixels) on is checked as 28, so both are cut to whole pixels.
  ASSERT_GE(marks.size(), 2u);
  EXPECT_EQ(marks[0].x, 7);
  EXPECT_EQ(marks[1].x, 49);
  EXPECT_EQ(marks[0].minorX, 28);
  // Below a beat, labels gain a dotted part; the {378,390} case above shows even a whole beat that
  // way, as 4:1.00.
  EXPECT_EQ(RulerLabel(6, 6), "0:1.04");
  EXPECT_EQ(RulerLabel(60, 12), "0:3.08");
}

// Zooming out doubles the span from the same start. Zooming in halves it about its centre, so
// {0,768}, centred on 384, becomes {192,576}.
TEST(AutomationRuler, ZoomStepsInATable) {
  const double total = 3072;
  TTimeView v{0, 768};
  for (const TTimeView expected : {TTimeView{0, 1536}, TTimeView{0, 3072}, TTimeView{0, 6144}})
    EXPECT_EQ(v = ZoomOutView(v, total), expected);

  v = {0, 768};
  for (const TTimeView expected : {TTimeView{192, 576}, TTimeView{288, 480}, TTimeView{336, 432},
                                   TTimeView{360, 408}, TTimeView{372, 396}, TTimeView{378, 390}})
    EXPECT_EQ(v = ZoomInView(v, 685, total), expected);
  // 685 pixels over a 12-tick span is about 57 pixels a tick, and past that the view no longer
  // narrows.
  EXPECT_EQ(ZoomInView(v, 685, total), v) << "57 pixels a tick already";

  // Near the end the view stays inside the timeline.
  EXPECT_EQ(ZoomOutView({2800, 3072}, total), (TTimeView{2528, 3072}));
  // Out from {2800,3072}, the doubled 544-tick span is kept against the end. In from {3000,3072},
  // the 36-tick span stays centred on 3036.
  EXPECT_EQ(ZoomInView({3000, 3072}, 685, total), (TTimeView{3018, 3054}));
}

TEST(AutomationRuler, NarrowRulersAndWideViewsStayFinite) {
  // Narrower than one 40-pixel slot: still one interval, a few marks.
  EXPECT_EQ(RulerMajorInterval(26, 768), 768);
  EXPECT_LE(RulerMarks(40, 7, {0, 768}, FixedWidth).size(), 2u);
  // A width of 14 is exactly two 7-pixel margins and leaves nothing between them; narrower and
  // negative widths give no marks either.
  for (int width : {14, 10, 0, -5}) EXPECT_TRUE(RulerMarks(width, 7, {0, 768}, FixedWidth).empty()) << width;

  // Zooming out stops at the widest view; the ruler there is still a ruler.
  TTimeView v{0, 768};
  for (int i = 0; i < 64; ++i) v = ZoomOutView(v, 3072);
  // After the repeated doublings, the span ends within one doubling of kLongestTimeView.
  EXPECT_LE(v.Span(), kLongestTimeView);
  EXPECT_GT(v.Span(), kLongestTimeView / 2);
  const auto marks = RulerMarks(699, 7, v, FixedWidth);
  EXPECT_GE(marks.size(), 1u);
  EXPECT_LE(marks.size(), 20u);
}

// A line moves 48 ticks and a page moves the span less one line, 768 - 48 = 720. The view clamps
// at 0 and at 3072 - 768 = 2304, and a thumb of 32767 maps to that last start.
TEST(AutomationRuler, ScrollCodesMoveTheView) {
  const TTimeView v{768, 1536};
  struct Case {
    int code, thumb;
    TTimeView expected;
  };
  const Case cases[] = {
      {SB_LINEDOWN, 0, {816, 1584}},
      {SB_LINEUP, 0, {720, 1488}},
      {SB_PAGEDOWN, 0, {1488, 2256}},
      {SB_PAGEUP, 0, {48, 816}},
      {SB_TOP, 0, {0, 768}},
      {SB_BOTTOM, 0, {2304, 3072}},
      {SB_THUMBTRACK, 32767, {2304, 3072}},
      {SB_THUMBPOSITION, 0, {0, 768}},
      {SB_ENDSCROLL, 0, v},
  };
  for (const Case& c : cases) EXPECT_EQ(ScrollView(v, c.code, c.thumb, 48, 3072), c.expected) << c.code;
  // A step past either end leaves the view unchanged, as does any step when the view already
  // covers the whole timeline.
  EXPECT_EQ(ScrollView({0, 768}, SB_LINEUP, 0, 48, 3072), (TTimeView{0, 768}));
  EXPECT_EQ(ScrollView({2304, 3072}, SB_PAGEDOWN, 0, 48, 3072), (TTimeView{2304, 3072}));
  EXPECT_EQ(ScrollView({0, 3072}, SB_LINEDOWN, 0, 192, 3072), (TTimeView{0, 3072})) << "nothing to scroll";
}

// The result is the first argument less the second, rounded to tens with 65 going down and 66 up,
// and never under 50: both 12 and -80 give 50.
TEST(AutomationRuler, PanelHeightsSnapToTens) {
  EXPECT_EQ(ResizedPanelHeight(112, 100), 50);
  EXPECT_EQ(ResizedPanelHeight(156, 100), 60);
  EXPECT_EQ(ResizedPanelHeight(165, 100), 60);
  EXPECT_EQ(ResizedPanelHeight(166, 100), 70);
  EXPECT_EQ(ResizedPanelHeight(20, 100), 50);
}

// A shown pane of the designed size over the fixture's document.
struct AutomationPane : EditorFixture {
  // 717 by 249 is the designed size that the geometry checks below rely on.
  void SetUp() override {
    EditorFixture::SetUp();
    view.resize(717, 249);
    view.show();
  }
  PFPropertyController* Controller(PFContraption* c, int index) {
    return c->GetControllerTable()->GetController(index);
  }
  PFAutomationChannelPanel* Panel(int i) { return view.Panels[std::size_t(i)].get(); }
  int Top(int i) { return Panel(i)->y(); }
  TAutomationForm view;
};

TEST_F(AutomationPane, TheDesignedPaneAndItsTimeView) {
  // The ruler's 699 pixels end at x 716, as the whole-view zoom button does; the scroll bar runs
  // from x 6 to 3 pixels short of the zoom-in button.
  EXPECT_EQ(view.TimeRulerPaintBox->geometry(), QRect(18, 0, 699, 20));
  EXPECT_EQ(view.ZoomWholeToolButton->geometry().right(), 716);
  EXPECT_EQ(view.HScrollBar->geometry(), QRect(6, 2, view.ZoomInToolButton->x() - 9, 14));
  // The starting view is {0,768}, which gives the 48-tick interval.
  view.ApplyTimeView();
  EXPECT_EQ(view.MajorTickInterval, 48);
  EXPECT_TRUE(view.HScrollBar->isEnabled());

  view.ZoomOutToolButton->click();
  view.ZoomOutToolButton->click();
  EXPECT_EQ(view.ViewEnd, 3072);
  EXPECT_EQ(view.MajorTickInterval, 192);
  // Two zooms out show the whole 3072-tick timeline, so the bar has nothing to scroll.
  EXPECT_FALSE(view.HScrollBar->isEnabled());
  view.ZoomInToolButton->click();
  // Zooming in halves 3072 about its centre, giving 768 to 2304. That start is halfway along the
  // possible starts 0 to 1536, hence about half of 32767.
  EXPECT_EQ(view.ViewStart, 768);
  EXPECT_EQ(view.ViewEnd, 2304);
  EXPECT_TRUE(view.HScrollBar->isEnabled());
  EXPECT_EQ(view.HScrollBar->sliderPosition(), 16383);

  // The scroll bar's own steps move the view.
  view.HScrollBar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(view.ViewStart, 0);
  // A single step moves 96 ticks, the major interval the table gives for a 1536-tick span.
  view.HScrollBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(view.ViewStart, 96);
}

TEST_F(AutomationPane, ChannelsStackAndStartWithThePresentValue) {
  PFContraption* c = Probe();
  P(c).depth.SetValue(0.7);
  PFPropertyController* depth = Controller(c, 4);
  PFPropertyController* band = Controller(c, 3);
  PFPropertyController* steps = Controller(c, 1);
  view.AddChannelPanel(depth);
  view.AddChannelPanel(band);
  view.AddChannelPanel(steps);
  view.AddChannelPanel(depth);
  // Controller 1 holds an integer and gets no panel, and adding depth a second time is ignored.
  ASSERT_EQ(view.Panels.size(), 2u) << "an integer gets no panel; a second add does nothing";
  EXPECT_EQ(steps->automationState.load(), PFPropertyController::NotAutomated);
  EXPECT_EQ(depth->automationState.load(), PFPropertyController::Automated);
  // Each new panel is 100 pixels tall, so the second one's top and the bevel under the last panel
  // fall at 100 and 200.
  EXPECT_EQ(depth->panelHeight, 100);
  EXPECT_EQ(band->panePosition, 1);
  EXPECT_EQ(Top(1), 100);
  EXPECT_EQ(view.BottomBevel->y(), 200);

  auto* value = dynamic_cast<PFValueAutomationChannelPanel*>(Panel(0));
  ASSERT_NE(value, nullptr);
  // The value channel starts with one breakpoint at tick 0 holding the present 0.7; the range
  // channel's single breakpoint holds both ends.
  EXPECT_EQ(static_cast<PFDoublePropertyController*>(depth)->breakpoints,
            (PFDoubleBreakpointList{{0.0, 0.7}}));
  // The editor starts 17 pixels in and is one pixel shorter than its 100-pixel panel.
  EXPECT_EQ(value->Editor->geometry(), QRect(17, 0, Panel(0)->width() - 17, 99));
  EXPECT_EQ(value->Editor->Caption, c->GetName() + ".Depth");
  double lo = -1, hi = -1;
  value->GetValueView(lo, hi);
  EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(0.0, 1.0));
  EXPECT_EQ(value->TimeView[1], 768.0);
  EXPECT_NE(dynamic_cast<PFRangeAutomationChannelPanel*>(Panel(1)), nullptr);
  EXPECT_EQ(static_cast<PFRangePropertyController*>(band)->breakpoints,
            (PFRangeBreakpointList{{0.0, 0.1f, 0.9f}}));

  // Removing a panel clears its controller's automation and moves the rest up; with no panels
  // left, the bevel sits at -10.
  view.RemoveChannelPanel(depth);
  EXPECT_EQ(depth->automationState.load(), PFPropertyController::NotAutomated);
  ASSERT_EQ(view.Panels.size(), 1u);
  EXPECT_EQ(Top(0), 0);
  EXPECT_EQ(view.BottomBevel->y(), 100);
  view.RemoveChannelPanel(band);
  EXPECT_FALSE(view.HasChannelPanels());
  EXPECT_EQ(view.BottomBevel->y(), -10);
}

TEST_F(AutomationPane, RemovingAContraptionTakesItsPanelsAndClosesTheGap) {
  PFContraption* a = Probe();
  PFContraption* b = Probe();
  // b's two panels sit in the middle of the stack, so removing them closes the gap: a's band panel
  // moves up to 100.
  for (auto [c, index] : {std::pair{a, 4}, {b, 4}, {b, 3}, {a, 3}})
    view.AddChannelPanel(Controller(c, index));
  view.RemoveContraptionPanels(b);
  ASSERT_EQ(view.Panels.size(), 2u);
  EXPECT_EQ(Panel(0)->Controller, Controller(a, 4));
  EXPECT_EQ(Top(1), 100);
  EXPECT_EQ(view.BottomBevel->y(), 200);
}

TEST_F(AutomationPane, ARebuildStartsItsOwnChannelsAnewAndLeavesStoredAutomation) {
  PFContraption* c = Probe();
  auto* depth = static_cast<PFDoublePropertyController*>(Controller(c, 4));
  auto* pan = static_cast<PFDoublePropertyController*>(Controller(c, 5));
  view.AddChannelPanel(depth);
  depth->breakpoints = {{0.0, 0.5}, {96.0, 0.2}};
  // Automation a document brought: automated, but not by the pane.
  std::istringstream stored("0 1 0 { {0,0}, {16384,1} } 2 0 100 1 0 0 0 { 0 0.25, 48 0.75 } ");
  // The stream leaves pan Automated with its own breakpoints but with no panel, as a loaded
  // document would.
  stored >> *pan;
  ASSERT_TRUE(stored);
  ASSERT_EQ(pan->automationState.load(), PFPropertyController::Automated);

  P(c).depth.SetValue(0.3);
  // The rebuild restarts only channels that have panels: depth drops its 96-tick point and takes
  // the present 0.3, while pan keeps the stored pair.
  view.RebuildChannelPanels();
  ASSERT_EQ(view.Panels.size(), 1u);
  EXPECT_EQ(depth->breakpoints, (PFDoubleBreakpointList{{0.0, 0.3}}));
  EXPECT_EQ(pan->breakpoints, (PFDoubleBreakpointList{{0.0, 0.25}, {48.0, 0.75}}));
}

TEST_F(AutomationPane, DraggingABottomEdgeSnapsTheHeightAndShiftSetsEveryPanel) {
  PFContraption* c = Probe();
  view.AddChannelPanel(Controller(c, 4));
  view.AddChannelPanel(Controller(c, 3));
  QWidget* box = view.Curves();
  // Each drag presses, moves to the midpoint and then the end, and releases with the given shift
  // state.
  auto drag = [&](int from, int to, TShiftState shift) {
    view.CurvesScrollBoxMouseDown(box, TMouseButton::mbLeft, 0, 10, from);
    view.CurvesScrollBoxMouseMove(box, 0, 10, (from + to) / 2);
    view.CurvesScrollBoxMouseMove(box, 0, 10, to);
    view.CurvesScrollBoxMouseUp(box, TMouseButton::mbLeft, shift, 10, to);
  };
  // A press on the first panel's bottom edge at 100 and a release at 12 ask for 12 pixels, which
  // is raised to 50, and the second panel follows up.
  drag(100, 12, 0);
  EXPECT_EQ(Panel(0)->height(), 50);
  EXPECT_EQ(Panel(0)->Controller->panelHeight, 50);
  EXPECT_EQ(Top(1), 50);
  EXPECT_EQ(view.BottomBevel->y(), 150);

  // From the new edge at 50, a release at 56 rounds to 60.
  drag(52, 56, 0);
  EXPECT_EQ(Panel(0)->height(), 60);
  // The second panel spans 60 to 160, so a release at 150 makes it 90 tall. Shift applies 90 to
  // every panel, which stacks them at 0 and 90.
  drag(160, 150, ssShift);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Panel(i)->geometry(), QRect(0, 90 * i, Panel(i)->width(), 90)) << i;
    EXPECT_EQ(Panel(i)->Controller->panelHeight, 90);
  }
  EXPECT_EQ(view.BottomBevel->y(), 180);

  // Away from every bottom edge, or below the last panel, a press starts nothing.
  for (int y : {40, 184, 400}) {
    // 40 lies inside the first panel, 184 just under the bevel at 180, and 400 far below it.
    view.CurvesScrollBoxMouseDown(box, TMouseButton::mbLeft, 0, 10, y);
    EXPECT_FALSE(view.Resizing) << y;
  }
}

TEST_F(AutomationPane, TheStripHoldsTheMouseOverItsRowAndForwardsItToThePane) {
  PFContraption* c = Probe();
  view.AddChannelPanel(Controller(c, 4));
  view.AddChannelPanel(Controller(c, 5));
  PFAutomationChannelPanel* second = Panel(1);
  std::vector<QPoint> forwarded;
  view.Curves()->OnMouseMove = [&](QWidget* sender, TShiftState, int x, int y) {
    EXPECT_EQ(sender, second);
    forwarded.emplace_back(x, y);
  };
  // A move over the strip makes it grab the mouse. Each move is forwarded as from the panel, with
  // y shifted by the panel's top of 100.
  testsupport::Move(second->Strip, 5, 5, Qt::NoButton);
  EXPECT_TRUE(second->Strip->MouseCapture());
  EXPECT_EQ(QWidget::mouseGrabber(), second->Strip);
  // Over the editor the strip still holds it, until the pointer leaves the row.
  testsupport::Move(second->Strip, 300, 50, Qt::NoButton);
  EXPECT_TRUE(second->Strip->MouseCapture());
  // y 120 lies past the 100-pixel row, so the strip lets go, yet this move is still forwarded.
  testsupport::Move(second->Strip, 300, 120, Qt::NoButton);
  EXPECT_FALSE(second->Strip->MouseCapture());
  EXPECT_EQ(forwarded, (std::vector<QPoint>{{5, 105}, {300, 150}, {300, 220}}));

  // Hidden or gone, a row lets the mouse go.
  testsupport::Move(second->Strip, 5, 5, Qt::NoButton);
  // Hiding the panel releases the grab, and removing its channel does too, so no grabber is left
  // behind.
  second->hide();
  EXPECT_FALSE(second->Strip->MouseCapture());
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  second->show();
  testsupport::Move(second->Strip, 5, 5, Qt::NoButton);
  ASSERT_EQ(QWidget::mouseGrabber(), second->Strip);
  view.RemoveChannelPanel(second->Controller);
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

} // namespace
