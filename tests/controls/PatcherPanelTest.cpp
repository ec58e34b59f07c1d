/*
 * Tests a patcher panel whose nodes carry inlets along the top and outlets along the bottom, wired
 * together by dragging from one port to another. The fixture shows a 500 x 400 panel and gives it
 * focus. It logs every node and connection event as a string, so tests compare both the events and
 * their order. vetoCreate and vetoDelete are handed back through each connection event's abort
 * flag. Static helpers turn node geometry into press points for bodies and ports.
 */
#include <algorithm>
#include <functional>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "controls/CXPatcherPanel.h"
#include "support/QtApp.h"

using namespace testsupport;
using Part = CXPatcherNode::TPart;

namespace {

struct Patcher : ::testing::Test {
  CXPatcherPanel p;
  std::vector<std::string> log;
  bool vetoCreate = false;
  bool vetoDelete = false;

  void SetUp() override {
    p.SetBounds(0, 0, 500, 400);
    p.show();
    // The window must be active and the panel focused, because only then do selected nodes take
    // the active caption colour and keys reach the panel. The ASSERT stops a test whose later
    // checks would mean nothing without focus.
    QApplication::setActiveWindow(&p);
    p.setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(p.Focused());
    p.OnDeleteNode = [this](CXPatcherPanel*, CXPatcherNode* n) { log.push_back("delnode " + n->Caption); };
    p.OnMoveNode = [this](CXPatcherPanel*, CXPatcherNode* n) { log.push_back("move " + n->Caption); };
    p.OnCreateConnection = [this](CXPatcherPanel*, CXPatcherConnection* c, bool& abort) {
      log.push_back("newwire " + Name(c));
      abort = vetoCreate;
    };
    p.OnDeleteConnection = [this](CXPatcherPanel*, CXPatcherConnection* c, bool& abort) {
      log.push_back("delwire " + Name(c));
      abort = vetoDelete;
    };
  }
  // A connection reads as source caption, outlet, ">", destination caption, inlet, for example
  // "a1>b0".
  static std::string Name(const CXPatcherConnection* c) {
    return c->SourceNode->Caption + std::to_string(c->OutletIndex) + ">" + c->DestNode->Caption +
           std::to_string(c->InletIndex);
  }
  static TPoint Body(const CXPatcherNode* n) { return {(n->Left + n->Right) / 2, (n->Top + n->Bottom) / 2}; }
  // Ports lie 20 pixels apart, the first 12 pixels in; outlets are pressed 2 pixels above the
  // bottom and inlets 2 pixels below the top.
  static TPoint Outlet(const CXPatcherNode* n, int o) { return {n->Left + 20 * o + 12, n->Bottom - 2}; }
  static TPoint Inlet(const CXPatcherNode* n, int i) { return {n->Left + 20 * i + 12, n->Top + 2}; }
  std::vector<std::string> Selection() const {
    std::vector<std::string> s;
    for (int i = 0; i < p.GetSelectedNodeCount(); ++i) s.push_back(p.GetSelectedNode(i)->Caption);
    return s;
  }
  // The press, a move to the midpoint, a move to the end and the release all carry the modifiers,
  // so every drag passes through two moves.
  void Drag(TPoint from, TPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Press(&p, from.x, from.y, Qt::LeftButton, mods);
    Move(&p, (from.x + to.x) / 2, (from.y + to.y) / 2, Qt::LeftButton, mods);
    Move(&p, to.x, to.y, Qt::LeftButton, mods);
    Release(&p, to.x, to.y, Qt::LeftButton, mods);
  }
};

} // namespace

TEST_F(Patcher, NodeSizeFollowsTheMeasuredCaptionAndThePortCount) {
  const std::string caption = "Flanger 1";
  const int tw = p.Canvas().TextWidth(caption), th = p.Canvas().TextHeight(caption);
  struct Case {
    int inlets, outlets;
  } cases[] = {{1, 3}, {2, 2}, {0, 0}, {6, 1}};
  for (const auto& k : cases) {
    CXPatcherNode* n = p.AddNode(10, 10, caption, k.inlets, k.outlets, nullptr);
    // Width is the larger of caption width + 14 and 20 per port on the busier side + 4; with 6
    // inlets that is 124 unless the caption is wider.
    EXPECT_EQ(n->Right - n->Left, std::max(tw + 14, std::max(k.inlets, k.outlets) * 20 + 4));
    EXPECT_EQ(n->Bottom - n->Top, th + 14);
  }
}

TEST_F(Patcher, PortsAreFoundAlongTheEdgesAndBeyondTheCountIsBody) {
  CXPatcherNode* n = p.AddNode(100, 50, "Mixer", 2, 1, nullptr);
  Part part;
  int port;
  struct Case {
    int x, y;
    Part part;
    int port;
  } cases[] = {
      {100, 50, Part::Inlet, 0},
      {101, 52, Part::Inlet, 0},
      {121, 55, Part::Inlet, 0},
      {122, 55, Part::Inlet, 1},
      {141, 55, Part::Inlet, 1},
      {142, 55, Part::Body, -1},
      {110, n->Bottom - 5, Part::Outlet, 0},
      {125, n->Bottom - 1, Part::Body, -1},
      {110, 56, Part::Body, -1},
  };
  for (const auto& k : cases) {
    ASSERT_TRUE(n->HitTest(k.x, k.y, part, port)) << k.x << "," << k.y;
    EXPECT_EQ(part, k.part) << k.x << "," << k.y;
    if (k.part != Part::Body) {
      EXPECT_EQ(port, k.port) << k.x << "," << k.y;
    }
  }
  // The node's Right column is already outside, as is x 99, left of Left.
  EXPECT_FALSE(n->HitTest(n->Right, 60, part, port));
  EXPECT_FALSE(n->HitTest(99, 60, part, port));
}

TEST_F(Patcher, PressOnAnInletlessTopStartsANodeDrag) {
  CXPatcherNode* n = p.AddNode(100, 50, "Source", 0, 1, nullptr);
  // The node has no inlets, so a press at its top edge moves it; dragging by (20, 20) takes Left
  // from 100 to 120.
  Drag({110, 51}, {130, 71});
  EXPECT_EQ(n->Left, 120);
  EXPECT_EQ(log, (std::vector<std::string>{"move Source"}));
  EXPECT_TRUE(p.Modified);
}

TEST_F(Patcher, ShiftClickTogglesButNeverEmptiesASingleSelection) {
  CXPatcherNode* a = p.AddNode(10, 10, "a", 1, 1, nullptr);
  CXPatcherNode* b = p.AddNode(200, 10, "b", 1, 1, nullptr);
  // AddNode leaves only the newest node selected.
  EXPECT_EQ(Selection(), (std::vector<std::string>{"b"}));
  // Shift-clicking the only selected node leaves it selected; shift on a adds it after b, and
  // shift on b then drops b.
  Click(&p, Body(b).x, Body(b).y, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(Selection(), (std::vector<std::string>{"b"}));
  Click(&p, Body(a).x, Body(a).y, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(Selection(), (std::vector<std::string>{"b", "a"}));
  Click(&p, Body(b).x, Body(b).y, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(Selection(), (std::vector<std::string>{"a"}));
}

TEST_F(Patcher, ClickWithoutMoveKeepsOneNodeButADragMovesTheWholeSelection) {
  CXPatcherNode* a = p.AddNode(10, 10, "a", 1, 1, nullptr);
  CXPatcherNode* b = p.AddNode(200, 10, "b", 1, 1, nullptr);
  CXPatcherNode* c = p.AddNode(10, 200, "c", 1, 1, nullptr);
  (void)c;
  p.SelectAll();
  // All three nodes move by (5, 7): a's Left goes from 10 to 15 and b's Top from 10 to 17, with
  // one move event each in adding order.
  Drag(Body(a), {Body(a).x + 5, Body(a).y + 7});
  EXPECT_EQ(a->Left, 15);
  EXPECT_EQ(b->Top, 17);
  EXPECT_EQ(log, (std::vector<std::string>{"move a", "move b", "move c"}));
  Click(&p, Body(b).x, Body(b).y);
  EXPECT_EQ(Selection(), (std::vector<std::string>{"b"}));
  // The click without movement narrows the selection to b and raises b, so NodeAt gives 2, the
  // last of the three.
  EXPECT_EQ(p.NodeAt(Body(b).x, Body(b).y), 2) << "the pressed node went on top";
}

TEST_F(Patcher, WireDragConnectsOutletToInletOfAnotherNodeOnly) {
  CXPatcherNode* a = p.AddNode(10, 10, "a", 1, 2, nullptr);
  CXPatcherNode* b = p.AddNode(150, 150, "b", 2, 1, nullptr);
  // Own inlet: never lights, so nothing is made.
  Drag(Outlet(a, 0), Inlet(a, 0));
  EXPECT_TRUE(log.empty());
  // Empty space and a body: discarded without an event.
  Drag(Outlet(a, 0), {400, 300});
  // Released over another node's body rather than a port, the wire is dropped without an event.
  Drag(Outlet(a, 0), Body(b));
  EXPECT_TRUE(log.empty());
  Drag(Outlet(a, 1), Inlet(b, 1));
  EXPECT_EQ(log, (std::vector<std::string>{"newwire a1>b1"}));
  ASSERT_EQ(p.ConnectionCount(), 1);
  EXPECT_TRUE(b->IsInletConnected(1));
  EXPECT_FALSE(b->IsInletConnected(0));
  // Started at an inlet, ended on an outlet: still outlet to inlet.
  Drag(Inlet(b, 0), Outlet(a, 0));
  EXPECT_EQ(log.back(), "newwire a0>b0");
  vetoCreate = true;
  // The create event still fires and is logged, but the veto leaves the count at two connections.
  Drag(Outlet(b, 0), Inlet(a, 0));
  EXPECT_EQ(log.back(), "newwire b0>a0");
  EXPECT_EQ(p.ConnectionCount(), 2) << "a vetoed wire is discarded";
}

TEST_F(Patcher, WireHitTestFollowsTheLineOrTheBoxForUpwardWires) {
  CXPatcherNode* a = p.AddNode(10, 10, "a", 1, 1, nullptr);
  CXPatcherNode* b = p.AddNode(110, 210, "b", 1, 1, nullptr);
  CXPatcherConnection* down = p.AddConnection(a, 0, b, 0);
  const TPoint s = down->Start, e = down->End;
  // The point on the straight wire at mid height, found by linear interpolation between Start and
  // End.
  const int midY = (s.y + e.y) / 2, midX = s.x + (e.x - s.x) * (midY - s.y) / (e.y - s.y);
  EXPECT_TRUE(down->HitTest(midX, midY));
  EXPECT_FALSE(down->HitTest(midX + 10, midY));
  CXPatcherConnection* up = p.AddConnection(b, 0, a, 0);
  // The wire from b to a runs upward, so it is hit anywhere inside the box between End and Start,
  // reaching one pixel below Start; one pixel right of Start misses.
  EXPECT_TRUE(up->HitTest(up->Start.x - 1, midY)) << "anywhere inside the box";
  EXPECT_TRUE(up->HitTest(up->End.x + 1, up->Start.y + 1));
  EXPECT_FALSE(up->HitTest(up->End.x + 1, up->Start.y + 2));
  EXPECT_FALSE(up->HitTest(up->Start.x + 1, midY));
}

TEST_F(Patcher, DeleteKeyDeletesWiresThenNodesAndDoesNothingWhenNothingIsSelected) {
  CXPatcherNode* a = p.AddNode(10, 10, "a", 1, 1, nullptr);
  CXPatcherNode* b = p.AddNode(150, 150, "b", 1, 1, nullptr);
  p.AddConnection(a, 0, b, 0);
  p.ClearSelection();
  // Nothing is selected, so Delete fires no event.
  Key(&p, Qt::Key_Delete);
  EXPECT_TRUE(log.empty());
  p.SelectAll();
  Key(&p, Qt::Key_Delete);
  // The wire is deleted before its nodes, and the nodes follow in adding order.
  EXPECT_EQ(log, (std::vector<std::string>{"delwire a0>b0", "delnode a", "delnode b"}));
  EXPECT_EQ(p.NodeCount(), 0);
  EXPECT_EQ(p.ConnectionCount(), 0);
}

TEST_F(Patcher, VetoedWireKeepsItsNodeAndTheLoopEnds) {
  CXPatcherNode* a = p.AddNode(10, 10, "a", 1, 1, nullptr);
  CXPatcherNode* b = p.AddNode(150, 150, "b", 1, 1, nullptr);
  p.AddConnection(a, 0, b, 0);
  vetoDelete = true;
  p.Modified = false;
  p.SelectAll();
  // Vetoing the wire's deletion keeps the wire and both its nodes, yet DeleteSelected still
  // returns and Modified is set.
  p.DeleteSelected();
  EXPECT_EQ(p.NodeCount(), 2);
  EXPECT_EQ(p.ConnectionCount(), 1);
  EXPECT_TRUE(p.Modified);
  vetoDelete = false;
  // With the veto off, Clear removes every node.
  p.Clear();
  EXPECT_EQ(p.NodeCount(), 0);
}

TEST_F(Patcher, CtrlASelectsAllButEditingKeysWaitForTheDragToEnd) {
  CXPatcherNode* a = p.AddNode(10, 10, "a", 1, 1, nullptr);
  p.AddNode(150, 150, "b", 1, 1, nullptr);
  Key(&p, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(p.GetSelectedNodeCount(), 2);
  p.SelectNode(a);
  const TPoint at = Body(a);
  Press(&p, at.x, at.y);
  Move(&p, at.x + 4, at.y);
  // Delete and Ctrl+A are ignored during the node drag; the drag ends by moving a 8 pixels (Left
  // 10 to 18) with a single move event.
  Key(&p, Qt::Key_Delete);
  Key(&p, Qt::Key_A, Qt::ControlModifier);
  Move(&p, at.x + 8, at.y);
  Release(&p, at.x + 8, at.y);
  EXPECT_EQ(p.NodeCount(), 2);
  EXPECT_EQ(log, (std::vector<std::string>{"move a"}));
  EXPECT_EQ(a->Left, 18);
  // The same holds for a wire drag.
  Press(&p, Outlet(a, 0).x, Outlet(a, 0).y);
  Key(&p, Qt::Key_Delete);
  // The wire released on empty space is discarded, and the Delete pressed during its drag removed
  // nothing.
  Release(&p, 300, 300);
  EXPECT_EQ(p.NodeCount(), 2);
}

TEST_F(Patcher, RubberBandSelectsByPositiveOverlapInEitherDirection) {
  CXPatcherNode* a = p.AddNode(50, 50, "a", 1, 1, nullptr);
  CXPatcherNode* b = p.AddNode(200, 50, "b", 1, 1, nullptr);
  for (bool backwards : {false, true}) {
    p.ClearSelection();
    // The band from (40, 40) to one pixel past b's Left and 5 below its Bottom overlaps both nodes
    // by a positive area, whichever end the drag starts from.
    const TPoint from{40, 40}, to{b->Left + 1, b->Bottom + 5};
    backwards ? Drag(to, from) : Drag(from, to);
    EXPECT_EQ(p.GetSelectedNodeCount(), 2) << backwards;
  }
  // Touching the edge only (zero area) selects nothing.
  p.ClearSelection();
  Drag({a->Right, 40}, {b->Left, 150});
  EXPECT_EQ(p.GetSelectedNodeCount(), 0);
  // The band is XOR-drawn and erased: the screen equals the back buffer.
  ASSERT_NE(p.BackBuffer(), nullptr);
  const QImage back = p.BackBuffer()->copy(0, 0, p.ClientWidth(), p.ClientHeight());
  EXPECT_EQ(p.CanvasImage().copy(0, 0, p.ClientWidth(), p.ClientHeight()), back);
}

TEST_F(Patcher, RightPressOnEmptySpaceClearsBeforeTheEvent) {
  p.AddNode(50, 50, "a", 1, 1, nullptr);
  int seen = -1;
  // The handler records the selection count when it runs; a count of 0 shows the selection was
  // cleared first.
  p.OnMouseDown = [&](QWidget*, TMouseButton, TShiftState, int, int) { seen = p.GetSelectedNodeCount(); };
  Press(&p, 400, 300, Qt::RightButton);
  Release(&p, 400, 300, Qt::RightButton);
  EXPECT_EQ(seen, 0);
}

TEST_F(Patcher, SelectedNodeShowsTheActiveCaptionColourWhileFocused) {
  CXPatcherNode* a = p.AddNode(50, 50, "a", 1, 1, nullptr);
  // This point inside the node's top right shows the caption colour while the node is selected and
  // the panel focused, face after clearing, and dark shadow at the right edge.
  const int x = a->Right - 3, y = a->Top + 6;
  EXPECT_EQ(p.Canvas().Pixel(x, y), clActiveCaption);
  p.ClearSelection();
  EXPECT_EQ(p.Canvas().Pixel(x, y), clBtnFace);
  EXPECT_EQ(p.Canvas().Pixel(a->Right, a->Top + 10), cl3DDkShadow);
}

// The widest run of blank columns between the first and the last inked
// column of w x h pixels (the widest gap between two letters of one word),
// -1 when nothing is inked.
int WidestGap(int w, int h, const std::function<bool(int, int)>& inked) {
  int first = -1, last = -1;
  // One flag per column, set when any pixel in it is inked; the inner loop stops at the first ink
  // found. max(w, 0) turns a negative width into an empty vector.
  std::vector<bool> column(std::size_t(std::max(w, 0)), false);
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h && !column[std::size_t(x)]; ++y) column[std::size_t(x)] = inked(x, y);
  for (int x = 0; x < w; ++x)
    if (column[std::size_t(x)]) last = first < 0 ? (first = x) : x;
  if (first < 0) return -1;
  int widest = 0;
  for (int x = first, run = 0; x <= last; ++x)
    widest = std::max(widest, run = column[std::size_t(x)] ? 0 : run + 1);
  return widest;
}

// Captions keep their letters as evenly spaced as Qt's own (smoothed)
// rendering of the same text does: no gap inside a word ("Harm onics").
TEST_F(Patcher, CaptionLettersStandAsEvenlyAsInQtsOwnRendering) {
  const char* const captions[] = {"10Harmonics_1", "3BandEQ-vst_1", "DLGranulator_1", "NastyReverb_1"};
  int y = 10;
  for (const char* caption : captions) {
    SCOPED_TRACE(caption);
    CXPatcherNode* n = p.AddNode(10, y, caption, 1, 1, nullptr);
    // Cleared so the caption is drawn on an unselected node; the next node starts 10 pixels below
    // this one.
    p.ClearSelection();
    y = n->Bottom + 10;
    // The caption is read at the node's Left + 5 and Top + 7, over its measured width and height.
    const int left = n->Left + 5, top = n->Top + 7;
    const int w = p.Canvas().TextWidth(caption), h = p.Canvas().TextHeight(caption);
    const int drawn =
        WidestGap(w, h, [&](int x, int y) { return p.Canvas().Pixel(left + x, top + y) == clBtnText; });

    QFont font = p.Canvas().Font;
    // PreferDefault leaves Qt's smoothing on for the reference rendering.
    font.setStyleStrategy(QFont::PreferDefault);
    // Ten spare columns keep the last glyph from being clipped; drawing at the ascent puts the top
    // of the text at row 0.
    QImage qt(w + 10, h, QImage::Format_ARGB32);
    qt.fill(Qt::transparent);
    QPainter painter(&qt);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(0, QFontMetrics(font).ascent(), QString::fromLatin1(caption));
    painter.end();
    // Smoothed pixels count as ink from alpha 64 up, and the panel's caption may not have a wider
    // gap than this reference.
    const int own = WidestGap(qt.width(), h, [&](int x, int y) { return qAlpha(qt.pixel(x, y)) >= 64; });
    ASSERT_GE(drawn, 0) << "no caption drawn";
    EXPECT_LE(drawn, own);
  }
}

TEST_F(Patcher, ExtentWrapsTheNodesWithAMarginAndIsTheClientWhenEmpty) {
  p.UpdateExtent();
  // An empty panel's extent is its client.
  EXPECT_EQ(p.ExtentWidth(), p.ClientWidth());
  EXPECT_EQ(p.ExtentHeight(), p.ClientHeight());
  CXPatcherNode* a = p.AddNode(-40, 20, "a", 1, 1, nullptr);
  p.UpdateExtent();
  // A node at x -40 with a 3-pixel margin gives -43.
  EXPECT_EQ(p.ExtentLeft(), -43);
  // Scrolling moves the nodes and the wires with the extent.
  p.WMHScroll(SB_TOP, 0);
  // The node shifts by the same 43 pixels as the extent, to Left 3.
  EXPECT_EQ(p.ExtentLeft(), 0);
  EXPECT_EQ(a->Left, 3);
}

TEST_F(Patcher, PortsLightUnderThePointerAndGoOutWhenItLeaves) {
  CXPatcherNode* a = p.AddNode(50, 50, "a", 2, 1, nullptr);
  // u is the left of inlet 1, 20 pixels in, and u + 12 at Top + 2 is its hit point.
  const int u = a->Left + 20; // inlet 1
  Move(&p, u + 12, a->Top + 2, Qt::NoButton);
  EXPECT_EQ(p.LitInlet(), 1);
  EXPECT_EQ(p.HoverNode(), a);
  EXPECT_EQ(p.Canvas().Pixel(u + 10, a->Top + 2), cl3DDkShadow);
  // The back buffer keeps the face colour here while the screen shows the lit port.
  EXPECT_EQ(p.BackBuffer()->pixel(u + 10, a->Top + 2) & 0xFFFFFF, ToQRgb(clBtnFace) & 0xFFFFFF)
      << "idle lighting is drawn on the screen only";
  Move(&p, Outlet(a, 0).x, Outlet(a, 0).y, Qt::NoButton);
  EXPECT_EQ(p.LitInlet(), -1);
  EXPECT_EQ(p.LitOutlet(), 0);
  // Over the outlet, the inlet goes out and its screen pixel returns to face.
  EXPECT_EQ(p.Canvas().Pixel(u + 10, a->Top + 2), clBtnFace);
  Move(&p, 400, 300, Qt::NoButton);
  EXPECT_EQ(p.LitOutlet(), -1);
}

TEST(PatcherBeforeShow, ContentBuiltBeforeTheWindowGetsItsBarsAtTheFirstShow) {
  QWidget form;
  // The panel lives inside a form not yet shown, and its node at x 500 lies beyond the panel's
  // 200-pixel width.
  auto* p = new CXPatcherPanel(&form);
  p->SetBounds(0, 0, 200, 150);
  p->AddNode(500, 20, "far", 1, 1, nullptr);
  // No scroll bar exists before the window does; the first show adds one, with an extent reaching
  // past the node.
  EXPECT_FALSE(p->HorzBarShown());
  form.show();
  QApplication::processEvents();
  ASSERT_TRUE(p->HandleAllocated());
  EXPECT_TRUE(p->HorzBarShown());
  EXPECT_GT(p->ExtentWidth(), 500);
}

TEST_F(Patcher, WiresAddedFromCodeShowAtTheNextPaint) {
  CXPatcherNode* a = p.AddNode(10, 10, "a", 1, 1, nullptr);
  CXPatcherNode* b = p.AddNode(10, 150, "b", 1, 1, nullptr);
  CXPatcherConnection* w = p.AddConnection(a, 0, b, 0);
  // A wire added from code raises no create event but does set Modified.
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(p.Modified);
  p.Repaint();
  const int midY = (w->Start.y + w->End.y) / 2;
  // Both nodes are at x 10, so the wire runs straight down at Start.x, showing in window text on
  // the screen and black in the back buffer.
  EXPECT_EQ(p.Canvas().Pixel(w->Start.x, midY), clWindowText);
  EXPECT_EQ(p.BackBuffer()->pixel(w->Start.x, midY) & 0xFFFFFF, 0u);
}
