// Keys as the plug-in interface tells them to an editor.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "platform/vst/VSTKeys.h"

namespace {

// Printable keys give a character with no virtual key, and named keys give a virtual key with
// character zero. Space and keypad keys give both. A lone shift or control key gives its own
// virtual key but no modifier bit unless a flag is set.
TEST(VSTKeys, CharactersVirtualKeysAndModifiers) {
  struct Case {
    std::uint32_t keysym;
    bool shift, control, alt;
    std::int32_t character, virtualKey, modifiers;
  };
  // F12 is expected as vstKeyF1 + 11 and keypad 7 as vstKeyNumpad0 + 7, so those virtual-key runs
  // must stay contiguous. A keysym outside the mapping gives all zeros.
  const Case cases[] = {
      {XK_s, false, false, false, 's', 0, 0},
      {XK_S, true, false, false, 'S', 0, vstModifierShift},
      {XK_s, false, true, false, 's', 0, vstModifierControl},
      {XK_plus, true, false, true, '+', 0, vstModifierShift | vstModifierAlt},
      {XK_space, false, false, false, ' ', vstKeySpace, 0},
      {XK_Return, false, false, false, 0, vstKeyReturn, 0},
      {XK_KP_Enter, false, false, false, 0, vstKeyEnter, 0},
      {XK_BackSpace, false, false, false, 0, vstKeyBack, 0},
      {XK_Delete, false, true, false, 0, vstKeyDelete, vstModifierControl},
      {XK_Left, false, false, false, 0, vstKeyLeft, 0},
      {XK_Page_Down, false, false, false, 0, vstKeyPageDown, 0},
      {XK_F1, false, false, false, 0, vstKeyF1, 0},
      {XK_F12, false, false, false, 0, vstKeyF1 + 11, 0},
      {XK_KP_7, false, false, false, '7', vstKeyNumpad0 + 7, 0},
      {XK_KP_Divide, false, false, false, '/', vstKeyDivide, 0},
      {XK_Control_L, false, false, false, 0, vstKeyControl, 0},
      {XK_Shift_R, false, false, false, 0, vstKeyShift, 0},
      {XK_eacute, false, false, false, 0, 0, 0}, // nothing the interface can name
  };
  for (const Case& c : cases) {
    const VSTKeyCode code = VSTKeyFromKeysym(c.keysym, c.shift, c.control, c.alt);
    // The keysym, printed in hex, identifies which case failed.
    EXPECT_EQ(code.character, c.character) << std::hex << c.keysym;
    EXPECT_EQ(code.virtualKey, c.virtualKey) << std::hex << c.keysym;
    EXPECT_EQ(code.modifiers, c.modifiers) << std::hex << c.keysym;
  }
  // The interface's own numbers.
  EXPECT_EQ(effEditKeyDown, 59);
  // These pin the constants to the interface's own numbers, so a renumbered enum fails here.
  EXPECT_EQ(effEditKeyUp, 60);
  EXPECT_EQ(vstKeyNumpad0, 24);
  EXPECT_EQ(vstKeyF1, 40);
  EXPECT_EQ(vstKeyShift, 54);
  EXPECT_EQ(vstKeyEquals, 57);
}

} // namespace
