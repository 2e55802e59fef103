#pragma once
// The unit Keyboard: which keys are down, by virtual key code.
//
// The state is a table of our own, updated from each key event just before that event's
// handlers run, so a handler sees the keyboard as of the event it handles: a quick tap whose
// release is already queued is still "down" while its press is handled.
#include <SDL.h>

#include <cstdint>

#include "platform/export.h"

namespace sauno {

namespace vk {
constexpr int Back = 8, Tab = 9, Return = 13, Shift = 16, Control = 17, Menu = 18, Pause = 19, Capital = 20,
              Escape = 27, Space = 32, Prior = 33, Next = 34, End = 35, Home = 36, Left = 37, Up = 38, Right = 39,
              Down = 40, Insert = 45, Delete = 46, F1 = 112, F4 = 115, F12 = 123, LShift = 160, RShift = 161,
              LControl = 162, RControl = 163, LMenu = 164, RMenu = 165;
// Keypad Enter answers as Enter but keeps an entry of its own, outside the codes the platform
// gives out, so that releasing one Enter key does not release the other.
constexpr int KeypadReturn = 255;
}

// True when the key with this virtual key code is down now. Shift, Control, Menu and Return
// are down while either of their keys is.
SAUNO_PLATFORM_EXPORT bool IsVirtualKeyDown(int virtualKey);
// True when the key that types `c` in the current layout is down (shift state ignored).
bool IsKeyDown(char c);

namespace keyboard {
// The virtual key a platform key code stands for, as a key event reports it (either Shift is
// Shift, either Enter is Return), or 0 for a key without one.
SAUNO_PLATFORM_EXPORT int VirtualKeyFromSdl(SDL_Keycode key);
// The key's own entry in the table: the left and right modifiers and keypad Enter apart.
SAUNO_PLATFORM_EXPORT int KeyEntryFromSdl(SDL_Keycode key);
// The virtual key that types `c` in the current layout, or 0 if no key types it.
int VirtualKeyForCharacter(char c);
// Updates the table; the platform calls it for each key event, tests script it directly.
// Each key has its own entry: the left and right modifiers and the two Enter keys apart.
SAUNO_PLATFORM_EXPORT void SetVirtualKeyState(int virtualKey, bool down);
SAUNO_PLATFORM_EXPORT void ReleaseAll();
// The mouse buttons held as of the event being handled (a platform button mask), kept like
// the key table from each button event before its handlers run.
SAUNO_PLATFORM_EXPORT uint32_t MouseButtonsDown();
SAUNO_PLATFORM_EXPORT void SetMouseButtonState(uint8_t button, bool down);
}  // namespace keyboard

}  // namespace sauno
