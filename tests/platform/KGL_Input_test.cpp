/*
 * Feeds hand-built SDL events through ApplyInputEvent into an InputState and checks the tables and
 * flags it leaves behind. Key events change the held-down table and the press counters, while
 * window and quit events change the active, close and repaint flags. Events add up within one
 * state, so the order in which a test applies them is part of what it checks. TakeKeyPress is the
 * reading side and uses up the press it reports.
 */
#include "platform/KGL_Input.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {
// Callers count on the repeat flag and the modifiers starting at zero, which makes this a fresh
// press with nothing held; they set either one on the returned copy.
SDL_Event KeyEvent(Uint32 type, SDL_Keycode key)
{
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = key;
    return e;
}

SDL_Event WindowEvent(Uint8 what)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}
} // namespace

// Letters map to their capital's code (SDLK_a is 97, the result 65), and both Enter keys give 13,
// so they can't be told apart afterwards. Keypad digits keep codes of their own, 96 to 105. A key
// without a code gives 0.
TEST(Input, ProductKeyCodes)
{
    struct Case {
        SDL_Keycode key;
        int code;
    };
    const Case cases[] = {
        {SDLK_ESCAPE, 27}, {SDLK_RETURN, 13}, {SDLK_KP_ENTER, 13}, {SDLK_SPACE, 32}, {SDLK_a, 'A'},
        {SDLK_z, 'Z'},     {SDLK_0, '0'},     {SDLK_9, '9'},       {SDLK_F1, 112},   {SDLK_F12, 123},
        {SDLK_LEFT, 37},   {SDLK_DOWN, 40},   {SDLK_LSHIFT, 16},   {SDLK_KP_0, 96},  {SDLK_KP_9, 105},
        {SDLK_LEFTBRACKET, 219}, {SDLK_RIGHTBRACKET, 221}, {SDLK_MINUS, 189}, {SDLK_EQUALS, 187},
        {SDLK_PERIOD, 190}, {SDLK_KP_MINUS, 109}, {SDLK_KP_PLUS, 107},
        {SDLK_F13, 0},     {SDLK_UNKNOWN, 0}, {SDLK_AUDIOPLAY, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProductKeyCode(c.key), c.code) << SDL_GetKeyName(c.key);
}

// A code without a known name still gets a readable one made from its number, as 250 shows.
TEST(Input, KeysHaveTheNamesPeopleKnowThemBy)
{
    const std::pair<int, const char*> names[] = {{27, "Escape"}, {32, "Space"}, {33, "PageUp"}, {37, "Left"},
                                                 {112, "F1"},    {123, "F12"},  {219, "["},      {189, "-"},
                                                 {'A', "A"},     {'7', "7"},    {250, "key 250"}};
    for (const auto& [code, name] : names)
        EXPECT_EQ(KeyName(code), name) << code;
}

TEST(Input, KeysGoDownAndUpInTheTable)
{
    InputState state;
    ApplyInputEvent(state, KeyEvent(SDL_KEYDOWN, SDLK_ESCAPE));
    EXPECT_EQ(state.keyDown[kKeyEscape], 1);
    ApplyInputEvent(state, KeyEvent(SDL_KEYDOWN, SDLK_a));
    ApplyInputEvent(state, KeyEvent(SDL_KEYUP, SDLK_ESCAPE));
    EXPECT_EQ(state.keyDown[kKeyEscape], 0);
    EXPECT_EQ(state.keyDown['A'], 1);
    ApplyInputEvent(state, KeyEvent(SDL_KEYDOWN, SDLK_F13));  // no product code: nothing changes
    // The sum runs over the whole table, so a stray mark at any code would show. Escape went down
    // and up again, which leaves only 'A'.
    int down = 0;
    for (uint8_t k : state.keyDown)
        down += k;
    EXPECT_EQ(down, 1);
    EXPECT_EQ(state.keyDown[0], 0);
}

// A release clears keyDown but leaves keyPresses alone, so a tap that begins and ends between two
// looks is not lost. Here two presses and one repeat count as 2.
TEST(Input, PressesAreCountedEvenWhenTheKeyIsUpAgain)
{
    InputState state;
    SDL_Event down = KeyEvent(SDL_KEYDOWN, SDLK_RIGHT);
    ApplyInputEvent(state, down);
    ApplyInputEvent(state, KeyEvent(SDL_KEYUP, SDLK_RIGHT));
    ApplyInputEvent(state, down);
    down.key.repeat = 1;  // held: the auto-repeat is no press
    ApplyInputEvent(state, down);
    ApplyInputEvent(state, KeyEvent(SDL_KEYUP, SDLK_RIGHT));
    EXPECT_EQ(state.keyDown[39], 0);
    EXPECT_EQ(state.keyPresses[39], 2);
}

TEST(Input, MinimisingStopsTheEngineAndOnlyThat)
{
    struct Case {
        Uint8 event;
        uint8_t activeAfter;
        uint8_t closeAfter;
    };
    // Each row starts from the state the row before left. The second MINIMIZED brings windowActive
    // back to 0, so that FOCUS_GAINED has something to change; losing the focus then leaves it at
    // 1.
    const Case cases[] = {
        {SDL_WINDOWEVENT_MINIMIZED, 0, 0},    {SDL_WINDOWEVENT_RESTORED, 1, 0},
        {SDL_WINDOWEVENT_HIDDEN, 0, 0},       {SDL_WINDOWEVENT_SHOWN, 1, 0},
        {SDL_WINDOWEVENT_MINIMIZED, 0, 0},    {SDL_WINDOWEVENT_FOCUS_GAINED, 1, 0},
        {SDL_WINDOWEVENT_FOCUS_LOST, 1, 0},   {SDL_WINDOWEVENT_MOVED, 1, 0},
        {SDL_WINDOWEVENT_CLOSE, 1, 1},
    };
    InputState state;
    for (const Case& c : cases) {
        ApplyInputEvent(state, WindowEvent(c.event));
        // The cast prints the event as a number; a Uint8 would be streamed as a character.
        EXPECT_EQ(state.windowActive, c.activeAfter) << int(c.event);
        EXPECT_EQ(state.closeAsked, c.closeAfter) << int(c.event);
        EXPECT_EQ(state.closeRequested, 0) << int(c.event);  // a close is asked for, not forced
    }
}

TEST(Input, QuitAsksForTheCloseAsTheWindowsCloseDoes)
{
    InputState state;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ApplyInputEvent(state, quit);
    EXPECT_EQ(state.closeAsked, 1);
    EXPECT_EQ(state.closeRequested, 0);
}

TEST(Input, APressCountsOnceUntilTakenEvenWhenReleasedBeforeTheLook)
{
    InputState state;
    ApplyInputEvent(state, KeyEvent(SDL_KEYDOWN, SDLK_ESCAPE));
    ApplyInputEvent(state, KeyEvent(SDL_KEYUP, SDLK_ESCAPE));
    EXPECT_EQ(state.keyDown[kKeyEscape], 0);  // the table keeps its held-down meaning
    EXPECT_TRUE(TakeKeyPress(state, kKeyEscape));
    EXPECT_FALSE(TakeKeyPress(state, kKeyEscape));  // seen once
    SDL_Event repeat = KeyEvent(SDL_KEYDOWN, SDLK_SPACE);
    repeat.key.repeat = 1;  // a held key's repeats are no new press
    ApplyInputEvent(state, repeat);
    EXPECT_FALSE(TakeKeyPress(state, ' '));
    // Code 0 stands for keys without a code and 256 is one past the largest byte value; both are
    // answered with false.
    EXPECT_FALSE(TakeKeyPress(state, 0));
    EXPECT_FALSE(TakeKeyPress(state, 256));
}

TEST(Input, ExposedAndResizedWindowsAskForTheirPictureAgain)
{
    // A new state for each event, or the flag set by the first would hide a failure of the second.
    for (Uint8 what : {SDL_WINDOWEVENT_EXPOSED, SDL_WINDOWEVENT_SIZE_CHANGED}) {
        InputState state;
        ApplyInputEvent(state, WindowEvent(what));
        EXPECT_EQ(state.repaint, 1) << int(what);
    }
    InputState moved;
    ApplyInputEvent(moved, WindowEvent(SDL_WINDOWEVENT_MOVED));
    EXPECT_EQ(moved.repaint, 0);
}

// chordPresses is indexed first by the modifier bits, then by the key code. Left and right keys
// fold into one bit, so the left Ctrl and the right Shift count under the plain kModifier values.
TEST(Input, PressesAreCountedByTheModifiersHeldWithThem)
{
    InputState state;
    struct Chord {
        uint16_t held;
        int modifiers;
    };
    for (const Chord& chord : {Chord{KMOD_NONE, 0}, Chord{KMOD_LCTRL, kModifierCtrl}, Chord{KMOD_RSHIFT, kModifierShift},
                               Chord{KMOD_LCTRL | KMOD_LSHIFT, kModifierCtrl | kModifierShift},
                               Chord{KMOD_NUM, 0}}) {  // a lock key is no modifier
        SDL_Event down = KeyEvent(SDL_KEYDOWN, SDLK_z);
        down.key.keysym.mod = chord.held;
        // No key-up comes between the rows, so from the second row on 'Z' is already down. The
        // press still counts: the event's repeat flag decides, not the table.
        ApplyInputEvent(state, down);
        down.key.repeat = 1;  // auto-repeats are no presses
        ApplyInputEvent(state, down);
    }
    // No modifier and Num Lock both land at index 0, hence 2; with the three other rows that makes
    // the 5 in keyPresses.
    EXPECT_EQ(state.chordPresses[0]['Z'], 2);
    EXPECT_EQ(state.chordPresses[kModifierCtrl]['Z'], 1);
    EXPECT_EQ(state.chordPresses[kModifierShift]['Z'], 1);
    EXPECT_EQ(state.chordPresses[kModifierCtrl | kModifierShift]['Z'], 1);
    EXPECT_EQ(state.keyPresses['Z'], 5);  // every press of the key, whatever was held
    EXPECT_EQ(ChordName('Z', kModifierCtrl | kModifierShift), "Ctrl+Shift+Z");
    EXPECT_EQ(ChordName(kKeyF1, 0), "F1");
}
