/*
 * Turns an X key symbol and the held modifiers into the record the plug-in interface gives an
 * editor: a typed character, a virtual key code and modifier bits. VSTKeyFromKeysym runs two
 * separate lookups on the same keysym, so one key can fill both fields. A keypad digit gets a
 * character and a virtual key, a letter only a character, and an arrow only a virtual key. A
 * keysym neither lookup knows leaves that field 0.
 */
#include "platform/vst/VSTKeys.h"

#include <X11/keysym.h>

namespace {

std::int32_t VirtualKey(std::uint32_t keysym) {
  // The digit's offset from XK_KP_0 is added to vstKeyNumpad0, so XK_KP_5 gives vstKeyNumpad0 + 5.
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return vstKeyNumpad0 + std::int32_t(keysym - XK_KP_0);
  // Same offset scheme for F1 to F12: XK_F3 gives vstKeyF1 + 2. F13 and above miss this range, and
  // the switch returns 0 for them.
  if (keysym >= XK_F1 && keysym <= XK_F12) return vstKeyF1 + std::int32_t(keysym - XK_F1);
  switch (keysym) {
  case XK_BackSpace:
    return vstKeyBack;
  case XK_Tab:
  // ISO_Left_Tab is what Tab gives at the Shift level, so a shifted Tab still reports vstKeyTab.
  case XK_ISO_Left_Tab:
  case XK_KP_Tab:
    return vstKeyTab;
  case XK_Clear:
    return vstKeyClear;
  case XK_Return:
    return vstKeyReturn;
  case XK_Pause:
    return vstKeyPause;
  case XK_Escape:
    return vstKeyEscape;
  case XK_space:
  case XK_KP_Space:
    return vstKeySpace;
  case XK_End:
  case XK_KP_End:
    return vstKeyEnd;
  case XK_Home:
  case XK_KP_Home:
    return vstKeyHome;
  case XK_Left:
  case XK_KP_Left:
    return vstKeyLeft;
  case XK_Up:
  case XK_KP_Up:
    return vstKeyUp;
  case XK_Right:
  case XK_KP_Right:
    return vstKeyRight;
  case XK_Down:
  case XK_KP_Down:
    return vstKeyDown;
  case XK_Page_Up:
  case XK_KP_Page_Up:
    return vstKeyPageUp;
  case XK_Page_Down:
  case XK_KP_Page_Down:
    return vstKeyPageDown;
  case XK_Select:
    return vstKeySelect;
  case XK_Print:
    return vstKeySnapshot; // the key that copies the screen
  case XK_KP_Enter:
    return vstKeyEnter;
  case XK_Insert:
  case XK_KP_Insert:
    return vstKeyInsert;
  case XK_Delete:
  case XK_KP_Delete:
    return vstKeyDelete;
  case XK_Help:
    return vstKeyHelp;
  case XK_KP_Multiply:
    return vstKeyMultiply;
  case XK_KP_Add:
    return vstKeyAdd;
  case XK_KP_Separator:
    return vstKeySeparator;
  case XK_KP_Subtract:
    return vstKeySubtract;
  case XK_KP_Decimal:
    return vstKeyDecimal;
  case XK_KP_Divide:
    return vstKeyDivide;
  case XK_Num_Lock:
    return vstKeyNumLock;
  case XK_Scroll_Lock:
    return vstKeyScrollLock;
  case XK_Shift_L:
  case XK_Shift_R:
    return vstKeyShift;
  case XK_Control_L:
  case XK_Control_R:
    return vstKeyControl;
  case XK_Alt_L:
  case XK_Alt_R:
  // Meta keys are reported as Alt, since the interface has no separate Meta key here.
  case XK_Meta_L:
  case XK_Meta_R:
    return vstKeyAlt;
  case XK_KP_Equal:
    return vstKeyEquals;
  default:
    // Letters, digits of the main row and punctuation have no virtual key; they reach the editor
    // through the character field alone.
    return 0;
  }
}

// The keypad's digits and signs type their characters too.
std::int32_t Character(std::uint32_t keysym) {
  // Keysyms above 0x7e, the rest of Latin-1 included, fall through and give 0 unless the keypad
  // cases below match.
  if (keysym >= 0x20 && keysym <= 0x7e) return std::int32_t(keysym); // Latin-1 symbols are the characters
  // XK_KP_3 gives '0' + 3, the character '3'.
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return '0' + std::int32_t(keysym - XK_KP_0);
  switch (keysym) {
  case XK_KP_Space:
    return ' ';
  case XK_KP_Multiply:
    return '*';
  case XK_KP_Add:
    return '+';
  case XK_KP_Subtract:
    return '-';
  case XK_KP_Decimal:
    return '.';
  case XK_KP_Divide:
    return '/';
  case XK_KP_Equal:
    return '=';
  default:
    return 0;
  }
}

} // namespace

VSTKeyCode VSTKeyFromKeysym(std::uint32_t keysym, bool shift, bool control, bool alt) {
  VSTKeyCode code;
  // The character and virtual key are looked up independently, so XK_KP_Add gives both '+' and
  // vstKeyAdd.
  code.character = Character(keysym);
  code.virtualKey = VirtualKey(keysym);
  code.modifiers =
      (shift ? vstModifierShift : 0) | (alt ? vstModifierAlt : 0) | (control ? vstModifierControl : 0);
  return code;
}
