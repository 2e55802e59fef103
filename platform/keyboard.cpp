/*
 * Keeps the process-wide pressed state of keys, in a 256-entry table, and of mouse buttons, in a
 * bit mask, and translates SDL keycodes into the table's entries. Callers feed the state through
 * SetVirtualKeyState and SetMouseButtonState and clear it with ReleaseAll; the queries only read
 * it. Left and right modifiers and keypad return have entries of their own, and asking for the
 * generic key accepts any of them.
 */
#include "platform/keyboard.h"

#include <array>
#include <cctype>

namespace sauno {

namespace {
std::array<bool, 256> keyTable{};
uint32_t buttonsDown = 0;

// Keys outside 1 to 255 read as up.
bool Entry(int virtualKey) { return virtualKey > 0 && virtualKey < 256 && keyTable[static_cast<size_t>(virtualKey)]; }
}  // namespace

bool IsVirtualKeyDown(int virtualKey)
{
    switch (virtualKey) {
        // The shared code's own entry is set only by callers that script the table.
        case vk::Shift: return Entry(vk::Shift) || Entry(vk::LShift) || Entry(vk::RShift);
        case vk::Control: return Entry(vk::Control) || Entry(vk::LControl) || Entry(vk::RControl);
        case vk::Menu: return Entry(vk::Menu) || Entry(vk::LMenu) || Entry(vk::RMenu);
        case vk::Return: return Entry(vk::Return) || Entry(vk::KeypadReturn);
        default: return Entry(virtualKey);
    }
}

bool IsKeyDown(char c)
{
    // A result of 0 means the character has no key in the current layout, and that is reported as
    // up.
    int key = keyboard::VirtualKeyForCharacter(c);
    return key != 0 && IsVirtualKeyDown(key);
}

namespace keyboard {

int VirtualKeyFromSdl(SDL_Keycode key)
{
    // The side-specific entries are folded into the generic key; for example, SDL's right shift
    // becomes the RShift entry and then Shift.
    switch (int entry = KeyEntryFromSdl(key)) {
        case vk::LShift:
        case vk::RShift: return vk::Shift;
        case vk::LControl:
        case vk::RControl: return vk::Control;
        case vk::LMenu:
        case vk::RMenu: return vk::Menu;
        case vk::KeypadReturn: return vk::Return;
        default: return entry;
    }
}

int KeyEntryFromSdl(SDL_Keycode key)
{
    // Letters give upper-case codes and digits give their own characters, so SDLK_c gives 'C'; F1
    // to F12 count up from vk::F1.
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return vk::F1 + (key - SDLK_F1);
    switch (key) {
        case SDLK_BACKSPACE: return vk::Back;
        case SDLK_TAB: return vk::Tab;
        case SDLK_RETURN: return vk::Return;
        case SDLK_KP_ENTER: return vk::KeypadReturn;
        case SDLK_LSHIFT: return vk::LShift;
        case SDLK_RSHIFT: return vk::RShift;
        case SDLK_LCTRL: return vk::LControl;
        case SDLK_RCTRL: return vk::RControl;
        case SDLK_LALT: return vk::LMenu;
        case SDLK_RALT: return vk::RMenu;
        case SDLK_PAUSE: return vk::Pause;
        case SDLK_CAPSLOCK: return vk::Capital;
        case SDLK_ESCAPE: return vk::Escape;
        case SDLK_SPACE: return vk::Space;
        case SDLK_PAGEUP: return vk::Prior;
        case SDLK_PAGEDOWN: return vk::Next;
        case SDLK_END: return vk::End;
        case SDLK_HOME: return vk::Home;
        case SDLK_LEFT: return vk::Left;
        case SDLK_UP: return vk::Up;
        case SDLK_RIGHT: return vk::Right;
        case SDLK_DOWN: return vk::Down;
        case SDLK_INSERT: return vk::Insert;
        case SDLK_DELETE: return vk::Delete;
        // Unmapped keys give 0, which SetVirtualKeyState ignores and Entry reports as up.
        default: return 0;
    }
}

int VirtualKeyForCharacter(char c)
{
    // Builds a one-character, null-terminated name from the lower-cased character for SDL's name
    // lookup.
    char name[2] = {static_cast<char>(std::tolower(static_cast<unsigned char>(c))), 0};
    SDL_Keycode typed = SDL_GetKeyFromName(name);
    if (typed == SDLK_UNKNOWN) return 0;
    // The key that sits where this character is typed in the current layout.
    SDL_Scancode scancode = SDL_GetScancodeFromKey(typed);
    if (scancode == SDL_SCANCODE_UNKNOWN) return 0;
    return VirtualKeyFromSdl(SDL_GetKeyFromScancode(scancode));
}

void SetVirtualKeyState(int virtualKey, bool down)
{
    if (virtualKey > 0 && virtualKey < 256) keyTable[static_cast<size_t>(virtualKey)] = down;
}

void ReleaseAll()
{
    keyTable.fill(false);
    buttonsDown = 0;
}

uint32_t MouseButtonsDown() { return buttonsDown; }

void SetMouseButtonState(uint8_t button, bool down)
{
    // SDL_BUTTON(b) is the bit 1 << (b - 1), so only buttons 1 to 32 fit; for example, button 3
    // sets the value 4.
    if (button == 0 || button > 32) return;
    if (down)
        buttonsDown |= SDL_BUTTON(button);
    else
        buttonsDown &= ~SDL_BUTTON(button);
}

}  // namespace keyboard
}  // namespace sauno
